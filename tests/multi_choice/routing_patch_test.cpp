// Several sources routed through a 16-channel router, with levels from an
// auto list values generator, into a stereo balance swept across: the
// patch renders, every output carries what its routing says, and the
// generator sleeps after its first block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "modhost/patch.h"

#if SE_WITH_PATCH_FILES
#include "patch_json.h"
#endif

using modhost::Patch;
using modhost::PatchRunner;
using modhost::PinValue;

namespace {

constexpr int64_t kSwitchFrame = 22050;  // 0.5 s at 44100 Hz

// The routing of examples/router_balance.json.
Patch RoutingPatch() {
    Patch p;
    p.sample_rate = 44100.0f;
    p.block_size = 256;
    p.seconds = 1.0;
    modhost::PatchModule levels;
    levels.name = "levels";
    levels.plugin = "autolist_values";
    levels.pin_count = 5;
    modhost::PatchModule router;
    router.name = "router";
    router.plugin = "multi_choice16";
    router.pin_count = 53;
    router.values = {
        {"Add Signal#1", PinValue::SineOf(220.0, 4.0)},
        {"Add Signal#2", PinValue::SineOf(330.0, 4.0)},
        {"Add Signal#3", PinValue::RampOf(-4.0, 4.0, 1.0)},
        {"Add Signal#4", PinValue::Of(2.5)},
        {"Choice1", PinValue::Of(0)},
        {"Choice2", PinValue::Of(1)},
        {"Levels Active?", PinValue::ItemNamed("ON")},
    };
    modhost::PatchModule balance;
    balance.name = "balance";
    balance.plugin = "stereo_balance";
    balance.values = {
        {"Balance +/-5", PinValue::RampOf(-5.0, 5.0, 1.0)},
        {"Mode", PinValue::ItemNamed("Analogue2")},
    };
    p.modules = {levels, router, balance};
    p.wires = {
        {"levels", "Value#4", "router", "Level1"},
        {"levels", "Value#2", "router", "Level2"},
        {"router", "Out1", "balance", "Audio_L"},
        {"router", "Out2", "balance", "Audio_R"},
    };
    modhost::PatchChange change;
    change.time = 0.5;
    change.module = "router";
    change.pin = "Choice1";
    change.value = PinValue::Of(2);
    p.changes = {change};
    p.record = {{"balance", "Left"}, {"balance", "Right"}};
    return p;
}

// Runs the patch with the sources and the router outputs recorded too, and
// checks what reaches each output.
void RenderAndCheck(Patch patch) {
    const size_t left = 0, right = 1;
    const std::vector<std::pair<std::string, std::string>> extra = {
        {"router", "Add Signal#1"}, {"router", "Add Signal#2"}, {"router", "Add Signal#3"},
        {"router", "Out1"},         {"router", "Out2"},         {"balance", "Balance +/-5"},
    };
    ASSERT_EQ(patch.record.size(), 2u);
    for (const auto& [module, pin] : extra) {
        patch.record.push_back({module, pin});
    }
    std::string error;
    auto runner = PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Run();
    EXPECT_TRUE(runner->warnings().empty()) << runner->warnings().front();
    const auto& rec = runner->recorded();
    ASSERT_EQ(rec.size(), 8u);
    const auto& sine220 = rec[2];
    const auto& sine330 = rec[3];
    const auto& ramp = rec[4];
    const auto& out1 = rec[5];
    const auto& out2 = rec[6];
    const auto& balance = rec[7];
    const int64_t frames = runner->total_frames();
    for (const auto& channel : rec) {
        ASSERT_EQ(static_cast<int64_t>(channel.size()), frames);
    }

    double attenuated_left = 0.0, attenuated_right = 0.0;
    for (int64_t t = 0; t < frames; ++t) {
        // Out1: the first sine at level 1.0 until the choice changes, then
        // the ramp; Out2: the second sine at level 0.5.
        const float want1 = t < kSwitchFrame ? sine220[t] : ramp[t];
        ASSERT_EQ(se::BitsOf(out1[t]), se::BitsOf(want1)) << "Out1 frame " << t;
        ASSERT_EQ(out2[t], sine330[t] * 0.5f) << "Out2 frame " << t;
        // At unity volume the side the balance does not lower is a plain
        // copy; the lowered side is never louder.
        if (std::signbit(balance[t])) {
            ASSERT_EQ(se::BitsOf(rec[left][t]), se::BitsOf(out1[t])) << "Left frame " << t;
            ASSERT_LE(std::fabs(rec[right][t]), std::fabs(out2[t])) << "Right frame " << t;
            attenuated_right += std::fabs(out2[t]) - std::fabs(rec[right][t]);
        } else {
            ASSERT_EQ(se::BitsOf(rec[right][t]), se::BitsOf(out2[t])) << "Right frame " << t;
            ASSERT_LE(std::fabs(rec[left][t]), std::fabs(out1[t])) << "Left frame " << t;
            attenuated_left += std::fabs(out1[t]) - std::fabs(rec[left][t]);
        }
    }
    EXPECT_GT(attenuated_left, 1.0);
    EXPECT_GT(attenuated_right, 1.0);
    // Full left at the start silences the right side, full right at the
    // end (almost) the left one.
    EXPECT_EQ(rec[right][0], 0.0f);
    EXPECT_LT(std::fabs(rec[left][frames - 1]), 1e-3f);

    for (const auto& s : runner->stats()) {
        if (s.name == "levels") {
            EXPECT_EQ(s.blocks_processed, 1);
        } else {
            EXPECT_EQ(s.blocks_slept, 0) << s.name;
        }
    }
}

TEST(RoutingPatch, SourcesThroughTheRouterIntoTheBalanceRenderAsRouted) {
    RenderAndCheck(RoutingPatch());
}

#if SE_WITH_PATCH_FILES
TEST(RoutingPatch, TheExamplePatchFileRendersAsRouted) {
    Patch patch;
    std::string error;
    ASSERT_TRUE(modhost::LoadPatchFile(std::string(SE_SOURCE_DIR) + "/examples/router_balance.json", &patch, &error))
        << error;
    RenderAndCheck(patch);
}
#endif

}  // namespace
