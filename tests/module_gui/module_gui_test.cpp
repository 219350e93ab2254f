// The GUI-side base of variant C and its pin handle, driven through the
// GUI record with a fake host.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "test_modules.h"

namespace {

using se::GuiTable;
using testmod::Gui;

// Enters the object through the function pointer in its record, passing the record itself first,
// so the tests exercise the opcode decoding and not the virtual methods directly. Arguments left
// out arrive as 0, null and 0.0f.
int32_t GuiDispatch(Gui& g, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    se::ModuleRecordGui* r = g.Record();
    return r->dispatcher(r, opcode, index, value, ptr, opt);
}

TEST(ModuleGuiRecord, FreshRecordHoldsMagicEntryAndZeros) {
    int host_data = 0;
    Gui g(&fake::Host::GuiCallback, &host_data, GuiTable::C1);
    se::ModuleRecordGui* r = g.Record();
    const auto bytes = fake::BytesOf(r, sizeof *r);
    // Checked byte by byte, so the order in memory is fixed. Read as one little-endian word, the
    // same four bytes are 0x5345504D, the value compared in the 32-bit part below.
    EXPECT_EQ(bytes[0], 0x4D);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(bytes[2], 0x45);
    EXPECT_EQ(bytes[3], 0x53);
    EXPECT_EQ(r->one, 1);
    EXPECT_NE(r->dispatcher, nullptr);
    EXPECT_EQ(r->host_data, &host_data);
    // The record holds the address of the ModuleGui base. The cast keeps the comparison right even
    // if that base does not sit at the start of Gui.
    EXPECT_EQ(r->object, static_cast<se::ModuleGui*>(&g));
    for (int32_t w : r->reserved20) {
        EXPECT_EQ(w, 0);
    }
#if defined(__i386__)
    // Word offsets hold only where a pointer takes four bytes, hence the guard. Word 2 is left out
    // here because the dispatcher's address has no value known in advance.
    const auto* w = reinterpret_cast<const uint32_t*>(r);
    EXPECT_EQ(w[0], 0x5345504Du);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[3], reinterpret_cast<uintptr_t>(&host_data));
    EXPECT_EQ(w[4], reinterpret_cast<uintptr_t>(static_cast<se::ModuleGui*>(&g)));
    EXPECT_EQ(sizeof *r, 40u);
#endif
}

// Every GUI opcode with distinct arguments, and what reaches the object.
TEST(ModuleGuiDispatch, OpcodesReachTheirOperationsInBothTables) {
    // Only the address of token matters. The call log keeps pointers as intptr_t, so tp is the
    // form to compare with.
    int token = 0;
    const intptr_t tp = reinterpret_cast<intptr_t>(&token);
    // The first four fields are sent, with &token as the pointer in every row. The result is what
    // the dispatcher returns, and the rest is the logged call, with 0 where the operation is not
    // given that argument.
    struct Case {
        int32_t opcode;
        int32_t index;
        int32_t value;
        float opt;
        int32_t result;
        // What the object sees: empty for nothing.
        const char* what;
        int32_t a, b;
        intptr_t c;
        float f;
    };
    // GUI_OPEN hands on 1 for index 1 but 0 for indices 0 and 2, and the value does not count.
    // GUI_OP_2 drops its value: 5 is sent and b stays 0. The unknown opcodes 11 and -1 return 0
    // and reach no operation.
    const Case common[] = {
        {se::GUI_OPEN, 1, 0, 0, 0, "GuiOpen", 1, 0, 0, 0},
        {se::GUI_OPEN, 0, 1, 0, 0, "GuiOpen", 0, 0, 0, 0},
        {se::GUI_OPEN, 2, 0, 0, 0, "GuiOpen", 0, 0, 0, 0},
        {se::GUI_OP_2, 4, 5, 0, 0, "GuiOp2", 4, 0, tp, 0},
        {se::GUI_OP_3, 4, 5, 1.5f, 0, "GuiOp3", 4, 5, tp, 1.5f},
        {se::GUI_OP_4, 6, 7, 2.5f, 0, "GuiOp4", 6, 7, tp, 2.5f},
        {se::GUI_OP_5, 8, 9, 3.5f, 0, "GuiOp5", 8, 9, tp, 3.5f},
        // GuiMessage gets (value, index, ptr).
        {se::GUI_MESSAGE, 2, 77, 0, 0, "GuiMessage", 77, 2, tp, 0},
        {se::GUI_OP_8, 1, 2, 0, 0, "GuiOp8", 0, 0, tp, 0},
        {se::GUI_OP_9, 1, 2, 0, 0, "GuiOp9", 0, 0, tp, 0},
        {11, 1, 2, 0, 0, nullptr, 0, 0, 0, 0},
        {-1, 1, 2, 0, 0, nullptr, 0, 0, 0, 0},
    };
    for (GuiTable table : {GuiTable::C1, GuiTable::C2}) {
        for (const Case& c : common) {
            SCOPED_TRACE(::testing::Message() << "table " << (table == GuiTable::C1 ? "C1" : "C2") << " opcode "
                                              << c.opcode << " index " << c.index);
            // A new object for each row starts with an empty log, so the single entry expected
            // below comes from this dispatch alone.
            Gui g(nullptr, nullptr, table);
            EXPECT_EQ(GuiDispatch(g, c.opcode, c.index, c.value, &token, c.opt), c.result);
            if (!c.what) {
                EXPECT_TRUE(g.calls.empty());
                continue;
            }
            // Must stop the test on failure, since calls[0] is read next.
            ASSERT_EQ(g.calls.size(), 1u);
            EXPECT_EQ(g.calls[0].what, c.what);
            EXPECT_EQ(g.calls[0].a, c.a);
            EXPECT_EQ(g.calls[0].b, c.b);
            EXPECT_EQ(g.calls[0].c, c.c);
            EXPECT_EQ(g.calls[0].f, c.f);
        }
    }
}

