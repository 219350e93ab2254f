// The value fan-out, loaded through our host, alone and in a patch that
// feeds several logical ANDs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modhost/patch.h"
#include "plugins.h"

using namespace modhost;
using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

namespace {

// The fixture loads the plugin anew for a test, and Open makes a running instance of it with the
// asked number of pins. A test then writes one GUI pin through the host and checks the values that
// end up on the pins and, through the trace, which pins the module set itself and in what order.
// The trace already holds what happened while the instance opened, so a test that compares it
// exactly clears it first. The patch test at the end does without the fixture and names its
// plugins in a graph instead.
constexpr int32_t kIn = 0;

class Fanout : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadDeliverable("value_fanout");
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // the plugin without checking it again.
        ASSERT_TRUE(plugin);
    }
    // Gives null when the instance could not be made, so callers assert the result before using
    // it. Pin 0 is the input and the rest are outputs: Open(4) has outputs 1, 2 and 3.
    std::unique_ptr<Instance> Open(int32_t pins) {
        InstanceOptions o;
        o.pin_count = pins;
        o.block_size = 64;
        auto inst = MakeInstance(*plugin, o);
        if (inst) {
            inst->Open();
        }
        return inst;
    }
    // Instances are locals of the test bodies, so they are gone before the fixture releases the
    // plugin they were made from.
    std::unique_ptr<Plugin> plugin;
};

// Keeps the order of the trace and any repeats, so comparing the result with a list also fails
// when a pin is set twice or in another order.
std::vector<int32_t> PinsSet(const Instance& inst) {
    std::vector<int32_t> out;
    for (const TraceEntry& t : inst.trace()) {
        if (t.kind == TraceEntry::Kind::GuiRequest && t.opcode == se::GUI_SET_PIN_VALUE) {
            out.push_back(t.index);
        }
    }
    return out;
}

}  // namespace

TEST_F(Fanout, IsVariantCWithItsDescription) {
    EXPECT_EQ(plugin->variant(), Variant::C);
    const auto& d = plugin->description();
    EXPECT_EQ(d.name, "value_fanout");
    EXPECT_EQ(d.id, "morvane value_fanout 1.2.1+");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // and the rest of the text is free.
    EXPECT_EQ(d.about.rfind("value_fanout module v1.2.1\n", 0), 0u);
    // There are two descriptions however many pins an instance has; the second serves for all the
    // outputs. The count is asserted because the next lines index the list.
    ASSERT_EQ(plugin->pins().size(), 2u);
    EXPECT_EQ(plugin->pins()[0].name, "Value In");
    EXPECT_EQ(plugin->pins()[1].name, "Value Out");
    EXPECT_FALSE(plugin->pins()[1].has_variable);
}

TEST_F(Fanout, InputReachesEveryOutput) {
    auto inst = Open(4);
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->routine_changes(), 1);
    inst->ClearTrace();
    inst->SetGuiFloat(kIn, 0.5f);
    for (int32_t pin : {1, 2, 3}) {
        EXPECT_EQ(inst->gui_float(pin), 0.5f) << "pin " << pin;
    }
    // The host reports the outputs' changes back; they stop at the module.
    EXPECT_EQ(PinsSet(*inst), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(inst->gui_error().empty()) << inst->gui_error();
}

TEST_F(Fanout, AnOutputReachesTheOthersAndTheInputWithoutEcho) {
    auto inst = Open(4);
    ASSERT_TRUE(inst);
    inst->ClearTrace();
    inst->SetGuiFloat(2, 0.25f);
    // The outputs other than the changed one come first, in rising order, and the input last. Pin
    // 2 is absent because it already holds the value.
    EXPECT_EQ(PinsSet(*inst), (std::vector<int32_t>{1, 3, 0}));
    for (int32_t pin : {0, 1, 2, 3}) {
        EXPECT_EQ(inst->gui_float(pin), 0.25f) << "pin " << pin;
    }
    EXPECT_TRUE(inst->gui_error().empty()) << inst->gui_error();
}

TEST_F(Fanout, MessageOFromTheAudioSideCopiesTheInput) {
    InstanceOptions o;
    o.pin_count = 3;
    auto inst = MakeInstance(*plugin, o);
    ASSERT_TRUE(inst);
    inst->Open();
    ASSERT_EQ(inst->gui_messages().size(), 1u);
    EXPECT_EQ(inst->gui_messages()[0], (std::vector<char>{'O', '\0'}));
    // The message reached the GUI object as GUI_MESSAGE with its two bytes.
    bool delivered = false;
    // The trace is not cleared here, because the message is sent and delivered while the instance
    // opens.
    for (const TraceEntry& t : inst->trace()) {
        if (t.kind == TraceEntry::Kind::GuiDispatch && t.opcode == se::GUI_MESSAGE) {
            // For a message the index carries the number of bytes, here the letter and its
            // terminator. With several messages the last one would decide.
            delivered = t.index == 2;
        }
    }
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(inst->Process(64));
    EXPECT_TRUE(inst->asleep());
}

