// The value fan-out, driven through its entry exports and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "FloatBits.h"
#include "ModuleEntry.h"
#include "made_pair.h"
#include "value_fanout.h"

namespace {

using Made = fake::MadePair;

// The GUI pin value requests, as (pin, float) pairs.
std::vector<std::pair<int32_t, float>> Sets(const fake::Host& host) {
    std::vector<std::pair<int32_t, float>> out;
    for (const fake::Request& r : host.Requests(se::GUI_SET_PIN_VALUE, true)) {
        // The pin's value travels in the float argument, so the integer one has to stay 0.
        EXPECT_EQ(r.value, 0);
        out.emplace_back(r.index, r.opt);
    }
    return out;
}

TEST(FanoutProperties, DescribesItselfAsVariantCTableC2) {
    se::ModuleInfo info;
    // The fill pattern makes untouched fields recognisable: reserved must still hold it after the
    // call, which shows that the module did not write there.
    std::memset(&info, 0xCD, sizeof info);
    const int32_t reserved = info.reserved;
    ASSERT_EQ(getModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.name, "value_fanout");
    EXPECT_STREQ(info.id, "morvane value_fanout 1.2.1+");
    const std::string about = info.about;
    EXPECT_EQ(about.rfind("value_fanout module v1.2.1\n", 0), 0u) << about;
    EXPECT_EQ(info.flags, 256);
    EXPECT_EQ(info.sdk_version, 2160);
    EXPECT_EQ(info.reserved, reserved);

    se::ModuleInfo other;
    std::memset(&other, 0xCD, sizeof other);
    const se::ModuleInfo untouched = other;
    // Only index 0 names a module. Any byte written for index 1 would show up in the comparison
    // with the copy.
    EXPECT_EQ(getModuleProperties(1, &other), 0);
    EXPECT_EQ(std::memcmp(&other, &untouched, sizeof other), 0);
}

TEST(FanoutMake, KindsGiveTheirRecords) {
    // The second argument picks the kind, 1 for the audio record and 2 for the GUI record, and 3
    // gives null. The last two arguments are null here, so making and closing a record must work
    // without them.
    void* dsp = makeModule(0, 1, nullptr, nullptr);
    void* gui = makeModule(0, 2, nullptr, nullptr);
    ASSERT_NE(dsp, nullptr);
    ASSERT_NE(gui, nullptr);
    // Both kinds begin with an int32 that tells them apart, so it can be read before the pointer
    // is cast to a record type.
    EXPECT_EQ(*static_cast<int32_t*>(dsp), 0x5345507B);
    EXPECT_EQ(*static_cast<int32_t*>(gui), 0x5345504D);
    EXPECT_EQ(makeModule(0, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(makeModule(2, 1, nullptr, nullptr), nullptr);
    auto* d = static_cast<se::ModuleRecordDsp*>(dsp);
    // A record is closed through its own dispatcher and not with delete, and the pointer is not
    // used afterwards.
    d->dispatcher(d, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
    auto* g = static_cast<se::ModuleRecordGui*>(gui);
    g->dispatcher(g, se::GUI_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST(FanoutPins, InputAndRepeatedOutput) {
    fake::Host host;
    Made m(host);
    se::PinInfo in{};
    ASSERT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 0, 0, &in), 1);
    EXPECT_STREQ(in.name, "Value In");
    EXPECT_EQ(in.direction, se::DIR_IN);
    EXPECT_EQ(in.datatype, se::PT_FLOAT);
    EXPECT_EQ(in.flags, 0x0400);
    EXPECT_NE(in.variable, nullptr);

    se::PinInfo out{};
    ASSERT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 1, 0, &out), 1);
    EXPECT_STREQ(out.name, "Value Out");
    EXPECT_EQ(out.direction, se::DIR_OUT);
    EXPECT_EQ(out.datatype, se::PT_FLOAT);
    EXPECT_EQ(out.flags, 0x044C);
    // The struct was zeroed before the call, so these checks hold whether the module writes null
    // or leaves the fields alone.
    EXPECT_EQ(out.variable, nullptr);
    EXPECT_EQ(out.default_value, nullptr);
    EXPECT_EQ(out.extra, nullptr);

    se::PinInfo past{};
    // Index 2 is past the last description: the answer is 0 and the zeroed struct stays zero to
    // the last byte.
    EXPECT_EQ(m.Dsp(se::MOD_GET_PIN_INFO, 2, 0, &past), 0);
    EXPECT_EQ(fake::BytesOf(&past, sizeof past), std::vector<uint8_t>(sizeof past, 0));
}

TEST(FanoutDsp, OpenAnnouncesItselfAndSleepsFromTheFirstCall) {
    fake::Host host;
    host.SetPins(3, se::PT_FLOAT);
    host.sleep_answer = 1;
    Made m(host);
    m.Dsp(se::MOD_OPEN);
    const auto sent = host.Requests(se::HOST_SEND_TO_GUI, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 2);
    EXPECT_EQ(sent[0].bytes, (std::vector<char>{'O', '\0'}));
    EXPECT_EQ(host.Count(se::HOST_PROCESS_ROUTINE_CHANGED, false), 1);
    // Dropping the requests made on opening lets the final count show that processing asks for
    // sleep and nothing else.
    host.requests.clear();
    EXPECT_EQ(m.dsp->process(m.dsp->object, 0, 32), 1);
    // The second call takes the next 32 frames, from 32 on, and asks for sleep again although the
    // first request was already granted.
    EXPECT_EQ(m.dsp->process(m.dsp->object, 32, 32), 1);
    EXPECT_EQ(host.Count(se::HOST_SLEEP, false), 2);
    EXPECT_EQ(host.requests.size(), 2u);
}

TEST(FanoutGui, NewInputGoesToEveryOutput) {
    fake::Host host;
    host.SetPins(4, se::PT_FLOAT);
    Made m(host);
    // The fake host must hold the new value before the change is reported, because the report
    // names only the pin.
    host.SetFloat(0, 0.5f);
    m.Gui(se::GUI_PIN_CHANGED, 0);
    EXPECT_EQ(Sets(host), (std::vector<std::pair<int32_t, float>>{{1, 0.5f}, {2, 0.5f}, {3, 0.5f}}));
    for (int32_t pin : {1, 2, 3}) {
        EXPECT_EQ(host.Float(pin), 0.5f);
    }
}

TEST(FanoutGui, NewOutputGoesToTheOtherOutputsThenTheInputAndTheEchoStops) {
    fake::Host host;
    host.SetPins(4, se::PT_FLOAT);
    Made m(host);
    host.SetFloat(2, 0.25f);
    m.Gui(se::GUI_PIN_CHANGED, 2);
    EXPECT_EQ(Sets(host), (std::vector<std::pair<int32_t, float>>{{1, 0.25f}, {3, 0.25f}, {0, 0.25f}}));

    // The host reports the three pins the object set; each carries the
    // value already taken and changes nothing more.
    host.requests.clear();
    // One report for each of pins 1, 3 and 0. That no request follows and nothing is left in
    // changed shows that the echo has ended.
    EXPECT_EQ(host.ReportChanges(m.gui), 3);
    EXPECT_TRUE(Sets(host).empty());
    EXPECT_TRUE(host.changed.empty());
    for (int32_t pin : {0, 1, 2, 3}) {
        EXPECT_EQ(host.Float(pin), 0.25f);
    }
}

TEST(FanoutGui, FirstChangeToMinusOneIsIgnored) {
    for (int32_t pin : {0, 1}) {
        fake::Host host;
        host.SetPins(3, se::PT_FLOAT);
        Made m(host);
        // The last value starts at -1, so a first change to -1 looks like no change and is
        // dropped, whether it comes from the input or from an output.
        host.SetFloat(pin, -1.0f);
        m.Gui(se::GUI_PIN_CHANGED, pin);
        EXPECT_TRUE(Sets(host).empty()) << "pin " << pin;
        // The next different value passes.
        host.SetFloat(pin, 2.0f);
        m.Gui(se::GUI_PIN_CHANGED, pin);
        // With three pins, a change on one of them sets the two others.
        EXPECT_EQ(Sets(host).size(), 2u) << "pin " << pin;
    }
}

TEST(FanoutGui, ANaNPassesOnceAndTheSameBitsAgainAreNoChange) {
    fake::Host host;
    host.SetPins(3, se::PT_FLOAT);
    Made m(host);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    host.SetFloat(0, nan);
    m.Gui(se::GUI_PIN_CHANGED, 0);
    // Reported again without a new value. Plain equality would take this for a change, since a NaN
    // is not equal to itself, so the bits must be compared too.
    m.Gui(se::GUI_PIN_CHANGED, 0);
    auto sets = Sets(host);
    ASSERT_EQ(sets.size(), 2u) << "the second report of the same NaN is no change";
    for (const auto& s : sets) {
        EXPECT_TRUE(std::isnan(s.second));
    }
    // A NaN with other bits is another value; so is -0 after +0 only by
    // its bits, which equality already calls the same.
    host.SetFloat(0, se::FloatOfBits(se::BitsOf(nan) | 1u));
    m.Gui(se::GUI_PIN_CHANGED, 0);
    sets = Sets(host);
    // The requests were not cleared, so the two sets from the first NaN still count: 2 + 2 = 4,
    // and the last entry belongs to output 2.
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(se::BitsOf(sets[3].second), se::BitsOf(nan) | 1u);
}

TEST(FanoutGui, ANaNSettlesUnderAHostThatReportsEverySet) {
    // Such a host reports each output the fan-out sets, and the input it
    // sets back, even when the bits did not change.
    for (const int32_t changed_pin : {0, 2}) {
        fake::Host host;
        host.report_every_set = true;
        host.SetPins(4, se::PT_FLOAT);
        Made m(host);
        host.SetFloat(changed_pin, std::numeric_limits<float>::quiet_NaN());
        m.Gui(se::GUI_PIN_CHANGED, changed_pin);
        // The limit of 1000 reports turns an endless echo into a failed check instead of a test
        // that hangs.
        const int32_t reports = host.ReportChanges(m.gui, 1000);
        EXPECT_LT(reports, 1000) << "pin " << changed_pin << ": the NaN goes round and round";
        // Of the four pins, all but the changed one are set, hence three reports, and none of them
        // may cause another set.
        EXPECT_EQ(reports, 3) << "pin " << changed_pin << ": one report per pin set";
        for (int32_t p = 0; p < 4; ++p) {
            EXPECT_TRUE(std::isnan(host.Float(p))) << "pin " << p;
        }
    }
}

TEST(FanoutGui, MessageOAndOpenCopyTheInputEvenWithoutAChange) {
    fake::Host host;
    host.SetPins(3, se::PT_FLOAT);
    host.SetFloat(0, 0.75f);
    // The value was in place before the object existed and no change is reported, so the sets
    // below can come only from opening.
    Made m(host);
    m.Gui(se::GUI_OPEN, 1);
    EXPECT_EQ(Sets(host), (std::vector<std::pair<int32_t, float>>{{1, 0.75f}, {2, 0.75f}}));

    // The audio side's message, as the host passes it on.
    m.Dsp(se::MOD_OPEN);
    // Using at(0) makes a missing message throw and fail the test, where plain indexing would read
    // past the end.
    std::vector<char> bytes = host.Requests(se::HOST_SEND_TO_GUI, false).at(0).bytes;
    host.requests.clear();
    m.Gui(se::GUI_MESSAGE, static_cast<int32_t>(bytes.size()), 0, bytes.data());
    EXPECT_EQ(Sets(host), (std::vector<std::pair<int32_t, float>>{{1, 0.75f}, {2, 0.75f}}));

    host.requests.clear();
    // The match is case-sensitive: a lower-case letter in a message of the same length must cause
    // no request at all.
    char other[2] = {'o', '\0'};
    m.Gui(se::GUI_MESSAGE, 2, 0, other);
    EXPECT_TRUE(host.requests.empty());
}

TEST(FanoutGui, DistributingLeavesTheLastValueAlone) {
    fake::Host host;
    host.SetPins(3, se::PT_FLOAT);
    host.SetFloat(0, 0.75f);
    Made m(host);
    m.Gui(se::GUI_OPEN, 0);
    // The downcast is unchecked and holds only because this module's GUI object is a FanoutGui.
    auto* gui = static_cast<value_fanout::FanoutGui*>(static_cast<se::ModuleGui*>(m.gui->object));
    // Opening copies the input to the outputs without recording it, so the starting value of -1 is
    // still there.
    EXPECT_EQ(gui->LastValue(), -1.0f);
    // So the reports of the outputs it set pass once, and copy the value
    // that is already everywhere; then the echo stops.
    host.requests.clear();
    // The first report brings 0.75 against -1, so it counts as new, is recorded and copied. Later
    // reports then find 0.75 already recorded and stop.
    host.ReportChanges(m.gui);
    EXPECT_EQ(gui->LastValue(), 0.75f);
    EXPECT_TRUE(host.changed.empty());
    for (int32_t pin : {0, 1, 2}) {
        EXPECT_EQ(host.Float(pin), 0.75f);
    }
}

TEST(FanoutGui, Opcode10AnswersZero) {
    fake::Host host;
    Made m(host);
    EXPECT_EQ(m.Gui(se::GUI_OP_10), 0);
}

}  // namespace
