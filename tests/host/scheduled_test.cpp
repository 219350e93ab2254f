// The host's own scheduling of variant-B modules: blocks cut at event
// times, values written before the event function, the routine the record
// holds after request 22, audio-side pin numbers, and sleep.
#include <gtest/gtest.h>

#include "plugins.h"

using namespace modhost;

namespace {

constexpr int32_t kIn = 0, kMode = 1, kOut = 2, kKnob = 3, kEcho = 4;

struct Scheduled : ::testing::Test {
    void SetUp() override {
        std::string error;
        plugin = Plugin::Load(DeliverablePath("test_plugins", "test_scheduled"), &error);
        ASSERT_TRUE(plugin) << error;
        ASSERT_EQ(plugin->variant(), Variant::B);
        InstanceOptions o;
        o.block_size = 16;
        inst = testing_support::MakeInstance(*plugin, o);
        inst->Open();
    }
    std::vector<float> Out() const { return std::vector<float>(inst->buffer(kOut), inst->buffer(kOut) + 16); }
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Instance> inst;
};

}  // namespace

TEST_F(Scheduled, CutsTheBlockAtEventsAndFollowsTheRoutineInTheRecord) {
    inst->SendPinEvent(kMode, se::PS_ONCE, 1, 5);
    inst->SendPinEvent(kMode, se::PS_ONCE, 0, 9);
    inst->Process(16);
    const auto out = Out();
    for (int k = 0; k < 16; ++k) {
        const float want = k < 5 ? 1.0f : (k < 9 ? -2.0f : 2.0f);
        EXPECT_EQ(out[k], want) << "frame " << k;
    }
    // Three stretches, and request 22 for each change of routine.
    std::vector<std::pair<int32_t, int32_t>> stretches;
    for (const auto& t : inst->trace()) {
        if (t.kind == TraceEntry::Kind::Process) stretches.push_back({t.index, t.value});
    }
    EXPECT_EQ(stretches, (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {5, 4}, {9, 7}}));
    EXPECT_EQ(inst->routine_changes(), 3);
}

TEST_F(Scheduled, NumbersAudioSidePinsPastAGuiOnlyPin) {
    // The echo output is pin 4 for the host and pin 3 on the audio side;
    // the module must get the host's buffer for it all the same.
    float* in = inst->buffer(kIn);
    for (int k = 0; k < 16; ++k) in[k] = 0.5f * static_cast<float>(k);
    inst->Process(16);
    EXPECT_EQ(inst->buffer(kEcho)[7], 3.5f);
    EXPECT_EQ(inst->pin(kKnob).name, "Knob");
    EXPECT_TRUE(inst->pin(kKnob).gui_only());
}

TEST_F(Scheduled, SleepsUntilAnEventAndResumesFirst) {
    inst->SendPinEvent(kMode, se::PS_ONCE, 2, 0);
    inst->Process(16);
    EXPECT_TRUE(inst->asleep());
    inst->buffer(kOut)[0] = 9.0f;
    inst->Process(16);
    EXPECT_EQ(inst->buffer(kOut)[0], 9.0f);
    EXPECT_EQ(inst->blocks_slept(), 1);
    inst->SendPinEvent(kMode, se::PS_ONCE, 0, 36);
    inst->ClearTrace();
    inst->Process(16);
    ASSERT_FALSE(inst->trace().empty());
    EXPECT_EQ(inst->trace()[0].kind, TraceEntry::Kind::Dispatch);
    EXPECT_EQ(inst->trace()[0].opcode, se::MOD_RESUME);
    const auto out = Out();
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], 2.0f);
    EXPECT_FALSE(inst->asleep());
}

TEST_F(Scheduled, DeliversEventsByTimeAndInArrivalOrderAtOneTime) {
    // Sent out of order: the later time first, two at one time, and one
    // for a time already past (delivered at once, first).
    inst->Process(16);
    inst->SendPinEvent(kMode, se::PS_ONCE, 1, 30);
    inst->SendPinEvent(kMode, se::PS_ONCE, 0, 20);
    inst->SendPinEvent(kMode, se::PS_ONCE, 2, 20);
    inst->SendPinEvent(kMode, se::PS_ONCE, 0, 3);
    EXPECT_EQ(inst->pending_events(), 4u);
    EXPECT_EQ(inst->pending_event_times(), (std::vector<uint32_t>{3, 20, 20, 30}));
    inst->ClearTrace();
    inst->Process(16);
    std::vector<std::pair<uint32_t, int32_t>> events;  // (clock, value)
    for (const auto& t : inst->trace()) {
        if (t.kind == TraceEntry::Kind::Event) events.push_back({t.clock, static_cast<int32_t>(t.ptr)});
    }
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, int32_t>>{{16, 0}, {20, 0}, {20, 2}, {30, 1}}));
    EXPECT_EQ(inst->pending_events(), 0u);
}

TEST_F(Scheduled, TellsTheValidatorHowTheAudioSideNumbersItsPins) {
    EXPECT_EQ(inst->module_pin(kOut), 2);
    EXPECT_EQ(inst->module_pin(kKnob), -1);
    EXPECT_EQ(inst->module_pin(kEcho), 3);
    EXPECT_EQ(inst->host_pin(3), kEcho);
    EXPECT_EQ(inst->module_pin_count(), 4);
}
