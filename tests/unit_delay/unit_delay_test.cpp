// The unit delay, loaded through our host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FloatBits.h"
#include "dsp/delay_kernel.h"
#include "plugins.h"

using namespace modhost;
using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

namespace {

// Loads the built unit_delay module through the host and compares its output samples, status
// reports and replies with values worked out by hand. The tests that process audio open an
// instance, queue pin events stamped with a sample clock, fill the input buffer and then call
// Process; events and samples have to be in place before that call, because it works on what it
// finds there. The fixture owns the loaded plugin, and each test owns the instances it opens. The
// kernel tests go round the host and call the delay and countdown functions directly. One test
// chains the delay into a second module, passing on both its samples and its status reports.
constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;

class UnitDelay : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the bodies can
    // dereference plugin without a check of their own.
    void SetUp() override { plugin = LoadDeliverable("unit_delay"); ASSERT_TRUE(plugin); }
    // The clock is where the instance's sample clock starts. Event times are absolute, so a test
    // that starts at 4990 has to stamp its events from 4990 on, not from 0.
    std::unique_ptr<Instance> Open(int32_t block, uint32_t clock = 0) {
        InstanceOptions o;
        o.block_size = block;
        o.start_clock = clock;
        auto inst = MakeInstance(*plugin, o);
        inst->Open();
        return inst;
    }
    // Lives in the fixture so that it outlasts the instances, which are locals of the test bodies
    // and are destroyed before the fixture is.
    std::unique_ptr<Plugin> plugin;
};

// Writes from frame 0 and leaves frames past the list as they were. It does not check the length,
// so the list must not be longer than the block size the instance was opened with.
void Fill(Instance& inst, std::initializer_list<float> values) {
    float* in = inst.buffer(kIn);
    int k = 0;
    for (float v : values) in[k++] = v;
}

}  // namespace

TEST_F(UnitDelay, DescribesItselfAndItsTwoPins) {
    const auto& d = plugin->description();
    EXPECT_EQ(plugin->variant(), Variant::A);
    EXPECT_EQ(d.name, "TW_Unit_Delay");
    EXPECT_EQ(d.id, "Unit_Delay_Z-1_TW2003");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the text after the version may differ.
    EXPECT_EQ(d.about.rfind("Unit Delay : Z-1 : Single Sample Delay\nVer:1.01", 0), 0u);
    EXPECT_NE(d.about.find("\n\nDelays the Signal by 1 sample"), std::string::npos);
    EXPECT_EQ(d.version, 1001);
    ASSERT_EQ(plugin->pins().size(), 2u);
    const PinDescription& in = plugin->pins()[0];
    const PinDescription& out = plugin->pins()[1];
    EXPECT_EQ(in.name, "Signal In");
    EXPECT_EQ(in.direction, se::DIR_IN);
    EXPECT_EQ(in.datatype, se::PT_AUDIO);
    EXPECT_TRUE(in.has_variable);
    EXPECT_EQ(out.name, "Out");
    EXPECT_EQ(out.direction, se::DIR_OUT);
    EXPECT_EQ(out.datatype, se::PT_AUDIO);
    for (const auto& p : plugin->pins()) {
        EXPECT_EQ(p.flags, 0);
        EXPECT_FALSE(p.default_value);
        EXPECT_FALSE(p.extra);
    }
}

TEST_F(UnitDelay, DelaysByOneSampleWithinAndAcrossBlocks) {
    auto d = Open(4);
    // Stamped with the clock of the first frame, so the whole first block runs as streaming.
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 0);
    Fill(*d, {1, 2, 3, 4});
    d->Process(4);
    const float* out = d->buffer(kOut);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 1, 2, 3}));
    // The first output of this block is 4, the last input of the block before, which shows that
    // the stored sample survives between calls. The pointer taken above is still used: each block
    // is written to the same buffer.
    Fill(*d, {5, 6, 7, 8});
    d->Process(4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{4, 5, 6, 7}));
}

