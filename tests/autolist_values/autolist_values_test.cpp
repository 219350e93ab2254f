// The auto list values generator through our host: its description, the
// values for several pin counts, the reports at open, and one sleep request
// per process call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"

using modhost::Instance;
using modhost::InstanceOptions;
using modhost::Plugin;

namespace {

// The bits of a NaN. A NaN is unequal even to itself, so a check that a sample was left alone has
// to compare bits, not floats.
const uint32_t kUntouchedBits = 0x7FA5A5A5u;
// Not zero, so a status report stamped with a plain 0 instead of the host's clock would fail.
constexpr uint32_t kStart = 7000;

class AutolistTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "autolist_values"), &error);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use plugin_
        // without checking it.
        ASSERT_TRUE(plugin_) << error;
    }
    // Returns an instance that is already open, or null with the failure recorded. ASSERT_TRUE
    // cannot be used in a function that returns a value, so each test asserts the result itself.
    std::unique_ptr<Instance> Make(int32_t pin_count, int32_t block_size = 64) {
        InstanceOptions options;
        options.block_size = block_size;
        options.pin_count = pin_count;
        options.start_clock = kStart;
        options.guard_samples = 16;
        std::string error;
        auto inst = Instance::Create(*plugin_, options, &error);
        EXPECT_TRUE(inst) << error;
        if (inst) {
            inst->Open();
        }
        return inst;
    }
    // Counts from the creation of the instance, not since the last call, so later checks add to
    // the earlier total.
    static int32_t SleepRequests(const Instance& inst) {
        return static_cast<int32_t>(inst.Requests(se::HOST_SLEEP).size());
    }
    std::unique_ptr<Plugin> plugin_;
};

// The value of output i (from 1) of n: the running float sum of the step.
float ExpectedValue(int32_t i, int32_t n) {
    // The division is done in double and rounded to float once. Adding the step repeatedly is not
    // the same as multiplying it: for n = 10, ten additions of 0.1f end at about 1.0000001, while
    // 10 * 0.1f gives 1. The bit comparisons depend on that difference.
    const float step = static_cast<float>(1.0 / n);
    float v = step;
    for (int32_t k = 1; k < i; ++k) {
        v = v + step;
    }
    return v;
}

TEST_F(AutolistTest, DescribesItselfAndItsPins) {
    const auto& d = plugin_->description();
    EXPECT_EQ(d.name, "AutoList Values");
    EXPECT_EQ(d.id, "morvane AutoList Values");
    // A search limited to position 0 makes this a test of the prefix; the text after it may be
    // anything.
    EXPECT_EQ(d.about.rfind("AutoList Values module V1.2", 0), 0u);
    EXPECT_EQ(d.version, 0);
    const auto& pins = plugin_->pins();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, "0");
    EXPECT_EQ(pins[0].direction, se::DIR_OUT);
    EXPECT_EQ(pins[0].datatype, se::PT_AUDIO);
    EXPECT_EQ(pins[0].flags, 0);
    EXPECT_TRUE(pins[0].has_variable);
    EXPECT_EQ(pins[1].name, "Value");
    EXPECT_EQ(pins[1].direction, se::DIR_OUT);
    EXPECT_EQ(pins[1].datatype, se::PT_AUDIO);
    // 0x4C is PF_FLAG40 | PF_AUTODUPLICATE | PF_FLAG4.
    EXPECT_EQ(pins[1].flags, 0x4C);
    EXPECT_FALSE(pins[1].has_variable);
    for (const auto& p : pins) {
        EXPECT_FALSE(p.default_value);
        EXPECT_FALSE(p.extra);
        EXPECT_TRUE(p.reserved_clear);
    }
}

