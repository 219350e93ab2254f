// Pins: creation from descriptions and the host's pin count in each form,
// binding to members or own storage, events, and status reports.
#include <gtest/gtest.h>

#include <cstring>

#include "SEModule_base.h"
#include "fake_host.h"

using namespace se;
using FakeHost = fake::Host;

namespace {

// Enters the module through the dispatcher pointer in its record, as a host would, with the float
// argument fixed at 0. The tests build modules with new, never delete them, and make MOD_CLOSE the
// last call on each, so nothing may touch a module after that.
int32_t Dispatch(SEModule_base& m, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr) {
    ModuleRecordA* r = m.Record();
    return r->dispatcher(r, opcode, index, value, ptr, 0.0f);
}

// Describes a table of pins given by the test.
class TableModule : public SEModule_base {
public:
    struct Desc {
        int32_t datatype;
        int32_t flags;
        bool with_member;
    };
    // The form is stored while the module is constructed, so it is in place before a test sends
    // MOD_OPEN.
    TableModule(HostCallback cb, std::vector<Desc> descs, PinSetup form = PinSetup::Standard)
        : SEModule_base(cb), descs_(std::move(descs)) {
        m_pin_setup = form;
    }
    // Answers false past the end of the table, which is how the number of descriptions becomes
    // known. A pin without a member leaves info->variable as the caller set it. A description with
    // a member needs an index below 8, the size of members_.
    bool GetPinInfo(int32_t index, PinInfo* info) override {
        if (index < 0 || index >= static_cast<int32_t>(descs_.size())) {
            return false;
        }
        info->direction = DIR_IN;
        info->datatype = descs_[index].datatype;
        info->flags = descs_[index].flags;
        if (descs_[index].with_member) {
            info->variable = &members_[index];
        }
        return true;
    }
    // Copies the status during the call, because it can differ afterwards: a pin seen here as
    // PS_ONCE reads PS_STATIC once the block is over.
    void PinChanged(SEPin* pin) override { seen_status.push_back(pin->status); }
    void* member(int32_t i) { return &members_[i]; }
    std::vector<int32_t> seen_status;

private:
    std::vector<Desc> descs_;
    // Union members share one address, so &members_[i] fits whatever datatype description i names.
    // The slots start zeroed and are indexed by description, not by pin.
    union Member {
        float* buffer;
        int16_t list;
        uint8_t flag;
        float value;
    } members_[8] = {};
};

// Queues one pin event and then runs a block of one sample, so that a test can check the outcome
// as soon as this returns. The pin's index travels in the pointer field, the status and value in
// the two integers.
void SendPin(SEModule_base& m, int32_t pin, int32_t status, int32_t value) {
    SeEvent e{};
    e.type = EV_PIN;
    e.int_value = status;
    e.int_value2 = value;
    e.ptr_value = PinIndexAsPointer(pin);
    Dispatch(m, MOD_QUEUE_EVENT, 0, 0, &e);
    ModuleRecordA* r = m.Record();
    r->block(r, 0, 1);
}

}  // namespace

// Two descriptions meet a host count of 5, so the last one is repeated for pins 2 to 4. The
// described pins keep their members; only the repeats ask the host for a buffer, which makes 5 - 2
// = 3 requests, in pin order.
TEST(Pins, RepeatsAnAutoDuplicatedAudioPinWithBuffersOfTheirOwn) {
    FakeHost host;
    host.pin_count = 5;
    host.GiveBuffers(5, 16);
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, true}, {PT_AUDIO, PF_AUTODUPLICATE, true}});
    Dispatch(*m, MOD_OPEN);
    ASSERT_EQ(m->PinCount(), 5);
    EXPECT_EQ(m->Pin(0)->variable, m->member(0));
    EXPECT_EQ(m->Pin(1)->variable, m->member(1));
    const auto requests = host.Of(HOST_GET_PIN_BUFFER);
    ASSERT_EQ(requests.size(), 3u);
    for (int32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(requests[i - 2].index, i);
        EXPECT_EQ(m->Pin(i)->Datatype(), PT_AUDIO);
        EXPECT_EQ(m->Pin(i)->Buffer(), &host.buffers[i][0]);
    }
    EXPECT_EQ(m->Pin(5), nullptr);
    Dispatch(*m, MOD_CLOSE);
}

