// The audio-side base of variants B and C, driven through its record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fake_host.h"
#include "test_modules.h"

namespace {

using se::DspVariant;
using testmod::Dsp;

// Sends one opcode the way a host does: the record is both the source of the dispatcher and its
// first argument. The trailing arguments default to zero, so a test spells out just the ones its
// opcode uses. MOD_CLOSE must not go through here for an object on the stack, because closing
// deletes the object.
int32_t Dispatch(Dsp& m, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                 float opt = 0.0f) {
    se::ModuleRecordDsp* r = m.Record();
    return r->dispatcher(r, opcode, index, value, ptr, opt);
}

// Unlike the dispatcher, the event entry takes the object address from the record, not the record
// itself. The event is a by-value copy, so the pointer handed over is good for the length of the
// call and no longer.
void SendEvent(Dsp& m, se::SeEvent e) {
    se::ModuleRecordDsp* r = m.Record();
    r->event(r->object, &e);
}

// Builds an event with the fixed time stamp 777, which the data event test expects to get back.
// Fields not set here stay zero.
se::SeEvent Event(int32_t type, int32_t v1, int32_t v2, void* ptr) {
    se::SeEvent e{};
    e.time_stamp = 777;
    e.type = type;
    e.int_value = v1;
    e.int_value2 = v2;
    e.ptr_value = ptr;
    return e;
}

// Both variants must start from the same record. The host data is just an address to compare; the
// int behind it has no meaning.
TEST(ModuleDspRecord, FreshRecordHoldsMagicEntriesAndZeros) {
    int host_data = 0;
    for (DspVariant v : {DspVariant::B, DspVariant::C}) {
        Dsp m(&fake::Host::DspCallback, &host_data, v);
        se::ModuleRecordDsp* r = m.Record();
        // The magic is read byte by byte, so the order in memory is checked: 7B 50 45 53, which a
        // little-endian target reads as the word 0x5345507B.
        const auto bytes = fake::BytesOf(r, sizeof *r);
        EXPECT_EQ(bytes[0], 0x7B);
        EXPECT_EQ(bytes[1], 0x50);
        EXPECT_EQ(bytes[2], 0x45);
        EXPECT_EQ(bytes[3], 0x53);
        EXPECT_EQ(r->one, 1);
        EXPECT_EQ(r->host_data, &host_data);
        // The cast matters: the record holds the address of the se::ModuleDsp part, which need not
        // equal the address of the derived object.
        EXPECT_EQ(r->object, static_cast<se::ModuleDsp*>(&m));
        EXPECT_EQ(r->reserved16, 0);
        EXPECT_NE(r->dispatcher, nullptr);
        EXPECT_NE(r->event, nullptr);
        for (int32_t w : r->reserved32) {
            EXPECT_EQ(w, 0);
        }
        // The initial routine is the do-nothing one: it asks the host
        // nothing and answers 0.
        ASSERT_NE(r->process, nullptr);
        EXPECT_EQ(r->process, m.ProcessRoutine());
        // The host is created only now, so its request list covers the process call alone. It goes
        // away at the end of each round, and the second variant is again constructed with no
        // current host.
        fake::Host host;
        EXPECT_EQ(r->process(r->object, 0, 64), 0);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_TRUE(m.calls.empty());
    }
}

#if defined(__i386__)
// Checked on 32-bit x86, where every field is one word wide. Word n lies at byte 4n: the routine
// in w[6] is at byte 24, and words 8 to 11 run from byte 32 to the end of the 48-byte record.
TEST(ModuleDspRecord, FieldsSitAtTheirFixedOffsets) {
    Dsp m(nullptr, reinterpret_cast<void*>(0x1234), DspVariant::B);
    const auto* w = reinterpret_cast<const uint32_t*>(m.Record());
    EXPECT_EQ(sizeof *m.Record(), 48u);
    EXPECT_EQ(w[0], 0x5345507Bu);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[2], 0x1234u);
    EXPECT_EQ(w[3], reinterpret_cast<uintptr_t>(static_cast<se::ModuleDsp*>(&m)));
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[6], reinterpret_cast<uintptr_t>(m.ProcessRoutine()));
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(w[i], 0u) << "word " << i;
    }
}
#endif

