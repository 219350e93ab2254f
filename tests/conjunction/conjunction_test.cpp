// The logical AND, driven through its entry exports and records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ModuleEntry.h"
#include "conjunction.h"
#include "made_pair.h"

namespace {

using Made = fake::MadePair;

// Drives the module's exports and record dispatchers directly, with fake::Host in place of a real
// host, to check exact answers, requests and their order. Tests that need pins set their count and
// values in the host first, then make a pair whose Dsp and Gui calls send opcodes to the audio and
// GUI records. Opening the audio side sends the message O; the GUI side, on that message, on its
// own opening or on a pin change, reads the counted inputs and writes pin 0. The host logs the
// requests, and some tests clear that log midway so that later checks see only new ones.
TEST(ConjunctionProperties, DescribesItselfAsVariantCTableC1) {
    se::ModuleInfo info;
    // The fill pattern makes writes visible: reserved must still hold it after the call, while the
    // fields checked below must have been replaced.
    std::memset(&info, 0xCD, sizeof info);
    const int32_t reserved = info.reserved;
    ASSERT_EQ(getModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.name, "conjunction");
    EXPECT_STREQ(info.id, "morvane conjunction ");
    const std::string about = info.about;
    EXPECT_EQ(about.rfind("conjunction module v1.0\n", 0), 0u) << about;
    EXPECT_GT(about.size(), std::strlen("conjunction module v1.0\n"));
    EXPECT_EQ(info.flags, 256);
    EXPECT_EQ(info.sdk_version, 2100);
    EXPECT_EQ(info.reserved, reserved);

    se::ModuleInfo other;
    std::memset(&other, 0xCD, sizeof other);
    const se::ModuleInfo untouched = other;
    // Index 1 is past the only module, so the answer is 0 and not one byte of the struct may
    // change.
    EXPECT_EQ(getModuleProperties(1, &other), 0);
    EXPECT_EQ(std::memcmp(&other, &untouched, sizeof other), 0);
}

TEST(ConjunctionMake, KindsGiveTheirRecords) {
    // The last two arguments are null, so making the records and closing them must both work
    // without a host.
    void* dsp = makeModule(0, 1, nullptr, nullptr);
    void* gui = makeModule(0, 2, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    ASSERT_NE(gui, nullptr);
    // The first int32 of a record tells the two kinds apart, so it is read before the cast to the
    // full record type.
    EXPECT_EQ(*static_cast<int32_t*>(dsp), 0x5345507B);
    EXPECT_EQ(*static_cast<int32_t*>(gui), 0x5345504D);
    EXPECT_EQ(makeModule(0, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(makeModule(1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(makeModule(1, 2, nullptr, nullptr), nullptr);
    auto* d = static_cast<se::ModuleRecordDsp*>(dsp);
    EXPECT_EQ(d->dispatcher(d, se::MOD_CLOSE, 0, 0, nullptr, 0.0f), 1);
    auto* g = static_cast<se::ModuleRecordGui*>(gui);
    EXPECT_EQ(g->dispatcher(g, se::GUI_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST(ConjunctionPins, OutputAndRepeatedInput) {
    fake::Host host;
    Made m(host);
    se::PinInfo out{};
    ASSERT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 0, 0, &out), 1);
    EXPECT_STREQ(out.name, "Output");
    EXPECT_EQ(out.direction, se::DIR_OUT);
    EXPECT_EQ(out.datatype, se::PT_BOOL);
    EXPECT_EQ(out.flags, 0x0400);
    EXPECT_NE(out.variable, nullptr);
    EXPECT_EQ(out.default_value, nullptr);
    EXPECT_EQ(out.extra, nullptr);
    EXPECT_EQ(out.reserved, 0);

    se::PinInfo in{};
    ASSERT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 1, 0, &in), 1);
    EXPECT_STREQ(in.name, "Input");
    EXPECT_EQ(in.direction, se::DIR_IN);
    EXPECT_EQ(in.datatype, se::PT_BOOL);
    EXPECT_EQ(in.flags, 0x044C);
    EXPECT_NE(in.variable, nullptr);
    // Each pin has a variable of its own; a shared one would mix the output with the input.
    EXPECT_NE(in.variable, out.variable);

    se::PinInfo past{};
    // Two descriptions cover any number of pins, since the input at index 1 is the repeated one.
    // Index 2 is refused and the zeroed struct stays zero.
    EXPECT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 2, 0, &past), 0);
    EXPECT_EQ(fake::BytesOf(&past, sizeof past), std::vector<uint8_t>(sizeof past, 0));
}

TEST(ConjunctionDsp, OpenAnnouncesItselfAndSleepsFromTheFirstCall) {
    fake::Host host;
    host.SetPins(4);
    // A value the module would hardly return by itself, so that finding 5 as the result of process
    // shows the host's answer is passed on.
    host.sleep_answer = 5;
    Made m(host);
    m.Dsp(se::MOD_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    m.Dsp(se::MOD_SET_BLOCK_SIZE, 0, 64);
    // Kept for comparison, as opening must put another routine in its place.
    const se::ProcessFn before = m.dsp->process;
    m.Dsp(se::MOD_OPEN);

    const auto sent = host.Requests(se::HOST_SEND_TO_GUI, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, m.dsp);
    // The index carries the message length: the letter and its closing zero make 2.
    EXPECT_EQ(sent[0].index, 2);
    EXPECT_EQ(sent[0].bytes, (std::vector<char>{'O', '\0'}));
    EXPECT_EQ(host.Count(se::HOST_PROCESS_ROUTINE_CHANGED, false), 1);
    EXPECT_NE(m.dsp->process, before);
    // Boolean pins need no buffers from the host.
    EXPECT_EQ(host.Count(se::HOST_GET_PIN_BUFFER, false), 0);
    // The message goes out before the routine changes.
    int send_at = -1, change_at = -1;
    // Both positions start at -1, and a send that never happened would pass the comparison below;
    // the counts checked above rule that out.
    for (size_t i = 0; i < host.requests.size(); ++i) {
        if (host.requests[i].opcode == se::HOST_SEND_TO_GUI) send_at = static_cast<int>(i);
        if (host.requests[i].opcode == se::HOST_PROCESS_ROUTINE_CHANGED) change_at = static_cast<int>(i);
    }
    EXPECT_LT(send_at, change_at);

    host.requests.clear();
    for (int call = 0; call < 3; ++call) {
        // Every call asks the host for sleep again rather than only the first, which gives 3
        // requests for 3 calls and no others.
        EXPECT_EQ(m.dsp->process(m.dsp->object, 0, 64), 5);
    }
    EXPECT_EQ(host.Count(se::HOST_SLEEP, false), 3);
    EXPECT_EQ(host.requests.size(), 3u);
    // Variant C gives no process information.
    EXPECT_EQ(m.Dsp(se::MOD_GET_PROCESS_INFO), 0);
}

// Evaluation on the GUI side: the counted inputs are 1 .. count - 2; the
// last pin is the free input.
TEST(ConjunctionGui, OutputIsTheAndOfTheCountedInputs) {
    // The count includes the output, so inputs holds count - 1 values. For "a later false", count
    // 5 makes pins 1 to 3 counted: 1 and 2 are true, 3 is 0, so the output is 0 and the free pin 4
    // is never read. With count 1 the range is empty and the output is 1.
    struct Case {
        const char* name;
        int32_t count;
        std::vector<int32_t> inputs;  // pins 1 .. count - 1
        int32_t output;
        std::vector<int32_t> read;  // the pins read, in order
    } cases[] = {
        {"only the free input", 2, {0}, 1, {}},
        {"free input true does not count either", 2, {1}, 1, {}},
        {"two true, free one false", 4, {1, 1, 0}, 1, {1, 2}},
        {"first false stops the reading", 4, {0, 1, 1}, 0, {1}},
        {"a later false", 5, {1, 1, 0, 1}, 0, {1, 2, 3}},
        {"non-zero counts as true", 4, {7, -1, 0}, 1, {1, 2}},
        {"no input pin at all", 1, {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Host host;
        host.SetPins(c.count);
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            // Pin 0 is the output, so element i belongs to pin i + 1.
            host.SetInt(static_cast<int32_t>(i) + 1, c.inputs[i]);
        }
        host.SetInt(0, 1 - c.output);  // so that a write is visible
        Made m(host);
        m.Gui(se::GUI_OPEN, 1);
        EXPECT_EQ(host.PinsRead(), c.read);
        const auto sets = host.Requests(se::GUI_SET_PIN_VALUE, true);
        // One write per evaluation, also when a false input ends the reading early.
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].record, m.gui);
        EXPECT_EQ(sets[0].index, 0);
        EXPECT_EQ(sets[0].value, c.output);
        EXPECT_EQ(sets[0].opt, 0.0f);
        EXPECT_EQ(host.Int(0), c.output);
    }
}

TEST(ConjunctionGui, EveryPinChangeSetsTheOutputAgain) {
    fake::Host host;
    // With 4 pins, 1 and 2 are counted and 3 is free, so two true inputs give an output of 1.
    host.SetPins(4);
    host.SetInt(1, 1);
    host.SetInt(2, 1);
    Made m(host);
    m.Gui(se::GUI_OPEN, 0);
    EXPECT_EQ(host.Int(0), 1);
    host.changed.clear();
    // The output's own change, an input's and the free input's.
    for (int32_t pin : {0, 2, 3}) {
        host.requests.clear();
        EXPECT_EQ(m.Gui(se::GUI_PIN_CHANGED, pin), 0);
        // The output is written on each report even though its value is still 1; this is what
        // restores it after a change from outside.
        EXPECT_EQ(host.PinsSet(), std::vector<int32_t>{0}) << "pin " << pin;
    }
    // An input turns false: the next report brings the output down.
    host.SetInt(2, 0);
    m.Gui(se::GUI_PIN_CHANGED, 2);
    EXPECT_EQ(host.Int(0), 0);
    // A host that reports the output's change back settles at once: the
    // output is set to the same value, which is no change.
    EXPECT_EQ(host.ReportChanges(m.gui), 1);
    EXPECT_TRUE(host.changed.empty());
}

TEST(ConjunctionGui, MessageOFromTheAudioSideEvaluates) {
    fake::Host host;
    host.SetPins(3);
    host.SetInt(1, 1);
    Made m(host);
    // Only the audio side is opened. The GUI side gets no GUI_OPEN here, so the write to pin 0
    // further down can only come from the message.
    m.Dsp(se::MOD_OPEN);
    const auto sent = host.Requests(se::HOST_SEND_TO_GUI, false);
    ASSERT_EQ(sent.size(), 1u);
    host.requests.clear();
    // The host hands the bytes to the GUI object as GUI_MESSAGE.
    std::vector<char> bytes = sent[0].bytes;
    // The length travels as the index, 2 for these bytes.
    m.Gui(se::GUI_MESSAGE, static_cast<int32_t>(bytes.size()), 0, bytes.data());
    EXPECT_EQ(host.PinsSet(), std::vector<int32_t>{0});
    EXPECT_EQ(host.Int(0), 1);

    // Other bytes, and an empty message, do nothing.
    host.requests.clear();
    char other[2] = {'X', '\0'};
    m.Gui(se::GUI_MESSAGE, 2, 0, other);
    char o[1] = {'O'};
    // A length of 0 counts as empty even though the buffer holds the right letter, and a null
    // pointer is ignored even with a length of 2.
    m.Gui(se::GUI_MESSAGE, 0, 0, o);
    m.Gui(se::GUI_MESSAGE, 2, 0, nullptr);
    EXPECT_TRUE(host.requests.empty());
}

TEST(ConjunctionGui, Opcode10AnswersZeroAndDoesNothing) {
    fake::Host host;
    host.SetPins(3);
    Made m(host);
    EXPECT_EQ(m.Gui(se::GUI_OP_10), 0);
    // The log was not cleared after the pair was made, so making it sends no requests either.
    EXPECT_TRUE(host.requests.empty());
}

}  // namespace
