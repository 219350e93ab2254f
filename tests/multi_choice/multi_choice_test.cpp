// The multi-choice routers, both builds, driven through our host: their
// description, routing, clamping, status decisions and reports, run-on,
// sleep, and switching at an event's sample inside a host block.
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
using modhost::StatusReport;

namespace {

// One router build under test and what its description must say. The channel count also fixes the
// pin layout, so the expected pin numbers and report counts follow from it.
struct Build {
    const char* deliverable;
    int32_t channels;
    const char* name;
    const char* id;
    const char* first_line;
};

// Each row runs the whole suite once, through the instantiation at the end.
const Build kBuilds[] = {
    {"multi_choice16", 16, "TW_16x_Choice_to_16", "16_Multi_Choice_TW2003a", "16 Channels Multi-Choice_to_16 Outputs"},
    {"multi_choice12", 12, "TW_12x_Choice_to_12", "12_Multi_Choice_12_TW2003a", "12 Channels Multi-Choice_to_12 Outputs"},
};

// googletest finds this by argument lookup and uses it to show the parameter in failure messages.
void PrintTo(const Build& b, std::ostream* os) {
    *os << b.deliverable;
}

// Written into outputs before a block, to see whether the module wrote them.
const uint32_t kUntouchedBits = 0x7FA5A5A5u;

// Loads one build per test and maps channels to pin numbers. Tests follow one pattern: make an
// instance, queue events, fill the input buffers, mark the outputs, process a block, then look at
// samples, status reports and sleep requests.
class RouterTest : public testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, GetParam().deliverable), &error);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use plugin_
        // unchecked.
        ASSERT_TRUE(plugin_) << error;
        n_ = GetParam().channels;
    }

    // An opened instance with `inputs` signal inputs (or exactly `pin_count`
    // pins when that is given).
    std::unique_ptr<Instance> Make(int32_t inputs, int32_t block_size = 64, int32_t pin_count = -1) {
        InstanceOptions options;
        options.block_size = block_size;
        // Zero is a real pin count, so a negative value means "derive it". With 16 channels and 3
        // signal inputs that gives 3 * 16 + 1 + 3 = 52 pins.
        options.pin_count = pin_count >= 0 ? pin_count : 3 * n_ + 1 + inputs;
        // The clock doesn't start at 0, so event times have to be built from inst.clock().
        options.start_clock = 1000;
        options.guard_samples = 16;
        std::string error;
        auto inst = Instance::Create(*plugin_, options, &error);
        // ASSERT can't be used in a function that returns a value, so creation may fail and still
        // return null; callers must check the result.
        EXPECT_TRUE(inst) << error;
        if (inst) {
            inst->Open();
        }
        return inst;
    }

    // Channels count from 0 here and from 1 in pin names. Each channel has three pins in a row,
    // then come the setting and the signal inputs: with 16 channels, channel 15 has pins 45 to 47,
    // the setting is 48 and the first signal input is 49.
    int32_t Choice(int32_t c) const { return 3 * c; }
    int32_t Level(int32_t c) const { return 3 * c + 1; }
    int32_t Out(int32_t c) const { return 3 * c + 2; }
    int32_t LevelsActive() const { return 3 * n_; }
    int32_t Signal(int32_t k) const { return 3 * n_ + 1 + k; }

    // Signal input k carries k + 1 plus a ramp, so every sample tells where
    // it came from.
    static float SignalSample(int32_t k, int32_t t) { return static_cast<float>(k + 1) + static_cast<float>(t) / 4096.0f; }
    // The ramp restarts at 0 for each fill. Over 1024 frames it adds less than 0.25, so the value
    // ranges of the inputs don't overlap and a sample shows its input.
    static void FillSignals(Instance& inst, int32_t first_pin, int32_t inputs) {
        for (int32_t k = 0; k < inputs; ++k) {
            float* b = inst.buffer(first_pin + k);
            for (int32_t t = 0; t < inst.options().block_size; ++t) {
                b[t] = SignalSample(k, t);
            }
        }
    }
    // Has to run just before Process, since a block's output stays in the buffer and would count
    // as written in the next one.
    void MarkOutputs(Instance& inst) const {
        for (int32_t c = 0; c < n_; ++c) {
            if (float* b = inst.buffer(Out(c))) {
                for (int32_t t = 0; t < inst.options().block_size; ++t) {
                    b[t] = se::FloatOfBits(kUntouchedBits);
                }
            }
        }
    }
    // Frames of output c that the last block wrote.
    int32_t WrittenFrames(Instance& inst, int32_t c) const {
        const float* b = inst.buffer(Out(c));
        int32_t written = 0;
        for (int32_t t = 0; t < inst.options().block_size; ++t) {
            // Compares bits because the marker is a NaN pattern, which as a float is unequal even
            // to itself. The loop covers block_size frames, so after a shorter Process call a
            // write past its end would be counted too.
            written += se::BitsOf(b[t]) != kUntouchedBits ? 1 : 0;
        }
        return written;
    }
    // Stamped with the current clock, the event applies from the first frame of the next Process
    // call. For audio pins the status is what counts here; the level or signal value itself comes
    // from the pin's buffer.
    void Send(Instance& inst, int32_t pin, int32_t status, int32_t value = 0) {
        inst.SendPinEvent(pin, status, value, inst.clock());
    }
    // `from` is an earlier status_reports().size(). The result is a copy, so it stays valid while
    // later blocks add reports.
    static std::vector<StatusReport> ReportsSince(const Instance& inst, size_t from) {
        const auto& all = inst.status_reports();
        return std::vector<StatusReport>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    // Asks the module where the pin's variable lives and reads 16 bits there, the width of a list
    // value. Use it on pins that have a variable.
    int16_t PinVariable16(Instance& inst, int32_t pin) {
        se::PinInfo info;
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(inst.Dispatch(se::MOD_GET_PIN_INFO, pin, 0, &info), 1);
        int16_t v = 0;
        std::memcpy(&v, info.variable, sizeof v);
        return v;
    }
    // Several events at one time can each cause a report for a pin, so the last one tells the
    // status in force. A pin without a report gives -1.
    static int32_t LastStatus(const Instance& inst, int32_t pin) {
        int32_t status = -1;
        for (const auto& r : inst.status_reports()) {
            if (r.pin == pin) {
                status = r.status;
            }
        }
        return status;
    }

    // Instances are locals of the test bodies, so they are gone before the fixture releases the
    // plugin they were made from.
    std::unique_ptr<Plugin> plugin_;
    int32_t n_ = 0;
};

