// The example patch of the filter, read from its file and rendered.
#include <gtest/gtest.h>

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
