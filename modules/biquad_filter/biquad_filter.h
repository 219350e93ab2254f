// Biquad filter: one two-pole, two-zero recursive filter per instance.
//
// Seven designed responses and "Custom" (coefficients straight from five
// pins), with the parameters read in Hz/octaves/dB or as 0-10 V control
// voltages. "Economy" designs at most once per process call, "Fast
// Modulation" for every sample whose parameters changed. Each combination
// of quality, convention and Custom has its own process routine, chosen
// when a pin changes, so the sample loops test no modes.
//
// Economy: designs below the bass crossover are kept in double precision
// and run with the double-precision filter step; the others, and Custom,
// with the float step. At a change of design the new one takes over the
// old one's state energy (dsp::Biquad, biquad_svf.h), so designs that jump
// from block to block stay bounded. Fast Modulation runs the trapezoidal
// state-variable form, which stays bounded however its designs jump.
// Frequencies above 0.45 x the sample rate design at that top. Custom
// coefficients outside the stability triangle do not run: the last ones
// that may run are held (silence if there were none).
//
// When every input stops streaming the filter goes on filtering the held
// input values until its output has settled, then holds the settled value
// and asks for sleep. A non-finite output clears the history (the filter
// step). A host that reports fewer pins than described gets silence.
//
// Floating-point state: designs run under the truncating state (rounding
// toward zero, exceptions masked). Economy switches to it around each
// design only; Fast Modulation for its whole call, so its filter
// arithmetic rounds toward zero as well. Either way the caller's own state
// is put back afterwards.
#pragma once

#include "PinTable.h"
#include "SEModule_base.h"
#include "dsp/biquad_batch.h"
#include "dsp/biquad_design.h"
#include "dsp/biquad_step.h"
#include "fp_control.h"

namespace biquad_filter {

// Pin indices.
enum Pins : int32_t {
    PIN_INPUT = 0,
    PIN_CENTER_FREQ = 1,
    PIN_BANDWIDTH = 2,
    PIN_GAIN = 3,
    PIN_FILTER_TYPE = 4,
    PIN_A0 = 5,
    PIN_A1 = 6,
    PIN_A2 = 7,
    PIN_B1 = 8,
    PIN_B2 = 9,
    PIN_OUTPUT = 10,
    PIN_INPUT_MODE = 11,
    PIN_QUALITY = 12,
    PIN_COUNT = 13,
};

// Input Mode and Quality items.
constexpr int32_t INPUT_MODE_VOLTS = 1;
constexpr int32_t QUALITY_ECONOMY = 0;

// Ring-out: the output counts as settled within this of its steady value
// (full scale is 1.0), and a tail that rings longer than the bound is
// ended there.
constexpr double kSettled = 1.0e-6;
constexpr float kRingOutSeconds = 10.0f;

class Module : public se::SEModule_base {
public:
    explicit Module(se::HostCallback callback);
    ~Module() override;

    void PinChanged(se::SEPin* pin) override;
    void Open() override;
    bool GetModuleInfo(se::ModuleInfo* info) override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    virtual void ProcessEconomyHz(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessEconomyVolts(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessCustomBlock(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessFastHz(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessFastVolts(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessCustomSample(int32_t buffer_offset, int32_t sample_frames);
    void ProcessSilence(int32_t buffer_offset, int32_t sample_frames);
    // While no input streams: the filtering routine on the held input
    // values, until the output has settled; then ProcessSilence writes the
    // settled value.
    void ProcessRingOut(int32_t buffer_offset, int32_t sample_frames);

private:
    static const se::PinSpec<Module> kPins[];

    template <bool kVolts>
    void ProcessEconomy(int32_t buffer_offset, int32_t sample_frames);
    template <bool kVolts>
    void ProcessFast(int32_t buffer_offset, int32_t sample_frames);
    template <bool kVolts>
    dsp::Parameters Map(float freq, float bandwidth, float gain) const;
    // Runs the filter step over a stretch with the current coefficients.
    void Filter(int32_t buffer_offset, int32_t sample_frames);
    // The filtering routine for the quality, type and mode.
    se::ProcessFn FilterRoutine() const;
    // Whether the output has settled on the current coefficients, and the
    // value it settles to for the held input (NaN where there is none).
    template <class State>
    static bool Settled(const State& s, double& steady);
    // Sets the history to the settled state, or to silence where the
    // filter has no steady state; returns the value to hold.
    template <class State>
    static float HoldSettled(State& s, double steady);
    static bool Settled(const dsp::SvfState& s, double& steady);
    static float HoldSettled(dsp::SvfState& s, double steady);

    float* m_input = nullptr;
    float* m_freq = nullptr;
    float m_cached_freq = 0.0f;
    float* m_bandwidth = nullptr;
    float m_cached_bandwidth = 0.0f;
    float* m_gain = nullptr;
    float m_cached_gain = 0.0f;
    float* m_output = nullptr;
    float* m_a0_in = nullptr;
    float* m_a1_in = nullptr;
    float* m_a2_in = nullptr;
    float* m_b1_in = nullptr;
    float* m_b2_in = nullptr;
    float m_nyquist = 0.0f;
    // Coefficients and history, float or (bass designs) double precision.
    dsp::Biquad m_filter;
    float m_angular_step = 0.0f;
    float m_rate = 0.0f;
    // List pins write the low 16 bits; the high half stays zero.
    int32_t m_filter_type = 0;
    int32_t m_designed_type = 0;
    int32_t m_input_mode = 0;
    int32_t m_quality = 0;
    int32_t m_sleep_countdown = 0;

    // Set when the type, mode or quality changed: the next check redesigns
    // whatever the parameter samples are.
    bool m_cache_invalid = false;
    // Ring-out: the filtering routine it runs, the samples it may still
    // take, and the settled value that silence then writes.
    se::ProcessFn m_ring_routine = nullptr;
    int32_t m_ring_left = 0;
    float m_held_output = 0.0f;
    // Whether the output was last reported as streaming: a ring-out moves
    // the output, so it must say so before it moves.
    bool m_output_streaming = false;
    // The host reported every pin; without them the instance does nothing.
    bool m_all_pins = false;
    dsp::DesignContext m_design{};
    // The last Custom coefficients that may run (silence until there are
    // some): a set outside the stability triangle holds them instead.
    dsp::Coefficients m_custom_held{};
    se::FpState m_fp_truncating;
};

}  // namespace biquad_filter
