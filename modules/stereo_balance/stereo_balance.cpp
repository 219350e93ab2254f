/*
 * Scales a stereo pair by volume and balance, making its choices when a pin changes and leaving
 * the arithmetic to the dsp kernels. Open must find both output pins first, or PinChanged does
 * nothing. PinChanged then records the changed input, installs a process routine and reports the
 * outputs' status. The installed routine uses the streaming flags recorded there to read its
 * controls per sample or once per call, writes through OutputA and OutputB so that a swap is
 * honoured, and ends in RunOn, which leads to the sleep request.
 */
#include "stereo_balance.h"
#include "descriptor.h"

#include <new>

namespace stereo_balance {

using namespace se;

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<Module> Module::kPins[] = {
    {PIN_AUDIO_L, "Audio_L", DIR_IN, PT_AUDIO, "0", nullptr, PF_FLAG200,
     [](Module& m) -> void* { return &m.m_in_left; }},
    {PIN_AUDIO_R, "Audio_R", DIR_IN, PT_AUDIO, "0", nullptr, PF_FLAG200,
     [](Module& m) -> void* { return &m.m_in_right; }},
    {PIN_VOLUME, "Volume +/-10", DIR_IN, PT_AUDIO, "10.00", nullptr, 0, [](Module& m) -> void* { return &m.m_volume; }},
    {PIN_BALANCE, "Balance +/-5", DIR_IN, PT_AUDIO, "0.00", "5,-5,5,-5", 0,
     [](Module& m) -> void* { return &m.m_balance; }},
    {PIN_LEFT, "Left", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0, [](Module& m) -> void* { return &m.m_out_left; }},
    {PIN_RIGHT, "Right", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0, [](Module& m) -> void* { return &m.m_out_right; }},
    {PIN_MODE, "Mode", DIR_IN, PT_LIST, "0", "Linear,Analogue1,Analogue2", 0,
     [](Module& m) -> void* { return &m.m_mode; }},
    {PIN_SWAP, "Swap Outputs", DIR_IN, PT_LIST, "0", "Inline,Swap", 0, [](Module& m) -> void* { return &m.m_swap; }},
};

Module::Module(HostCallback callback) : SEModule_base(callback) {
    m_module_version = MODULE_VERSION_1001;
}

Module::~Module() = default;

bool Module::GetModuleInfo(ModuleInfo* info) {
    info->name = "TW_Stereo_Balance";
    info->id = kFacts.id;
    info->about =
        "Stereo Balance\n"
        "Ver:1.01 - part of the TW module collection\n"
        "\n"
        "Features:\n"
        "Linear Volume\n"
        "Balance Modes:-\n"
        "   Linear\n"
        "   Analogue1 - Fast Rolloff\n"
        "   Analogue2 - Slow Rolloff\n"
        "Option to Swap the stereo outputs. Useful for FX\n"
        "\n"
        "Free to use in any patch, commercial or not.\n"
        "If you use it, please credit the module collection's developers.";
    return true;
}

// A new pin needs the enum, kPins and descriptor.h changed together; the assertions stop the build
// otherwise.
bool Module::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

void Module::Open() {
    SEModule_base::Open();
    m_block_size = BlockSize();
    m_run_on = m_block_size;
    m_left_pin = Pin(PIN_LEFT);
    m_right_pin = Pin(PIN_RIGHT);
    // A host that reports fewer pins than the six audio pins leaves some
    // buffers unknown; the instance then stays silent instead of writing
    // through them.
    if (!m_left_pin || !m_right_pin) {
        return;
    }
    // A starting choice that holds until the first PinChanged. The streaming flags start out set,
    // so this routine reads both controls per sample meanwhile.
    m_process_routine = RoutineOf<&Module::ProcessLinear>();
}

void Module::PinChanged(SEPin* pin) {
    if (!m_left_pin || !m_right_pin) {
        return;
    }
    // The order matters: ChooseRoutine reads the values and flags stored here, and ReportOutputs
    // adds the m_controls_streaming sum that ChooseRoutine leaves behind.
    KeepInput(pin);
    ChooseRoutine();
    ReportOutputs();
}

void Module::KeepInput(SEPin* pin) {
    const bool streaming = pin->status == PS_STREAMING;
    switch (pin->index) {
    case PIN_AUDIO_L:
        // 1.0 marks a streaming input as possibly non-zero, so ReportOutputs does not take its
        // side for silent; a static zero volume still brings the product to 0.
        m_left_value = streaming ? 1.0f : pin->ValueNow();
        m_left_streaming = streaming ? 1 : 0;
        break;
    case PIN_AUDIO_R:
        m_right_value = streaming ? 1.0f : pin->ValueNow();
        m_right_streaming = streaming ? 1 : 0;
        break;
    case PIN_VOLUME:
        // 2.0 never equals unity gain, so a streaming volume never selects
        // the plain copy.
        m_volume_value = streaming ? 2.0f : pin->ValueNow();
        m_volume_streaming = streaming ? 1 : 0;
        break;
    case PIN_BALANCE:
        // 2.0 is never the centre, so a streaming balance always applies
        // the law.
        m_balance_value = streaming ? 2.0f : pin->ValueNow();
        m_balance_streaming = streaming ? 1 : 0;
        break;
    // Mode and Swap Outputs need nothing kept here: ChooseRoutine reads m_mode, and OutputA and
    // OutputB read m_swap, straight from the pins' variables.
    default:
        break;
    }
}

void Module::ChooseRoutine() {
    // At the centre x is 0 and all three laws give both sides the plain volume, so skipping them
    // loses nothing. A static balance of 0 with volume 0.5 takes ProcessVolume, with volume 1.0
    // ProcessThrough. A balance of -0.0 compares equal and counts as centred too.
    if (m_balance_value == 0.0f) {
        m_process_routine = m_volume_value == 1.0f ? RoutineOf<&Module::ProcessThrough>()
                                                   : RoutineOf<&Module::ProcessVolume>();
    } else if (m_mode == MODE_LINEAR) {
        m_process_routine = RoutineOf<&Module::ProcessLinear>();
    } else if (m_mode == MODE_ANALOGUE1) {
        m_process_routine = RoutineOf<&Module::ProcessAnalogue1>();
    } else {
        m_process_routine = RoutineOf<&Module::ProcessAnalogue2>();
    }
    // Ranges from 0 to 2, but users only test it against zero: one streaming control is enough to
    // have both read per sample.
    m_controls_streaming = m_balance_streaming + m_volume_streaming;
}

// The products are taken in double so that tiny factors do not vanish: 1e-30 times 1e-30 is 1e-60
// here, but would be 0 in float.
void Module::ReportOutputs() {
    // The balance only ever lowers one side, so it cannot make a silent
    // pair sound: the inputs and the volume decide.
    const double left = static_cast<double>(m_left_value) * static_cast<double>(m_volume_value);
    const double right = static_cast<double>(m_right_value) * static_cast<double>(m_volume_value);
    int32_t status;
    // Silence wins over the streaming flags: with a static volume of 0 the outputs are constant
    // even while inputs or balance stream. Both sides must be zero, because the two outputs share
    // one status.
    if (left == 0.0 && right == 0.0) {
        status = PS_ONCE;
    } else {
        status = (m_left_streaming + m_right_streaming + m_controls_streaming) != 0 ? PS_STREAMING : PS_ONCE;
    }
    m_left_pin->SendStatus(SampleClock(), status);
    m_right_pin->SendStatus(SampleClock(), status);
    m_may_sleep = status == PS_ONCE ? 1 : 0;
    // Each pin change restarts the countdown, so the routines get a full block size of samples to
    // write the new constant into the buffers before sleep is requested.
    m_run_on = m_block_size;
}

void Module::RunOn(int32_t sample_frames) {
    if (m_may_sleep != 0) {
        SleepAfterRunOn(m_run_on, sample_frames);
    }
}

// A balance of 0.25 at volume 1 gives x = 0.5, so output A gets 0.5 under Linear, 0.25 under
// Analogue1 and 0.75 under Analogue2, while B stays at 1. At -0.25 the two sides change places.
void Module::ProcessLaw(dsp::Law law, int32_t buffer_offset, int32_t sample_frames) {
    const int32_t o = buffer_offset;
    float* out_a = OutputA() + o;
    float* out_b = OutputB() + o;
    if (m_controls_streaming != 0) {
        dsp::ScaleModulated(law, m_in_left + o, m_in_right + o, m_balance + o, m_volume + o, out_a, out_b,
                            sample_frames);
    } else {
        // With both controls static, the samples at the start of this stretch stand for all of it,
        // and the law is worked out once.
        const dsp::Gains gains = dsp::LawGains(law, m_balance[o], m_volume[o]);
        dsp::ScaleFixed(m_in_left + o, m_in_right + o, out_a, out_b, sample_frames, gains);
    }
    RunOn(sample_frames);
}

void Module::ProcessLinear(int32_t buffer_offset, int32_t sample_frames) {
    ProcessLaw(dsp::Law::Linear, buffer_offset, sample_frames);
}

void Module::ProcessAnalogue1(int32_t buffer_offset, int32_t sample_frames) {
    ProcessLaw(dsp::Law::Analogue1, buffer_offset, sample_frames);
}

void Module::ProcessAnalogue2(int32_t buffer_offset, int32_t sample_frames) {
    ProcessLaw(dsp::Law::Analogue2, buffer_offset, sample_frames);
}

void Module::ProcessVolume(int32_t buffer_offset, int32_t sample_frames) {
    const int32_t o = buffer_offset;
    float* out_a = OutputA() + o;
    float* out_b = OutputB() + o;
    // The balance flag is not needed: ChooseRoutine installs this routine only for a static,
    // centred balance.
    if (m_volume_streaming != 0) {
        dsp::ScaleVolume(m_in_left + o, m_in_right + o, m_volume + o, out_a, out_b, sample_frames);
    } else {
        dsp::ScaleUniform(m_in_left + o, m_in_right + o, out_a, out_b, sample_frames, m_volume[o]);
    }
    RunOn(sample_frames);
}

// No control buffer is read, since volume is known to be exactly 1.0; a swap still applies through
// OutputA and OutputB.
void Module::ProcessThrough(int32_t buffer_offset, int32_t sample_frames) {
    const int32_t o = buffer_offset;
    dsp::CopyThrough(m_in_left + o, m_in_right + o, OutputA() + o, OutputB() + o, sample_frames);
    RunOn(sample_frames);
}

}  // namespace stereo_balance

se::SEModule_base* se::CreateModule(se::HostCallback callback) {
    // A failed allocation yields a null pointer instead of an exception.
    return new (std::nothrow) stereo_balance::Module(callback);
}