TEST(ModuleDspDispatch, SampleRateAndBlockSizeStartAtDefaultsAndAreStored) {
    Dsp m(nullptr, nullptr, DspVariant::C);
    uint32_t bits;
    const float rate = m.SampleRate();
    std::memcpy(&bits, &rate, 4);
    // This is the single-precision pattern of 44100.0f, the rate a module reports before the host
    // has set one.
    EXPECT_EQ(bits, 0x472C4400u);
    EXPECT_EQ(m.BlockSize(), 1024);
    // The rate travels in opt, the block size in value.
    EXPECT_EQ(Dispatch(m, se::MOD_SET_SAMPLE_RATE, 5, 6, nullptr, 48000.0f), 0);
    // Index 5 and opt 99.0f are decoys. A block size taken from the wrong argument would come out
    // as 5 or 99 instead of 256.
    EXPECT_EQ(Dispatch(m, se::MOD_SET_BLOCK_SIZE, 5, 256, nullptr, 99.0f), 0);
    EXPECT_EQ(m.SampleRate(), 48000.0f);
    EXPECT_EQ(m.BlockSize(), 256);
    EXPECT_EQ(m.PinBlockSize(), 256);
}

TEST(ModuleDspDispatch, CloseRunsCloseThenDeletesTheObjectAndAnswersOne) {
    // Close must run while the object still exists, before it deletes itself.
    struct Probe : Dsp {
        using Dsp::Dsp;
        bool* destroyed_flag = nullptr;
        bool* closed_report = nullptr;
        // Reports true only if the destructor has not yet set the flag. As closed_alive starts out
        // false, a Close that never runs fails the test just like one that runs too late.
        void Close() override {
            *closed_report = !*destroyed_flag;
        }
    };
    bool destroyed = false;
    bool closed_alive = false;
    // Made with new and never deleted here, because MOD_CLOSE makes the object delete itself; a
    // stack object or a smart pointer would free it twice.
    auto* p = new Probe(nullptr, nullptr, DspVariant::C, &destroyed);
    p->destroyed_flag = &destroyed;
    p->closed_report = &closed_alive;
    se::ModuleRecordDsp* r = p->Record();
    // After this call p is gone and must not be touched, so the checks that follow read local
    // flags that outlive the object.
    EXPECT_EQ(r->dispatcher(r, se::MOD_CLOSE, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(closed_alive);
    EXPECT_TRUE(destroyed);
}

TEST(ModuleDspDispatch, OpcodesReachTheirOperationsAndOthersAnswerZero) {
    Dsp m(nullptr, nullptr, DspVariant::C);
    int token = 0;
    EXPECT_EQ(Dispatch(m, se::MOD_RESUME), 0);
    // Index 3 and value 9 differ so that the swapped order shows: Notify receives the value first,
    // then the index, then the pointer.
    EXPECT_EQ(Dispatch(m, se::MOD_NOTIFY, 3, 9, &token), 0);
    ASSERT_EQ(m.calls.size(), 2u);
    EXPECT_EQ(m.calls[0].what, "Resume");
    EXPECT_EQ(m.calls[1].what, "Notify");
    EXPECT_EQ(m.calls[1].a, 9);  // value
    EXPECT_EQ(m.calls[1].b, 3);  // index
    EXPECT_EQ(m.calls[1].c, reinterpret_cast<intptr_t>(&token));
    m.calls.clear();

    // Opcodes of variant A only, the process information in variant C, and
    // codes nobody uses.
    se::SeEvent e = Event(se::EV_PIN, 1, 1, nullptr);
    // Zeroed first, so that a name filled in by one of the opcodes below would show up as a
    // non-null pointer after the loop.
    se::ModuleInfo info{};
    for (int32_t op : {4, 5, 7, 9, 10, 11, 13, 14, 22, -1, 1000}) {
        // Each opcode gets a pointer to a real object, with the event going to opcode 7. A handler
        // that did act would then leave a trace in m.calls or info instead of failing on a null
        // pointer.
        void* ptr = op == 7 ? static_cast<void*>(&e) : static_cast<void*>(&info);
        EXPECT_EQ(Dispatch(m, op, 0, 0, ptr), 0) << "opcode " << op;
    }
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(info.name, nullptr);
}

TEST(ModuleDspDispatch, PinInfoAnswersOneForDescribedPinsOnly) {
    Dsp m(nullptr, nullptr, DspVariant::B);
    // Two descriptions make index 1 the last valid one and index 2 the first past the end. Pin
    // info comes from these descriptions, so neither a host nor MOD_OPEN is needed.
    m.descs = {{se::PT_AUDIO, 0, true}, {se::PT_FLOAT, se::PF_GUI, false}};
    se::PinInfo info{};
    EXPECT_EQ(Dispatch(m, se::MOD_GET_PIN_INFO, 1, 0, &info), 1);
    EXPECT_EQ(info.datatype, se::PT_FLOAT);
    EXPECT_EQ(info.flags, se::PF_GUI);
    se::PinInfo past{};
    EXPECT_EQ(Dispatch(m, se::MOD_GET_PIN_INFO, 2, 0, &past), 0);
    // Besides answering 0, a failed request must leave the caller's structure as it was, here all
    // zero bytes.
    EXPECT_EQ(fake::BytesOf(&past, sizeof past), std::vector<uint8_t>(sizeof past, 0));
    // Index 0 is a described pin, so the 0 here comes from the missing output pointer alone.
    EXPECT_EQ(Dispatch(m, se::MOD_GET_PIN_INFO, 0, 0, nullptr), 0);
}

TEST(ModuleDspRoutine, SameRoutineTwiceTellsTheHostOnce) {
    fake::Host host;
    Dsp m(&fake::Host::DspCallback, nullptr, DspVariant::C);
    se::ModuleRecordDsp* r = m.Record();
    // RoutineOf turns a member function into a plain function pointer. The same member gives the
    // same pointer each time, which is what lets a repeated set be recognised by comparison.
    const se::ProcessFn a = se::RoutineOf<&Dsp::RoutineA>();
    const se::ProcessFn b = se::RoutineOf<&Dsp::RoutineB>();

    m.SetProcessRoutine(a);
    m.SetProcessRoutine(a);
    ASSERT_EQ(host.Count(se::HOST_PROCESS_ROUTINE_CHANGED, false), 1);
    // The total is checked as well as the count for this opcode: constructing the object and
    // setting a routine must not ask the host for anything else.
    EXPECT_EQ(host.requests.size(), 1u);
    const fake::Request& q = host.requests[0];
    EXPECT_EQ(q.record, r);
    EXPECT_EQ(q.index, 0);
    EXPECT_EQ(q.value, 0);
    EXPECT_EQ(q.ptr, nullptr);
    EXPECT_EQ(r->process, a);

    // The host calls the record's function with the object address; it
    // reaches the module's member routine with the stretch.
    EXPECT_EQ(r->process(r->object, 16, 48), 11);
    m.SetProcessRoutine(b);
    EXPECT_EQ(r->process, b);
    EXPECT_EQ(r->process(r->object, 0, 7), 22);
    // Going back to a counts as a change, because the comparison is with the current routine and
    // not with those set before. The notices add up as a 1, a again 1, b 2, a 3.
    m.SetProcessRoutine(a);
    EXPECT_EQ(host.Count(se::HOST_PROCESS_ROUTINE_CHANGED, false), 3);
    // Two entries for two calls through the record: setting a routine four times has run none of
    // them.
    ASSERT_EQ(m.calls.size(), 2u);
    EXPECT_EQ(m.calls[0].what, "RoutineA");
    EXPECT_EQ(m.calls[0].a, 16);
    EXPECT_EQ(m.calls[0].b, 48);
    EXPECT_EQ(m.calls[1].what, "RoutineB");
    EXPECT_EQ(m.calls[1].b, 7);

    // A null routine would leave the host nothing to call.
    m.SetProcessRoutine(nullptr);
    EXPECT_EQ(r->process, a);
    EXPECT_EQ(host.Count(se::HOST_PROCESS_ROUTINE_CHANGED, false), 3);
}

TEST(ModuleDspRoutine, WithoutCallbackTheRoutineStillChanges) {
    Dsp m(nullptr, nullptr, DspVariant::B);
    m.SetProcessRoutine(se::RoutineOf<&Dsp::RoutineB>());
    // With no callback there is nobody to notify, but the record must still be updated, since that
    // is where the routine is called from.
    EXPECT_EQ(m.Record()->process, se::RoutineOf<&Dsp::RoutineB>());
}

TEST(ModuleDspProcessInfo, VariantBHandsOutItsRoutineReference) {
    Dsp m(nullptr, nullptr, DspVariant::B);
    const se::ProcessInfo* info = fake::ProcessInfoOf(m.Record());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->one, 1);
    EXPECT_EQ(info->reference_size, static_cast<int32_t>(sizeof(se::ProcessRoutineRef)));
#if defined(__i386__) || defined(_M_IX86)
    EXPECT_EQ(info->reference_size, 16);
#endif
    EXPECT_EQ(info->zero, 0);
    // Compares addresses, not contents: the host must get the instance's own reference rather than
    // a copy.
    ASSERT_EQ(info->reference, &m.RoutineReference());
    // Kept across the SetProcessRoutine call below. The last checks therefore prove that the
    // structure already handed out is updated in place, so a host holding the pointer need not ask
    // again.
    const auto* ref = static_cast<const se::ProcessRoutineRef*>(info->reference);
    EXPECT_EQ(ref->fn, m.Record()->process);
    for (int32_t w : ref->zero) {
        EXPECT_EQ(w, 0);
    }
    // The reference follows the routine.
    m.SetProcessRoutine(se::RoutineOf<&Dsp::RoutineA>());
    EXPECT_EQ(ref->fn, se::RoutineOf<&Dsp::RoutineA>());
    EXPECT_EQ(ref->fn, m.Record()->process);
}

TEST(ModuleDspProcessInfo, EachInstanceKeepsItsOwnRecord) {
    Dsp first(nullptr, nullptr, DspVariant::B);
    Dsp second(nullptr, nullptr, DspVariant::B);
    const se::ProcessInfo* a = fake::ProcessInfoOf(first.Record());
    // Both instances are asked before either answer is checked. If they shared one static
    // structure, this second request would overwrite the first answer and a->reference would point
    // into second.
    const se::ProcessInfo* b = fake::ProcessInfoOf(second.Record());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Asking the second instance does not redirect what the first handed out.
    EXPECT_EQ(a->reference, &first.RoutineReference());
    EXPECT_EQ(b->reference, &second.RoutineReference());
}

#if UINTPTR_MAX != 0xFFFFFFFFu
// A 64-bit address does not fit the 32-bit result, so it is returned through the slot in ptr.
// Dispatch passes null there by default, which leaves nowhere to put the answer.
TEST(ModuleDspProcessInfo, WideFormWithoutSlotAnswersZero) {
    Dsp m(nullptr, nullptr, DspVariant::B);
    EXPECT_EQ(Dispatch(m, se::MOD_GET_PROCESS_INFO), 0);
}
#endif

TEST(ModuleDspProcessInfo, VariantCDoesNotAnswer) {
    Dsp m(nullptr, nullptr, DspVariant::C);
    // ProcessInfoOf turns a 0 answer into null on both pointer widths, so one check serves every
    // target.
    EXPECT_EQ(fake::ProcessInfoOf(m.Record()), nullptr);
}

TEST(ModuleDspEvents, PinEventSetsStatusForPinChangedThenFallsBack) {
    fake::Host host;
    host.SetPins(2);
    Dsp m(&fake::Host::DspCallback, nullptr, DspVariant::C);
    m.descs = {{se::PT_BOOL, 0, true}, {se::PT_FLOAT, 0, true}};
    // Opening asks the host for its pin count and builds the pins from the descriptions, so
    // SetPins and descs have to be in place before it.
    Dispatch(m, se::MOD_OPEN);
    // The host has written the value already: the event's value word is
    // not stored in variants B and C.
    *reinterpret_cast<uint8_t*>(&m.variables[0]) = 7;
    struct Case {
        int32_t pin;
        // The status the event carries in int_value, which PinChanged must see; the next field is
        // what remains on the pin once the handler has returned. PS_ONCE drops to PS_STATIC, while
        // the other two stay. The third case starts from the streaming state left by the second.
        int32_t status;
        int32_t after;
    } cases[] = {
        {0, se::PS_ONCE, se::PS_STATIC},
        {1, se::PS_STREAMING, se::PS_STREAMING},
        {1, se::PS_STATIC, se::PS_STATIC},
    };
    for (const Case& c : cases) {
        m.calls.clear();
        // The pin index travels in the event's pointer field. The 0x55 in the second value word is
        // there to be ignored: stored by mistake, it would replace the 7 written above.
        SendEvent(m, Event(se::EV_PIN, c.status, 0x55, se::PinIndexAsPointer(c.pin)));
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_EQ(m.calls[0].what, "PinChanged");
        EXPECT_EQ(m.calls[0].a, c.pin);
        EXPECT_EQ(m.calls[0].b, c.status);
        EXPECT_EQ(m.PinAt(c.pin)->status, c.after);
    }
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(&m.variables[0]), 7);
}

