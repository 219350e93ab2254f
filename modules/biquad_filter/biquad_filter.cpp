#include "biquad_filter.h"
#include "descriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace biquad_filter {

using namespace se;

namespace {

// The filter step over samples k ... end - 1, on a local copy of the state.
template <class State>
inline void StepRange(State& state, const float* in, float* out, int32_t k, int32_t end) {
    if (k < end) {
        dsp::FilterRange(state, in + k, out + k, end - k);
    }
}

// Runs the filter step from sample k on, as long as the three parameter
// samples stay as the last design used them; returns the first sample at
// which one changed, or `end`. The unchanged samples are found first, so
// that the filter runs over them in its plain loop.
int32_t StepWhileUnchanged(dsp::Biquad& filter, const float* in, float* out, int32_t k, int32_t end,
                           const dsp::ParameterSamples& p, const float used[3]) {
    const int32_t change = dsp::FirstChange(p, k, end, used);
    filter.Run([&](auto& state) { StepRange(state, in, out, k, change); });
    return change;
}

// Where the parameters change, Fast Modulation works in stretches of up to
// this many samples: first the designs due in the stretch, four at a time,
// then the filter over it.
constexpr int32_t kStretch = dsp::kBatch;

// The designs of one stretch: the samples at which they take effect, in
// order and followed by the stretch's end, and the designs themselves.
struct Stretch {
    int32_t count = 0;
    int32_t at[kStretch + 1];
    dsp::SvfBatch batch;
};

// From design j on, as long as the designs are state-variable ones:
// filters their samples, taking each design at its sample, with the state
// in locals throughout. Returns the first design of another kind, or the
// count.
int32_t FilterDesigns(dsp::SvfState& state, const Stretch& stretch, int32_t j, const float* in, float* out) {
    const dsp::SvfBatch& b = stretch.batch;
    int32_t last = j;
    while (last < stretch.count && b.designed[last] == dsp::Designed::Svf) {
        ++last;
    }
    const int32_t end = stretch.at[last];
    dsp::SvfState s = state;
    const int32_t first = j;
    // A design that is no jump from the one before it in the batch takes
    // only its coefficients; the first one, and jumps, take Retarget.
    const auto take = [&](int32_t design) {
        if (design == first) {
            dsp::Retarget(s, b.Set(design));
        } else if (b.jump[design]) {
            s.g = b.g[design - 1];
            s.k = b.k[design - 1];
            dsp::Retarget(s, b.Set(design));
        } else {
            s.e = b.e[design];
            s.q = b.q[design];
            s.r = b.r[design];
            s.m0 = b.m0[design];
            s.m1 = b.m1[design];
            s.m2 = b.m2[design];
        }
    };
    const auto done = [&] {
        s.g = b.g[last - 1];
        s.k = b.k[last - 1];
        state = s;
    };
    if (end - stretch.at[j] == last - j) {
        // A design at every sample, the common case under modulation.
        for (int32_t k = stretch.at[j]; k < end; ++k, ++j) {
            take(j);
            out[k] = dsp::FilterStep(s, in[k]);
        }
        done();
        return last;
    }
    for (int32_t k = stretch.at[j]; k < end; ++k) {
        if (k == stretch.at[j]) {
            take(j++);
        }
        out[k] = dsp::FilterStep(s, in[k]);
    }
    done();
    return last;
}

// The filter step from `start` to the stretch's end, taking each design of
// the stretch at its sample.
void FilterStretch(dsp::Biquad& f, const float* in, float* out, int32_t start, const Stretch& stretch) {
    f.Run([&](auto& state) { StepRange(state, in, out, start, stretch.at[0]); });
    int32_t j = 0;
    while (j < stretch.count) {
        if (stretch.batch.designed[j] == dsp::Designed::Svf) {
            f.UseSvf();
            j = FilterDesigns(f.svf, stretch, j, in, out);
        } else {
            // Nothing designed: the coefficients stay.
            f.Run([&](auto& state) { StepRange(state, in, out, stretch.at[j], stretch.at[j + 1]); });
            ++j;
        }
    }
}

// Whether Custom coefficients may run: inside the stability triangle, with
// finite feed-forward terms. Others would grow without bound.
bool Runs(const dsp::Coefficients& c) {
    return dsp::InsideTriangle(c.b1, c.b2) && std::isfinite(c.a0) && std::isfinite(c.a1) && std::isfinite(c.a2);
}

}  // namespace

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<Module> Module::kPins[] = {
    {PIN_INPUT, "Input", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_input; }},
    {PIN_CENTER_FREQ, "Center Freq", DIR_IN, PT_AUDIO, "1000", "20000,0,20000,0", 0,
     [](Module& m) -> void* { return &m.m_freq; }},
    {PIN_BANDWIDTH, "Bandwidth", DIR_IN, PT_AUDIO, "3", "20,0,20,0", 0,
     [](Module& m) -> void* { return &m.m_bandwidth; }},
    {PIN_GAIN, "Gain", DIR_IN, PT_AUDIO, "0", "30,-30,30,-30", 0, [](Module& m) -> void* { return &m.m_gain; }},
    {PIN_FILTER_TYPE, "Filter Type", DIR_IN, PT_LIST, "0", "LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,Custom", 0,
     [](Module& m) -> void* { return &m.m_filter_type; }},
    {PIN_A0, "a0", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_a0_in; }},
    {PIN_A1, "a1", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_a1_in; }},
    {PIN_A2, "a2", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_a2_in; }},
    {PIN_B1, "b1", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_b1_in; }},
    {PIN_B2, "b2", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_b2_in; }},
    {PIN_OUTPUT, "  Output", DIR_OUT, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_output; }},
    {PIN_INPUT_MODE, "Input Mode", DIR_SETTING, PT_LIST, "0", "Hz/Octave/dB,SE 0 - 10 volts", 0,
     [](Module& m) -> void* { return &m.m_input_mode; }},
    {PIN_QUALITY, "Quality", DIR_SETTING, PT_LIST, "0", "Economy,Fast Modulation", 0,
     [](Module& m) -> void* { return &m.m_quality; }},
};