TEST(ModuleGuiDispatch, PinChangedReachesGuiPinChangedWithThatIndexInBothTables) {
    for (GuiTable table : {GuiTable::C1, GuiTable::C2}) {
        Gui g(nullptr, nullptr, table);
        for (int32_t pin : {3, 0, 17}) {
            // The object is reused for all three pins, so the log is emptied to keep the new call
            // at calls[0].
            g.calls.clear();
            EXPECT_EQ(GuiDispatch(g, se::GUI_PIN_CHANGED, pin, 9), 0);
            ASSERT_EQ(g.calls.size(), 1u);
            EXPECT_EQ(g.calls[0].what, "GuiPinChanged");
            EXPECT_EQ(g.calls[0].a, pin);
            // The pointer argument was null, so this address comes from the object's own side of
            // the call.
            EXPECT_EQ(g.calls[0].c, reinterpret_cast<intptr_t>(static_cast<se::ModuleGui*>(&g)));
        }
    }
}

TEST(ModuleGuiDispatch, Opcode10IsAnsweredOnlyInTableC2) {
    Gui c1(nullptr, nullptr, GuiTable::C1);
    EXPECT_EQ(GuiDispatch(c1, se::GUI_OP_10), 0);
    EXPECT_TRUE(c1.calls.empty());

    Gui c2(nullptr, nullptr, GuiTable::C2);
    EXPECT_EQ(GuiDispatch(c2, se::GUI_OP_10), 1);
    ASSERT_EQ(c2.calls.size(), 1u);
    EXPECT_EQ(c2.calls[0].what, "GuiOp10");

    // The base's own operation answers false.
    se::ModuleGui plain(nullptr, nullptr, GuiTable::C2);
    // Called without GuiDispatch, which takes a testmod::Gui and not the plain base.
    se::ModuleRecordGui* r = plain.Record();
    EXPECT_EQ(r->dispatcher(r, se::GUI_OP_10, 0, 0, nullptr, 0.0f), 0);
}

TEST(ModuleGuiDispatch, CloseRunsGuiCloseThenDeletesTheObject) {
    for (GuiTable table : {GuiTable::C1, GuiTable::C2}) {
        bool destroyed = false;
        bool closed_alive = false;
        // Notes whether the object was still undestroyed when GuiClose ran. The report starts out
        // false, so the test also fails if GuiClose is never called.
        struct Probe : Gui {
            using Gui::Gui;
            bool* destroyed_flag = nullptr;
            bool* closed_report = nullptr;
            void GuiClose() override { *closed_report = !*destroyed_flag; }
        };
        // Allocated with new because the close opcode deletes it; neither g nor its record may be
        // used after that dispatch. Both flags live outside the object and stay readable.
        auto* g = new Probe(nullptr, nullptr, table, &destroyed);
        g->destroyed_flag = &destroyed;
        g->closed_report = &closed_alive;
        se::ModuleRecordGui* r = g->Record();
        EXPECT_EQ(r->dispatcher(r, se::GUI_CLOSE, 0, 0, nullptr, 0.0f), 1);
        EXPECT_TRUE(closed_alive);
        EXPECT_TRUE(destroyed);
    }
}

