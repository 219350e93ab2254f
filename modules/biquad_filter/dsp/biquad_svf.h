// The trapezoidal state-variable filter that Fast Modulation runs, and the
// hand-over of a filter's state from one design to the next.
//
// Why this form: a direct form whose coefficients jump keeps a history of
// inputs and outputs that means a different state to each design, so a
// jump from a fast design to a slow one can multiply the state's energy
// many times; jumps at every sample build that up without end. The two
// states of the trapezoidal state-variable form are the two integrators'
// own values, whatever the design: one step of it is the Cayley transform
// of a passive system, which never adds energy to its states, for any
// frequency and any damping of zero and above. So the filter stays bounded
// however its designs jump.
//
// The hand-over carries that to the direct forms: a direct-form design is
// the bilinear transform of a state-variable one, which this file recovers
// from its five coefficients. At a change of design the direct form's
// history is read as the two states of its own state-variable form, and
// the new design's history is made to mean the same two states, so the
// new design goes on from the same state energy. Economy does this at each
// change of design; a design that does not change keeps its history as it
// is, bit for bit.
#pragma once

#include <cstdint>
#include <cstring>

#include "biquad_design.h"

namespace biquad_filter {
namespace dsp {

// Coefficients (see SvfCoefficients), the two states, and the last two
// inputs and outputs (for a hand-over to a direct form and for the
// ring-out), in double precision: the states of a bass design change by
// parts in a million per sample.
struct SvfState {
    double e, q, r, m0, m1, m2;
    double ic1, ic2;
    double x1, x2, y1, y2;
};

inline void SetSvf(SvfState& s, const SvfCoefficients& c) {
    s.e = c.e;
    s.q = c.q;
    s.r = c.r;
    s.m0 = c.m0;
    s.m1 = c.m1;
    s.m2 = c.m2;
}

// Bits of a float's exponent field.
inline uint32_t SvfExponentField(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 0x7F800000u;
}

// One sample. The states move by the increments e, q, r (so that a bass
// design's small steps are not rounded into 1 + something); the output is
// the mix of the input and the band and low outputs, the means of each
// state before and after the step.
inline float FilterStep(SvfState& s, float in) {
    const double x = in;
    const double d = x - s.ic2;
    const double ic1 = (s.ic1 + s.e * s.ic1) + s.q * d;
    const double ic2 = (s.ic2 + s.q * s.ic1) + s.r * d;
    const double y = s.m0 * x + s.m1 * (0.5 * (s.ic1 + ic1)) + s.m2 * (0.5 * (s.ic2 + ic2));
    s.ic1 = ic1;
    s.ic2 = ic2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    const float out = static_cast<float>(y);
    const uint32_t exponent = SvfExponentField(out);
    if (__builtin_expect(exponent - 0x00800000u >= 0x7F000000u, 0)) {
        if (exponent == 0) {
            // Decayed below the float range: cut, and the states too once
            // they are as small, so that they never reach the slow
            // subnormal doubles.
            s.y1 = 0;
            if (ic1 < 1e-30 && ic1 > -1e-30 && ic2 < 1e-30 && ic2 > -1e-30) {
                s.ic1 = s.ic2 = 0;
            }
        } else {
            // A NaN or infinite input: the filter starts afresh.
            s.ic1 = s.ic2 = s.x1 = s.x2 = s.y1 = s.y2 = 0;
        }
        return 0.0f;
    }
    return out;
}

inline void FilterRange(SvfState& state, const float* in, float* out, int32_t n) {
    SvfState s = state;
    for (int32_t k = 0; k < n; ++k) {
        out[k] = FilterStep(s, in[k]);
    }
    state = s;
}

// A direct form's five coefficients and history, in double precision.
struct DirectForm {
    double a0, a1, a2, b1, b2;
    double x1, x2, y1, y2;
};

// The two states that a direct form's history means to its own
// state-variable form. `precision` is the relative rounding of the
// history (float or double). Where the history does not tell the states
// (a design outside the stability triangle, or one whose output barely
// depends on its states, such as a peak at 0 dB), the states are taken
// as they would have settled on the last input held.
void StatesOfDirect(const DirectForm& f, double precision, double& ic1, double& ic2);

// Sets the history of the direct form `f` (its coefficients the new
// design's) so that it means the states ic1, ic2 to that design; the last
// inputs and outputs in `f` are kept wherever the design allows. A design
// without states to set keeps its history.
void HistoryOfStates(DirectForm& f, double ic1, double ic2);

// Whether a direct form lies inside the stability triangle: |b2| < 1 and
// |b1| < 1 + b2 (false for NaN).
inline bool InsideTriangle(double b1, double b2) {
    return b2 < 1.0 && b2 > -1.0 && b1 < 1.0 + b2 && -b1 < 1.0 + b2;
}

}  // namespace dsp
}  // namespace biquad_filter
