// Patch files: JSON in, a patch or a message naming the place out.
#include <gtest/gtest.h>

#include <algorithm>

#include "patch_json.h"
#include "modhost/patch.h"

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
    };
    for (const auto& c : cases) {
        Patch p;
        std::string error;
        EXPECT_FALSE(ParsePatch(c.text, "t.json", &p, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(PatchFile, TheFeedbackExampleSoundsTheSameAtEveryBlockSize) {
    std::vector<std::vector<float>> first;
    for (int32_t block : {1, 64, 256}) {
        Patch patch;
        std::string error;
        ASSERT_TRUE(LoadPatchFile(SE_SOURCE_DIR "/examples/wave_player_feedback.json", &patch, &error)) << error;
        patch.block_size = block;
        patch.seconds = 0.5;
        auto runner = PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
        ASSERT_TRUE(runner) << error;
        runner->Run();
        const auto& out = runner->recorded();
        ASSERT_EQ(out.size(), 2u);
        if (first.empty()) {
            first = out;
            // The position climbs, ever faster: its pitch follows it.
            const float quarter = out[1][out[1].size() / 4], end = out[1].back();
            EXPECT_GT(quarter, 0.0f);
            EXPECT_GT(end - quarter, 2.0f * quarter);
            EXPECT_NE(*std::max_element(out[0].begin(), out[0].end()), 0.0f);
        } else {
            EXPECT_EQ(out, first) << "block size " << block;
        }
    }
}
