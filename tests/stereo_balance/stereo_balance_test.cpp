// The stereo balance driven through our host: its description, the laws
// and swapping on real buffers, the routine choice, status reports, run-on
// and sleep.
#include <gtest/gtest.h>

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
using modhost::StatusReport;

namespace {

// Loads the built plugin, makes host instances of it and checks what comes out. A typical test
// describes its signals in Inputs, lets Apply write the input buffers and send the pin events,
// calls Process, then reads the output buffers, the status reports and the sleep requests. The pin
// numbers double as buffer indexes. Buffers and events are separate: the samples carry the audio
// values, while an event says whether a pin streams or is static. Gains and samples are mostly
// short binary fractions, so results are compared exactly.
enum : int32_t { AUDIO_L = 0, AUDIO_R = 1, VOLUME = 2, BALANCE = 3, LEFT = 4, RIGHT = 5, MODE = 6, SWAP = 7 };

// Marks output frames that nobody has written. It is compared through BitsOf, as bits, because a
// comparison as floats cannot be relied on for every pattern.
const uint32_t kUntouchedBits = 0x7FA5A5A5u;
// Also the length of the run-on before a sleep request, so the sleep tests depend on it: two calls
// of 32 frames make up one run-on.
constexpr int32_t kBlock = 64;

// A control or input: a constant (told as static) or a sample pattern
// (told as streaming).
struct Signal {
    float value = 0.0f;
    bool streams = false;
    float step = 0.0f;  // streaming: added per frame
    // Worked out from the frame number, not summed up, so a test can ask for the expected value of
    // any frame in any order.
    float At(int32_t t) const { return streams ? value + step * static_cast<float>(t) : value; }
};
Signal Static(float v) { return Signal{v, false, 0.0f}; }
// With the default step of 0 the samples are constant but still told as streaming, which lets one
// expected number serve both kinds of control.
Signal Streaming(float v, float step = 0.0f) { return Signal{v, true, step}; }

// The defaults are unity volume, centred balance, mode 0 and no swap, so a test sets only what it
// varies. Left and right differ, so crossed outputs would show.
struct Inputs {
    Signal left = Static(0.5f);
    Signal right = Static(0.25f);
    Signal volume = Static(1.0f);
    Signal balance = Static(0.0f);
    int32_t mode = 0;
    int32_t swap = 0;
};

// GoogleTest builds a new fixture for each test, so the plugin is loaded anew every time.
// Instances are locals of the test bodies and therefore go away before plugin_ does.
class BalanceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "stereo_balance"), &error);
        // A fatal failure here makes GoogleTest skip the test body, so Make can dereference
        // plugin_ without a check.
        ASSERT_TRUE(plugin_) << error;
    }

    // Returns null after recording a failure, since ASSERT macros cannot be used in a function
    // that returns a value. Callers have to assert the result before using it.
    std::unique_ptr<Instance> Make(int32_t block_size = kBlock, int32_t pin_count = -1) {
        InstanceOptions options;
        options.block_size = block_size;
        options.pin_count = pin_count;
        // A start other than 0 tells an absolute clock from an offset in the block: a report for
        // the first frame has to carry 500, not 0.
        options.start_clock = 500;
        options.guard_samples = 16;
        std::string error;
        auto inst = Instance::Create(*plugin_, options, &error);
        EXPECT_TRUE(inst) << error;
        if (inst) {
            inst->Open();
        }
        return inst;
    }

    // Writes the samples only and sends no event, so a test can change a buffer without the plugin
    // being told. It always starts at frame 0, and later blocks read the same samples again
    // instead of continuing the pattern.
    static void Fill(Instance& inst, int32_t pin, const Signal& s) {
        float* b = inst.buffer(pin);
        for (int32_t t = 0; t < inst.options().block_size; ++t) {
            b[t] = s.At(t);
        }
    }
    // The value argument stays 0 because an audio pin has its values in the buffer. "Mode" and
    // "Swap Outputs" have none and get theirs with the event.
    static void Tell(Instance& inst, int32_t pin, const Signal& s, uint32_t at) {
        inst.SendPinEvent(pin, s.streams ? se::PS_STREAMING : se::PS_STATIC, 0, at);
    }
    // Fills the buffers and tells every input, in pin order, at the clock.
    static void Apply(Instance& inst, const Inputs& s) {
        Fill(inst, AUDIO_L, s.left);
        Fill(inst, AUDIO_R, s.right);
        Fill(inst, VOLUME, s.volume);
        Fill(inst, BALANCE, s.balance);
        // One clock for all six events: they take effect before the first frame of the next block,
        // so the whole block is processed with the complete set of inputs.
        const uint32_t at = inst.clock();
        Tell(inst, AUDIO_L, s.left, at);
        Tell(inst, AUDIO_R, s.right, at);
        Tell(inst, VOLUME, s.volume, at);
        Tell(inst, BALANCE, s.balance, at);
        inst.SendPinEvent(MODE, se::PS_STATIC, s.mode, at);
        inst.SendPinEvent(SWAP, se::PS_STATIC, s.swap, at);
    }
    // Call it between two Process calls to see which frames the second one writes; without it, old
    // output could pass for new.
    static void MarkOutputs(Instance& inst) {
        for (int32_t pin : {LEFT, RIGHT}) {
            std::fill(inst.buffer(pin), inst.buffer(pin) + inst.options().block_size, se::FloatOfBits(kUntouchedBits));
        }
    }
    // Take the size of status_reports() before the step under test and pass it as the start. The
    // result is a copy, so later reports do not disturb it.
    static std::vector<StatusReport> ReportsSince(const Instance& inst, size_t from) {
        const auto& all = inst.status_reports();
        return std::vector<StatusReport>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    std::unique_ptr<Plugin> plugin_;
};