// The host's count wins over a longer table: the second description gets no pin, and its
// autoduplicate flag causes no buffer request.
TEST(Pins, SetsUpOnlyAsManyPinsAsTheHostReports) {
    FakeHost host;
    host.pin_count = 1;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, true}, {PT_AUDIO, PF_AUTODUPLICATE, true}});
    Dispatch(*m, MOD_OPEN);
    EXPECT_EQ(m->PinCount(), 1);
    EXPECT_EQ(m->Pin(0)->variable, m->member(0));
    EXPECT_TRUE(host.Of(HOST_GET_PIN_BUFFER).empty());
    Dispatch(*m, MOD_CLOSE);
}

// List, bool, float and audio pins fall back to the storage inside the pin itself, while a text
// pin stays unbound. For the audio pin that storage holds the address of the host's buffer.
TEST(Pins, GivesPinsWithoutMembersStorageOfTheirOwn) {
    FakeHost host;
    host.pin_count = 5;
    host.GiveBuffers(5, 4);
    auto* m = new TableModule(&FakeHost::DspCallback,
                              {{PT_LIST, 0, false}, {PT_BOOL, 0, false}, {PT_FLOAT, 0, false}, {PT_AUDIO, 0, false},
                               {PT_TEXT, 0, false}});
    Dispatch(*m, MOD_OPEN);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m->Pin(i)->variable, static_cast<void*>(&m->Pin(i)->storage)) << "pin " << i;
    }
    EXPECT_EQ(m->Pin(3)->Buffer(), &host.buffers[3][0]);
    EXPECT_EQ(m->Pin(4)->variable, nullptr);
    Dispatch(*m, MOD_CLOSE);
}

TEST(Pins, ListEventStoresTheValueAndReadsOnceOnlyDuringPinChanged) {
    FakeHost host;
    host.pin_count = 1;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_LIST, 0, true}});
    Dispatch(*m, MOD_OPEN);
    // A list value is 16 bits wide, so 0x00030005 is stored as its low half, 5.
    SendPin(*m, 0, PS_ONCE, 0x00030005);
    EXPECT_EQ(*static_cast<int16_t*>(m->member(0)), 5);
    ASSERT_EQ(m->seen_status.size(), 1u);
    EXPECT_EQ(m->seen_status[0], PS_ONCE);
    EXPECT_EQ(m->Pin(0)->status, PS_STATIC);
    SendPin(*m, 0, PS_STREAMING, 1);
    EXPECT_EQ(m->Pin(0)->status, PS_STREAMING);
    Dispatch(*m, MOD_CLOSE);
}

TEST(Pins, StoresBooleansAsOneAndFloatsBitForBit) {
    FakeHost host;
    host.pin_count = 3;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_BOOL, 0, true}, {PT_FLOAT, 0, true}, {PT_TEXT, 0, false}});
    Dispatch(*m, MOD_OPEN);
    SendPin(*m, 0, PS_STATIC, 7);
    EXPECT_EQ(*static_cast<uint8_t*>(m->member(0)), 1);
    SendPin(*m, 0, PS_STATIC, 0);
    EXPECT_EQ(*static_cast<uint8_t*>(m->member(0)), 0);
    const float x = -0.125f;
    int32_t bits;
    // The event carries a float as its raw bits in an integer. Copying the bytes keeps the
    // pattern, 0xBE000000 for -0.125, where a numeric conversion would give 0.
    std::memcpy(&bits, &x, sizeof bits);
    SendPin(*m, 1, PS_STATIC, bits);
    EXPECT_EQ(*static_cast<float*>(m->member(1)), x);
    // A text event's value is not stored in the pin but handed on to the host in a fetch request.
    // Finding a single one also shows that opening and the earlier events made none.
    SendPin(*m, 2, PS_STATIC, 99);
    const auto fetch = host.Of(HOST_FETCH_TEXT);
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0].index, 2);
    EXPECT_EQ(fetch[0].value, 99);
    Dispatch(*m, MOD_CLOSE);
}

