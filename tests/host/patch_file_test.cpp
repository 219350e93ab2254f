// Patch files: JSON in, a patch or a message naming the place out.
#include <gtest/gtest.h>

#include "patch_json.h"

using namespace modhost;

TEST(PatchFile, ReadsModulesWiresChangesAndRecords) {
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
    EXPECT_EQ(p.record[1].module, "a");
}

TEST(PatchFile, RefusesMalformedPatchesNamingThePlace) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{", "t.json: not valid JSON"},
        {"[]", "a patch is a JSON object"},
        {R"({"modules": [], "bogus": 1})", "unknown key 'bogus'"},
        {R"({"modules": [{"name": "a"}]})", "t.json module 1 plugin: a text is expected"},
        {R"({"modules": [], "wires": [{"from": "aOut", "to": "b.In"}]})", "t.json wire 1 from: 'aOut' is not of the form module.pin"},
        {R"({"modules": [{"name": "a", "plugin": "x", "values": {"In": [1]}}]})", "value of 'In'"},
        {R"({"modules": [{"name": "a", "plugin": "x", "pin_count": 2.5}]})", "pin_count"},
        {R"({"modules": [], "changes": [{"time": 1, "pin": "a.b"}]})", "change 1: it has no value"},
    };
    for (const auto& c : cases) {
        Patch p;
        std::string error;
        EXPECT_FALSE(ParsePatch(c.text, "t.json", &p, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}