TEST(ModuleDspEvents, EventsForMissingPinsAndUnknownTypesAreDropped) {
    fake::Host host;
    host.SetPins(1);
    Dsp m(&fake::Host::DspCallback, nullptr, DspVariant::B);
    m.descs = {{se::PT_BOOL, 0, true}};
    Dispatch(m, se::MOD_OPEN);
    // With one pin, index 1 is the first past the end and -1 lies below the start, so both bounds
    // are tried.
    SendEvent(m, Event(se::EV_PIN, 1, 0, se::PinIndexAsPointer(1)));
    SendEvent(m, Event(se::EV_PIN, 1, 0, se::PinIndexAsPointer(-1)));
    // EV_CALL belongs to variant A; its record must not be touched here.
    se::SeCallRecord call{5, nullptr};
    SendEvent(m, Event(se::EV_CALL, 0, 0, &call));
    SendEvent(m, Event(99, 0, 0, nullptr));
    // Here the type is known but the routine pointer is null, so the event must be dropped rather
    // than called through.
    SendEvent(m, Event(se::EV_MEMBER_CALL, 0, 0, nullptr));
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(call.argument, 5);
    // A null event is ignored by the event entry.
    m.Record()->event(m.Record()->object, nullptr);
}

TEST(ModuleDspEvents, DataEventGetsTimeValueAndLow16Bits) {
    Dsp m(nullptr, nullptr, DspVariant::C);
    struct Case {
        int32_t v2;
        // The low half of int_value2 read as signed. 0x0001FFFF keeps 0xFFFF, which is -1, and
        // -32768 is 0xFFFF8000, whose low half 0x8000 is -32768 again.
        int16_t low;
    } cases[] = {{0x12345678, 0x5678}, {0x0001FFFF, -1}, {-32768, -32768}};
    for (const Case& c : cases) {
        m.calls.clear();
        SendEvent(m, Event(se::EV_DATA, 42, c.v2, nullptr));
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_EQ(m.calls[0].what, "DataEvent");
        EXPECT_EQ(m.calls[0].a, 777);
        EXPECT_EQ(m.calls[0].b, 42);
        EXPECT_EQ(m.calls[0].c, c.low);
    }
}