TEST_F(AutolistTest, OutputsCarryEvenlySpacedRunningSumsReportedConstantAtOpen) {
    for (int32_t count : {1, 2, 4, 5, 11}) {
        SCOPED_TRACE("pin count " + std::to_string(count));
        auto inst = Make(count);
        ASSERT_TRUE(inst);
        // Output 0 carries the constant zero and is not one of the n values. A count of 1 gives n
        // = 0, so the loop over the values is skipped and nothing is divided by zero.
        const int32_t n = count - 1;

        // Open reports every output constant, in pin order, at the clock.
        const auto& reports = inst->status_reports();
        // Fatal, because the loop below indexes the reports up to count.
        ASSERT_EQ(static_cast<int32_t>(reports.size()), count);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(reports[i].pin, i);
            EXPECT_EQ(reports[i].status, se::PS_ONCE);
            EXPECT_EQ(reports[i].clock, kStart);
        }

        ASSERT_TRUE(inst->Process(64));
        EXPECT_EQ(SleepRequests(*inst), 1);
        EXPECT_TRUE(inst->asleep());
        for (int32_t t = 0; t < 64; ++t) {
            // Comparing bits also rejects -0, which would pass as equal to 0 in a float
            // comparison.
            ASSERT_EQ(se::BitsOf(inst->buffer(0)[t]), se::BitsOf(0.0f)) << "frame " << t;
        }
        for (int32_t i = 1; i <= n; ++i) {
            const float expected = ExpectedValue(i, n);
            // A running sum stays within a few units in the last place of i/n.
            EXPECT_NEAR(expected, static_cast<double>(i) / n, 4e-7);
            for (int32_t t = 0; t < 64; ++t) {
                ASSERT_EQ(se::BitsOf(inst->buffer(i)[t]), se::BitsOf(expected)) << "output " << i << " frame " << t;
            }
        }
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

// The step 0.25 and its sums are exact in binary, so here the floats can be compared directly with
// literals.
TEST_F(AutolistTest, FourValuesAreExactQuarters) {
    auto inst = Make(5);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Process(64));
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(inst->buffer(i)[63], expected[i]) << "output " << i;
    }
}

TEST_F(AutolistTest, ThirdsAreRunningFloatSums) {
    auto inst = Make(4);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Process(64));
    const float third = static_cast<float>(1.0 / 3.0);
    EXPECT_EQ(inst->buffer(1)[0], third);
    EXPECT_EQ(inst->buffer(2)[0], third + third);
    // The additions are grouped as in the running sum, so each one rounds at the same point.
    EXPECT_EQ(inst->buffer(3)[0], (third + third) + third);
}

TEST_F(AutolistTest, EveryProcessCallAsksToSleepOnceAndTheValuesAreWrittenOnlyOnce) {
    auto inst = Make(3);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Process(64));
    ASSERT_EQ(SleepRequests(*inst), 1);
    for (int32_t pin = 0; pin < 3; ++pin) {
        // The values from the first call are overwritten, so that any later write by the module
        // shows up.
        std::fill(inst->buffer(pin), inst->buffer(pin) + 64, se::FloatOfBits(kUntouchedBits));
    }
    // Two events inside the next block wake the instance and cut the block
    // into three process calls; a pin event changes nothing.
    inst->SendPinEvent(0, se::PS_STATIC, 0, inst->clock() + 10);
    // The cuts at frames 10 and 20 split the 64 frames into calls of 10, 10 and 44, each adding
    // one sleep request: 1 + 3 = 4 in all.
    inst->SendPinEvent(1, se::PS_STATIC, 0, inst->clock() + 20);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_EQ(SleepRequests(*inst), 1 + 3);
    for (int32_t pin = 0; pin < 3; ++pin) {
        for (int32_t t = 0; t < 64; ++t) {
            ASSERT_EQ(se::BitsOf(inst->buffer(pin)[t]), kUntouchedBits) << "pin " << pin << " frame " << t;
        }
    }
    // These are the three reports made at open; neither the events nor the later calls added one.
    EXPECT_EQ(inst->status_reports().size(), 3u);
}

TEST_F(AutolistTest, AShortFirstBlockStillFillsTheWholeBuffers) {
    auto inst = Make(3, 256);
    ASSERT_TRUE(inst);
    for (int32_t pin = 0; pin < 3; ++pin) {
        std::fill(inst->buffer(pin), inst->buffer(pin) + 256, se::FloatOfBits(kUntouchedBits));
    }
    // Only 10 of the 256 frames are asked for. Any frame from 10 on that the module left out would
    // still hold the NaN and fail the comparisons below.
    ASSERT_TRUE(inst->Process(10));
    EXPECT_TRUE(inst->asleep());
    // The host may later read any frame of the block; the module will not
    // be called again to write them.
    for (int32_t t = 0; t < 256; ++t) {
        ASSERT_EQ(inst->buffer(0)[t], 0.0f) << t;
        ASSERT_EQ(inst->buffer(1)[t], 0.5f) << t;
        ASSERT_EQ(inst->buffer(2)[t], 1.0f) << t;
    }
    EXPECT_TRUE(inst->GuardsIntact());
}

// With no pins there is not even the zero output to fill or report, yet the process call must
// still ask to sleep.
TEST_F(AutolistTest, AHostWithoutPinsGetsOnlySleepRequests) {
    auto inst = Make(0);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_EQ(SleepRequests(*inst), 1);
    EXPECT_TRUE(inst->status_reports().empty());
}

}  // namespace
