// Our host: what it refuses to load, how it answers requests, how it
// drives sleep and wake.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "plugins.h"

using namespace modhost;
using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

namespace {

// Drives a plugin host directly and compares its answers, trace, buffers and clock with exact
// values. Each test loads a plugin, creates an instance from it, and calls Open before Process.
// Requests go straight into HandleRequest, as if the module had made them, so a test can ask for
// pins that no module would name. The plugin is a local declared ahead of its instance, so the
// instance is destroyed first.
std::unique_ptr<Plugin> LoadFixture(const std::string& name, std::string* error) {
    return Plugin::Load(DeliverablePath("test_plugins", name), error);
}

std::vector<TraceEntry::Kind> Kinds(const Instance& inst) {
    std::vector<TraceEntry::Kind> kinds;
    for (const auto& t : inst.trace()) kinds.push_back(t.kind);
    return kinds;
}

}  // namespace

TEST(PluginLoad, RefusesFilesThatAreNotDeliverablesWithAMessage) {
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Load opens it.
        std::ofstream("not_a_library.txt") << "hello";
        std::string error;
        EXPECT_FALSE(Plugin::Load("not_a_library.txt", &error));
        EXPECT_NE(error.find("cannot load 'not_a_library.txt'"), std::string::npos) << error;
    }
    {
        std::string error;
        EXPECT_FALSE(LoadFixture("test_no_entry", &error));
        EXPECT_NE(error.find("exports neither \"main\" nor"), std::string::npos) << error;
    }
    {
        std::string error;
        EXPECT_FALSE(LoadFixture("test_bad_magic", &error));
        EXPECT_NE(error.find("magic is 0x12345678"), std::string::npos) << error;
    }
    {
        std::string error;
        EXPECT_FALSE(Plugin::Load("plugins/does_not_exist.so", &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostRequests, AnswerZeroForPinsThatDoNotExist) {
    auto plugin = LoadDeliverable("unit_delay");
    auto inst = MakeInstance(*plugin);
    inst->Open();
    float slot[4] = {};
    // The unit delay has two pins, 0 and 1, so 2 is the first index past the end.
    for (int32_t pin : {-1, 2, 1000}) {
        float* address = nullptr;
        EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_PIN_BUFFER, pin, 0, &address, 0.0f), 0) << pin;
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_BLOCK_START_CLOCK, pin, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_PIN_TEXT, pin, 300, slot, 0.0f), 0);
        // This request gives no result to check; a report stored for a bad pin would show up in
        // status_reports after the loop.
        inst->HandleRequest(false, se::HOST_SET_PIN_STATUS, pin, se::PS_STREAMING, nullptr, 0.0f);
    }
    EXPECT_TRUE(inst->status_reports().empty());
    // Pin 0 exists, so the zero here is due to the opcode and not to the pin.
    EXPECT_EQ(inst->HandleRequest(false, 99, 0, 0, nullptr, 0.0f), 0);
}

TEST(HostRequests, ReportTheClockCountAndTextsAModuleAsksFor) {
    auto plugin = LoadFixture("test_sleeper", nullptr);
    ASSERT_TRUE(plugin);
    InstanceOptions o;
    // The last described pin repeats to fill the count: In, Out, Choice and two repeats, so pin 4
    // is still named Choice.
    o.pin_count = 5;
    o.start_clock = 777;
    auto inst = MakeInstance(*plugin, o);
    inst->Open();
    EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_PIN_COUNT, 0, 0, nullptr, 0.0f), 5);
    EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f), 777);
    EXPECT_EQ(inst->pin(4).name, "Choice");
    // A text that fills the buffer arrives without its zero, as a host may
    // send it.
    inst->SetPinText(0, "abc");
    char text[8];
    // The filler shows which bytes the host wrote, and that it wrote a zero of its own after the
    // text.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(inst->HandleRequest(false, se::HOST_GET_PIN_TEXT, 0, 8, text, 0.0f), 1);
    EXPECT_STREQ(text, "abc");
    std::memset(text, 'x', sizeof text);
    inst->HandleRequest(false, se::HOST_GET_PIN_TEXT, 0, 2, text, 0.0f);
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text[1], 'b');
    // With a size of 2 only 'a' and 'b' fit; the third byte keeps its filler, so nothing was
    // written past the size given.
    EXPECT_EQ(text[2], 'x');
}

