#include "unit_delay.h"

#include <new>

#include "dsp/delay_kernel.h"
#include "descriptor.h"

namespace unit_delay {

using namespace se;

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<Module> Module::kPins[] = {
    {PIN_SIGNAL_IN, "Signal In", DIR_IN, PT_AUDIO, nullptr, nullptr, 0, [](Module& m) -> void* { return &m.m_in; }},
    {PIN_OUT, "Out", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0, [](Module& m) -> void* { return &m.m_out; }},
};

Module::Module(HostCallback callback) : SEModule_base(callback) {
    m_module_version = MODULE_VERSION_1001;
}

bool Module::GetModuleInfo(ModuleInfo* info) {
    info->name = "TW_Unit_Delay";
    info->id = kFacts.id;
    info->about =
        "Unit Delay : Z-1 : Single Sample Delay\n"
        "Ver:1.01\n"
        "\n"
        "Delays the Signal by 1 sample\n"
        "Written for this module collection by its developers.";
    return true;
}

bool Module::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

void Module::Open() {
    SEModule_base::Open();
    m_block_size = BlockSize();
    m_last = 0.0f;
    m_out_pin = Pin(PIN_OUT);
    m_process_routine = RoutineOf<&Module::Delay>();
}

void Module::PinChanged(SEPin* pin) {
    if (pin->status == PS_STREAMING) {
        m_state = FOLLOW;
        if (m_out_pin) {
            m_out_pin->SendStatus(SampleClock(), PS_STREAMING);
        }
    } else {
        // The output changes once more, one sample after the input did.
        m_state = SETTLE;
        if (m_out_pin) {
            m_out_pin->SendStatus(SampleClock() + 1, PS_ONCE);
        }
    }
    m_countdown = m_block_size + 2;
}

void Module::Resume() {
    SEModule_base::Resume();
    // After a pause the stored sample belongs to another time.
    m_last = 0.0f;
}

void Module::ProcessDelay(int32_t buffer_offset, int32_t sample_frames) {
    Delay(buffer_offset, sample_frames);
}

void Module::Delay(int32_t buffer_offset, int32_t sample_frames) {
    if (m_state == IDLE) {
        return;
    }
    // A queued event may change the input again, so settle only when none
    // waits; this call still writes its output.
    if (m_state == SETTLE && RunOnOver(m_countdown, sample_frames)) {
        m_state = IDLE;
    }
    m_last = DelayOneSample(m_in + buffer_offset, m_out + buffer_offset, sample_frames, m_last);
}

}  // namespace unit_delay

se::SEModule_base* se::CreateModule(se::HostCallback callback) {
    return new (std::nothrow) unit_delay::Module(callback);
}