TEST_F(BalanceTest, DescribesItselfAndItsPins) {
    const auto& d = plugin_->description();
    EXPECT_EQ(d.name, "TW_Stereo_Balance");
    EXPECT_EQ(d.id, "ST_Bal_Vol_TW2003");
    EXPECT_EQ(d.version, 1001);
    std::vector<std::string> lines;
    size_t start = 0;
    // Cuts the text at each newline. The piece after the last newline is added below the loop, so
    // a text with n newlines gives n + 1 lines.
    for (size_t nl; (nl = d.about.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(d.about.substr(start, nl - start));
    }
    lines.push_back(d.about.substr(start));
    // Has to be fatal: the checks below index the first eleven lines. Asking for twelve also
    // requires something after the blank line that ends the fixed part.
    ASSERT_GE(lines.size(), 12u);
    const char* fixed[] = {"Stereo Balance", nullptr, "", "Features:", "Linear Volume", "Balance Modes:-",
                           "   Linear", "   Analogue1 - Fast Rolloff", "   Analogue2 - Slow Rolloff",
                           "Option to Swap the stereo outputs. Useful for FX", ""};
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) {
        // A null entry skips the whole-line comparison; that line is checked by its beginning
        // only, further down.
        if (fixed[i]) {
            EXPECT_EQ(lines[i], fixed[i]) << "line " << i + 1;
        }
    }
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    EXPECT_EQ(lines[1].rfind("Ver:1.01", 0), 0u);

    struct Row {
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* default_value;
        const char* extra;
        int32_t flags;
    };
    const Row rows[] = {
        {"Audio_L", se::DIR_IN, se::PT_AUDIO, "0", nullptr, se::PF_FLAG200},
        {"Audio_R", se::DIR_IN, se::PT_AUDIO, "0", nullptr, se::PF_FLAG200},
        {"Volume +/-10", se::DIR_IN, se::PT_AUDIO, "10.00", nullptr, 0},
        {"Balance +/-5", se::DIR_IN, se::PT_AUDIO, "0.00", "5,-5,5,-5", 0},
        {"Left", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
        {"Right", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
        {"Mode", se::DIR_IN, se::PT_LIST, "0", "Linear,Analogue1,Analogue2", 0},
        {"Swap Outputs", se::DIR_IN, se::PT_LIST, "0", "Inline,Swap", 0},
    };
    const auto& pins = plugin_->pins();
    // Stops the test on a wrong count, as the loop would otherwise index rows past its eight
    // entries.
    ASSERT_EQ(pins.size(), 8u);
    for (size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(pins[i].name, rows[i].name);
        EXPECT_EQ(pins[i].direction, rows[i].direction);
        EXPECT_EQ(pins[i].datatype, rows[i].datatype);
        // Null in the table means that the plugin gives no string at all. Both sides turn into the
        // same marker text, so a missing string and an empty one stay different.
        EXPECT_EQ(pins[i].default_value.value_or("<null>"), rows[i].default_value ? rows[i].default_value : "<null>");
        EXPECT_EQ(pins[i].extra.value_or("<null>"), rows[i].extra ? rows[i].extra : "<null>");
        EXPECT_EQ(pins[i].flags, rows[i].flags);
        EXPECT_TRUE(pins[i].has_variable);
        EXPECT_TRUE(pins[i].reserved_clear);
    }
    // Past the list: refused, the record left as the caller cleared it.
    auto inst = Make();
    ASSERT_TRUE(inst);
    // 8 is the first index after the last pin, and -1 checks that a negative index is refused as
    // well.
    for (int32_t index : {8, 9, -1}) {
        unsigned char record[sizeof(se::PinInfo)] = {};
        EXPECT_EQ(inst->Dispatch(se::MOD_GET_PIN_INFO, index, 0, record), 0) << index;
        for (unsigned char byte : record) {
            ASSERT_EQ(byte, 0) << index;
        }
    }
}

TEST_F(BalanceTest, LawsAttenuateOneSideAtTheBalancesGivenWithStaticOrStreamingControls) {
    struct Case {
        int32_t mode;
        float balance;  // sample value: volts / 10
        float factor_a;  // of the volume, for the output fed from Audio_L
        float factor_b;
    };
    // The factors fit 1 - 2b, its square, and 1 - 4b squared, with b the size of the balance. For
    // b = 0.25 that gives 0.5, 0.25 and 0.75; for b = 0.75 it gives -0.5, 0.25 and -1.25. The sign
    // of the balance picks the side.
    const Case cases[] = {
        {0, 0.25f, 0.5f, 1.0f},   {1, 0.25f, 0.25f, 1.0f},  {2, 0.25f, 0.75f, 1.0f},
        {0, -0.25f, 1.0f, 0.5f},  {1, -0.25f, 1.0f, 0.25f}, {2, -0.25f, 1.0f, 0.75f},
        {0, 0.5f, 0.0f, 1.0f},    {1, 0.5f, 0.0f, 1.0f},    {2, 0.5f, 0.0f, 1.0f},
        {0, -0.5f, 1.0f, 0.0f},   {1, -0.5f, 1.0f, 0.0f},   {2, -0.5f, 1.0f, 0.0f},
        {0, 0.75f, -0.5f, 1.0f},  {1, 0.75f, 0.25f, 1.0f},  {2, 0.75f, -1.25f, 1.0f},
        {0, -0.75f, 1.0f, -0.5f}, {1, -0.75f, 1.0f, 0.25f}, {2, -0.75f, 1.0f, -1.25f},
        // "Mode" values past the list act as Analogue2
        {3, 0.25f, 0.75f, 1.0f},  {200, -0.75f, 1.0f, -1.25f},
    };
    for (const Case& k : cases) {
        for (bool streaming : {false, true}) {
            for (int32_t swap : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(k.mode) + " balance " + std::to_string(k.balance) +
                             (streaming ? " streaming" : " static") + (swap ? " swapped" : ""));
                auto inst = Make();
                ASSERT_TRUE(inst);
                Inputs s;
                // The inputs differ in sign and size, so a swapped pair cannot pass as inline.
                // They stream in every case, which is why the status below is streaming even with
                // static controls.
                s.left = Streaming(0.5f);
                s.right = Streaming(-0.25f);
                s.volume = streaming ? Streaming(0.5f) : Static(0.5f);
                s.balance = streaming ? Streaming(k.balance) : Static(k.balance);
                s.mode = k.mode;
                s.swap = swap;
                Apply(*inst, s);
                ASSERT_TRUE(inst->Process(kBlock));
                // a follows Audio_L and b follows Audio_R, whichever output they land on, so the
                // factors need no second table for swapping.
                const float* a = inst->buffer(swap ? RIGHT : LEFT);
                const float* b = inst->buffer(swap ? LEFT : RIGHT);
                for (int32_t t = 0; t < kBlock; ++t) {
                    // Mode 1 at balance 0.25: 0.5 * 0.5 * 0.25 = 0.0625 here, and -0.25 * 0.5 * 1
                    // = -0.125 on the other side.
                    ASSERT_EQ(a[t], 0.5f * 0.5f * k.factor_a) << "frame " << t;
                    ASSERT_EQ(b[t], -0.25f * 0.5f * k.factor_b) << "frame " << t;
                }
                EXPECT_EQ(inst->reported_status(LEFT), se::PS_STREAMING);
                EXPECT_TRUE(inst->GuardsIntact());
            }
        }
    }
}

TEST_F(BalanceTest, CentredBalanceAtUnityVolumeCopiesBitForBitCrossedWhenSwapped) {
    const uint32_t odd[] = {0x7FA00001u, 0xFFC00123u, 0x00000001u, 0x80000000u, 0x3F800001u, 0xFF800000u};
    for (int32_t swap : {0, 1}) {
        SCOPED_TRACE(swap ? "swapped" : "inline");
        auto inst = Make();
        ASSERT_TRUE(inst);
        Inputs s;
        s.left = Streaming(0.0f);
        s.right = Streaming(0.0f);
        s.swap = swap;
        // Has to come before the loop below, because Apply fills the input buffers too and would
        // overwrite the bit patterns.
        Apply(*inst, s);
        float* l = inst->buffer(AUDIO_L);
        float* r = inst->buffer(AUDIO_R);
        for (int32_t t = 0; t < kBlock; ++t) {
            // Adding the frame number makes neighbouring frames differ, and the offset of 3 gives
            // the right input another pattern than the left, so a shifted or crossed copy is
            // noticed.
            l[t] = se::FloatOfBits(odd[t % 6] + static_cast<uint32_t>(t));
            r[t] = se::FloatOfBits(odd[(t + 3) % 6] + static_cast<uint32_t>(t));
        }
        ASSERT_TRUE(inst->Process(kBlock));
        const float* a = inst->buffer(swap ? RIGHT : LEFT);
        const float* b = inst->buffer(swap ? LEFT : RIGHT);
        for (int32_t t = 0; t < kBlock; ++t) {
            // Bits are compared because a NaN never equals itself as a float, and -0.0 would pass
            // for 0.0.
            ASSERT_EQ(se::BitsOf(a[t]), se::BitsOf(l[t])) << "frame " << t;
            ASSERT_EQ(se::BitsOf(b[t]), se::BitsOf(r[t])) << "frame " << t;
        }
    }
}

TEST_F(BalanceTest, CentredBalanceScalesBothSidesByTheVolumeWhateverTheMode) {
    for (int32_t mode : {0, 1, 2}) {
        for (bool streaming : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (streaming ? " streaming volume" : " static volume"));
            auto inst = Make();
            ASSERT_TRUE(inst);
            Inputs s;
            s.left = Streaming(0.5f);
            s.right = Streaming(0.25f);
            // The streaming volume runs from -1 through 0 at frame 32 up to 0.96875, so inversion,
            // silence and gain all occur in one block.
            s.volume = streaming ? Streaming(-1.0f, 1.0f / 32.0f) : Static(-0.75f);
            s.mode = mode;
            Apply(*inst, s);
            ASSERT_TRUE(inst->Process(kBlock));
            for (int32_t t = 0; t < kBlock; ++t) {
                ASSERT_EQ(inst->buffer(LEFT)[t], 0.5f * s.volume.At(t)) << "frame " << t;
                ASSERT_EQ(inst->buffer(RIGHT)[t], 0.25f * s.volume.At(t)) << "frame " << t;
            }
        }
    }
}

