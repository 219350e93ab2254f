// Cycles of wires: one through a unit delay runs with exactly one sample
// of delay around it, the same at every block size; one without a delay
// is refused naming its modules.
#include <gtest/gtest.h>

#include "modhost/patch.h"

using namespace modhost;

namespace {

const std::vector<std::string> kDirs = {SE_PLUGIN_DIR, "test_plugins"};

PatchModule Module(const std::string& name, const std::string& plugin) {
    PatchModule m;
    m.name = name;
    m.plugin = plugin;
    return m;
}

// An adder whose second input is its own output through a unit delay: it
// accumulates its first input.
Patch Accumulator(int32_t block_size) {
    Patch p;
    p.block_size = block_size;
    p.modules = {Module("sum", "test_adder"), Module("delay", "unit_delay")};
    p.modules[0].values = {{"A", PinValue::Of(1.0)}};
    p.wires = {{"sum", "Out", "delay", "Signal In"}, {"delay", "Out", "sum", "B"}};
    p.record = {{"sum", "Out"}, {"delay", "Out"}};
    return p;
}

std::vector<std::vector<float>> Render(const Patch& p, int64_t frames) {
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    EXPECT_TRUE(runner) << error;
    if (!runner) return {};
    runner->RunFrames(frames);
    EXPECT_TRUE(runner->warnings().empty()) << runner->warnings().front();
    return runner->recorded();
}

}  // namespace

TEST(Feedback, ACycleThroughAUnitDelayHasOneSampleOfDelayAtEveryBlockSize) {
    const int64_t frames = 700;
    const auto one = Render(Accumulator(1), frames);
    ASSERT_EQ(one.size(), 2u);
    float want = 0.0f;
    for (int64_t k = 0; k < frames; ++k) {
        // The delay's own output is the sum one sample late.
        ASSERT_EQ(one[1][k], want) << "delay output at frame " << k;
        want += 0.1f;
        ASSERT_EQ(one[0][k], want) << "sum at frame " << k;
    }
    for (int32_t block : {64, 256, 1000}) {
        EXPECT_EQ(Render(Accumulator(block), frames), one) << "block size " << block;
    }
}

TEST(Feedback, ACycleWithoutAUnitDelayIsRefusedNamingItsModules) {
    Patch p;
    p.modules = {Module("x", "test_adder"), Module("y", "test_adder"), Module("after", "test_adder"),
                 Module("d", "unit_delay")};
    p.wires = {{"x", "Out", "y", "A"}, {"y", "Out", "x", "A"}, {"y", "Out", "after", "A"},
               {"after", "Out", "d", "Signal In"}, {"d", "Out", "after", "B"}};
    std::string error;
    EXPECT_FALSE(PatchRunner::Build(p, kDirs, &error));
    EXPECT_NE(error.find("a cycle of wires runs through 'x', 'y' without a unit delay"), std::string::npos) << error;
}