// A fan-out feeding three ANDs and an AND of two of them, as in
// examples/fanout_and.json.
TEST(FanoutPatch, FanOutFeedsSeveralAnds) {
    // The run is 0.03 s at 44100 Hz, about 1323 frames. The changes at 0.01 s and 0.02 s fall at
    // about frames 441 and 882.
    Patch p;
    p.sample_rate = 44100.0f;
    p.block_size = 100;
    p.seconds = 0.03;
    auto module = [](const char* name, const char* plugin, int32_t pins) {
        PatchModule m;
        m.name = name;
        m.plugin = plugin;
        m.pin_count = pins;
        return m;
    };
    p.modules.push_back(module("fan", "value_fanout", 4));
    p.modules.back().values.push_back({"Value In", PinValue::Of(1.0)});
    p.modules.push_back(module("and_a", "conjunction", 3));
    p.modules.push_back(module("and_b", "conjunction", 4));
    p.modules.back().values.push_back({"Input#2", PinValue::Of(1.0)});
    p.modules.push_back(module("and_c", "conjunction", 4));
    // With this input held at 0, and_c must stay 0 even while the fan-out sends 1, whereas and_b,
    // held at 1, follows the fan-out.
    p.modules.back().values.push_back({"Input#2", PinValue::Of(0.0)});
    p.modules.push_back(module("and_ab", "conjunction", 4));
    p.wires = {{"fan", "Value Out#1", "and_a", "Input#1"},
               {"fan", "Value Out#2", "and_b", "Input#1"},
               {"fan", "Value Out#3", "and_c", "Input#1"},
               {"and_a", "Output", "and_ab", "Input#1"},
               {"and_b", "Output", "and_ab", "Input#2"}};
    PatchChange off;
    off.time = 0.01;
    off.module = "fan";
    off.pin = "Value In";
    off.value = PinValue::Of(0.0);
    // The copy keeps the module and pin of the first change, so only the time and value are
    // replaced.
    PatchChange on = off;
    on.time = 0.02;
    on.value = PinValue::Of(1.0);
    p.changes = {off, on};
    p.record = {{"and_a", "Output"}, {"and_b", "Output"}, {"and_c", "Output"}, {"and_ab", "Output"}};

    std::string error;
    auto runner = PatchRunner::Build(p, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Run();
    EXPECT_TRUE(runner->warnings().empty());
    const auto& rec = runner->recorded();
    ASSERT_EQ(rec.size(), 4u);
    // Frames inside each third of the run: on, off, on again.
    struct Expect {
        size_t frame;
        float a, b, c, ab;
    } expect[] = {{0, 1, 1, 0, 1}, {200, 1, 1, 0, 1}, {500, 0, 0, 0, 0}, {1000, 1, 1, 0, 1}, {1299, 1, 1, 0, 1}};
    for (const Expect& e : expect) {
        ASSERT_LT(e.frame, rec[0].size());
        // The recordings come in the order of p.record: and_a, and_b, and_c, and_ab.
        EXPECT_EQ(rec[0][e.frame], e.a) << "frame " << e.frame;
        EXPECT_EQ(rec[1][e.frame], e.b) << "frame " << e.frame;
        EXPECT_EQ(rec[2][e.frame], e.c) << "frame " << e.frame;
        EXPECT_EQ(rec[3][e.frame], e.ab) << "frame " << e.frame;
    }
}

TEST_F(Fanout, ANotANumberReachesEveryPinAndTheChainSettles) {
    // The fan-out passes on every NaN; the host reports a pin as changed
    // only when its bits change, so the echo ends once every pin holds it.
    auto inst = Open(4);
    ASSERT_TRUE(inst);
    inst->SetGuiFloat(kIn, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(inst->gui_error().empty()) << inst->gui_error();
    for (int32_t pin = 0; pin < 4; ++pin) {
        EXPECT_TRUE(std::isnan(inst->gui_float(pin))) << "pin " << pin;
    }
    // An ordinary number after the NaN must still get through, which shows that the NaN did not
    // leave the module stuck.
    inst->SetGuiFloat(kIn, 0.75f);
    EXPECT_TRUE(inst->gui_error().empty());
    EXPECT_EQ(inst->gui_float(3), 0.75f);
}
