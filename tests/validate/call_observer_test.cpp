// The host's call observer: every call into a module is bracketed by Enter
// and Leave, and the requests a module makes nest inside the call that
// made them.
#include <gtest/gtest.h>

#include <vector>

#include "modhost/instance.h"
#include "plugins.h"

namespace {

using modhost::ModuleCall;

struct Recorder : modhost::CallObserver {
    struct Entry {
        bool enter;
        ModuleCall call;
        int depth;
    };
    std::vector<Entry> entries;
    int depth = 0;
    void Enter(const ModuleCall& c) override { entries.push_back({true, c, ++depth}); }
    void Leave(const ModuleCall& c) override { entries.push_back({false, c, depth--}); }

    // The request `opcode` was made inside a call of `outer` kind.
    bool RequestInside(int32_t opcode, ModuleCall::Kind outer, int32_t outer_opcode = -1) const {
        std::vector<ModuleCall> stack;
        for (const auto& e : entries) {
            if (!e.enter) {
                stack.pop_back();
                continue;
            }
            if (e.call.kind == ModuleCall::Kind::Request && e.call.opcode == opcode && !stack.empty() &&
                stack.back().kind == outer && (outer_opcode < 0 || stack.back().opcode == outer_opcode)) {
                return true;
            }
            stack.push_back(e.call);
        }
        return false;
    }
};

TEST(CallObserver, BracketsEveryCallAndNestsRequestsInTheCallThatMadeThem) {
    auto plugin = testing_support::LoadDeliverable("unit_delay");
    ASSERT_TRUE(plugin);
    Recorder rec;
    modhost::InstanceOptions o;
    o.block_size = 64;
    o.start_clock = 500;
    o.observer = &rec;
    {
        auto inst = testing_support::MakeInstance(*plugin, o);
        ASSERT_TRUE(inst);
        inst->Open();
        inst->SendPinEvent(0, se::PS_STREAMING, 0, 510);
        ASSERT_TRUE(inst->Process(64));
    }
    ASSERT_FALSE(rec.entries.empty());
    EXPECT_EQ(rec.entries.front().call.kind, ModuleCall::Kind::Create);
    EXPECT_EQ(rec.depth, 0);
    // Open reads the clock and the pin count; the status report of the
    // event comes from inside the block function, at the block's clock.
    EXPECT_TRUE(rec.RequestInside(se::HOST_GET_SAMPLE_CLOCK, ModuleCall::Kind::Dispatch, se::MOD_OPEN));
    EXPECT_TRUE(rec.RequestInside(se::HOST_GET_PIN_COUNT, ModuleCall::Kind::Dispatch, se::MOD_OPEN));
    EXPECT_TRUE(rec.RequestInside(se::HOST_SET_PIN_STATUS, ModuleCall::Kind::Block));
    bool block_seen = false;
    for (const auto& e : rec.entries) {
        if (e.enter && e.call.kind == ModuleCall::Kind::Block) {
            block_seen = true;
            EXPECT_EQ(e.call.index, 64);
            EXPECT_EQ(e.call.clock, 500u);
        }
    }
    EXPECT_TRUE(block_seen);
    // The last call is the close, and every Enter has its Leave.
    int open = 0;
    for (const auto& e : rec.entries) {
        open += e.enter ? 1 : -1;
        EXPECT_GE(open, 0);
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(rec.entries.back().call.opcode, se::MOD_CLOSE);
}

TEST(CallObserver, SeesASleepingModuleNotCalledAndWokenByItsEvent) {
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath("test_plugins", "test_sleeper"), &error);
    ASSERT_TRUE(plugin) << error;
    Recorder rec;
    modhost::InstanceOptions o;
    o.block_size = 32;
    o.observer = &rec;
    auto inst = testing_support::MakeInstance(*plugin, o);
    ASSERT_TRUE(inst);
    inst->Open();
    ASSERT_TRUE(inst->Process(32));  // asks to sleep
    const size_t before = rec.entries.size();
    ASSERT_TRUE(inst->Process(32));  // asleep: nothing is called
    EXPECT_EQ(rec.entries.size(), before);
    inst->SendPinEvent(0, se::PS_ONCE, 0, inst->clock());
    ASSERT_TRUE(inst->Process(32));
    bool resumed_then_block = false;
    for (size_t k = before; k + 1 < rec.entries.size(); ++k) {
        const auto& e = rec.entries[k];
        if (e.enter && e.call.kind == ModuleCall::Kind::Dispatch && e.call.opcode == se::MOD_RESUME) {
            for (size_t j = k + 1; j < rec.entries.size(); ++j) {
                resumed_then_block = resumed_then_block ||
                                     (rec.entries[j].enter && rec.entries[j].call.kind == ModuleCall::Kind::Block);
            }
        }
    }
    EXPECT_TRUE(resumed_then_block);
}

}  // namespace