TEST(Pins, SendStatusMakesExactlyOneRequest) {
    FakeHost host;
    host.pin_count = 2;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_LIST, 0, true}, {PT_LIST, 0, true}});
    Dispatch(*m, MOD_OPEN);
    // Drops whatever opening requested, so that the count below covers SendStatus alone.
    host.requests.clear();
    m->Pin(1)->SendStatus(1234, PS_ONCE);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].opcode, HOST_SET_PIN_STATUS);
    EXPECT_EQ(host.requests[0].record, static_cast<void*>(m->Record()));
    EXPECT_EQ(host.requests[0].index, 1);
    EXPECT_EQ(host.requests[0].value, PS_ONCE);
    // The clock passed to SendStatus travels in the request's pointer argument.
    EXPECT_EQ(host.requests[0].ptr_int(), 1234);
    Dispatch(*m, MOD_CLOSE);
}

TEST(Pins, NeverStampsAStatusBeforeOneAlreadyReported) {
    // The pin's last report was stamped `first`; the next asks for `next`.
    struct Case {
        uint32_t first;
        uint32_t next;
        uint32_t stamped;
    };
    const Case cases[] = {
        {1001, 1000, 1001},              // "once, one sample later", then "streaming now"
        {1000, 1001, 1001},              // later stamps are kept
        {1000, 1000, 1000},
        {0, 0xFFFFFFFFu, 0},             // across the wrap: 0 comes after 2^32 - 1
        {0xFFFFFFFFu, 0, 0},
        {50000, 1000, 1000},             // more than a block back: a stale report holds nothing
        {0x80000100u, 0x100, 0x100},     // half the clock's range apart
    };
    // Each case gets a new host and module, so no stamp carries over from the case before.
    for (const Case& c : cases) {
        FakeHost host;
        host.pin_count = 2;
        auto* m = new TableModule(&FakeHost::DspCallback, {{PT_LIST, 0, true}, {PT_LIST, 0, true}});
        Dispatch(*m, MOD_OPEN);
        m->Pin(1)->SendStatus(c.first, PS_ONCE);
        // For the first case this stamps 1008. If the pins shared one last stamp, the third report
        // would come out as 1008 instead of 1001.
        m->Pin(0)->SendStatus(c.first + 7, PS_ONCE);  // another pin's report does not count
        m->Pin(1)->SendStatus(c.next, PS_STREAMING);
        const auto reports = host.Of(HOST_SET_PIN_STATUS);
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(static_cast<uint32_t>(reports[2].ptr_int()), c.stamped) << c.first << " then " << c.next;
        EXPECT_EQ(reports[2].value, PS_STREAMING);
        Dispatch(*m, MOD_CLOSE);
    }
}

TEST(Pins, ValueNowReadsTheSampleAtTheModuleClock) {
    FakeHost host;
    host.pin_count = 1;
    host.sample_clock = 100;
    host.block_start = 96;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, false}});
    host.GiveBuffers(1, 8);
    for (int k = 0; k < 8; ++k) host.buffers[0][k] = static_cast<float>(k);
    Dispatch(*m, MOD_OPEN);
    // The sample index is the module clock less the block start, 100 - 96 = 4, and each sample
    // holds its own index.
    EXPECT_EQ(m->Pin(0)->ValueNow(), 4.0f);
    // A block start that would put the read outside the buffer reads 0.
    host.block_start = 200;
    // Here 100 - 200 gives -100, or 4294967196 unsigned, far beyond the 8 samples. The new block
    // start counts without reopening, so it is asked for at the time of the read.
    EXPECT_EQ(m->Pin(0)->ValueNow(), 0.0f);
    Dispatch(*m, MOD_CLOSE);
}

