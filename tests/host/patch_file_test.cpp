// Patch files: JSON in, a patch or a message naming the place out.
#include <gtest/gtest.h>

#include <algorithm>

#include "patch_json.h"
#include "modhost/patch.h"

using namespace modhost;

// Each list's length is asserted before its first element is read, so a parser that drops an entry
// stops the test instead of making it index past the end. The ParsePatch result is asserted too,
// with the parser's own message printed on failure.
TEST(PatchFile, ReadsModulesWiresChangesAndRecords) {
    // References join module and pin with a dot, and a pin name may hold spaces: "b.Signal In"
    // must come back with the pin "Signal In".
    const char* text = R"({
      "sample_rate": 48000, "block_size": 128, "seconds": 0.5,
      "modules": [
        {"name": "a", "plugin": "unit_delay", "values": {"Signal In": {"sine": {"frequency": 110, "amplitude": 2}}}},
        {"name": "b", "plugin": "unit_delay", "pin_count": 2}
      ],
      "wires": [{"from": "a.Out", "to": "b.Signal In"}],
      "changes": [{"time": 0.25, "pin": "a.Signal In", "value": {"ramp": {"from": 0, "to": 5, "seconds": 0.1}}}],
      "record": ["b.Out", "a.Out"]
    })";
    Patch p;
    std::string error;
    // The text comes from memory; "t.json" is the name that messages put before the line and
    // column.
    ASSERT_TRUE(ParsePatch(text, "t.json", &p, &error)) << error;
    EXPECT_EQ(p.sample_rate, 48000.0f);
    EXPECT_EQ(p.block_size, 128);
    ASSERT_EQ(p.modules.size(), 2u);
    EXPECT_EQ(p.modules[0].values[0].second.kind, PinValue::Kind::Sine);
    EXPECT_EQ(p.modules[0].values[0].second.frequency, 110.0);
    EXPECT_EQ(p.modules[1].pin_count, 2);
    ASSERT_EQ(p.wires.size(), 1u);
    EXPECT_EQ(p.wires[0].to_pin, "Signal In");
    ASSERT_EQ(p.changes.size(), 1u);
    EXPECT_EQ(p.changes[0].value.kind, PinValue::Kind::Ramp);
    EXPECT_EQ(p.changes[0].value.to, 5.0);
    ASSERT_EQ(p.record.size(), 2u);
    // Records keep the order of the file. "b.Out" comes first there, so index 1 must be module a.
    EXPECT_EQ(p.record[1].module, "a");
}