Module::Module(HostCallback callback) : SEModule_base(callback) {
    m_module_version = MODULE_VERSION_1001;
}

Module::~Module() = default;

bool Module::GetModuleInfo(ModuleInfo* info) {
    info->name = "Biquad Filter";
    info->id = kFacts.id;
    info->about =
        "Biquad FilterV1.3.1\n"
        "Two-pole, two-zero filter: LP, HP, BP, Notch, EQ Peak, shelves, Custom\n"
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
    // A host that reports fewer pins than the thirteen described leaves
    // buffers unknown; the instance then stays silent instead of reading
    // and writing through them (the framework's routine does nothing).
    m_all_pins = Pin(PIN_QUALITY) != nullptr;
    if (!m_all_pins) {
        return;
    }
    m_process_routine = RoutineOf<&Module::ProcessEconomyHz>();

    FpState::MaskAllExceptions();
    m_fp_truncating = FpState::Current().Truncating();

    m_design = dsp::MakeContext(SampleRate(), dsp::SharedTables());
    m_rate = m_design.rate;
    m_nyquist = m_design.nyquist;
    m_angular_step = m_design.angular_step;

    // The defaults of Center Freq, Bandwidth and Gain, in Hz, octaves, dB.
    dsp::Coefficients c{};
    dsp::BassCoefficients bass{};
    dsp::Designed designed;
    {
        FpGuard truncating(m_fp_truncating);
        designed = dsp::DesignCoefficients(m_design, m_filter_type, dsp::HeldBelowTop(m_design, 1000.0f), 3.0f, 0.0f,
                                           c, bass);
    }
    m_filter.Take(designed, c, bass);
}

