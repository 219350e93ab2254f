// The variant-A base: its record, its dispatcher, the event queue and the
// cutting of host blocks at event times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "SEModule_base.h"
#include "fake_host.h"

using namespace se;
using FakeHost = fake::Host;

namespace {

// Records every call of its process routine and every event it sees.
class ProbeModule : public SEModule_base {
public:
    using SEModule_base::SEModule_base;
    // One run of the process routine. The clock is read inside the run, so it shows the sample at
    // which the stretch begins.
    struct Call {
        int32_t offset;
        int32_t frames;
        uint32_t clock;
    };
    // One handled pin event. The value is a copy of the list variable taken during handling,
    // because a later event overwrites that variable.
    struct Seen {
        int32_t pin;
        int32_t status;
        uint32_t clock;
        int16_t value;
    };
    std::vector<Call> calls;
    std::vector<Seen> events;
    // Pin 0 points here through GetPinInfo. The base stores an event's value in it before calling
    // PinChanged, which lets the tests tell events apart by value.
    int16_t m_list = 0;

    // Installs Note as the routine that the block entry runs, so the calls list shows exactly how
    // a block was cut.
    void Open() override {
        SEModule_base::Open();
        m_process_routine = RoutineOf<&ProbeModule::Note>();
    }
    // Describes a single list input. Any other index gets false and leaves the caller's record
    // untouched, which the test of pin index 1 relies on.
    bool GetPinInfo(int32_t index, PinInfo* info) override {
        if (index != 0) {
            return false;
        }
        info->direction = DIR_IN;
        info->datatype = PT_LIST;
        info->variable = &m_list;
        return true;
    }
    // SampleClock() is read while the event is being handled, so the recorded clock is the sample
    // the event took effect at, not its stamp. The two differ for late events.
    void PinChanged(SEPin* pin) override { events.push_back({pin->Index(), pin->status, SampleClock(), m_list}); }
    void Note(int32_t offset, int32_t frames) { calls.push_back({offset, frames, SampleClock()}); }
    // Head of the linked list of waiting events, in time order. The module owns the records, so
    // the pointers are for looking at only.
    SeEvent* queue() { return m_events; }
};

// Goes through the function pointer in the record, as a host does, instead of calling the method
// directly. After MOD_CLOSE the module is deleted and the reference must not be used again.
int32_t Dispatch(SEModule_base& m, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                 float opt = 0.0f) {
    ModuleRecordA* r = m.Record();
    return r->dispatcher(r, opcode, index, value, ptr, opt);
}

// Queues a change of pin 0: the status travels in int_value, the new value in int_value2 and the
// pin index in the pointer field. The event lives on this stack frame, so the module has to keep
// its own copy.
void Queue(SEModule_base& m, uint32_t time, int32_t status = PS_STATIC, int32_t value = 0) {
    SeEvent e;
    std::memset(&e, 0, sizeof e);
    e.time_stamp = time;
    e.type = EV_PIN;
    e.int_value = status;
    e.int_value2 = value;
    e.ptr_value = PinIndexAsPointer(0);
    Dispatch(m, MOD_QUEUE_EVENT, 0, 0, &e);
}

// Runs one block from buffer offset 0. The answer is the clock after the block, so 64 frames from
// 1000 give 1064.
int32_t Block(SEModule_base& m, int32_t frames) {
    ModuleRecordA* r = m.Record();
    return r->block(r, 0, frames);
}

// An opened module with one pin and its host. The host's clock and pin count are set before
// MOD_OPEN, since the module takes both from it then. The destructor only sends MOD_CLOSE, because
// that deletes the module; a delete here would free it twice.
struct Opened {
    FakeHost host;
    ProbeModule* module;
    explicit Opened(uint32_t clock) {
        host.sample_clock = clock;
        host.pin_count = 1;
        module = new ProbeModule(&FakeHost::DspCallback);
        Dispatch(*module, MOD_OPEN);
    }
    ~Opened() { Dispatch(*module, MOD_CLOSE); }
};

}  // namespace