TEST(HostInstance, RefusesMorePinsThanAModuleWithoutRepeatsDescribes) {
    auto plugin = LoadDeliverable("unit_delay");
    InstanceOptions o;
    o.pin_count = 3;
    std::string error;
    EXPECT_FALSE(Instance::Create(*plugin, o, &error));
    EXPECT_NE(error.find("does not repeat its last one"), std::string::npos) << error;
}

TEST(HostInstance, DrivesTheCallingOrderAndWritesBufferAddressesBeforeEachBlock) {
    auto plugin = LoadDeliverable("unit_delay");
    InstanceOptions o;
    o.sample_rate = 48000.0f;
    o.block_size = 32;
    auto inst = MakeInstance(*plugin, o);
    inst->Open();
    inst->Process(32);
    const auto& t = inst->trace();
    std::vector<int32_t> dispatches;
    for (const auto& e : t) {
        if (e.kind == TraceEntry::Kind::Dispatch) dispatches.push_back(e.opcode);
    }
    ASSERT_GE(dispatches.size(), 3u);
    EXPECT_EQ(dispatches[0], se::MOD_SET_SAMPLE_RATE);
    EXPECT_EQ(dispatches[1], se::MOD_SET_BLOCK_SIZE);
    EXPECT_EQ(dispatches[2], se::MOD_OPEN);
    // These index the whole trace and not the filtered list, so no host request may be recorded
    // ahead of the first two calls.
    EXPECT_EQ(t[0].opt, 48000.0f);
    EXPECT_EQ(t[1].value, 32);
    // A block larger than the block size, or empty, is not sent.
    EXPECT_FALSE(inst->Process(33));
    EXPECT_FALSE(inst->Process(0));
}

TEST(HostSleep, StopsCallingASleepingModuleAndResumesItBeforeTheNextEvent) {
    auto plugin = LoadFixture("test_sleeper", nullptr);
    ASSERT_TRUE(plugin);
    InstanceOptions o;
    o.block_size = 16;
    auto inst = MakeInstance(*plugin, o);
    inst->Open();
    inst->Process(16);
    EXPECT_TRUE(inst->asleep());
    EXPECT_EQ(inst->buffer(1)[0], 1.0f);
    inst->Process(16);
    inst->Process(16);
    // The first block ran the module and let it fall asleep; only the two after it count as slept.
    EXPECT_EQ(inst->blocks_slept(), 2);
    EXPECT_EQ(inst->buffer(1)[0], 1.0f) << "a sleeping module is not called";
    // The clock moves on while the module sleeps: three blocks of 16 make 48.
    EXPECT_EQ(inst->clock(), 48u);
    // An event due in a later block wakes it only when that block comes.
    inst->SendPinEvent(0, se::PS_STATIC, 0, 70);
    // This block covers samples 48 to 63, so the event at 70 is not yet due.
    inst->Process(16);
    EXPECT_EQ(inst->blocks_slept(), 3);
    // Emptied so that entry 0 below belongs to the block that wakes the module, samples 64 to 79.
    inst->ClearTrace();
    inst->Process(16);
    const auto kinds = Kinds(*inst);
    // MOD_RESUME comes before the block, and the module re-reads the clock.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(inst->trace()[0].kind, TraceEntry::Kind::HostRequest);
    EXPECT_EQ(inst->trace()[0].opcode, se::HOST_GET_SAMPLE_CLOCK);
    EXPECT_EQ(inst->trace()[0].result, 64);
    EXPECT_EQ(inst->trace()[1].kind, TraceEntry::Kind::Dispatch);
    EXPECT_EQ(inst->trace()[1].opcode, se::MOD_RESUME);
    // The module writes its call count plus a thousandth per event. Frames 0 to 5 come from call
    // 2, before the event; frames 6 to 15 from call 3, after it, hence 3.001.
    EXPECT_EQ(inst->buffer(1)[0], 2.0f);
    EXPECT_EQ(inst->buffer(1)[15], 3.001f) << "the event cut the block at 70";
    EXPECT_TRUE(inst->asleep());
}

