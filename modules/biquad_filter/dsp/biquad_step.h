// The filter step, shared by every filtering routine: one input sample in,
// one output sample out, on a copy of the filter's state that the caller
// keeps in locals for the length of its loop.
//
// Two arithmetics: float, for the designs from the bass crossover up and
// for Custom, and double precision for the bass designs, whose poles lie
// so close to z = 1 that a float recursion's rounding, amplified by them,
// would cost their skirts up to half a decibel. `Biquad` holds both and
// hands the history over when a design of the other kind arrives.
#pragma once

#include <cstdint>
#include <cstring>

#include "biquad_design.h"

namespace biquad_filter {
namespace dsp {

// Coefficients and history in the arithmetic T.
template <class T>
struct StateOf {
    T a0, a1, a2, b1, b2;  // coefficients
    T x1, x2;              // the two previous inputs
    T y1, y2;              // the two previous outputs
};
using FilterState = StateOf<float>;
using BassState = StateOf<double>;

// The exponent field of a float: all zeros for +-0 and subnormals, all
// ones for infinities and NaN.
inline uint32_t ExponentField(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 0x7F800000u;
}

// True for +-0 and subnormals: the exponent field is all zeros.
inline bool ExponentIsZero(float v) {
    return ExponentField(v) == 0;
}

template <class T>
inline float FilterStep(StateOf<T>& s, float in) {
    const T x = in;
    const T y = s.a2 * s.x2 + s.a1 * s.x1 + s.a0 * x - s.b2 * s.y2 - s.b1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    const float out = static_cast<float>(y);
    const uint32_t exponent = ExponentField(out);
    // One test for the common case, a normal output: its exponent field is
    // neither all zeros nor all ones.
    if (__builtin_expect(exponent - 0x00800000u >= 0x7F000000u, 0)) {
        if (exponent == 0) {
            // An output decaying toward zero would otherwise run on through
            // the subnormals, which are slow on x86; it is cut to zero.
            s.y1 = 0;
        } else {
            // A NaN input or a moment of unstable coefficients: left in the
            // history it would make every later output non-finite. The
            // filter starts afresh and this sample is silent.
            s.x1 = s.x2 = s.y1 = s.y2 = 0;
        }
        return 0.0f;
    }
    return out;
}

// FilterStep over in[0 ... n - 1] to out, with the state in locals.
template <class T>
inline void FilterRange(StateOf<T>& state, const float* in, float* out, int32_t n) {
    StateOf<T> s = state;
    for (int32_t k = 0; k < n; ++k) {
        out[k] = FilterStep(s, in[k]);
    }
    state = s;
}

template <class T, class C>
inline void SetCoefficients(StateOf<T>& s, const CoefficientSet<C>& c) {
    s.a0 = c.a0;
    s.a1 = c.a1;
    s.a2 = c.a2;
    s.b1 = c.b1;
    s.b2 = c.b2;
}

// The filter of one instance: the state of the kind of its current design.
struct Biquad {
    FilterState single{};
    BassState bass{};
    bool in_bass = false;

    // A float design; the history moves over from the bass state, each
    // output rounded to float.
    void Use(const Coefficients& c) {
        UseFloat();
        SetCoefficients(single, c);
    }
    // The float state, with the history moved over, coefficients as they
    // were.
    void UseFloat() {
        if (in_bass) {
            single.x1 = static_cast<float>(bass.x1);
            single.x2 = static_cast<float>(bass.x2);
            single.y1 = static_cast<float>(bass.y1);
            single.y2 = static_cast<float>(bass.y2);
            in_bass = false;
        }
    }
    // A bass design; the float history moves over exactly.
    void Use(const BassCoefficients& c) {
        UseBass();
        SetCoefficients(bass, c);
    }
    void UseBass() {
        if (!in_bass) {
            bass.x1 = single.x1;
            bass.x2 = single.x2;
            bass.y1 = single.y1;
            bass.y2 = single.y2;
            in_bass = true;
        }
    }
    // A design's result: the set it wrote, or nothing.
    void Take(Designed designed, const Coefficients& c, const BassCoefficients& b) {
        if (designed == Designed::Float) {
            Use(c);
        } else if (designed == Designed::Bass) {
            Use(b);
        }
    }
    // f(state) on the state in use: f takes either StateOf by reference.
    template <class F>
    void Run(F&& f) {
        if (in_bass) {
            f(bass);
        } else {
            f(single);
        }
    }
};

}  // namespace dsp
}  // namespace biquad_filter
