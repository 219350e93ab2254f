// Coefficient design of the biquad filter, apart from any host.
//
// The seven responses are the cookbook formulas in their bandwidth form
// (shelf slope 1), with sine, cosine, hyperbolic sine and the dB-to-factor
// conversion read from interpolated tables instead of computed, so that a
// design is cheap enough to run for every sample. The "SE 0 - 10 volts"
// convention reads frequency and gain from two more tables.
//
// Bass: below a crossover angle the table's cosine errs by as much as
// 1 - cos w itself, so there 1 - cos w is formed as 2 sin^2(w/2) from the
// same sine table and the formulas run in double precision. The bass
// designs stay in double precision: with poles this close to z = 1, float
// coefficients move the poles and a float recursion adds errors that the
// poles amplify, costing the skirts up to half a decibel at 20 Hz; the
// filter runs these designs with a double-precision step (biquad_step.h).
// From the crossover on the design is the plain table design in float. A
// frequency of 0 or below (or NaN) designs each response's limit at 0 Hz,
// in float.
//
// Tables: all five are independent of the sample rate and are built once
// per process, on first use, and never written again, so instances opened
// at any rate, on any thread, read them safely while others open. The one
// rate-dependent part, the pitch table's ceiling of 0.99 x Nyquist, is a
// per-instance constant (DesignContext::pitch_ceiling) applied to the two
// entries a pitch lookup reads; that gives exactly what a table filled
// with the limited entries would give.
//
// Bounds: every lookup reads inside its table for any argument, NaN and
// infinities included, and no out-of-range float is ever converted to an
// integer. Conversions are static_cast, which truncates toward zero under
// any floating-point state; the designs are meant to run under the
// truncating state all the same (see se::FpState), whose rounding then
// applies to their arithmetic.
#pragma once

#include <cstdint>