TEST_F(BalanceTest, StreamingBalanceWorksTheGainsOutForEverySample) {
    auto inst = Make();
    ASSERT_TRUE(inst);
    Inputs s;
    s.left = Static(0.5f);
    s.right = Static(0.5f);
    s.volume = Static(1.0f);
    // From -0.5 up to +0.484375 in steps of 1/64.
    s.balance = Streaming(-0.5f, 1.0f / 64.0f);
    Apply(*inst, s);
    ASSERT_TRUE(inst->Process(kBlock));
    EXPECT_EQ(inst->reported_status(LEFT), se::PS_STREAMING);
    EXPECT_EQ(inst->reported_status(RIGHT), se::PS_STREAMING);
    for (int32_t t = 0; t < kBlock; ++t) {
        const float b = s.balance.At(t);
        // Frame 0 has b = -0.5 and gains 1 and 0; frame 32 is the centre with 1 and 1; frame 48
        // has b = 0.25 and gains 0.5 and 1, so "Left" is 0.25 there.
        const float a_gain = b < 0.0f ? 1.0f : 1.0f - 2.0f * b;
        const float b_gain = b < 0.0f ? 1.0f + 2.0f * b : 1.0f;
        ASSERT_EQ(inst->buffer(LEFT)[t], 0.5f * a_gain) << "frame " << t;
        ASSERT_EQ(inst->buffer(RIGHT)[t], 0.5f * b_gain) << "frame " << t;
    }
}

