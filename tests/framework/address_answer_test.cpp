// The one rule for handing an address back as an answer (AddressAnswer.h):
// our host, the tests' fake host and the framework's own answer agree on
// it, on every target, for the same request.
#include <gtest/gtest.h>

#include <cstdint>

#include "AddressAnswer.h"
#include "fake_host.h"
#include "plugins.h"
#include "test_modules.h"

namespace {

using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

// What an answer carries: the result, and the address that reached the
// slot (if any), compared against the address that was meant.
struct Answer {
    int32_t result;
    void* in_slot;
};

template <typename Handle>
Answer Ask(Handle&& handle, bool with_slot) {
    void* slot = nullptr;
    const int32_t result = handle(with_slot ? static_cast<void*>(&slot) : nullptr);
    return {result, slot};
}

// The answer the rule gives for `address`.
Answer Expected(const void* address, bool with_slot) {
    if (se::kAddressInResult) {
        return {static_cast<int32_t>(reinterpret_cast<uintptr_t>(address)), nullptr};
    }
    return {with_slot ? 1 : 0, with_slot ? const_cast<void*>(address) : nullptr};
}

TEST(AddressAnswer, OurHostAndTheFakeHostAnswerAPinBufferAlike) {
    auto plugin = LoadDeliverable("unit_delay");
    ASSERT_TRUE(plugin);
    auto inst = MakeInstance(*plugin);
    ASSERT_TRUE(inst);
    inst->Open();
    fake::Host host;
    host.SetPins(2);
    for (bool with_slot : {true, false}) {
        for (int32_t pin : {0, 1}) {
            const Answer real = Ask(
                [&](void* slot) { return inst->HandleRequest(false, se::HOST_GET_PIN_BUFFER, pin, 0, slot, 0.0f); },
                with_slot);
            const Answer want_real = Expected(inst->buffer(pin), with_slot);
            EXPECT_EQ(real.result, want_real.result) << "our host, pin " << pin << ", slot " << with_slot;
            EXPECT_EQ(real.in_slot, want_real.in_slot) << "our host, pin " << pin << ", slot " << with_slot;

            const Answer faked = Ask(
                [&](void* slot) { return fake::Host::DspCallback(nullptr, se::HOST_GET_PIN_BUFFER, pin, 0, slot, 0.0f); },
                with_slot);
            const Answer want_fake = Expected(host.buffers[pin].data(), with_slot);
            EXPECT_EQ(faked.result, want_fake.result) << "fake host, pin " << pin << ", slot " << with_slot;
            EXPECT_EQ(faked.in_slot, want_fake.in_slot) << "fake host, pin " << pin << ", slot " << with_slot;
        }
    }
}

TEST(AddressAnswer, PinsWithoutABufferGetNone) {
    auto plugin = LoadDeliverable("unit_delay");
    ASSERT_TRUE(plugin);
    auto inst = MakeInstance(*plugin);
    ASSERT_TRUE(inst);
    inst->Open();
    fake::Host host;
    host.SetPins(2);
    for (int32_t pin : {-1, 2, 1000}) {
        const Answer real = Ask(
            [&](void* slot) { return inst->HandleRequest(false, se::HOST_GET_PIN_BUFFER, pin, 0, slot, 0.0f); }, true);
        const Answer faked = Ask(
            [&](void* slot) { return fake::Host::DspCallback(nullptr, se::HOST_GET_PIN_BUFFER, pin, 0, slot, 0.0f); },
            true);
        EXPECT_EQ(real.result, 0) << pin;
        EXPECT_EQ(real.in_slot, nullptr) << pin;
        EXPECT_EQ(faked.result, 0) << pin;
        EXPECT_EQ(faked.in_slot, nullptr) << pin;
    }
}

// The framework's own answer (MOD_GET_PROCESS_INFO) follows the same rule,
// and the asker's side reads back exactly the address meant.
TEST(AddressAnswer, TheFrameworkAnswersAndAsksByTheSameRule) {
    testmod::Dsp m(nullptr, nullptr, se::DspVariant::B);
    se::ModuleRecordDsp* r = m.Record();
    for (bool with_slot : {true, false}) {
        const Answer got =
            Ask([&](void* slot) { return r->dispatcher(r, se::MOD_GET_PROCESS_INFO, 0, 0, slot, 0.0f); }, with_slot);
        const Answer want = Expected(fake::ProcessInfoOf(r), with_slot);
        EXPECT_EQ(got.result, want.result) << "slot " << with_slot;
        EXPECT_EQ(got.in_slot, want.in_slot) << "slot " << with_slot;
    }
    const se::ProcessInfo* info = fake::ProcessInfoOf(r);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->reference, &m.RoutineReference());
    float target = 0.0f;
    EXPECT_EQ(se::AskAddress<float>([&](void* slot) { return se::AnswerAddress(&target, slot); }), &target);
    EXPECT_EQ(se::AskAddress<float>([&](void* slot) { return se::AnswerAddress(nullptr, slot); }), nullptr);
}

}  // namespace