void Module::PinChanged(SEPin* pin) {
    if (!m_all_pins) {
        return;
    }
    bool streaming = pin->status == PS_STREAMING;
    for (int32_t i = PIN_INPUT; i <= PIN_B2 && !streaming; ++i) {
        const SEPin* p = Pin(i);
        streaming = p && p->status == PS_STREAMING;
    }
    SEPin* output = Pin(PIN_OUTPUT);
    // The output moves while the filter runs and while it rings out after
    // its inputs stop; it is reported once only when it has settled.
    if (output && (streaming || !m_output_streaming)) {
        output->SendStatus(SampleClock(), PS_STREAMING);
        m_output_streaming = true;
    }

    const int32_t index = pin->index;
    if ((index == PIN_FILTER_TYPE || index == PIN_INPUT_MODE || index == PIN_QUALITY) &&
        m_filter_type != dsp::TYPE_CUSTOM) {
        m_cache_invalid = true;
    }

    if (!streaming) {
        // Every input now holds its value: the filter goes on filtering
        // them until its output has settled, instead of cutting a tail.
        m_ring_routine = FilterRoutine();
        m_ring_left = static_cast<int32_t>(kRingOutSeconds * m_rate);
        m_process_routine = RoutineOf<&Module::ProcessRingOut>();
        return;
    }
    m_process_routine = FilterRoutine();
}

ProcessFn Module::FilterRoutine() const {
    const bool custom = m_filter_type == dsp::TYPE_CUSTOM;
    const bool volts = m_input_mode == INPUT_MODE_VOLTS;
    if (m_quality == QUALITY_ECONOMY) {
        return custom  ? RoutineOf<&Module::ProcessCustomBlock>()
               : volts ? RoutineOf<&Module::ProcessEconomyVolts>()
                       : RoutineOf<&Module::ProcessEconomyHz>();
    }
    return custom  ? RoutineOf<&Module::ProcessCustomSample>()
           : volts ? RoutineOf<&Module::ProcessFastVolts>()
                   : RoutineOf<&Module::ProcessFastHz>();
}

template <bool kVolts>
dsp::Parameters Module::Map(float freq, float bandwidth, float gain) const {
    if constexpr (kVolts) {
        return dsp::MapVolts(m_design, freq, bandwidth, gain);
    } else {
        return dsp::MapHz(freq, bandwidth, gain);
    }
}

void Module::Filter(int32_t buffer_offset, int32_t sample_frames) {
    const float* in = m_input + buffer_offset;
    float* out = m_output + buffer_offset;
    m_filter.Run([&](auto& state) { StepRange(state, in, out, 0, sample_frames); });
}

template <bool kVolts>
void Module::ProcessEconomy(int32_t buffer_offset, int32_t sample_frames) {
    const float f = m_freq[buffer_offset];
    const float b = m_bandwidth[buffer_offset];
    const float g = m_gain[buffer_offset];
    if (m_cache_invalid || m_filter_type != m_designed_type || dsp::IsChange(f, m_cached_freq) ||
        dsp::IsChange(b, m_cached_bandwidth) || dsp::IsChange(g, m_cached_gain)) {
        m_cached_freq = f;
        m_cached_bandwidth = b;
        m_cached_gain = g;
        dsp::Coefficients c{};
        dsp::BassCoefficients bass{};
        dsp::Designed designed;
        {
            FpGuard truncating(m_fp_truncating);
            const dsp::Parameters p = Map<kVolts>(f, b, g);
            designed = dsp::DesignCoefficients(m_design, m_filter_type, dsp::HeldBelowTop(m_design, p.freq), p.bandwidth,
                                               p.gain, c, bass);
        }
        m_filter.Take(designed, c, bass);
        m_designed_type = m_filter_type;
        m_cache_invalid = false;
    }
    Filter(buffer_offset, sample_frames);
}

