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
#include "biquad_svf.h"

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

// The filter of one instance: the state of the kind of its current
// design. Economy and Custom run the direct forms, Fast Modulation the
// state-variable form; a change of kind hands the history over.
enum class Kind : int32_t { Float, Bass, Svf };

struct Biquad {
    FilterState single{};
    BassState bass{};
    SvfState svf{};
    Kind kind = Kind::Float;
    // Whether the direct-form coefficients came from a design (not from
    // the Custom pins): a new design then takes over the state energy.
    bool designed = true;

    // Custom coefficients, in float: the history moves over as it is.
    void UseCustom(const Coefficients& c) {
        UseFloat();
        SetCoefficients(single, c);
        designed = false;
        m_svf_design_known = false;
    }
    // The float state, with the history moved over, coefficients as they
    // were.
    void UseFloat() {
        if (kind == Kind::Bass) {
            single.x1 = static_cast<float>(bass.x1);
            single.x2 = static_cast<float>(bass.x2);
            single.y1 = static_cast<float>(bass.y1);
            single.y2 = static_cast<float>(bass.y2);
        } else if (kind == Kind::Svf) {
            // The state-variable form keeps one input and output.
            single.x1 = single.x2 = static_cast<float>(svf.x1);
            single.y1 = single.y2 = static_cast<float>(svf.y1);
        }
        kind = Kind::Float;
    }
    // The state-variable form, before its first design (which Retarget
    // takes): the states the direct form's history means.
    void UseSvf() {
        if (kind == Kind::Svf) {
            return;
        }
        svf = SvfOfDirect(Direct(), DesignNow(), kind == Kind::Bass ? kDoubleRounding : kFloatRounding);
        kind = Kind::Svf;
    }
    // A design's result: the set it wrote, or nothing.
    void Take(Designed designed_set, const Coefficients& c, const BassCoefficients& b) {
        if (designed_set == Designed::Float) {
            TakeDirect(Kind::Float, {c.a0, c.a1, c.a2, c.b1, c.b2, 0, 0, 0, 0});
        } else if (designed_set == Designed::Bass) {
            TakeDirect(Kind::Bass, {b.a0, b.a1, b.a2, b.b1, b.b2, 0, 0, 0, 0});
        }
    }
    // f(state) on the state in use: f takes any of the states by reference.
    template <class F>
    void Run(F&& f) {
        if (kind == Kind::Bass) {
            f(bass);
        } else if (kind == Kind::Svf) {
            f(svf);
        } else {
            f(single);
        }
    }

    static constexpr double kFloatRounding = 6e-8;
    static constexpr double kDoubleRounding = 2e-16;

private:
    // The state-variable design of the direct-form coefficients in use,
    // kept from the hand-over that brought them.
    SvfDesign m_svf_design{};
    bool m_svf_design_known = false;

    SvfDesign DesignNow() const { return m_svf_design_known ? m_svf_design : SvfDesignOf(Direct()); }

    // The direct form in use, in double precision.
    DirectForm Direct() const {
        if (kind == Kind::Bass) {
            return {bass.a0, bass.a1, bass.a2, bass.b1, bass.b2, bass.x1, bass.x2, bass.y1, bass.y2};
        }
        return {single.a0, single.a1, single.a2, single.b1, single.b2, single.x1, single.x2, single.y1, single.y2};
    }
    template <class T>
    static void Store(StateOf<T>& s, const DirectForm& f) {
        s.a0 = static_cast<T>(f.a0), s.a1 = static_cast<T>(f.a1), s.a2 = static_cast<T>(f.a2);
        s.b1 = static_cast<T>(f.b1), s.b2 = static_cast<T>(f.b2);
        s.x1 = static_cast<T>(f.x1), s.x2 = static_cast<T>(f.x2);
        s.y1 = static_cast<T>(f.y1), s.y2 = static_cast<T>(f.y2);
    }
    // A new direct-form design `next` (its history fields unused) of kind
    // `to`. The same coefficients as before, or a silent history, keep
    // everything; a design that
    // follows a design or the state-variable form takes over their state
    // energy; one that follows Custom takes the history as it is.
    void TakeDirect(Kind to, DirectForm next) {
        if (kind != Kind::Svf) {
            const DirectForm now = Direct();
            next.x1 = now.x1, next.x2 = now.x2, next.y1 = now.y1, next.y2 = now.y2;
            const bool quiet = now.x1 == 0 && now.x2 == 0 && now.y1 == 0 && now.y2 == 0;
            const bool same = kind == to && now.a0 == next.a0 && now.a1 == next.a1 && now.a2 == next.a2 &&
                              now.b1 == next.b1 && now.b2 == next.b2;
            if (!same && designed && !quiet) {
                const SvfState from = SvfOfDirect(now, DesignNow(), kind == Kind::Bass ? kDoubleRounding : kFloatRounding);
                m_svf_design = SvfDesignOf(next);
                HistoryOfSvf(next, m_svf_design, from);
                m_svf_design_known = true;
            } else if (!same) {
                m_svf_design_known = false;
            }
        } else {
            next.x1 = next.x2 = svf.x1;
            next.y1 = next.y2 = svf.y1;
            m_svf_design = SvfDesignOf(next);
            HistoryOfSvf(next, m_svf_design, svf);
            m_svf_design_known = true;
        }
        if (to == Kind::Bass) {
            Store(bass, next);
        } else {
            Store(single, next);
        }
        kind = to;
        designed = true;
    }
};

}  // namespace dsp
}  // namespace biquad_filter