// The offset has to be taken modulo 2^32: clock 2 less start 0xFFFFFFFC is 6, although the clock
// is the smaller number.
TEST(Pins, ValueNowReadsTheRightSampleInABlockThatCrossesTheClockWrap) {
    // {block start, module clock, sample read}
    const uint32_t cases[][3] = {{0xFFFFFFFCu, 0xFFFFFFFFu, 3}, {0xFFFFFFFCu, 0, 4}, {0xFFFFFFFCu, 2, 6}};
    for (const auto& c : cases) {
        FakeHost host;
        host.pin_count = 1;
        host.sample_clock = c[1];
        host.block_start = c[0];
        auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, false}});
        host.GiveBuffers(1, 8);
        for (int k = 0; k < 8; ++k) host.buffers[0][k] = static_cast<float>(k);
        Dispatch(*m, MOD_OPEN);
        EXPECT_EQ(m->Pin(0)->ValueNow(), static_cast<float>(c[2])) << "clock " << c[1];
        Dispatch(*m, MOD_CLOSE);
    }
}

// Unlike the standard form, where requests begin after the last description, here they begin with
// it: pins 1 to 3 each ask for a buffer, so requests[i - 1] belongs to pin i.
TEST(Pins, AutolistFormBindsTheLastDescribedPinToItsOwnBufferToo) {
    FakeHost host;
    host.pin_count = 4;
    host.GiveBuffers(4, 8);
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, true}, {PT_AUDIO, PF_AUTODUPLICATE, false}},
                              PinSetup::Autolist);
    Dispatch(*m, MOD_OPEN);
    ASSERT_EQ(m->PinCount(), 4);
    EXPECT_EQ(m->Pin(0)->variable, m->member(0));
    const auto requests = host.Of(HOST_GET_PIN_BUFFER);
    ASSERT_EQ(requests.size(), 3u);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i - 1].index, i);
        EXPECT_EQ(m->Pin(i)->Buffer(), &host.buffers[i][0]);
    }
    Dispatch(*m, MOD_CLOSE);
}

// The number of descriptions is a lower bound in this form, so a host count of 0 still yields 2
// pins.
TEST(Pins, AutolistFormMakesAtLeastTheDescribedPins) {
    FakeHost host;
    host.pin_count = 0;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_AUDIO, 0, true}, {PT_AUDIO, PF_AUTODUPLICATE, false}},
                              PinSetup::Autolist);
    Dispatch(*m, MOD_OPEN);
    EXPECT_EQ(m->PinCount(), 2);
    EXPECT_EQ(m->Pin(0)->variable, m->member(0));
    Dispatch(*m, MOD_CLOSE);
}

// The first description is flagged PF_GUI alone and gets no pin; the second stays because it adds
// PF_GUI_AND_DSP. The remaining pins are numbered without a gap, so pin i is bound to member i +
// 1.
TEST(Pins, VariantBFormCountsOnlyAudioSidePins) {
    FakeHost host;
    host.pin_count = 3;
    auto* m = new TableModule(&FakeHost::DspCallback,
                              {{PT_FLOAT, PF_GUI, true}, {PT_FLOAT, PF_GUI | PF_GUI_AND_DSP, true}, {PT_LIST, 0, true},
                               {PT_BOOL, 0, true}},
                              PinSetup::VariantB);
    Dispatch(*m, MOD_OPEN);
    ASSERT_EQ(m->PinCount(), 3);
    EXPECT_EQ(m->Pin(0)->variable, m->member(1));
    EXPECT_EQ(m->Pin(1)->variable, m->member(2));
    EXPECT_EQ(m->Pin(2)->variable, m->member(3));
    Dispatch(*m, MOD_CLOSE);
}

// One description without autoduplicate leaves pins 1 and 2 in existence but unbound. An event for
// such a pin has nowhere to store its value, yet PinChanged still runs once for it.
TEST(Pins, PinsPastTheDescriptionsStayUnboundAndIgnoreEvents) {
    FakeHost host;
    host.pin_count = 3;
    auto* m = new TableModule(&FakeHost::DspCallback, {{PT_LIST, 0, true}});
    Dispatch(*m, MOD_OPEN);
    ASSERT_EQ(m->PinCount(), 3);
    EXPECT_EQ(m->Pin(2)->variable, nullptr);
    SendPin(*m, 2, PS_ONCE, 5);
    EXPECT_EQ(m->seen_status.size(), 1u);
    Dispatch(*m, MOD_CLOSE);
}