TEST_P(RouterTest, DescribesItselfAndItsPinsForItsChannelCount) {
    const Build& b = GetParam();
    const auto& d = plugin_->description();
    EXPECT_EQ(d.name, b.name);
    EXPECT_EQ(d.id, b.id);
    EXPECT_EQ(d.version, 0);
    // The about text's fixed lines, in order.
    std::vector<std::string> lines;
    size_t start = 0;
    // Each newline ends one line. The rest after the last newline is added below the loop, so a
    // text with 8 newlines yields 9 lines.
    for (size_t nl; (nl = d.about.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(d.about.substr(start, nl - start));
    }
    lines.push_back(d.about.substr(start));
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], b.first_line);
    // rfind with position 0 is a prefix test: what follows the version number on this line is left
    // open.
    EXPECT_EQ(lines[1].rfind("Ver:1.0", 0), 0u);
    EXPECT_EQ(lines[2], "");
    // The text is compared character by character, so the spelling here has to stay as the module
    // has it.
    EXPECT_EQ(lines[3], "Much faster than using seperate modules");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Optional independant Level Adjustment per Channel");
    EXPECT_EQ(lines[6], "All Inputs and Outputs can be renamed for easy indentification");
    EXPECT_EQ(lines[7], "");

    const auto& pins = plugin_->pins();
    // The description lists the signal input once, however many an instance has: 50 pins for 16
    // channels, 38 for 12.
    ASSERT_EQ(static_cast<int32_t>(pins.size()), 3 * n_ + 2);
    for (int32_t c = 0; c < n_; ++c) {
        const std::string number = std::to_string(c + 1);
        const auto& choice = pins[Choice(c)];
        EXPECT_EQ(choice.name, "Choice" + number);
        EXPECT_EQ(choice.direction, se::DIR_IN);
        EXPECT_EQ(choice.datatype, se::PT_LIST);
        // The "<null>" fallback keeps a missing string apart from an empty one.
        EXPECT_EQ(choice.default_value.value_or("<null>"), "0");
        EXPECT_EQ(choice.extra.value_or("<null>"), "{AUTO}");
        EXPECT_EQ(choice.flags, se::PF_FLAG4);
        EXPECT_TRUE(choice.has_variable);
        const auto& level = pins[Level(c)];
        EXPECT_EQ(level.name, "Level" + number);
        EXPECT_EQ(level.direction, se::DIR_IN);
        EXPECT_EQ(level.datatype, se::PT_AUDIO);
        EXPECT_EQ(level.default_value.value_or("<null>"), "0");
        EXPECT_FALSE(level.extra);
        EXPECT_EQ(level.flags, se::PF_FLAG4);
        EXPECT_TRUE(level.has_variable);
        const auto& out = pins[Out(c)];
        EXPECT_EQ(out.name, "Out" + number);
        EXPECT_EQ(out.direction, se::DIR_OUT);
        EXPECT_EQ(out.datatype, se::PT_AUDIO);
        EXPECT_FALSE(out.default_value);
        EXPECT_FALSE(out.extra);
        EXPECT_EQ(out.flags, se::PF_FLAG4);
        EXPECT_TRUE(out.has_variable);
    }
    const auto& active = pins[LevelsActive()];
    EXPECT_EQ(active.name, "Levels Active?");
    EXPECT_EQ(active.direction, se::DIR_SETTING);
    EXPECT_EQ(active.datatype, se::PT_LIST);
    EXPECT_EQ(active.default_value.value_or("<null>"), "1");
    EXPECT_EQ(active.extra.value_or("<null>"), "OFF,ON");
    EXPECT_EQ(active.flags, 0);
    EXPECT_TRUE(active.has_variable);
    const auto& add = pins[Signal(0)];
    EXPECT_EQ(add.name, "Add Signal");
    EXPECT_EQ(add.direction, se::DIR_IN);
    EXPECT_EQ(add.datatype, se::PT_AUDIO);
    EXPECT_EQ(add.default_value.value_or("<null>"), "0");
    // The auto-duplicate flag is what lets Make ask for more signal inputs than the one listed.
    EXPECT_EQ(add.flags, se::PF_FLAG4 | se::PF_AUTODUPLICATE);
    EXPECT_FALSE(add.has_variable);
    for (const auto& p : pins) {
        EXPECT_TRUE(p.reserved_clear) << p.name;
    }
    // Past the list: refused, the record left as the caller cleared it.
    auto inst = Make(1);
    ASSERT_TRUE(inst);
    for (int32_t index : {3 * n_ + 2, 3 * n_ + 3, -1}) {
        // Checked as raw bytes, so a write to any field or to padding shows up. Make(1) has
        // exactly 3 * n_ + 2 pins, so the first index tried is the one just past the end.
        unsigned char record[sizeof(se::PinInfo)] = {};
        EXPECT_EQ(inst->Dispatch(se::MOD_GET_PIN_INFO, index, 0, record), 0) << index;
        for (unsigned char byte : record) {
            ASSERT_EQ(byte, 0) << index;
        }
    }
}