TEST(PatchFile, RefusesMalformedPatchesNamingThePlace) {
    // Each message is a fragment that the error must contain. Where it holds a position, that is
    // line and column counted from 1, pointing at the start of the faulty value: in the "aOut"
    // case the opening quote of that text is character 36. For the lone "{" it is column 2, just
    // past the end of the text. The block_size case uses 2147483648 because it is one more than a
    // signed 32-bit integer can hold.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{", "t.json:1:2: not valid JSON"},
        {"[]", "a patch is a JSON object"},
        {R"({"modules": [], "bogus": 1})", "unknown key 'bogus'"},
        {R"({"modules": [{"name": "a"}]})", "t.json module 1 plugin: a text is expected"},
        {R"({"modules": [], "wires": [{"from": "aOut", "to": "b.In"}]})", "t.json:1:36: wire 1 from: 'aOut' is not of the form module.pin"},
        {R"({"modules": [{"name": "a", "plugin": "x", "values": {"In": [1]}}]})", "value of 'In'"},
        {R"({"modules": [{"name": "a", "plugin": "x", "pin_count": 2.5}]})", "pin_count"},
        {R"({"modules": [], "changes": [{"time": 1, "pin": "a.b"}]})", "change 1: it has no value"},
        // Numbers that would overflow their casts or the file writer.
        {R"({"modules": [], "block_size": 2147483648})", "t.json:1:31: block_size: a whole number from 1 to 1048576"},
        {R"({"modules": [], "sample_rate": 0.001})", "t.json:1:32: sample_rate: a rate from 1 to 10000000 Hz"},
        {R"({"modules": [], "seconds": 1e300})", "t.json:1:28: seconds: a length from 0 to 86400"},
        {R"({"modules": [], "changes": [{"time": 1e15, "pin": "a.b", "value": 1}]})",
         "t.json:1:38: change 1 time: a time from 0 to 86400 seconds"},
        // Changes are read while the text is parsed, yet a patch's faults
        // are named in reading order: the parts before the changes first.
        {R"({"changes": [{"time": -1, "pin": "a.b", "value": 1}], "modules": {}})", "'modules' must be a list"},
        {R"({"modules": [], "changes": [{"time": 1, "pin": "a.b", "value": 1}, 7]})", "t.json:1:68: change 2: a change is an object"},
        {R"({"modules": [], "changes": [[1]]})", "t.json:1:29: change 1: a change is an object"},
        {R"({"modules": [], "changes": {"time": 1}})", "'changes' must be a list"},
        {R"({"modules": [], "changes": [], "changes": [{"time": 9, "pin": "x.y", "value": 3}]})",
         "t.json: the key 'changes' is given twice in one object"},
        {R"({"modules": [], "changes": [{"time": 1, "pin": "a.b", "value": 1}], "record": [1]})",
         "t.json:1:80: record 1: a text is expected"},
    };
    for (const auto& c : cases) {
        // Patch and message are new for each case, so nothing left by an earlier refusal can
        // satisfy a later search.
        Patch p;
        std::string error;
        EXPECT_FALSE(ParsePatch(c.text, "t.json", &p, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(PatchFile, TheFeedbackExampleSoundsTheSameAtEveryBlockSize) {
    std::vector<std::vector<float>> first;
    // Block size 1 runs first and becomes the reference, because the list kept in first is still
    // empty then. The runs at 64 and 256 are compared with it.
    for (int32_t block : {1, 64, 256}) {
        Patch patch;
        std::string error;
        ASSERT_TRUE(LoadPatchFile(SE_SOURCE_DIR "/examples/wave_player_feedback.json", &patch, &error)) << error;
        // Block size and length replace the file's own values, and must be set before Build, which
        // takes the patch as its input.
        patch.block_size = block;
        patch.seconds = 0.5;
        auto runner = PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
        ASSERT_TRUE(runner) << error;
        runner->Run();
        const auto& out = runner->recorded();
        ASSERT_EQ(out.size(), 2u);
        if (first.empty()) {
            // This has to be a copy: out refers to lists held by the runner, which is destroyed at
            // the end of this pass of the loop.
            first = out;
            // The position climbs, ever faster: its pitch follows it.
            const float quarter = out[1][out[1].size() / 4], end = out[1].back();
            EXPECT_GT(quarter, 0.0f);
            EXPECT_GT(end - quarter, 2.0f * quarter);
            EXPECT_NE(*std::max_element(out[0].begin(), out[0].end()), 0.0f);
        } else {
            // The comparison is exact, in list lengths and in each sample, with no tolerance. A
            // feedback path that picked up a delay depending on the block size would show here.
            EXPECT_EQ(out, first) << "block size " << block;
        }
    }
}

// Changes as a patch keeps them: each kind of value comes back as it was
// given, and equal texts share one entry. (A list given twice is refused,
// as every key given twice is.)
TEST(PatchFile, KeepsEveryKindOfChangeAsGiven) {
    const char* text = R"({
      "modules": [],
      "changes": [
        {"time": 0.5, "pin": "f.Filter Type", "value": "LP"},
        {"time": 0.25, "pin": "f.Center Freq", "value": 440.5},
        {"time": 0.75, "pin": "f.Filter Type", "value": "LP"},
        {"time": 1, "pin": "g.On", "value": true},
        {"time": 2, "pin": "f.Center Freq", "value": {"sine": {"frequency": 3, "amplitude": 4, "offset": 5}}},
        {"time": 3, "pin": "f.Filter Type", "value": "BP"}
      ]
    })";
    Patch p;
    std::string error;
    ASSERT_TRUE(ParsePatch(text, "t.json", &p, &error)) << error;
    ASSERT_EQ(p.changes.size(), 6u);
    // Six changes name only three different pins: f.Filter Type, f.Center Freq and g.On. A target
    // is counted once however many changes use it.
    EXPECT_EQ(p.changes.targets().size(), 3u);
    const PatchChange lp = p.changes[0];
    // The list keeps the order of the file, not of time: the change at 0.5 stays ahead of the one
    // at 0.25.
    EXPECT_EQ(lp.time, 0.5);
    EXPECT_EQ(lp.module, "f");
    EXPECT_EQ(lp.pin, "Filter Type");
    EXPECT_EQ(lp.value.kind, PinValue::Kind::Text);
    EXPECT_EQ(lp.value.text, "LP");
    EXPECT_EQ(p.changes[2].value.text, "LP");
    EXPECT_EQ(p.changes[5].value.text, "BP");
    EXPECT_TRUE(p.changes.is_number(1));
    EXPECT_EQ(p.changes[1].value.number, 440.5);
    // A JSON true is read as the number 1.
    EXPECT_EQ(p.changes[3].value.number, 1.0);
    const PinValue sine = p.changes[4].value;
    EXPECT_EQ(sine.kind, PinValue::Kind::Sine);
    EXPECT_EQ(sine.frequency, 3.0);
    EXPECT_EQ(sine.amplitude, 4.0);
    EXPECT_EQ(sine.offset, 5.0);
    // The list as a value: copies and assignment keep every change.
    PatchChanges copy;
    // The two changes are taken in reverse order from another list. Both aim at f.Filter Type, so
    // the new list has one target, yet each must bring its own text along rather than a reference
    // into the old list's shared entries.
    copy = {p.changes[5], p.changes[0]};
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].value.text, "BP");
    EXPECT_EQ(copy[1].pin, "Filter Type");
    EXPECT_EQ(copy.targets().size(), 1u);
}