TEST_F(BalanceTest, StatusFollowsTheInputsAndVolumeNotTheBalance) {
    struct Case {
        const char* what;
        Inputs inputs;
        int32_t expected;
    };
    auto make = [](Signal l, Signal r, Signal v, Signal b) {
        Inputs s;
        s.left = l;
        s.right = r;
        s.volume = v;
        s.balance = b;
        return s;
    };
    // The expected status is PS_ONCE if both inputs are static 0 or the volume is static 0,
    // whatever else streams. Otherwise one streaming input or control is enough for PS_STREAMING.
    const Case cases[] = {
        {"inputs static 0, controls streaming", make(Static(0), Static(0), Streaming(0.5f), Streaming(0.1f)), se::PS_ONCE},
        {"inputs streaming, volume static 0", make(Streaming(0.5f), Streaming(0.5f), Static(0), Streaming(0.1f)), se::PS_ONCE},
        {"one input static non-zero, balance streaming", make(Static(0.5f), Static(0), Static(1), Streaming(0.1f)), se::PS_STREAMING},
        {"everything static, non-zero", make(Static(0.5f), Static(0.5f), Static(0.7f), Static(0.3f)), se::PS_ONCE},
        {"one input streaming", make(Static(0), Streaming(0.2f), Static(1), Static(0)), se::PS_STREAMING},
        {"volume streaming, inputs static non-zero", make(Static(0.5f), Static(0.5f), Streaming(1), Static(0)), se::PS_STREAMING},
        {"balance at full scale silences a side, not the status", make(Static(0.5f), Static(0), Static(1), Static(0.5f)), se::PS_ONCE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto inst = Make();
        ASSERT_TRUE(inst);
        Apply(*inst, k.inputs);
        ASSERT_TRUE(inst->Process(kBlock));
        // Every event reports both outputs, "Left" first, at its sample.
        const auto& reports = inst->status_reports();
        // Six events from Apply with two outputs each.
        ASSERT_EQ(reports.size(), 12u);
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].pin, i % 2 == 0 ? LEFT : RIGHT);
            EXPECT_EQ(reports[i].clock, 500u);
        }
        // Only the last pair is checked: the earlier reports are made while some inputs have not
        // been told yet.
        EXPECT_EQ(reports.back().status, k.expected);
        EXPECT_EQ(reports[reports.size() - 2].status, k.expected);
    }
}