TEST_P(RouterTest, ChoiceOutsideTheSignalInputsIsClampedAndHeldByThePin) {
    struct Case {
        int32_t sent;      // the list value of the event (low 16 bits count)
        int16_t selected;  // the signal input then chosen
    };
    // Three signal inputs allow 0 to 2. The event value is cut to 16 bits before clamping: 0xFFFF
    // becomes -1 and so 0, while 0x10001 becomes 1 and is already in range.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {7, 2}, {32767, 2}, {-1, 0}, {0xFFFF, 0}, {-32768, 0}, {0x10001, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE("choice " + std::to_string(k.sent));
        auto inst = Make(3);
        ASSERT_TRUE(inst);
        // With levels off the output is a plain copy, so the samples below can be compared bit for
        // bit.
        Send(*inst, LevelsActive(), se::PS_STATIC, 0);
        Send(*inst, Choice(1), se::PS_STATIC, k.sent);
        FillSignals(*inst, Signal(0), 3);
        ASSERT_TRUE(inst->Process(64));
        // The pin's own variable must hold the clamped value, not just the index used for routing.
        EXPECT_EQ(PinVariable16(*inst, Choice(1)), k.selected);
        const float* out = inst->buffer(Out(1));
        for (int32_t t = 0; t < 64; ++t) {
            ASSERT_EQ(se::BitsOf(out[t]), se::BitsOf(SignalSample(k.selected, t))) << "frame " << t;
        }
        // The channel is reported; the clamped value is not.
        EXPECT_EQ(LastStatus(*inst, Out(1)), se::PS_STREAMING);
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

TEST_P(RouterTest, BeforeTheirFirstEventsChoicesPickTheFirstInputAndLevelsCountAsOff) {
    auto inst = Make(3);
    ASSERT_TRUE(inst);
    // Only a level (0, which would silence the output) and the inputs are
    // told; the choices and the setting are not.
    Send(*inst, Level(0), se::PS_STATIC);
    for (int32_t k = 0; k < 3; ++k) {
        Send(*inst, Signal(k), se::PS_STREAMING);
    }
    FillSignals(*inst, Signal(0), 3);
    ASSERT_TRUE(inst->Process(64));
    // The plain copy runs, and the reports say what it does: the first input
    // streams, so every output streams.
    const auto& reports = inst->status_reports();
    // One report per channel comes from the first input alone, which every untold choice picks.
    // The level event reports nothing while levels are off, and no channel has chosen inputs 2 and
    // 3.
    ASSERT_EQ(static_cast<int32_t>(reports.size()), n_);
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(reports[c].pin, Out(c));
        EXPECT_EQ(reports[c].status, se::PS_STREAMING);
        const float* out = inst->buffer(Out(c));
        for (int32_t t = 0; t < 64; ++t) {
            ASSERT_EQ(se::BitsOf(out[t]), se::BitsOf(SignalSample(0, t))) << "channel " << c + 1 << " frame " << t;
        }
    }
}