TEST(GuiPinRequests, ValuesTravelAsTheHostExpects) {
    fake::Host host;
    host.SetPins(4, se::PT_FLOAT);
    host.datatypes[2] = se::PT_BOOL;
    Gui g(&fake::Host::GuiCallback, nullptr, GuiTable::C2);
    void* record = g.Record();

    EXPECT_EQ(g.PinCount(), 4);
    host.SetFloat(1, 0.375f);
    EXPECT_EQ(g.GuiPinFor(1).GetFloat(), 0.375f);
    host.SetInt(2, 5);
    EXPECT_EQ(g.GuiPinFor(2).GetInt(), 5);
    // The same four bytes read either way.
    host.SetFloat(3, 1.0f);
    // 0x3F800000 is the bit pattern of 1.0f. GetInt reinterprets the stored bytes; a numeric
    // conversion would give 1.
    EXPECT_EQ(g.GuiPinFor(3).GetInt(), 0x3F800000);

    g.GuiPinFor(2).SetInt(1);
    g.GuiPinFor(1).SetFloat(-2.5f);

    // One count, three reads and two writes, in call order. The host's own setters log no request.
    ASSERT_EQ(host.requests.size(), 6u);
    for (const fake::Request& q : host.requests) {
        EXPECT_TRUE(q.gui);
        EXPECT_EQ(q.record, record);
    }
    EXPECT_EQ(host.requests[0].opcode, se::GUI_GET_PIN_COUNT);
    // Serves as both log position and pin index: the count request fills position 0, and pins 1, 2
    // and 3 were then read in that order.
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(host.requests[i].opcode, se::GUI_GET_PIN_VALUE);
        EXPECT_EQ(host.requests[i].index, i);
        EXPECT_NE(host.requests[i].ptr, nullptr);
    }
    const fake::Request& set_int = host.requests[4];
    EXPECT_EQ(set_int.opcode, se::GUI_SET_PIN_VALUE);
    EXPECT_EQ(set_int.index, 2);
    EXPECT_EQ(set_int.value, 1);
    // Both setters send the same opcode. An integer travels in value with opt at zero, a float in
    // opt with value at zero.
    EXPECT_EQ(set_int.opt, 0.0f);
    const fake::Request& set_float = host.requests[5];
    EXPECT_EQ(set_float.opcode, se::GUI_SET_PIN_VALUE);
    EXPECT_EQ(set_float.index, 1);
    EXPECT_EQ(set_float.value, 0);
    EXPECT_EQ(set_float.opt, -2.5f);
}

TEST(GuiPinRequests, WithoutCallbackEverythingReadsZero) {
    Gui g(nullptr, nullptr, GuiTable::C1);
    EXPECT_EQ(g.PinCount(), 0);
    EXPECT_EQ(g.GuiPinFor(0).GetInt(), 0);
    EXPECT_EQ(g.GuiPinFor(0).GetFloat(), 0.0f);
    // The setters return nothing, so the check here is just that they come back without a callback
    // to call.
    g.GuiPinFor(0).SetInt(1);
    g.GuiPinFor(0).SetFloat(1.0f);
    EXPECT_EQ(g.RequestGui(se::GUI_GET_PIN_COUNT), 0);
}

TEST(GuiPinHandle, EachObjectHasItsOwnHandleRefilledByItsOwnCalls) {
    // GUI objects of one deliverable may be called on different threads,
    // so one object's call must not touch another object's handle.
    Gui a(nullptr, nullptr, GuiTable::C1);
    Gui b(nullptr, nullptr, GuiTable::C2);
    const se::GuiPin& first = a.GuiPinFor(3);
    const se::GuiPin copy = first;
    const se::GuiPin& other = b.GuiPinFor(5);
    EXPECT_NE(&first, &other);
    EXPECT_EQ(first.Index(), 3);
    EXPECT_EQ(first.Gui(), &a);
    EXPECT_EQ(other.Index(), 5);
    EXPECT_EQ(other.Gui(), &b);
    // Refills the handle that first refers to, so first.Index() goes from 3 to 7. Code that needs
    // two pins of one object at once has to copy the handle, as above.
    const se::GuiPin& again = a.GuiPinFor(7);
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(first.Index(), 7);
    // A copy keeps what it was given.
    EXPECT_EQ(copy.Index(), 3);
    EXPECT_EQ(copy.Gui(), &a);
}

}  // namespace