TEST_F(UnitDelay, StaysExactlyOneSampleLateAcrossAnEventSplit) {
    // An event after 3 frames splits the block; the sample that ended the
    // first stretch is the first output of the second, and a sub-block of
    // one frame outputs the stored sample.
    auto d = Open(8);
    // Events at 0, 3 and 4 cut the eight frames into stretches of 3, 1 and 4. The one-frame
    // stretch outputs the stored 3 and stores 4, which then opens the last stretch.
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 0);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 3);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 4);
    const float negative_zero = -0.0f;
    Fill(*d, {1, 2, 3, 4, 5, 6, negative_zero, 8});
    d->Process(8);
    const float* out = d->buffer(kOut);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, negative_zero}));
    // Negative and positive zero compare equal, so the vector comparison above would pass with the
    // sign lost; only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(out[7]));
}

TEST_F(UnitDelay, CopiesSamplesBitForBit) {
    auto d = Open(4);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 0);
    // A quiet NaN with a payload, the smallest subnormal, minus infinity and negative zero: values
    // that arithmetic or flushing to zero could change. They are compared as integers because a
    // NaN is not equal even to itself.
    const uint32_t patterns[] = {0x7FC01234u, 0x00000001u, 0xFF800000u, 0x80000000u};
    float* in = d->buffer(kIn);
    std::memcpy(in, patterns, sizeof patterns);
    d->Process(4);
    d->Process(4);
    uint32_t got[4];
    std::memcpy(got, d->buffer(kOut), sizeof got);
    // Input k comes out at k + 1, so the first three patterns are found at outputs 1 to 3.
    EXPECT_EQ(got[1], patterns[0]);
    EXPECT_EQ(got[2], patterns[1]);
    EXPECT_EQ(got[3], patterns[2]);
}

TEST_F(UnitDelay, ReportsStreamingAtOnceAndASettledInputOneSampleLater) {
    // The block covers clocks 4990 to 5053, so both events fall into it. Streaming is reported at
    // its own clock, 4990; the input that settles at 5000 still has one older sample to push out,
    // so the output settles at 5001.
    auto d = Open(64, 4990);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 4990);
    d->SendPinEvent(kIn, se::PS_STATIC, 0, 5000);
    d->Process(64);
    const auto& reports = d->status_reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].pin, kOut);
    EXPECT_EQ(reports[0].status, se::PS_STREAMING);
    EXPECT_EQ(reports[0].clock, 4990u);
    EXPECT_EQ(reports[1].pin, kOut);
    EXPECT_EQ(reports[1].status, se::PS_ONCE);
    EXPECT_EQ(reports[1].clock, 5001u);
}

TEST_F(UnitDelay, WritesTheSettledValueForTwoMoreBlocksThenGoesIdle) {
    // Countdown 64 + 2 = 66 from the event at the block start: the next
    // two calls write (the second takes it to -62), later calls do not.
    auto d = Open(64, 5000);
    d->SendPinEvent(kIn, se::PS_STATIC, 0, 5000);
    float* in = d->buffer(kIn);
    float* out = d->buffer(kOut);
    std::fill(in, in + 64, 0.5f);
    d->Process(64);
    // The stored sample starts at 0, so the settled 0.5 reaches the output only from frame 1 on.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[63], 0.5f);
    d->Process(64);
    EXPECT_EQ(out[0], 0.5f);
    // 9.0 is a value the module would not produce from this input, so finding it again after
    // Process proves that nothing was written.
    std::fill(out, out + 64, 9.0f);
    d->Process(64);
    EXPECT_EQ(out[0], 9.0f) << "idle: the output is no longer written";
    EXPECT_EQ(d->sleep_requests(), 0) << "the unit delay never asks to sleep";
    // An input event wakes it.
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, d->clock());
    std::fill(in, in + 64, 0.25f);
    d->Process(64);
    // The stored sample is kept through the idle block: the first output after waking is the old
    // 0.5, and the new 0.25 follows one frame later.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.25f);
}