TEST_F(BalanceTest, ConstantOutputsRunOnForOneBlockSizeThenSleepUntilAnEvent) {
    auto inst = Make();
    ASSERT_TRUE(inst);
    Inputs s;
    s.left = Static(0.5f);
    s.right = Static(0.5f);
    s.balance = Static(0.25f);
    Apply(*inst, s);
    // Sub-blocks of 32 of a block size of 64: the second one asks to sleep.
    ASSERT_TRUE(inst->Process(32));
    EXPECT_EQ(inst->sleep_requests(), 0);
    // Clears the result of the first call, so that the second one has to prove that it writes its
    // 32 frames itself.
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(32));
    EXPECT_EQ(inst->sleep_requests(), 1);
    EXPECT_TRUE(inst->asleep());
    // The outputs are written in the call that asks to sleep, too (each
    // host block starts at the buffer's first frame).
    for (int32_t t = 0; t < 64; ++t) {
        ASSERT_EQ(se::BitsOf(inst->buffer(LEFT)[t]), t < 32 ? se::BitsOf(0.25f) : kUntouchedBits) << t;
        ASSERT_EQ(se::BitsOf(inst->buffer(RIGHT)[t]), t < 32 ? se::BitsOf(0.5f) : kUntouchedBits) << t;
    }
    const int32_t processed = inst->blocks_processed();
    ASSERT_TRUE(inst->Process(64));
    // The count stands still while the instance is asleep.
    EXPECT_EQ(inst->blocks_processed(), processed);

    // A "Swap Outputs" change wakes it at its sample, crosses the outputs
    // from there on and reports both again.
    const size_t before = inst->status_reports().size();
    inst->SendPinEvent(SWAP, se::PS_STATIC, 1, inst->clock() + 40);
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_EQ(inst->blocks_processed(), processed + 1);
    const auto reports = ReportsSince(*inst, before);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].pin, LEFT);
    EXPECT_EQ(reports[1].pin, RIGHT);
    // The clock has moved on by 64 and the event was at frame 40, so its report lies 24 samples
    // back.
    EXPECT_EQ(reports[0].clock, inst->clock() - 24);
    EXPECT_EQ(reports[0].status, se::PS_ONCE);
    for (int32_t t = 0; t < 64; ++t) {
        // MarkOutputs has overwritten the buffers, so the first 40 frames hold the old constants
        // only if this block writes them again.
        ASSERT_EQ(inst->buffer(LEFT)[t], t < 40 ? 0.25f : 0.5f) << t;
        ASSERT_EQ(inst->buffer(RIGHT)[t], t < 40 ? 0.5f : 0.25f) << t;
    }
    // 24 frames of the new run-on have passed; the next block asks again.
    EXPECT_EQ(inst->sleep_requests(), 1);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_EQ(inst->sleep_requests(), 2);
}