TEST(ModuleRecord, HoldsMagicEntriesAndObjectAtFixedPlaces) {
    FakeHost host;
    auto* m = new ProbeModule(&FakeHost::DspCallback);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m->Record());
    EXPECT_EQ(bytes[0], 0x7B);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(bytes[2], 0x45);
    EXPECT_EQ(bytes[3], 0x53);
    // The cast to the base comes first: the record holds the address of the SEModule_base part,
    // whatever the derived class's layout.
    EXPECT_EQ(m->Record()->object, static_cast<void*>(static_cast<SEModule_base*>(m)));
    EXPECT_EQ(m->Record()->one, 1);
    EXPECT_NE(m->Record()->dispatcher, nullptr);
    EXPECT_NE(m->Record()->block, nullptr);
    const ModuleRecordA* r = m->Record();
    for (int32_t v : r->reserved8) EXPECT_EQ(v, 0);
    // The OR is zero only if each of the four fields is zero.
    EXPECT_EQ(r->reserved20 | r->reserved24 | r->reserved28 | r->reserved36, 0);
    for (int32_t v : r->reserved48) EXPECT_EQ(v, 0);
    EXPECT_EQ(Dispatch(*m, MOD_CLOSE), 1);
}

TEST(ModuleBase, AnswersOpcodesItDoesNotKnowWithZero) {
    FakeHost host;
    auto* m = new ProbeModule(&FakeHost::DspCallback);
    for (int32_t op : std::initializer_list<int32_t>{MOD_INQUIRE_4, MOD_INQUIRE_5, MOD_GET_VERSION, MOD_NOTIFY, MOD_GET_PROCESS_INFO, 99, -1}) {
        EXPECT_EQ(Dispatch(*m, op), 0) << "opcode " << op;
    }
    ModuleInfo info{};
    EXPECT_EQ(Dispatch(*m, MOD_GET_MODULE_INFO, 0, 0, &info), 0);
    PinInfo pin{};
    EXPECT_EQ(Dispatch(*m, MOD_GET_PIN_INFO, 1, 0, &pin), 0);
    // A refused pin query leaves the zeroed record as it was.
    EXPECT_EQ(pin.variable, nullptr);
    EXPECT_EQ(pin.name, nullptr);
    // The rate travels in the float argument, the block size in the integer value.
    Dispatch(*m, MOD_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    Dispatch(*m, MOD_SET_BLOCK_SIZE, 0, 333);
    EXPECT_EQ(m->SampleRate(), 48000.0f);
    EXPECT_EQ(m->BlockSize(), 333);
    Dispatch(*m, MOD_CLOSE);
}

// The rate is compared by its bits, which are those of 44100.0f, so even a difference in the last
// place would show.
TEST(ModuleBase, HoldsDefaultsUntilTheHostSetsThem) {
    auto* m = new ProbeModule(nullptr);
    uint32_t bits;
    const float rate = m->SampleRate();
    std::memcpy(&bits, &rate, sizeof bits);
    EXPECT_EQ(bits, 0x472C4400u);
    EXPECT_EQ(m->BlockSize(), 1024);
    Dispatch(*m, MOD_CLOSE);
}

TEST(ProcessBlock, RunsOnceForABlockWithoutEvents) {
    Opened o(1000);
    EXPECT_EQ(Block(*o.module, 64), 1064);
    ASSERT_EQ(o.module->calls.size(), 1u);
    EXPECT_EQ(o.module->calls[0].offset, 0);
    EXPECT_EQ(o.module->calls[0].frames, 64);
    EXPECT_EQ(o.module->calls[0].clock, 1000u);
    EXPECT_EQ(o.module->SampleClock(), 1064u);
}

// The events are queued in the wrong order on purpose. The one at 1000 is due at the block's start
// and causes no empty run before it; the one at 1010 splits the 64 frames into 10 and 54.
TEST(ProcessBlock, CutsTheBlockAtEachEventAndHandlesItAtItsSample) {
    Opened o(1000);
    Queue(*o.module, 1010);
    Queue(*o.module, 1000);
    Block(*o.module, 64);
    ASSERT_EQ(o.module->events.size(), 2u);
    EXPECT_EQ(o.module->events[0].clock, 1000u);
    EXPECT_EQ(o.module->events[1].clock, 1010u);
    ASSERT_EQ(o.module->calls.size(), 2u);
    EXPECT_EQ(o.module->calls[0].offset, 0);
    EXPECT_EQ(o.module->calls[0].frames, 10);
    EXPECT_EQ(o.module->calls[1].offset, 10);
    EXPECT_EQ(o.module->calls[1].frames, 54);
    EXPECT_EQ(o.module->calls[1].clock, 1010u);
}

// A block covers its start but not its end: 64 frames from 1000 are samples 1000 to 1063, so 1064
// belongs to the next block.
TEST(ProcessBlock, LeavesAnEventAtTheBlockEndForTheNextBlock) {
    Opened o(1000);
    Queue(*o.module, 1064);
    Block(*o.module, 64);
    EXPECT_TRUE(o.module->events.empty());
    ASSERT_EQ(o.module->calls.size(), 1u);
    EXPECT_EQ(o.module->calls[0].frames, 64);
    EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 0);
    Block(*o.module, 64);
    ASSERT_EQ(o.module->events.size(), 1u);
    EXPECT_EQ(o.module->events[0].clock, 1064u);
}