TEST_P(RouterTest, DefaultsWithLevelsOnReportOnceAndWriteZerosForOneBlock) {
    auto inst = Make(2);
    ASSERT_TRUE(inst);
    // What a host sends at the start: every input at its default; the
    // signal inputs stream.
    for (int32_t c = 0; c < n_; ++c) {
        Send(*inst, Choice(c), se::PS_STATIC, 0);
        Send(*inst, Level(c), se::PS_STATIC);
    }
    Send(*inst, LevelsActive(), se::PS_STATIC, 1);
    Send(*inst, Signal(0), se::PS_STREAMING);
    Send(*inst, Signal(1), se::PS_STREAMING);
    FillSignals(*inst, Signal(0), 2);
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(64));
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(LastStatus(*inst, Out(c)), se::PS_ONCE) << "channel " << c + 1;
        const float* out = inst->buffer(Out(c));
        for (int32_t t = 0; t < 64; ++t) {
            // Compares with the bits of +0.0, so a negative zero would fail.
            ASSERT_EQ(se::BitsOf(out[t]), 0u) << "channel " << c + 1 << " frame " << t;
        }
    }
    EXPECT_EQ(inst->sleep_requests(), 0);
    // One block size later every output is idle and the instance sleeps.
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(64));
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(WrittenFrames(*inst, c), 0) << "channel " << c + 1;
    }
    EXPECT_EQ(inst->sleep_requests(), 1);
    EXPECT_TRUE(inst->asleep());
}

