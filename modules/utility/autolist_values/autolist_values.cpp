#include "autolist_values.h"
#include "descriptor.h"

#include <algorithm>
#include <new>

namespace autolist_values {

using namespace se;

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<Module> Module::kPins[] = {
    {PIN_ZERO, "0", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0, [](Module& m) -> void* { return &m.m_zero_out; }},
    {PIN_FIRST_VALUE, "Value", DIR_OUT, PT_AUDIO, nullptr, nullptr, PF_FLAG4 | PF_AUTODUPLICATE | PF_FLAG40, nullptr},
};

Module::Module(HostCallback callback) : SEModule_base(callback) {
    m_pin_setup = PinSetup::Autolist;
    m_process_routine = RoutineOf<&Module::ProcessValues>();
}

Module::~Module() = default;

bool Module::GetModuleInfo(ModuleInfo* info) {
    info->name = "AutoList Values";
    info->id = kFacts.id;
    info->about =
        "AutoList Values module V1.2\n"
        "Written for the module collection by its developers.\n"
        "Free to use; please credit them if you do.";
    return true;
}

bool Module::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

void Module::Open() {
    SEModule_base::Open();
    const uint32_t now = SampleClock();
    if (SEPin* zero = Pin(PIN_ZERO)) {
        zero->SendStatus(now, PS_ONCE);
    }

    // Value outputs exist only as far as their pins do.
    int32_t count = std::min(RequestHost(HOST_GET_PIN_COUNT), PinCount()) - 1;
    if (count > 0) {
        m_buffers.reset(new (std::nothrow) float*[count]);
        m_values.reset(new (std::nothrow) float[count]);
        if (!m_buffers || !m_values) {
            // Without room for the values the value outputs stay unwritten.
            m_buffers.reset();
            m_values.reset();
            count = 0;
        }
    }
    if (count > 0) {
        const float step = static_cast<float>(1.0 / count);
        float v = step;
        for (int32_t i = 0; i < count; ++i) {
            float* buffer = RequestPinBuffer(PIN_FIRST_VALUE + i);
            m_buffers[i] = buffer;
            Pin(PIN_FIRST_VALUE + i)->SendStatus(now, PS_ONCE);
            m_values[i] = v;
            if (buffer) {
                buffer[0] = v;
            }
            v = v + step;
        }
    }
    m_count = std::max(count, 0);
    m_pending = true;
}

int32_t Module::ProcessValues(int32_t buffer_offset, int32_t sample_frames) {
    if (m_pending) {
        // The values never change and the module sleeps from now on, so the
        // whole buffer is filled, not only this stretch: a first call that
        // covers part of a block must not leave the rest of it unwritten.
        const int32_t end = std::max(buffer_offset + sample_frames, BlockSize());
        if (float* zero = m_zero_out) {
            std::fill(zero, zero + end, 0.0f);
        }
        float* const* buffers = m_buffers.get();
        const float* values = m_values.get();
        for (int32_t i = 0; i < m_count; ++i) {
            if (float* out = buffers[i]) {
                std::fill(out, out + end, values[i]);
            }
        }
        m_pending = false;
    }
    return RequestHost(HOST_SLEEP);
}

}  // namespace autolist_values

se::SEModule_base* se::CreateModule(se::HostCallback callback) {
    return new (std::nothrow) autolist_values::Module(callback);
}