// Three events at sample 5 make one cut, into 5 and 11 frames, with no zero-length runs between
// them. The last to arrive decides the final value.
TEST(ProcessBlock, HandlesEventsOfOneTimeInArrivalOrderWithNothingBetween) {
    Opened o(0);
    Queue(*o.module, 5, PS_STATIC, 1);
    Queue(*o.module, 5, PS_STREAMING, 2);
    Queue(*o.module, 5, PS_ONCE, 3);
    Block(*o.module, 16);
    ASSERT_EQ(o.module->events.size(), 3u);
    EXPECT_EQ(o.module->events[0].status, PS_STATIC);
    EXPECT_EQ(o.module->events[1].status, PS_STREAMING);
    EXPECT_EQ(o.module->events[2].status, PS_ONCE);
    ASSERT_EQ(o.module->calls.size(), 2u);
    EXPECT_EQ(o.module->calls[0].frames, 5);
    EXPECT_EQ(o.module->calls[1].frames, 11);
    EXPECT_EQ(o.module->m_list, 3);
}

TEST(ProcessBlock, HandlesAnEventStampedBeforeTheClockAtOnce) {
    // Read as an unsigned stretch, a late event would ask for billions of
    // frames; it is handled before any processing instead.
    Opened o(1000);
    // 900 - 1000 is -100 as a signed difference, but 4294967196 as an unsigned one.
    Queue(*o.module, 900);
    Block(*o.module, 32);
    ASSERT_EQ(o.module->events.size(), 1u);
    EXPECT_EQ(o.module->events[0].clock, 1000u);
    ASSERT_EQ(o.module->calls.size(), 1u);
    EXPECT_EQ(o.module->calls[0].frames, 32);
    EXPECT_EQ(o.module->SampleClock(), 1032u);
}

TEST(ProcessBlock, HandlesEventsAroundTheClockWrapAtTheirSample) {
    // A block of 128 frames from 2^32 - 64: each event cuts it where it is
    // due, and none is left behind for opcode 10 to report.
    const uint32_t start = 0xFFFFFFC0u;
    // The offset is the stamp minus the start, modulo 2^32: 0 - 0xFFFFFFC0 is 64.
    const struct {
        uint32_t stamp;
        int32_t offset;
    } cases[] = {{0xFFFFFFFFu, 63}, {0, 64}, {1, 65}};
    for (const auto& c : cases) {
        Opened o(start);
        Queue(*o.module, c.stamp);
        // 0xFFFFFFC0 + 128 wraps to 64.
        EXPECT_EQ(static_cast<uint32_t>(Block(*o.module, 128)), 64u);
        ASSERT_EQ(o.module->events.size(), 1u) << c.stamp;
        EXPECT_EQ(o.module->events[0].clock, c.stamp);
        ASSERT_EQ(o.module->calls.size(), 2u) << c.stamp;
        EXPECT_EQ(o.module->calls[0].frames, c.offset);
        EXPECT_EQ(o.module->calls[1].offset, c.offset);
        EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 1) << c.stamp;
    }
}