TEST_P(RouterTest, LevelsOffPassesTheChosenInputsBitForBit) {
    const int32_t inputs = 3;
    auto inst = Make(inputs);
    ASSERT_TRUE(inst);
    Send(*inst, LevelsActive(), se::PS_STATIC, 0);
    for (int32_t c = 0; c < n_; ++c) {
        // Spreads the channels over the inputs: 7 % 3 is 1, so channels 0, 1, 2, 3 choose 0, 1, 2,
        // 0.
        Send(*inst, Choice(c), se::PS_STATIC, (c * 7) % inputs);
        // A level that would change the samples if it were applied.
        Send(*inst, Level(c), se::PS_STREAMING);
    }
    for (int32_t k = 0; k < inputs; ++k) {
        Send(*inst, Signal(k), se::PS_STREAMING);
    }
    // Samples whose bits a float operation could change.
    const uint32_t odd[] = {0x7FC12345u, 0xFFA00001u, 0x00000001u, 0x80000000u, 0x807FFFFFu, 0x7F800000u};
    for (int32_t k = 0; k < inputs; ++k) {
        float* b = inst->buffer(Signal(k));
        for (int32_t t = 0; t < 64; ++t) {
            // Shifting the pattern and adding k to the bits makes the three inputs differ at each
            // frame, so a copy from the wrong input can't pass.
            b[t] = se::FloatOfBits(odd[(t + k) % 6] + static_cast<uint32_t>(k));
        }
    }
    for (int32_t c = 0; c < n_; ++c) {
        std::fill(inst->buffer(Level(c)), inst->buffer(Level(c)) + 64, 0.5f);
    }
    ASSERT_TRUE(inst->Process(64));
    for (int32_t c = 0; c < n_; ++c) {
        const float* in = inst->buffer(Signal((c * 7) % inputs));
        const float* out = inst->buffer(Out(c));
        for (int32_t t = 0; t < 64; ++t) {
            // Some of these samples are NaNs, so a float comparison would fail even for a perfect
            // copy.
            ASSERT_EQ(se::BitsOf(out[t]), se::BitsOf(in[t])) << "channel " << c + 1 << " frame " << t;
        }
        EXPECT_EQ(LastStatus(*inst, Out(c)), se::PS_STREAMING);
    }
    EXPECT_TRUE(inst->GuardsIntact());
}

TEST_P(RouterTest, LevelChangeWhileOffIsKeptAndCountsWhenLevelsTurnOn) {
    auto inst = Make(1);
    ASSERT_TRUE(inst);
    Send(*inst, LevelsActive(), se::PS_STATIC, 0);
    Send(*inst, Signal(0), se::PS_STREAMING);
    FillSignals(*inst, Signal(0), 1);
    ASSERT_TRUE(inst->Process(64));
    ASSERT_TRUE(inst->Process(64));  // the run-on after open is over
    const size_t before = inst->status_reports().size();

    // Level 1 becomes 0.5 while levels are off: nothing is reported.
    std::fill(inst->buffer(Level(0)), inst->buffer(Level(0)) + 64, 0.5f);
    Send(*inst, Level(0), se::PS_STATIC);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_EQ(ReportsSince(*inst, before).size(), 0u);

    // Levels on: every channel is reported, channel 1 from the kept 0.5
    // (a static non-zero level on a streaming input streams), the others
    // from their never-told level, which counts as 0.
    Send(*inst, LevelsActive(), se::PS_STATIC, 1);
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(64));
    const auto reports = ReportsSince(*inst, before);
    // Counted from before the level change, so this also shows that the change itself added no
    // report.
    ASSERT_EQ(static_cast<int32_t>(reports.size()), n_);
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(reports[c].pin, Out(c));
        EXPECT_EQ(reports[c].status, c == 0 ? se::PS_STREAMING : se::PS_ONCE) << "channel " << c + 1;
    }
    const float* out = inst->buffer(Out(0));
    for (int32_t t = 0; t < 64; ++t) {
        ASSERT_EQ(out[t], SignalSample(0, t) * 0.5f) << "frame " << t;
    }
}

TEST_P(RouterTest, LevelChangeWhileOffRestartsNoRunOn) {
    auto inst = Make(1);
    ASSERT_TRUE(inst);
    Send(*inst, LevelsActive(), se::PS_STATIC, 0);
    // A static input makes the outputs constant: the first block uses up the run-on, the second
    // writes nothing and ends in sleep.
    Send(*inst, Signal(0), se::PS_STATIC);
    ASSERT_TRUE(inst->Process(64));
    ASSERT_TRUE(inst->Process(64));
    ASSERT_TRUE(inst->asleep());
    const size_t before = inst->status_reports().size();
    const int32_t sleeps = inst->sleep_requests();

    Send(*inst, Level(2), se::PS_STATIC);
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(64));  // woken by the event
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(WrittenFrames(*inst, c), 0) << "channel " << c + 1;
    }
    EXPECT_EQ(ReportsSince(*inst, before).size(), 0u);
    // Being woken by an event that changes no output costs one more idle block and one more sleep
    // request.
    EXPECT_EQ(inst->sleep_requests(), sleeps + 1);
}

