// The example patch of the filter, read from its file and rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "biquad_support.h"
#include "modhost/patch.h"
#include "patch_json.h"

TEST(BiquadExample, SweptBandPassPatchRendersAndPeaksWhereTheCentreMeetsTheSine) {
    modhost::Patch patch;
    std::string error;
    ASSERT_TRUE(modhost::LoadPatchFile(SE_SOURCE_DIR "/examples/biquad_sweep.json", &patch, &error)) << error;
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Start();
    runner->Run();
    EXPECT_TRUE(runner->warnings().empty());
    ASSERT_EQ(runner->recorded().size(), 1u);
    const std::vector<float>& out = runner->recorded()[0];
    ASSERT_EQ(out.size(), 2u * 44100u);
    // 200 Hz to 5 kHz in 2 s: the centre passes 1 kHz at 1/3 s.
    biquad_test::ExpectSweepPeak(out, 44100.0, 1.0 / 3.0, 1.8);
}

TEST(BiquadExample, FastModulatedLowPassPatchStaysWithinTheResonanceOfItsDesigns) {
    // A 1 V sine through a 0.1-octave low-pass swung from 200 Hz to 20 kHz
    // 30 times a second, in both qualities: no design of it resonates by
    // more than about 14 times (23 dB), so twice that bounds the output.
    modhost::Patch patch;
    std::string error;
    ASSERT_TRUE(modhost::LoadPatchFile(SE_SOURCE_DIR "/examples/biquad_modulated.json", &patch, &error)) << error;
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Start();
    runner->Run();
    EXPECT_TRUE(runner->warnings().empty());
    ASSERT_EQ(runner->recorded().size(), 2u);
    for (const std::vector<float>& out : runner->recorded()) {
        ASSERT_EQ(out.size(), 48000u);
        float peak = 0.0f;
        for (float y : out) {
            ASSERT_TRUE(std::isfinite(y));
            peak = std::max(peak, std::fabs(y));
        }
        EXPECT_LT(peak, 2.0f * 14.5f * 0.1f);
        EXPECT_GT(peak, 0.1f) << "the sine passes";
    }
}