TEST_F(BalanceTest, ModeChangeInsideABlockSwitchesTheLawAtItsSample) {
    auto inst = Make();
    ASSERT_TRUE(inst);
    Inputs s;
    s.left = Streaming(0.5f);
    s.right = Streaming(0.5f);
    s.balance = Static(0.25f);
    Apply(*inst, s);
    ASSERT_TRUE(inst->Process(kBlock));
    const size_t before = inst->status_reports().size();
    inst->SendPinEvent(MODE, se::PS_STATIC, 1, inst->clock() + 10);
    inst->SendPinEvent(MODE, se::PS_STATIC, 2, inst->clock() + 30);
    ASSERT_TRUE(inst->Process(kBlock));
    for (int32_t t = 0; t < kBlock; ++t) {
        // Input 0.5 times the factor of each law at balance 0.25: 0.5, then 0.25 from frame 10,
        // then 0.75 from frame 30.
        const float expected = t < 10 ? 0.25f : t < 30 ? 0.125f : 0.375f;
        ASSERT_EQ(inst->buffer(LEFT)[t], expected) << t;
        ASSERT_EQ(inst->buffer(RIGHT)[t], 0.5f) << t;
    }
    // Two events, two outputs each: a mode change is reported even though the outputs were
    // streaming before it.
    EXPECT_EQ(ReportsSince(*inst, before).size(), 4u);
}