TEST_P(RouterTest, SwitchingLevelsReportsEveryOutputInChannelOrderAndRestartsRunOn) {
    auto inst = Make(2);
    ASSERT_TRUE(inst);
    Send(*inst, Signal(0), se::PS_STATIC);
    Send(*inst, Signal(1), se::PS_STATIC);
    ASSERT_TRUE(inst->Process(64));
    ASSERT_TRUE(inst->Process(64));
    ASSERT_TRUE(inst->asleep());
    // The first pass goes from the untold setting, which counts as off, to on; the next two switch
    // it off and on again. Each pass must start with the instance asleep, or the frames before the
    // event would be written too.
    for (int32_t active : {1, 0, 1}) {
        SCOPED_TRACE("levels active " + std::to_string(active));
        const size_t before = inst->status_reports().size();
        const uint32_t at = inst->clock() + 10;
        inst->SendPinEvent(LevelsActive(), se::PS_STATIC, active, at);
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(64));
        const auto reports = ReportsSince(*inst, before);
        ASSERT_EQ(static_cast<int32_t>(reports.size()), n_);
        for (int32_t c = 0; c < n_; ++c) {
            EXPECT_EQ(reports[c].pin, Out(c));
            EXPECT_EQ(reports[c].clock, at);
            // Both inputs are static, so the outputs are constant whether levels are on or off.
            EXPECT_EQ(reports[c].status, se::PS_ONCE);
            // Frames 0 .. 9 ran before the event, while the outputs were idle.
            EXPECT_EQ(WrittenFrames(*inst, c), 54) << "channel " << c + 1;
        }
        // 54 of the 64 frames of run-on are used; the next block finishes it.
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(64));
        // Only 10 frames of run-on were left, but a block that begins while an output is live is
        // written to its end.
        EXPECT_EQ(WrittenFrames(*inst, 0), 64);
        EXPECT_FALSE(inst->asleep());
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(64));
        EXPECT_EQ(WrittenFrames(*inst, 0), 0);
        EXPECT_TRUE(inst->asleep());
    }
}

TEST_P(RouterTest, SignalChangeReportsExactlyTheChannelsChoosingIt) {
    auto inst = Make(3);
    ASSERT_TRUE(inst);
    Send(*inst, LevelsActive(), se::PS_STATIC, 0);
    // The other channels stay on the first input. The list is in rising order because the reports
    // are compared with it one by one.
    const std::vector<int32_t> choosers = {0, 2, 5, n_ - 1};
    for (int32_t c : choosers) {
        Send(*inst, Choice(c), se::PS_STATIC, 1);
    }
    // Takes in the reports caused by the setup, so the counts below start from a settled state.
    ASSERT_TRUE(inst->Process(64));

    size_t before = inst->status_reports().size();
    Send(*inst, Signal(1), se::PS_STATIC);
    ASSERT_TRUE(inst->Process(64));
    auto reports = ReportsSince(*inst, before);
    ASSERT_EQ(reports.size(), choosers.size());
    for (size_t i = 0; i < choosers.size(); ++i) {
        EXPECT_EQ(reports[i].pin, Out(choosers[i]));
        EXPECT_EQ(reports[i].status, se::PS_ONCE);
    }

    before = inst->status_reports().size();
    Send(*inst, Signal(2), se::PS_STREAMING);
    ASSERT_TRUE(inst->Process(64));
    // No channel chooses the third input, so its change concerns no output.
    EXPECT_EQ(ReportsSince(*inst, before).size(), 0u);
}

