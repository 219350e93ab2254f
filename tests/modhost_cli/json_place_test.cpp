// Places of values in JSON text, for messages that point at a mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_place.h"

namespace {

TEST(JsonPlace, FindsTheValueAtAPathAsLineAndColumn) {
    // The expected places below are counted by hand from this text, so a change to its spacing or
    // line breaks shifts them.
    const std::string patch =
        "{\"seconds\": 1,\n"
        " \"modules\": [\n"
        "  {\"name\": \"a\", \"values\": {\"x\": [1, {\"k\\\"ey\": 2}]}},\n"
        "  {\"name\": \"b\", \"values\": {\"Signal In\": {\"ramp\": {\"seconds\": -1}}}}\n"
        " ]}";
    // Steps into an array are decimal indexes, and an empty place means no value was found. A key
    // is given unescaped while columns count the raw text: the backslash in k\"ey takes a column,
    // which puts its 2 at 3:47.
    const struct {
        std::vector<std::string> path;
        const char* place;
    } cases[] = {
        {{}, "1:1"},
        {{"seconds"}, "1:13"},
        {{"modules"}, "2:13"},
        {{"modules", "0"}, "3:3"},
        {{"modules", "1", "name"}, "4:12"},
        {{"modules", "1", "values", "Signal In", "ramp", "seconds"}, "4:62"},
        {{"modules", "0", "values", "x", "1", "k\"ey"}, "3:47"},
        // Paths that lead nowhere.
        {{"modules", "2"}, ""},
        {{"wires"}, ""},
        {{"seconds", "x"}, ""},
        {{"modules", "name"}, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& p : c.path)
            shown += "/" + p;
        EXPECT_EQ(modhost::PlaceOf(patch, c.path), c.place) << shown;
    }
}

TEST(JsonPlace, TextThatIsNotJsonEndsTheWalk) {
    // The first path steps through keys, the second through indexes, so "[1, , 2]" is also walked
    // to its missing second element.
    for (const char* text : {"{\"a\": [1, 2", "{\"a\" 1}", "{a: 1}", "[1, , 2]", "{\"a\": {\"b\": }", "", "}"}) {
        EXPECT_EQ(modhost::PlaceOf(text, {"a", "b"}), "") << text;
        EXPECT_EQ(modhost::PlaceOf(text, {"1", "0"}), "") << text;
    }
}

TEST(JsonPlace, CountsLinesAndColumnsFromOne) {
    EXPECT_EQ(modhost::LineColumn("ab\ncd\n\nx", 0), "1:1");
    // Offset 4 is the d: a, b and the newline take 0 to 2.
    EXPECT_EQ(modhost::LineColumn("ab\ncd\n\nx", 4), "2:2");
    EXPECT_EQ(modhost::LineColumn("ab\ncd\n\nx", 7), "4:1");
    // An offset past the end gives the place just after the last character.
    EXPECT_EQ(modhost::LineColumn("ab", 99), "1:3");
}

}  // namespace