TEST(ModuleDspEvents, MemberCallRunsTheRoutineOnTheObject) {
    Dsp m(nullptr, nullptr, DspVariant::B);
    // The routine itself travels in the event's pointer field. It needs neither pins nor a host
    // callback, so the module is never opened here.
    SendEvent(m, Event(se::EV_MEMBER_CALL, 0, 0, se::MemberCallAsPointer(se::MemberCallOf<&Dsp::Poke>())));
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0].what, "Poke");
}

// Pin set-up in Open: variant B gives PF_GUI-only descriptions no pin and
// counts pin indices over the audio-side pins; variant C takes every
// description in turn.
TEST(ModuleDspPins, SetUpByVariant) {
    const std::vector<testmod::Desc> mixed = {
        {se::PT_AUDIO, 0, true},                           // 0
        {se::PT_BOOL, se::PF_GUI, true},                   // 1: GUI only
        {se::PT_FLOAT, se::PF_GUI | se::PF_GUI_AND_DSP, true},  // 2
        {se::PT_AUDIO, se::PF_AUTODUPLICATE, true},        // 3
    };
    // The repeatable last description is GUI-only. Variant B must not repeat it and leaves the
    // surplus pins unbound, whereas variant C binds it to pin 1 and repeats it for pin 2.
    const std::vector<testmod::Desc> gui_last = {
        {se::PT_AUDIO, 0, true},
        {se::PT_AUDIO, se::PF_GUI | se::PF_AUTODUPLICATE, true},
    };
    struct Case {
        const char* name;
        DspVariant variant;
        const std::vector<testmod::Desc>* descs;
        int32_t count;
        // Per pin: the description whose variable it holds, -1 for own
        // storage, -2 for no binding.
        std::vector<int32_t> bound;
        std::vector<int32_t> datatypes;
        // The pins whose buffer Open asks for, in order. They are exactly the pins with own
        // storage, marked -1 in bound.
        std::vector<int32_t> buffer_requests;
    } cases[] = {
        {"B skips GUI-only", DspVariant::B, &mixed, 6, {0, 2, 3, -1, -1, -1},
         {se::PT_AUDIO, se::PT_FLOAT, se::PT_AUDIO, se::PT_AUDIO, se::PT_AUDIO, se::PT_AUDIO}, {3, 4, 5}},
        {"B stops at the count", DspVariant::B, &mixed, 2, {0, 2}, {se::PT_AUDIO, se::PT_FLOAT}, {}},
        {"B no repeat of GUI-only", DspVariant::B, &gui_last, 3, {0, -2, -2}, {se::PT_AUDIO, 0, 0}, {}},
        {"C takes every description", DspVariant::C, &mixed, 6, {0, 1, 2, 3, -1, -1},
         {se::PT_AUDIO, se::PT_BOOL, se::PT_FLOAT, se::PT_AUDIO, se::PT_AUDIO, se::PT_AUDIO}, {4, 5}},
        {"C repeats a GUI pin", DspVariant::C, &gui_last, 3, {0, 1, -1}, {se::PT_AUDIO, se::PT_AUDIO, se::PT_AUDIO},
         {2}},
        {"C count 1", DspVariant::C, &mixed, 1, {0}, {se::PT_AUDIO}, {}},
        {"B count 0", DspVariant::B, &mixed, 0, {}, {}, {}},
        {"C count 0", DspVariant::C, &mixed, 0, {}, {}, {}},
    };
    // Take "B skips GUI-only": description 1 gets no pin, so pins 0, 1 and 2 take descriptions 0,
    // 2 and 3. The host reports six pins, so pins 3 to 5 repeat the last description with their
    // own storage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Host host;
        host.SetPins(c.count);
        Dsp m(&fake::Host::DspCallback, nullptr, c.variant);
        m.descs = *c.descs;
        Dispatch(m, se::MOD_OPEN);
        EXPECT_EQ(m.PinCount(), c.count);
        EXPECT_EQ(m.PinAt(c.count), nullptr);
        for (int32_t i = 0; i < c.count; ++i) {
            se::SEPin* p = m.PinAt(i);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->index, i);
            EXPECT_EQ(p->datatype, c.datatypes[i]) << "pin " << i;
            if (c.bound[i] >= 0) {
                // The variable is found by description number, not pin number: in variant B, pin 1
                // of the mixed list holds variables[2].
                EXPECT_EQ(p->variable, &m.variables[c.bound[i]]) << "pin " << i;
            } else if (c.bound[i] == -1) {
                EXPECT_EQ(p->variable, &p->storage) << "pin " << i;
                EXPECT_EQ(p->storage.buffer, host.buffers[i].data()) << "pin " << i;
            } else {
                // The host counts this pin but no description covers it. It still exists, with its
                // index set, a datatype of 0 and no variable.
                EXPECT_EQ(p->variable, nullptr) << "pin " << i;
            }
        }
        std::vector<int32_t> asked;
        for (const fake::Request& q : host.Requests(se::HOST_GET_PIN_BUFFER, false)) {
            asked.push_back(q.index);
        }
        EXPECT_EQ(asked, c.buffer_requests);
    }
}