TEST_P(RouterTest, OutputStatusFollowsLevelAndChosenInput) {
    struct Case {
        const char* what;
        int32_t levels_active;
        bool level_streams;
        float level;
        bool input_streams;
        float input;
        int32_t expected;
    };
    // With levels on, the output streams when its product can change: a static zero on either side
    // makes it constant, and so do two static sides. With levels off, the input's status alone
    // decides. A streaming side counts as changing even when its buffer holds zeros, as the third
    // row shows, and -0.0 counts as zero.
    const Case cases[] = {
        {"on, static level 0, streaming input", 1, false, 0.0f, true, 0.0f, se::PS_ONCE},
        {"on, streaming level, static input 0", 1, true, 0.0f, false, 0.0f, se::PS_ONCE},
        {"on, streaming level, static input 0.3", 1, true, 0.0f, false, 0.3f, se::PS_STREAMING},
        {"on, static level 0.5, static input 0.3", 1, false, 0.5f, false, 0.3f, se::PS_ONCE},
        {"on, static level 0.5, streaming input", 1, false, 0.5f, true, 0.0f, se::PS_STREAMING},
        {"on, static level -0.0, streaming input", 1, false, -0.0f, true, 0.0f, se::PS_ONCE},
        {"on (any non-zero), static level 0.5, streaming input", 5, false, 0.5f, true, 0.0f, se::PS_STREAMING},
        {"off, static level 0, streaming input", 0, false, 0.0f, true, 0.0f, se::PS_STREAMING},
        {"off, streaming level, static input 0.3", 0, true, 0.0f, false, 0.3f, se::PS_ONCE},
        {"off, static level 0.5, static input 0", 0, false, 0.5f, false, 0.0f, se::PS_ONCE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto inst = Make(2);
        ASSERT_TRUE(inst);
        // Filled before the block runs, because the value of a static pin is read from its buffer.
        std::fill(inst->buffer(Level(3)), inst->buffer(Level(3)) + 64, k.level);
        std::fill(inst->buffer(Signal(1)), inst->buffer(Signal(1)) + 64, k.input);
        Send(*inst, LevelsActive(), se::PS_STATIC, k.levels_active);
        Send(*inst, Choice(3), se::PS_STATIC, 1);
        Send(*inst, Level(3), k.level_streams ? se::PS_STREAMING : se::PS_STATIC);
        Send(*inst, Signal(1), k.input_streams ? se::PS_STREAMING : se::PS_STATIC);
        ASSERT_TRUE(inst->Process(64));
        // The four events arrive one after another and may pass through other statuses; the last
        // report has seen them all.
        EXPECT_EQ(LastStatus(*inst, Out(3)), k.expected);
    }
}

TEST_P(RouterTest, ConstantOutputIsWrittenForOneBlockSizeInWholeSubBlocksThenSleeps) {
    auto inst = Make(1, 1024);
    ASSERT_TRUE(inst);
    FillSignals(*inst, Signal(0), 1);
    Send(*inst, Signal(0), se::PS_STATIC);
    // After open every output is live for one block size: 1024 frames in
    // host blocks of 100 are 11 blocks, the last one written in full.
    for (int32_t block = 1; block <= 11; ++block) {
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(100));
        for (int32_t c = 0; c < n_; ++c) {
            // After 10 blocks 1000 frames are done and 24 of the run-on remain, yet block 11 must
            // still be written in full.
            ASSERT_EQ(WrittenFrames(*inst, c), 100) << "block " << block << " channel " << c + 1;
        }
        ASSERT_EQ(inst->sleep_requests(), 0) << "block " << block;
    }
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(100));
    for (int32_t c = 0; c < n_; ++c) {
        EXPECT_EQ(WrittenFrames(*inst, c), 0) << "channel " << c + 1;
    }
    EXPECT_EQ(inst->sleep_requests(), 1);
    ASSERT_TRUE(inst->asleep());

    // A constant report for channel 2 makes it live again, alone. An event
    // waiting for later keeps the instance from asking to sleep once the
    // run-on is over.
    Send(*inst, Choice(1), se::PS_STATIC, 0);
    // The 12 blocks below cover 1200 frames, so this event is still waiting when the test ends.
    inst->SendPinEvent(Choice(5), se::PS_STATIC, 0, inst->clock() + 5000);
    for (int32_t block = 1; block <= 11; ++block) {
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(100));
        // The choice sent is the one already in force, so an event restarts the run-on even when
        // it changes no value.
        ASSERT_EQ(WrittenFrames(*inst, 1), 100) << "block " << block;
        ASSERT_EQ(WrittenFrames(*inst, 0), 0) << "block " << block;
    }
    MarkOutputs(*inst);
    ASSERT_TRUE(inst->Process(100));
    EXPECT_EQ(WrittenFrames(*inst, 1), 0);
    // Still the one request from before the event: the outputs are idle again, but the waiting
    // event holds back a second one.
    EXPECT_EQ(inst->sleep_requests(), 1);
    EXPECT_FALSE(inst->asleep());
}