// Variant A: the host's own list of what the module still has queued stays
// right when events always wait into the next block (the list then drops
// the delivered ones now and then) and when they come out of order, with
// tracing on and off (off, the event goes straight to the dispatcher).
TEST(HostQueue, KnowsWhichEventsAVariantAModuleStillHolds) {
    auto plugin = LoadDeliverable("unit_delay");
    for (bool trace : {true, false}) {
        InstanceOptions o;
        o.block_size = 16;
        o.trace = trace;
        o.keep_status_reports = false;
        auto inst = MakeInstance(*plugin, o);
        inst->Open();
        for (int b = 0; b < 300; ++b) {
            const uint32_t start = inst->clock();
            // One due two and a half blocks ahead, then one due in this
            // block (queued after it, so it goes before it).
            inst->SendPinEvent(0, se::PS_STATIC, 0, start + 40);
            inst->SendPinEvent(0, se::PS_STATIC, 0, start + 3);
            ASSERT_TRUE(inst->Process(16));
            const auto times = inst->pending_event_times();
            ASSERT_EQ(inst->pending_events(), b == 0 ? 1u : 2u) << b;
            ASSERT_EQ(times.size(), inst->pending_events()) << b;
            ASSERT_EQ(times.back(), start + 40) << b;
            if (b > 0) {
                ASSERT_EQ(times.front(), start + 24) << b;
            }
        }
    }
}

TEST(HostBlocks, AnInputConnectedElsewhereIsReadFromItsNewBufferFromTheNextBlockOn) {
    // The host writes a module's buffer addresses only after an input moved:
    // every move, back to the pin's own buffer included, must still reach
    // the module before its next block, and a block without a move must
    // keep reading where the last one did.
    constexpr int32_t kBlock = 32, kInL = 0, kInR = 1, kVolume = 2, kLeft = 4;
    auto plugin = LoadDeliverable("stereo_balance");
    ASSERT_TRUE(plugin);
    InstanceOptions o;
    o.block_size = kBlock;
    auto inst = MakeInstance(*plugin, o);
    inst->Open();
    std::vector<float> a(kBlock, 0.25f), b(kBlock, 0.5f);
    std::fill(inst->buffer(kInL), inst->buffer(kInL) + kBlock, 0.75f);
    std::fill(inst->buffer(kVolume), inst->buffer(kVolume) + kBlock, 1.0f);
    inst->SendPinEvent(kVolume, se::PS_STATIC, 0, 0);
    inst->SendPinEvent(kInL, se::PS_STREAMING, 0, 0);
    inst->SendPinEvent(kInR, se::PS_STREAMING, 0, 0);
    inst->Connect(kInR, a.data());
    struct Step {
        const float* source;  // null: the pin's own buffer
        float heard;
    };
    const Step steps[] = {{a.data(), 0.25f}, {a.data(), 0.25f}, {b.data(), 0.5f},
                          {nullptr, 0.75f},  {nullptr, 0.75f},  {a.data(), 0.25f}};
    int32_t block = 0;
    for (const Step& s : steps) {
        inst->Connect(kInL, s.source);
        ASSERT_TRUE(inst->Process(kBlock));
        const float* out = inst->buffer(kLeft);
        for (int32_t k = 0; k < kBlock; ++k) {
            ASSERT_EQ(out[k], s.heard) << "block " << block << ", sample " << k;
        }
        ++block;
    }
}