TEST(ModuleDspPins, ValueNowReadsTheBufferAtTheHostsClock) {
    fake::Host host;
    host.SetPins(1);
    Dsp m(&fake::Host::DspCallback, nullptr, DspVariant::C);
    m.descs = {{se::PT_AUDIO, 0, false}};
    // The fake's buffers hold 64 floats, so the block size is set to match before the pins are
    // made.
    Dispatch(m, se::MOD_SET_BLOCK_SIZE, 0, 64);
    Dispatch(m, se::MOD_OPEN);
    for (int k = 0; k < 64; ++k) {
        // Each sample equals its position, so a value read back is the offset used: 1010 - 1000
        // gives 10, and 1063 gives 63, the last sample. Filling after MOD_OPEN also shows that the
        // pin reads the host's memory rather than a copy.
        host.buffers[0][k] = static_cast<float>(k);
    }
    host.block_start = 1000;
    host.sample_clock = 1010;
    EXPECT_EQ(m.PinAt(0)->ValueNow(), 10.0f);
    host.sample_clock = 1063;
    EXPECT_EQ(m.PinAt(0)->ValueNow(), 63.0f);
    // A clock outside the current buffer reads 0 rather than past it.
    host.sample_clock = 1064;
    EXPECT_EQ(m.PinAt(0)->ValueNow(), 0.0f);
}

TEST(ModuleDspPins, WithoutCallbackOpenMakesNoPins) {
    Dsp m(nullptr, nullptr, DspVariant::C);
    m.descs = {{se::PT_BOOL, 0, true}};
    Dispatch(m, se::MOD_OPEN);
    // The description alone is not enough: the pin count comes from the host, and without a
    // callback it is taken as 0.
    EXPECT_EQ(m.PinCount(), 0);
    EXPECT_EQ(m.PinAt(0), nullptr);
}

}  // namespace
