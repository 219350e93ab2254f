// The logical AND, loaded through our host.
#include <gtest/gtest.h>

#include <string>

#include "plugins.h"

using namespace modhost;
using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

namespace {

// Loads the built conjunction module through the host and checks what can be seen from there: its
// description, the message sent on opening, the sleep of its audio side and the value on its
// output pin. The fixture loads the plugin before each test, and Open makes an instance of it with
// a chosen number of pins. Tests then change pins with SetGuiInt and read the output back at once
// with gui_int, with no audio block in between.
constexpr int32_t kOutput = 0;

class Conjunction : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadDeliverable("conjunction");
        ASSERT_TRUE(plugin);
    }
    // Gives null when MakeInstance fails, so callers assert on the result first. The count takes
    // in the output and the free last input: 4 pins leave pins 1 and 2 counted.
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
    // Outlives the instances made from it, as they are locals of the test bodies.
    std::unique_ptr<Plugin> plugin;
};

int32_t CountGuiRequests(const Instance& inst, int32_t opcode) {
    int32_t n = 0;
    for (const TraceEntry& t : inst.trace()) {
        // The opcode is compared only for GUI requests, so an entry of another kind with the same
        // number is not counted.
        n += t.kind == TraceEntry::Kind::GuiRequest && t.opcode == opcode;
    }
    return n;
}

}  // namespace

TEST_F(Conjunction, IsVariantCWithItsDescription) {
    EXPECT_EQ(plugin->variant(), Variant::C);
    const auto& d = plugin->description();
    EXPECT_EQ(d.name, "conjunction");
    EXPECT_EQ(d.id, "morvane conjunction ");
    // rfind from position 0 is a prefix test; the text after the first line is left open.
    EXPECT_EQ(d.about.rfind("conjunction module v1.0\n", 0), 0u);
    ASSERT_EQ(plugin->pins().size(), 2u);
    EXPECT_EQ(plugin->pins()[0].name, "Output");
    EXPECT_EQ(plugin->pins()[0].flags, se::PF_GUI);
    EXPECT_EQ(plugin->pins()[1].name, "Input");
    EXPECT_EQ(plugin->pins()[1].flags, 0x044C);
}

TEST_F(Conjunction, OpenSendsOToTheGuiAndTheAudioSideSleeps) {
    auto inst = Open(4);
    ASSERT_TRUE(inst);
    ASSERT_EQ(inst->gui_messages().size(), 1u);
    EXPECT_EQ(inst->gui_messages()[0], (std::vector<char>{'O', '\0'}));
    EXPECT_EQ(inst->routine_changes(), 1);
    // Only the free input and two counted inputs at 0: the output is 0.
    EXPECT_EQ(inst->gui_int(kOutput), 0);

    ASSERT_TRUE(inst->Process(64));
    EXPECT_TRUE(inst->asleep());
    EXPECT_EQ(inst->sleep_requests(), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(inst->Process(64));
    }
    // Of the four Process calls only the first ran the module; the three made while asleep still
    // succeed.
    EXPECT_EQ(inst->blocks_processed(), 1);
    EXPECT_EQ(inst->routine_changes(), 1);
}

TEST_F(Conjunction, OutputFollowsTheCountedInputsOnly) {
    auto inst = Open(4);
    ASSERT_TRUE(inst);
    inst->SetGuiInt(1, 1);
    EXPECT_EQ(inst->gui_int(kOutput), 0);
    inst->SetGuiInt(2, 1);
    EXPECT_EQ(inst->gui_int(kOutput), 1);
    // The free input, pin 3, is not counted either way.
    inst->SetGuiInt(3, 1);
    EXPECT_EQ(inst->gui_int(kOutput), 1);
    inst->SetGuiInt(3, 0);
    EXPECT_EQ(inst->gui_int(kOutput), 1);
    inst->SetGuiInt(1, 0);
    EXPECT_EQ(inst->gui_int(kOutput), 0);
    EXPECT_TRUE(inst->gui_error().empty()) << inst->gui_error();
}

TEST_F(Conjunction, SettingTheOutputFromOutsideIsPutRight) {
    auto inst = Open(3);
    ASSERT_TRUE(inst);
    // With one counted input on, the output is 1; a set from outside
    // reaches the GUI object, which sets it back.
    inst->SetGuiInt(1, 1);
    ASSERT_EQ(inst->gui_int(kOutput), 1);
    // Drops the requests made so far, so the count below can only come from the correction.
    inst->ClearTrace();
    inst->SetGuiInt(kOutput, 0);
    EXPECT_EQ(inst->gui_int(kOutput), 1);
    EXPECT_GE(CountGuiRequests(*inst, se::GUI_SET_PIN_VALUE), 1);
    EXPECT_TRUE(inst->gui_error().empty()) << inst->gui_error();
}

TEST_F(Conjunction, WithOnlyTheFreeInputTheOutputIsOne) {
    auto inst = Open(2);
    ASSERT_TRUE(inst);
    // With 2 pins no input is counted, and an AND over nothing is 1.
    EXPECT_EQ(inst->gui_int(kOutput), 1);
    inst->SetGuiInt(1, 1);
    inst->SetGuiInt(1, 0);
    EXPECT_EQ(inst->gui_int(kOutput), 1);
}