TEST_F(UnitDelay, AQueuedEventKeepsItSettlingPastTheCountdown) {
    auto d = Open(64, 0);
    d->SendPinEvent(kIn, se::PS_STATIC, 0, 0);
    // Four blocks of 64 end at clock 256, so this event is still queued during all of them. The
    // countdown of 66 alone would cover two blocks; the third and fourth must be written as well,
    // or their 9.0 would remain.
    d->SendPinEvent(kIn, se::PS_STATIC, 0, 1000);
    float* out = d->buffer(kOut);
    for (int b = 0; b < 4; ++b) {
        std::fill(out, out + 64, 9.0f);
        d->Process(64);
        EXPECT_EQ(out[0], 0.0f) << "block " << b;
    }
}

TEST_F(UnitDelay, StartsAtZeroAfterResume) {
    auto d = Open(4);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 0);
    Fill(*d, {1, 2, 3, 4});
    d->Process(4);
    // The stored 4 must not come out after the gap: the first output is 0, not 4. No event is sent
    // after Resume, yet the input passes on at once, as the 5 at frame 1 shows.
    d->AdvanceClock(100);
    d->Resume();
    Fill(*d, {5, 6, 7, 8});
    d->Process(4);
    EXPECT_EQ(d->buffer(kOut)[0], 0.0f);
    EXPECT_EQ(d->buffer(kOut)[1], 5.0f);
}

TEST_F(UnitDelay, AStatusPairAtOneClockLeavesTheBalanceAfterItStreaming) {
    // The input turns static and streams again at one clock (or a host
    // sends an initial status before the real one). The delay's "once"
    // goes one sample late; its "streaming" must not be stamped before it,
    // or the balance it feeds takes the later "once", goes to sleep and
    // repeats one stale block while its input streams.
    constexpr int32_t kBlock = 64, kBlocks = 40;
    constexpr int32_t kAudioL = 0, kAudioR = 1, kVolume = 2, kLeft = 4;
    auto balance_plugin = LoadDeliverable("stereo_balance");
    ASSERT_TRUE(balance_plugin);
    InstanceOptions o;
    o.block_size = kBlock;
    auto balance = MakeInstance(*balance_plugin, o);
    balance->Open();
    auto d = Open(kBlock);
    // Both inputs read the delay's output buffer itself, so in every turn the delay has to process
    // before the balance does.
    balance->Connect(kAudioL, d->buffer(kOut));
    balance->Connect(kAudioR, d->buffer(kOut));
    std::fill(balance->buffer(kVolume), balance->buffer(kVolume) + kBlock, 1.0f);
    balance->SendPinEvent(kVolume, se::PS_STATIC, 0, 0);
    // Runs while the delay processes, so its reports are in the balance's queue, with their
    // original clocks, before the balance handles the same block.
    d->on_status = [&](const modhost::StatusReport& s) {
        balance->SendPinEvent(kAudioL, s.status, 0, s.clock);
        balance->SendPinEvent(kAudioR, s.status, 0, s.clock);
    };
    d->SendPinEvent(kIn, se::PS_ONCE, 0, 0);
    d->SendPinEvent(kIn, se::PS_STREAMING, 0, 0);
    std::vector<std::vector<float>> blocks;
    for (int32_t b = 0; b < kBlocks; ++b) {
        float* in = d->buffer(kIn);
        for (int32_t k = 0; k < kBlock; ++k) {
            // The phase counts on across blocks. At 0.01 radian a sample one period is about 628
            // samples, so neighbouring blocks of 64 differ unless one was repeated.
            in[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(b * kBlock + k)));
        }
        d->Process(kBlock);
        balance->Process(kBlock);
        const float* left = balance->buffer(kLeft);
        // Copied, because the next call writes over the same buffer.
        blocks.emplace_back(left, left + kBlock);
    }
    int32_t repeated = 0;
    for (int32_t b = 1; b < kBlocks; ++b) {
        repeated += blocks[b] == blocks[b - 1] ? 1 : 0;
    }
    EXPECT_EQ(repeated, 0) << "the balance repeated a stale block";
    EXPECT_FALSE(balance->asleep());
    const auto& reports = d->status_reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].status, se::PS_STREAMING);
    EXPECT_EQ(reports[1].clock, reports[0].clock) << "stamped before the report it follows";
}