TEST_P(RouterTest, StreamingOutputStaysLive) {
    auto inst = Make(1);
    ASSERT_TRUE(inst);
    Send(*inst, LevelsActive(), se::PS_STATIC, 0);
    Send(*inst, Signal(0), se::PS_STREAMING);
    // Six blocks are 384 frames, well past the 64 frames that a constant output would stay live.
    for (int32_t block = 0; block < 6; ++block) {
        FillSignals(*inst, Signal(0), 1);
        MarkOutputs(*inst);
        ASSERT_TRUE(inst->Process(64));
        ASSERT_EQ(WrittenFrames(*inst, n_ - 1), 64) << "block " << block;
    }
    EXPECT_EQ(inst->sleep_requests(), 0);
}

TEST_P(RouterTest, ChoiceChangeInsideAHostBlockSwitchesAtTheEventSample) {
    struct Case {
        const char* what;
        int32_t levels_active;
    };
    for (const Case& k : {Case{"levels off", 0}, Case{"levels on", 1}}) {
        SCOPED_TRACE(k.what);
        auto inst = Make(2);
        ASSERT_TRUE(inst);
        Send(*inst, LevelsActive(), se::PS_STATIC, k.levels_active);
        Send(*inst, Level(0), se::PS_STREAMING);
        Send(*inst, Signal(0), se::PS_STREAMING);
        Send(*inst, Signal(1), se::PS_STREAMING);
        // Uses up the setup events, so the choice change is the one event in the block that is
        // checked.
        ASSERT_TRUE(inst->Process(64));
        FillSignals(*inst, Signal(0), 2);
        float* level = inst->buffer(Level(0));
        for (int32_t t = 0; t < 64; ++t) {
            // Levels 0, 0.25, 0.5 and 0.75 in turn: the products are exact in float, so they can
            // be compared for equality.
            level[t] = 0.25f * static_cast<float>(t % 4);
        }
        inst->SendPinEvent(Choice(0), se::PS_STATIC, 1, inst->clock() + 20);
        ASSERT_TRUE(inst->Process(64));
        const float* out = inst->buffer(Out(0));
        for (int32_t t = 0; t < 64; ++t) {
            // The new input is read at the same frame, not from its start: frame 20 must be 2 +
            // 20/4096.
            const float in = SignalSample(t < 20 ? 0 : 1, t);
            const float expected = k.levels_active ? in * level[t] : in;
            ASSERT_EQ(out[t], expected) << "frame " << t;
        }
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

TEST_P(RouterTest, FewerPinsThanTheChannelsNeedLeaveTheInstanceSilent) {
    // 0 pins, some of the channels' pins, all fixed pins but no signal input.
    for (int32_t count : {0, 5, 3 * n_, 3 * n_ + 1}) {
        SCOPED_TRACE("pin count " + std::to_string(count));
        // The explicit count replaces the derived one, so the 0 inputs play no part. A count of 5
        // gives channel 1 its three pins and channel 2 its choice and level.
        auto inst = Make(0, 64, count);
        ASSERT_TRUE(inst);
        for (int32_t pin = 0; pin < count; ++pin) {
            if (inst->pin(pin).is_input()) {
                // Odd pins stream and even ones are static, so both kinds of status reach an
                // instance that lacks pins.
                Send(*inst, pin, pin % 2 ? se::PS_STREAMING : se::PS_STATIC, 1);
            }
        }
        for (int32_t block = 0; block < 3; ++block) {
            for (int32_t pin = 0; pin < count; ++pin) {
                // MarkOutputs walks the outputs of all channels, and most of those pins don't
                // exist here, so the pins are asked for their direction instead.
                if (inst->pin(pin).is_output()) {
                    std::fill(inst->buffer(pin), inst->buffer(pin) + 64, se::FloatOfBits(kUntouchedBits));
                }
            }
            // The call must still succeed: too few pins mean no output and no reports, not an
            // error.
            ASSERT_TRUE(inst->Process(64));
            for (int32_t pin = 0; pin < count; ++pin) {
                if (inst->pin(pin).is_output()) {
                    ASSERT_EQ(se::BitsOf(inst->buffer(pin)[0]), kUntouchedBits) << "pin " << pin;
                }
            }
        }
        EXPECT_TRUE(inst->status_reports().empty());
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

// The last argument names each run after its deliverable. Such names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Builds, RouterTest, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.deliverable); });

}  // namespace