TEST_F(BalanceTest, NegativeVolumeInvertsAndStaticZeroVolumeSleepsEvenWithAStreamingBalance) {
    {
        auto inst = Make();
        ASSERT_TRUE(inst);
        Inputs s;
        s.left = Streaming(0.5f);
        s.right = Streaming(0.25f);
        s.volume = Static(-1.0f);
        s.balance = Static(-0.25f);
        Apply(*inst, s);
        ASSERT_TRUE(inst->Process(kBlock));
        for (int32_t t = 0; t < kBlock; ++t) {
            ASSERT_EQ(inst->buffer(LEFT)[t], -0.5f) << t;
            // 0.25 * -1 * 0.5: a negative balance halves the right side, and the volume turns its
            // sign.
            ASSERT_EQ(inst->buffer(RIGHT)[t], -0.125f) << t;
        }
    }
    {
        auto inst = Make();
        ASSERT_TRUE(inst);
        Inputs s;
        s.left = Streaming(0.5f);
        s.right = Streaming(0.25f);
        s.volume = Static(0.0f);
        s.balance = Streaming(-0.5f, 1.0f / 64.0f);
        Apply(*inst, s);
        ASSERT_TRUE(inst->Process(kBlock));
        EXPECT_EQ(inst->reported_status(LEFT), se::PS_ONCE);
        for (int32_t t = 0; t < kBlock; ++t) {
            ASSERT_EQ(inst->buffer(LEFT)[t], 0.0f) << t;
            ASSERT_EQ(inst->buffer(RIGHT)[t], 0.0f) << t;
        }
        // One block of 64 frames completes the run-on, so the request comes in the first call.
        EXPECT_EQ(inst->sleep_requests(), 1);
        EXPECT_TRUE(inst->asleep());
    }
}

TEST_F(BalanceTest, StreamingOutputsNeverSleep) {
    auto inst = Make();
    ASSERT_TRUE(inst);
    Inputs s;
    s.left = Streaming(0.5f);
    Apply(*inst, s);
    // Eight blocks are eight times the run-on, enough for a wrong sleep request to turn up.
    for (int32_t block = 0; block < 8; ++block) {
        ASSERT_TRUE(inst->Process(kBlock));
    }
    EXPECT_EQ(inst->sleep_requests(), 0);
}

TEST_F(BalanceTest, BeforeAnyNotificationControlsAreReadPerSampleAndNoSleepIsAsked) {
    auto inst = Make();
    ASSERT_TRUE(inst);
    // Fill without Tell: the samples are there, but no event has been sent for any pin.
    Fill(*inst, AUDIO_L, Static(0.5f));
    Fill(*inst, AUDIO_R, Static(0.5f));
    Fill(*inst, VOLUME, Streaming(1.0f, -1.0f / 128.0f));
    Fill(*inst, BALANCE, Streaming(0.5f, -1.0f / 64.0f));
    for (int32_t block = 0; block < 4; ++block) {
        ASSERT_TRUE(inst->Process(kBlock));
        for (int32_t t = 0; t < kBlock; ++t) {
            const float v = 1.0f - static_cast<float>(t) / 128.0f;
            const float b = 0.5f - static_cast<float>(t) / 64.0f;
            // The linear law, installed at open.
            const float a_gain = b < 0.0f ? v : v * (1.0f - 2.0f * b);
            const float b_gain = b < 0.0f ? v * (1.0f + 2.0f * b) : v;
            ASSERT_EQ(inst->buffer(LEFT)[t], 0.5f * a_gain) << "frame " << t;
            ASSERT_EQ(inst->buffer(RIGHT)[t], 0.5f * b_gain) << "frame " << t;
        }
    }
    EXPECT_EQ(inst->sleep_requests(), 0);
    EXPECT_TRUE(inst->status_reports().empty());
}

TEST_F(BalanceTest, FewerPinsThanTheAudioPinsLeaveTheInstanceSilent) {
    // With 5 pins "Left" exists but "Right" does not, so having one of the two outputs must not be
    // enough to start processing.
    for (int32_t count : {0, 4, 5}) {
        SCOPED_TRACE("pin count " + std::to_string(count));
        auto inst = Make(kBlock, count);
        ASSERT_TRUE(inst);
        for (int32_t pin = 0; pin < count; ++pin) {
            if (inst->pin(pin).is_input()) {
                inst->SendPinEvent(pin, se::PS_STREAMING, 0, inst->clock());
            }
        }
        if (count > LEFT) {
            // Marks "Left" alone instead of calling MarkOutputs, which would also write to the
            // missing "Right".
            std::fill(inst->buffer(LEFT), inst->buffer(LEFT) + kBlock, se::FloatOfBits(kUntouchedBits));
        }
        for (int32_t block = 0; block < 3; ++block) {
            ASSERT_TRUE(inst->Process(kBlock));
        }
        if (count > LEFT) {
            EXPECT_EQ(se::BitsOf(inst->buffer(LEFT)[0]), kUntouchedBits);
        }
        EXPECT_TRUE(inst->status_reports().empty());
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

}  // namespace
