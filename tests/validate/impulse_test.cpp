// An impulse as a patch value: one sample of its height at its time, 0
// elsewhere, and the input it feeds streams.
#include <gtest/gtest.h>

#include "modhost/patch.h"

namespace {

TEST(ImpulseValue, IsOneSampleAtItsTimeAndTheInputStreams) {
    modhost::Patch patch;
    patch.sample_rate = 1000.0f;
    patch.block_size = 4;
    patch.seconds = 0.012;
    modhost::PatchModule m;
    m.name = "delay";
    m.plugin = "unit_delay";
    // 5 V at 5 ms: sample 0.5 at frame 5, and one frame later at the output.
    m.values.push_back({"Signal In", modhost::PinValue::ImpulseOf(5.0, 0.005)});
    patch.modules.push_back(m);
    patch.record.push_back({"delay", "Out"});
    std::string error;
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Run();
    const auto& out = runner->recorded().at(0);
    ASSERT_EQ(out.size(), 12u);
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k], k == 6 ? 0.5f : 0.0f) << "frame " << k;
    }
    modhost::Instance* inst = runner->instance("delay");
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->reported_status(1), se::PS_STREAMING);
}

TEST(ImpulseValue, FitsAudioPinsOnly) {
    modhost::PinDescription list;
    list.datatype = se::PT_LIST;
    list.extra = "A,B";
    modhost::PinDescription audio;
    audio.datatype = se::PT_AUDIO;
    std::string why;
    EXPECT_TRUE(modhost::ValueFits(audio, modhost::PinValue::ImpulseOf(1.0), &why));
    EXPECT_FALSE(modhost::ValueFits(list, modhost::PinValue::ImpulseOf(1.0), &why));
}

}  // namespace