// The first block of 64 frames ends exactly at the wrap, so stamp 0 is its excluded end. Comparing
// raw stamps would make 0 and 1 look long overdue.
TEST(ProcessBlock, KeepsAnEventJustAfterTheWrapForTheBlockThatHoldsIt) {
    for (const uint32_t stamp : {0u, 1u}) {
        Opened o(0xFFFFFFC0u);
        Queue(*o.module, stamp);
        Block(*o.module, 64);
        EXPECT_TRUE(o.module->events.empty()) << "handled a block early: " << stamp;
        EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 0);
        Block(*o.module, 64);
        ASSERT_EQ(o.module->events.size(), 1u);
        EXPECT_EQ(o.module->events[0].clock, stamp);
    }
}

TEST(ProcessBlock, DeliversEventsQueuedOutOfOrderInTimeOrderAndTiesInArrivalOrder) {
    // Across the wrap too: the value tells the events apart.
    Opened o(0xFFFFFF00u);
    // Distances from the start are 240, 260, 248, 260, 240, 258 and 0. Sorted, with ties kept in
    // arrival order, they give the values 7, 1, 5, 3, 6, 2, 4.
    const std::pair<uint32_t, int16_t> queued[] = {{0xFFFFFFF0u, 1}, {4, 2}, {0xFFFFFFF8u, 3}, {4, 4},
                                                   {0xFFFFFFF0u, 5}, {2, 6}, {0xFFFFFF00u, 7}};
    for (const auto& [stamp, value] : queued) {
        Queue(*o.module, stamp, PS_STATIC, value);
    }
    // 512 frames reach past the farthest event, 260 samples ahead.
    Block(*o.module, 512);
    const int16_t expected[] = {7, 1, 5, 3, 6, 2, 4};
    ASSERT_EQ(o.module->events.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(o.module->events[i].value, expected[i]) << "event " << i;
    }
    // An event queued after the queue emptied starts it afresh.
    Queue(*o.module, o.module->SampleClock() + 3, PS_STATIC, 8);
    Queue(*o.module, o.module->SampleClock() + 1, PS_STATIC, 9);
    Block(*o.module, 8);
    ASSERT_EQ(o.module->events.size(), 9u);
    EXPECT_EQ(o.module->events[7].value, 9);
    EXPECT_EQ(o.module->events[8].value, 8);
}

TEST(ModuleBase, TakesEventRecordsFromItsPoolOnceItHasGrown) {
    Opened o(0);
    std::set<SeEvent*> grown;
    // Sixteen events waiting at once make the pool grow to what the later rounds need. Their
    // addresses are noted before the block handles them and returns the records.
    for (uint32_t i = 0; i < 16; ++i) Queue(*o.module, i);
    for (SeEvent* e = o.module->queue(); e; e = e->next) grown.insert(e);
    Block(*o.module, 32);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < 16; ++i) Queue(*o.module, o.module->SampleClock() + i);
        for (SeEvent* e = o.module->queue(); e; e = e->next) {
            EXPECT_EQ(grown.count(e), 1u) << "a record from outside the pool";
        }
        Block(*o.module, 32);
    }
    // Four rounds of 16 events, the growing one included.
    EXPECT_EQ(o.module->events.size(), 64u);
}

// The clock is answered unchanged, and even an event due right now stays unhandled.
TEST(ProcessBlock, ProcessesNothingForZeroOrNegativeFrames) {
    Opened o(1000);
    Queue(*o.module, 1000);
    for (int32_t frames : {0, -1, -1000}) {
        EXPECT_EQ(Block(*o.module, frames), 1000);
    }
    EXPECT_TRUE(o.module->calls.empty());
    EXPECT_TRUE(o.module->events.empty());
    EXPECT_EQ(o.module->SampleClock(), 1000u);
}

TEST(ModuleBase, QueueEmptyAnswersOneUntilAnEventWaits) {
    Opened o(0);
    EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 1);
    Queue(*o.module, 100);
    EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 0);
    Block(*o.module, 128);
    EXPECT_EQ(Dispatch(*o.module, MOD_QUEUE_EMPTY), 1);
}

