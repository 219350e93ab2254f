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

// Coefficients (see SvfCoefficients), the two states, the band and low
// outputs of the last step, and the last input and output (for a
// hand-over to a direct form and for the ring-out), in double precision:
// the states of a bass design change by parts in a million per sample.
struct SvfState {
    double e, q, r, m0, m1, m2, g, k;
    double ic1, ic2;
    double v1, v2;
    double x1, y1;
};

// Changes of design smaller than this factor (slow modulation) take the
// states as they are. The test is made in float on the designs' own float
// g and k, so that the batch design can make it four at a time with the
// same outcome.
constexpr float kJump = 1.001f;

// Whether a design of g and k after one of old_g and old_k is a jump that
// Retargeted acts on.
inline bool IsJump(float old_g, float old_k, float g, float k) {
    return k > old_k * kJump || g * kJump < old_g;
}

// The states and outputs Retarget moves, for the old design's g and k.
struct SvfStates {
    double ic1, ic2, v1, v2;
};

// How the states go on into a new design, so that no jump of design adds
// to the state energy:
// - to a higher frequency (g), the states stay as they are: the new
//   design's implicit step damps them at once;
// - to a lower one, the states restart from the integrators' outputs of
//   the last step as the new design would hold them (the old states carry
//   half-step terms that at a high frequency are many times the outputs);
// - to a stronger damping k, the band state shrinks with it, so that the
//   band output k v1, which the mixes use, does not jump up;
// - changes within kJump (slow sweeps) need neither.
// Here for a new design of g and k after a design of old_g and old_k,
// with x1 the last input.
inline SvfStates Retargeted(SvfStates t, double x1, double old_g, double old_k, double g, double k) {
    const float fk = static_cast<float>(k), fold_k = static_cast<float>(old_k);
    if (fk > fold_k * kJump) {
        const double shrink = old_k / k;
        t.v1 *= shrink;
        t.ic1 *= shrink;
    }
    if (static_cast<float>(g) * kJump < static_cast<float>(old_g)) {
        t.ic1 = t.v1 + g * (x1 - k * t.v1 - t.v2);
        t.ic2 = t.v2 + g * t.v1;
    }
    return t;
}

// A new design `c` (SvfCoefficients, or the same fields in double
// precision) for the state-variable filter `s`.
template <class C>
inline void Retarget(SvfState& s, const C& c) {
    s.e = c.e;
    s.q = c.q;
    s.r = c.r;
    s.m0 = c.m0;
    s.m1 = c.m1;
    s.m2 = c.m2;
    const SvfStates t = Retargeted({s.ic1, s.ic2, s.v1, s.v2}, s.x1, s.g, s.k, c.g, c.k);
    s.ic1 = t.ic1, s.ic2 = t.ic2, s.v1 = t.v1, s.v2 = t.v2;
    s.g = c.g;
    s.k = c.k;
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
    const double v1 = 0.5 * (s.ic1 + ic1);
    const double v2 = 0.5 * (s.ic2 + ic2);
    const double y = s.m0 * x + s.m1 * v1 + s.m2 * v2;
    s.ic1 = ic1;
    s.ic2 = ic2;
    s.v1 = v1;
    s.v2 = v2;
    s.x1 = x;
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
                s.ic1 = s.ic2 = s.v1 = s.v2 = 0;
            }
        } else {
            // A NaN or infinite input: the filter starts afresh.
            s.ic1 = s.ic2 = s.v1 = s.v2 = s.x1 = s.y1 = 0;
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

// The state-variable design a direct form inside the stability triangle
// is the bilinear transform of, in double precision (`valid` false
// outside the triangle).
struct SvfDesign {
    double e, q, r, m0, m1, m2, g, k;
    bool valid;
};
SvfDesign SvfDesignOf(const DirectForm& f);

// The state-variable form that a direct form is the bilinear transform of
// (`design`, SvfDesignOf of its coefficients), with the states its history
// means. `precision` is the relative rounding
// of the history (float or double). Where the history does not tell the
// states (a design outside the stability triangle, or one whose output
// barely depends on them, such as a peak at 0 dB), they are taken as they
// would have settled on the last input held.
SvfState SvfOfDirect(const DirectForm& f, const SvfDesign& design, double precision);

// Sets the history of the direct form `f` (its coefficients the new
// design's, `design` their SvfDesignOf) so that the new design goes on
// from the state-variable state `s` as Retarget takes it; the last inputs
// and outputs in `f` are kept wherever the design allows. A design outside
// the stability triangle keeps its history.
void HistoryOfSvf(DirectForm& f, const SvfDesign& design, const SvfState& s);

// Whether a direct form lies inside the stability triangle: |b2| < 1 and
// |b1| < 1 + b2 (false for NaN).
inline bool InsideTriangle(double b1, double b2) {
    return b2 < 1.0 && b2 > -1.0 && b1 < 1.0 + b2 && -b1 < 1.0 + b2;
}

}  // namespace dsp
}  // namespace biquad_filter