namespace biquad_filter {
namespace dsp {

// Filter Type codes, the index into its list text.
enum FilterType : int32_t {
    TYPE_LP = 0,
    TYPE_HP = 1,
    TYPE_BP = 2,
    TYPE_NOTCH = 3,
    TYPE_EQ_PEAK = 4,
    TYPE_LOW_SHELF = 5,
    TYPE_HIGH_SHELF = 6,
    TYPE_CUSTOM = 7,
};

// Sine table: sin(k / 100). The design needs k = 0 ... 470 for the sines
// of angles up to pi and the cosines (read a quarter period on) of angles
// up to 0.498 x pi; it is extended with the same entries so that the
// cosine of every accepted frequency, up to Nyquist - 1 Hz, reads inside
// the table and continues the same curve.
constexpr int32_t kSineEntries = 480;
// Hyperbolic-sine table: sinh(k / 10).
constexpr int32_t kSinhEntries = 870;
// Gain-factor table: 10^((k - 400) x 0.0025), gains -40 dB ... +39.9 dB.
constexpr int32_t kGainEntries = 800;
// Pitch table: 440 x 2^((k - 5000) x 0.002 - 5) Hz, one volt per octave.
constexpr int32_t kPitchEntries = 11000;
// Level table: 100 x log10(0.002 k) dB, floored at -40 dB.
constexpr int32_t kLevelEntries = 1000;

struct Tables {
    float sine[kSineEntries];
    float sinh[kSinhEntries];
    float gain[kGainEntries];
    float pitch[kPitchEntries];  // without the per-instance ceiling
    float level[kLevelEntries];
};

// Fills every entry (double precision, stored as float).
void BuildTables(Tables& tables);

// The process-wide tables, built by the first caller.
const Tables& SharedTables();

// The five coefficients: y[n] = a0 x[n] + a1 x[n-1] + a2 x[n-2]
//                              - b1 y[n-1] - b2 y[n-2],
// in float (designs from the crossover up, 0 Hz, Custom) or in double
// precision (the bass designs).
template <class T>
struct CoefficientSet {
    T a0 = 0;
    T a1 = 0;
    T a2 = 0;
    T b1 = 0;
    T b2 = 0;
};
using Coefficients = CoefficientSet<float>;
using BassCoefficients = CoefficientSet<double>;

// Which set a design wrote.
enum class Designed : int32_t {
    Nothing,  // "Custom" and codes past the list: the coefficients stay
    Float,
    Bass,
    Svf,  // a state-variable set (DesignSvf)
};

// The three design arguments: Hz, octaves, dB.
struct Parameters {
    float freq;
    float bandwidth;
    float gain;
};

// What a design needs of one instance.
struct DesignContext {
    float rate;           // sample rate used by the design
    float nyquist;        // 0.5 x rate
    float angular_step;   // 2 pi / rate
    float pitch_ceiling;  // 0.99 x nyquist: the highest pitch-table value
    float top;            // kTopFraction x rate: the highest frequency the module designs
    const Tables* tables;
};

// The module designs frequencies above the context's top at the top.
// Nearer Nyquist the bandwidth-in-octaves formula breaks down (its
// bandwidth term grows without bound, a low-pass falls silent) and the
// table cosine's error makes the shelves resonate; up to the top every
// response is the cookbook's within 0.05 dB. NaN passes unchanged.
inline float HeldBelowTop(const DesignContext& context, float freq) {
    return freq > context.top ? context.top : freq;
}

// The coefficients of the trapezoidal state-variable form that Fast
// Modulation runs (biquad_svf.h). With t = tan(w/2) of the design's own
// frequency and k its damping, a = 1 / (1 + t (t + k)):
//   q = 2 t a, r = t q, e = -q (t + k)
// move the two states, and the output is m0 x + m1 v1 + m2 v2 of the
// input and the band and low outputs v1, v2. The small quantities e, q, r
// are stored as they are, never as 1 plus something, so that a float keeps
// them exact enough in the bass.
// g = t and k themselves serve a change of design, which restarts the
// states from the integrators' outputs (biquad_svf.h).
struct SvfCoefficients {
    float e = 0, q = 0, r = 0;
    float m0 = 0, m1 = 0, m2 = 0;
    float g = 0, k = 0;
};

// The same responses as DesignCoefficients in the state-variable form,
// from the same tables, at frequencies held below the top: writes `out`
// and answers Designed::Svf, or Nothing for "Custom" and codes past the
// list (the coefficients stay).
Designed DesignSvf(const DesignContext& context, int32_t type, float freq, float bandwidth, float gain,
                   SvfCoefficients& out);

// The context for a sample rate. A rate that is not a positive, finite
// number (a host's mistake) designs as at the default 44100 Hz.
DesignContext MakeContext(float sample_rate, const Tables& tables);

// Design for filter type `type` at frequency `freq` Hz, bandwidth
// `bandwidth` octaves and gain `gain` dB: writes `c` or, for a bass design,
// `bass`, and says which. Types above 6 ("Custom", and any code past the
// list) write neither.
Designed DesignCoefficients(const DesignContext& context, int32_t type, float freq, float bandwidth, float gain,
                            Coefficients& c, BassCoefficients& bass);

// Parameter conventions: the Center Freq, Bandwidth and Gain samples to
// design arguments. "Hz/Octave/dB" takes ten times each sample.
// Inline: Fast Modulation maps every sample.
inline Parameters MapHz(float freq_sample, float bandwidth_sample, float gain_sample) {
    return {10.0f * freq_sample, 10.0f * bandwidth_sample, 10.0f * gain_sample};
}
// "SE 0 - 10 volts": pitch one octave per volt (440 Hz at 5 V), bandwidth
// 22 / (V + 1) - 2 octaves, gain 100 log10(V / 5) dB floored at -40 dB.
Parameters MapVolts(const DesignContext& context, float freq_sample, float bandwidth_sample, float gain_sample);

// The interpolated lookups, at a scaled argument x (the table's own
// index scale). Exposed for tests.
float LookupSine(const Tables& tables, float x);
float LookupSinh(const Tables& tables, float x);
float LookupGain(const Tables& tables, float x);
float LookupPitch(const DesignContext& context, float x);
float LookupLevel(const Tables& tables, float x);

// Constants of the design.
constexpr float kSineSteps = 100.0f;           // sine-table entries per radian
constexpr float kQuarterPeriod = 157.07964f;   // pi/2 x 100: a cosine as a later sine
constexpr float kHalfSineSteps = 50.0f;        // reads sin(w/2) at 100 x w/2
// Below this angle (radians per sample) the design forms 1 - cos w from
// sin(w/2), in double precision; from it on the table cosine serves, with
// the coefficients the filter always had.
constexpr float kBassCrossover = 0.2f;
// The lowest angle designed, about 2 Hz at 44.1 kHz: lower frequencies
// design there, which keeps the tails of the lowest settings under a
// second (one octave rings out in about a quarter of a second).
constexpr float kLowestAngle = 3.0e-4f;
constexpr float kSinhSteps = 10.0f;            // sinh-table entries per unit
constexpr float kLargestSinhArgument = 85.0f;  // 870 / 10 - 2
constexpr float kHalfLn2 = 0.34657359f;        // bandwidth to alpha
constexpr float kSmallest = 1.0e-6f;           // replaces a bandwidth <= 0
constexpr float kLargestBandwidth = 20.0f;     // octaves
constexpr float kTwoPi = 6.2831855f;
constexpr float kPitchCeilingFactor = 0.99f;   // of the Nyquist frequency
constexpr float kLowestGain = -40.0f;          // dB, the volts convention's floor
constexpr float kTopFraction = 0.45f;          // of the sample rate: the top
constexpr float kShelfDamping = 1.41421354f;   // sqrt 2: shelf slope 1

}  // namespace dsp
}  // namespace biquad_filter