TEST(ModuleBase, ResumeRereadsTheClockAndMovesLateEventsToIt) {
    Opened o(2000);
    Queue(*o.module, 3000);
    Queue(*o.module, 6000);
    // The host's clock has to move before MOD_RESUME, which reads it. The event at 3000 is then
    // late and moves to 5000, while 6000 is still ahead and keeps its stamp.
    o.host.sample_clock = 5000;
    Dispatch(*o.module, MOD_RESUME);
    EXPECT_EQ(o.module->SampleClock(), 5000u);
    ASSERT_NE(o.module->queue(), nullptr);
    EXPECT_EQ(o.module->queue()->time_stamp, 5000u);
    EXPECT_EQ(o.module->queue()->next->time_stamp, 6000u);
    Block(*o.module, 16);
    ASSERT_EQ(o.module->events.size(), 1u);
    EXPECT_EQ(o.module->events[0].clock, 5000u);
}

// Lateness is judged by signed distance: 0xFFFFFFF0 lies 21 samples before 5, though it is the
// larger number, and 10 lies 5 after.
TEST(ModuleBase, ResumeAcrossTheClockWrapMovesOnlyTheLateEvents) {
    Opened o(0xFFFFFF00u);
    Queue(*o.module, 0xFFFFFFF0u);
    Queue(*o.module, 10);
    o.host.sample_clock = 5;
    Dispatch(*o.module, MOD_RESUME);
    ASSERT_NE(o.module->queue(), nullptr);
    EXPECT_EQ(o.module->queue()->time_stamp, 5u);
    EXPECT_EQ(o.module->queue()->next->time_stamp, 10u);
}

// The host reports one pin, so index 7 names none. The event is dropped without PinChanged, and
// the block still runs in one piece.
TEST(ModuleBase, DropsAnEventForAPinThatDoesNotExist) {
    Opened o(0);
    SeEvent e{};
    e.type = EV_PIN;
    e.ptr_value = PinIndexAsPointer(7);
    Dispatch(*o.module, MOD_QUEUE_EVENT, 0, 0, &e);
    Block(*o.module, 8);
    EXPECT_TRUE(o.module->events.empty());
    EXPECT_EQ(o.module->calls.size(), 1u);
}

namespace {
// The call target is a plain function without a module pointer, so it reports through a global.
int32_t g_called_with = 0;
void SE_CALL CallTarget(int32_t argument) { g_called_with = argument; }
}  // namespace

TEST(ModuleBase, CallEventRunsTheFunctionAndFreesItsRecord) {
    Opened o(0);
    // The record comes from malloc because ownership passes to the module with the event, and the
    // module frees it after the call. A record on the stack would break that.
    auto* call = static_cast<SeCallRecord*>(std::malloc(sizeof(SeCallRecord)));
    call->argument = 42;
    call->function = &CallTarget;
    SeEvent e{};
    e.time_stamp = 3;
    e.type = EV_CALL;
    e.ptr_value = call;
    Dispatch(*o.module, MOD_QUEUE_EVENT, 0, 0, &e);
    // Cleared after queueing, so 42 can only come from a call made during the block.
    g_called_with = 0;
    Block(*o.module, 8);
    EXPECT_EQ(g_called_with, 42);
}

// With no host to ask, the pin count is 0, so opening creates no pins and a pin event finds
// nothing to change. Running a block must still work.
TEST(ModuleBase, WithoutACallbackRequestsAnswerZeroAndOpenMakesNoPins) {
    auto* m = new ProbeModule(nullptr);
    EXPECT_EQ(m->RequestHost(HOST_GET_PIN_COUNT), 0);
    Dispatch(*m, MOD_OPEN);
    EXPECT_EQ(m->PinCount(), 0);
    EXPECT_EQ(m->Pin(0), nullptr);
    SeEvent e{};
    e.type = EV_PIN;
    Dispatch(*m, MOD_QUEUE_EVENT, 0, 0, &e);
    Block(*m, 4);
    EXPECT_TRUE(m->events.empty());
    Dispatch(*m, MOD_CLOSE);
}

TEST(ModuleBase, CloseDeletesAModuleWithEventsStillQueued) {
    // Run under the sanitizer build, this shows the queue is freed.
    FakeHost host;
    auto* m = new ProbeModule(&FakeHost::DspCallback);
    // Setting the pin count after construction is early enough, as pins are made on MOD_OPEN.
    host.pin_count = 1;
    Dispatch(*m, MOD_OPEN);
    Queue(*m, 10);
    Queue(*m, 20);
    EXPECT_EQ(Dispatch(*m, MOD_CLOSE), 1);
}