template <bool kVolts>
void Module::ProcessFast(int32_t buffer_offset, int32_t sample_frames) {
    // The whole call, filter arithmetic included, runs truncating.
    FpGuard truncating(m_fp_truncating);
    const float* in = m_input + buffer_offset;
    const float* freq = m_freq + buffer_offset;
    const float* bandwidth = m_bandwidth + buffer_offset;
    const float* gain = m_gain + buffer_offset;
    float* out = m_output + buffer_offset;
    const int32_t type = m_filter_type;

    dsp::Biquad filter = m_filter;
    float cached_f = m_cached_freq;
    float cached_b = m_cached_bandwidth;
    float cached_g = m_cached_gain;
    bool due = m_cache_invalid || type != m_designed_type;
    bool designed = false;
    Stretch stretch;
    int32_t start = 0;
    while (start < sample_frames) {
        if (!due) {
            const float used[3] = {cached_f, cached_b, cached_g};
            start = StepWhileUnchanged(filter, in, out, start, sample_frames, {freq, bandwidth, gain}, used);
            if (start == sample_frames) {
                break;
            }
        }
        const int32_t end = std::min(start + kStretch, sample_frames);
        // The volts convention is mapped four at a time below.
        float used[3] = {cached_f, cached_b, cached_g};
        stretch.count = dsp::CollectChanges({freq, bandwidth, gain}, start, end, due, !kVolts, used, stretch.batch,
                                            stretch.at);
        cached_f = used[0];
        cached_b = used[1];
        cached_g = used[2];
        due = false;
        stretch.at[stretch.count] = end;
        if (kVolts) {
            dsp::MapVoltsBatch(m_design, stretch.batch, stretch.count);
        }
        // A type past the designed ones designs nothing: the coefficients stay.
        dsp::DesignSvfBatch(m_design, type, stretch.batch, stretch.count);
        FilterStretch(filter, in, out, start, stretch);
        designed = true;
        start = end;
    }
    m_filter = filter;
    m_cached_freq = cached_f;
    m_cached_bandwidth = cached_b;
    m_cached_gain = cached_g;
    if (designed) {
        m_designed_type = type;
        m_cache_invalid = false;
    }
}

void Module::ProcessEconomyHz(int32_t buffer_offset, int32_t sample_frames) {
    ProcessEconomy<false>(buffer_offset, sample_frames);
}

void Module::ProcessEconomyVolts(int32_t buffer_offset, int32_t sample_frames) {
    ProcessEconomy<true>(buffer_offset, sample_frames);
}

void Module::ProcessFastHz(int32_t buffer_offset, int32_t sample_frames) {
    ProcessFast<false>(buffer_offset, sample_frames);
}

void Module::ProcessFastVolts(int32_t buffer_offset, int32_t sample_frames) {
    ProcessFast<true>(buffer_offset, sample_frames);
}

void Module::ProcessCustomBlock(int32_t buffer_offset, int32_t sample_frames) {
    const dsp::Coefficients c{10.0f * m_a0_in[buffer_offset], 10.0f * m_a1_in[buffer_offset],
                              10.0f * m_a2_in[buffer_offset], 10.0f * m_b1_in[buffer_offset],
                              10.0f * m_b2_in[buffer_offset]};
    if (Runs(c)) {
        m_custom_held = c;
    }
    m_filter.UseCustom(m_custom_held);
    Filter(buffer_offset, sample_frames);
}