TEST(UnitDelayKernel, CountdownHoldsAtZero) {
    // {left, frames, after}
    const int32_t cases[][3] = {{66, 64, 2}, {2, 64, 0}, {0, 64, 0}, {66, INT32_MAX, 0}, {INT32_MAX, 1, INT32_MAX - 1}};
    // 66 less 64 leaves 2, but 2 less 64 gives 0 and not -62. The cases with INT32_MAX check both
    // ends of the range without overflow.
    for (const auto& c : cases) {
        EXPECT_EQ(unit_delay::CountDown(c[0], c[1]), c[2]) << c[0] << " - " << c[1];
    }
    // An event that waits for 2^31 frames: calls of a million frames each
    // never take it below 0 (before, it ran past the smallest int32).
    int32_t left = 66;
    // 4096 calls of 2^20 frames add up to 2^32 frames, more than a plain int32 subtraction could
    // take.
    for (int32_t i = 0; i < 4096; ++i) left = unit_delay::CountDown(left, 1 << 20);
    EXPECT_EQ(left, 0);
}

TEST(UnitDelayKernel, DelaysBitForBitAlsoInPlace) {
    const float nan_bits = se::FloatOfBits(0x7FA00001u);  // a signalling NaN keeps its bits
    std::vector<float> in = {1.0f, nan_bits, -0.0f, 4.0f};
    std::vector<float> out(4, 9.0f);
    // The last argument is the sample held from before, and it becomes the first output. The
    // return value is the sample to hold next, here the last input, 4.
    EXPECT_EQ(unit_delay::DelayOneSample(in.data(), out.data(), 4, 0.5f), 4.0f);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(se::BitsOf(out[2]), 0x7FA00001u);
    EXPECT_EQ(se::BitsOf(out[3]), 0x80000000u);
    // The host may hand one buffer as input and output.
    EXPECT_EQ(unit_delay::DelayOneSample(in.data(), in.data(), 4, 0.5f), 4.0f);
    // In place, every sample has to be read before its slot is overwritten: the buffer ends as
    // 0.5, 1, the NaN and negative zero, while the overwritten 4 is still returned.
    EXPECT_EQ(se::BitsOf(in[2]), 0x7FA00001u);
    EXPECT_EQ(in[0], 0.5f);
    // With no frames the held sample comes back unchanged, so an empty stretch does not lose it.
    EXPECT_EQ(unit_delay::DelayOneSample(in.data(), out.data(), 0, 0.25f), 0.25f);
}

TEST_F(UnitDelay, AnswersVersionAndRefusesPinsPastTheList) {
    auto d = Open(16);
    EXPECT_EQ(d->Dispatch(se::MOD_GET_VERSION), 1001);
    se::PinInfo info;
    std::memset(&info, 0, sizeof info);
    // The pins are 0 and 1, so 2 is the first index past the list. The reply is 0 and the zeroed
    // record must come back untouched.
    EXPECT_EQ(d->Dispatch(se::MOD_GET_PIN_INFO, 2, 0, &info), 0);
    const se::PinInfo cleared{};
    EXPECT_EQ(std::memcmp(&info, &cleared, sizeof info), 0);
    EXPECT_EQ(d->Dispatch(se::MOD_QUEUE_EMPTY), 1);
    // No block is processed after this, so the event stays queued and the answer changes from 1 to
    // 0.
    d->SendPinEvent(kIn, se::PS_STATIC, 0, 5);
    EXPECT_EQ(d->Dispatch(se::MOD_QUEUE_EMPTY), 0);
}