void Module::ProcessCustomSample(int32_t buffer_offset, int32_t sample_frames) {
    const float* in = m_input + buffer_offset;
    const float* a0 = m_a0_in + buffer_offset;
    const float* a1 = m_a1_in + buffer_offset;
    const float* a2 = m_a2_in + buffer_offset;
    const float* b1 = m_b1_in + buffer_offset;
    const float* b2 = m_b2_in + buffer_offset;
    float* out = m_output + buffer_offset;
    m_filter.UseCustom(m_custom_held);  // Custom coefficients are floats
    dsp::FilterState s = m_filter.single;
    dsp::Coefficients held = m_custom_held;
    for (int32_t k = 0; k < sample_frames; ++k) {
        const dsp::Coefficients c{10.0f * a0[k], 10.0f * a1[k], 10.0f * a2[k], 10.0f * b1[k], 10.0f * b2[k]};
        if (Runs(c)) {
            held = c;
        }
        dsp::SetCoefficients(s, held);
        out[k] = dsp::FilterStep(s, in[k]);
    }
    m_filter.single = s;
    m_custom_held = held;
}

void Module::ProcessRingOut(int32_t buffer_offset, int32_t sample_frames) {
    m_ring_routine(static_cast<SEModule_base*>(this), buffer_offset, sample_frames);
    m_ring_left -= sample_frames;
    bool settled = false;
    double steady = 0.0;
    m_filter.Run([&](const auto& s) { settled = Settled(s, steady); });
    if (!settled && m_ring_left > 0) {
        return;
    }
    m_filter.Run([&](auto& s) { m_held_output = HoldSettled(s, steady); });
    m_sleep_countdown = BlockSize();
    m_process_routine = RoutineOf<&Module::ProcessSilence>();
}

template <class State>
bool Module::Settled(const State& s, double& steady) {
    // The output a constant input x settles to: x (a0 + a1 + a2) / (1 + b1
    // + b2), which exists where that denominator is positive.
    const double gain = static_cast<double>(s.a0) + s.a1 + s.a2;
    const double denominator = 1.0 + static_cast<double>(s.b1) + s.b2;
    steady = denominator > 0.0 ? s.x1 * gain / denominator : std::numeric_limits<double>::quiet_NaN();
    return s.x1 == s.x2 && std::fabs(s.y1 - steady) <= kSettled && std::fabs(s.y2 - steady) <= kSettled;
}

bool Module::Settled(const dsp::SvfState& s, double& steady) {
    // At rest on a held input x the band output is 0 and the low output x,
    // so the output is (m0 + m2) x; the integrators must be there too.
    steady = s.x1 * (s.m0 + s.m2);
    return std::fabs(s.y1 - steady) <= kSettled && std::fabs(s.v1) <= kSettled && std::fabs(s.v2 - s.x1) <= kSettled;
}

float Module::HoldSettled(dsp::SvfState& s, double steady) {
    const float held = static_cast<float>(steady);
    s.ic1 = s.v1 = 0.0;
    s.ic2 = s.v2 = s.x1;
    s.y1 = held;
    return held;
}

template <class State>
float Module::HoldSettled(State& s, double steady) {
    // The history is set to the steady state, so that a later stretch of
    // streaming continues from the value held meanwhile. A filter with no
    // steady state (unstable coefficients) that rang the whole bound long
    // starts afresh from silence.
    const bool has_steady = steady == steady && std::fabs(steady) < 1e30;
    const float held = has_steady ? static_cast<float>(steady) : 0.0f;
    s.x2 = s.x1 = has_steady ? s.x1 : 0;
    s.y2 = s.y1 = held;
    return held;
}

void Module::ProcessSilence(int32_t buffer_offset, int32_t sample_frames) {
    std::fill(m_output + buffer_offset, m_output + buffer_offset + sample_frames, m_held_output);
    if (RunOnOver(m_sleep_countdown, sample_frames)) {
        if (SEPin* output = Pin(PIN_OUTPUT)) {
            output->SendStatus(SampleClock(), PS_ONCE);
            m_output_streaming = false;
        }
        RequestHost(HOST_SLEEP);
    }
}

}  // namespace biquad_filter

se::SEModule_base* se::CreateModule(se::HostCallback callback) {
    return new (std::nothrow) biquad_filter::Module(callback);
}
