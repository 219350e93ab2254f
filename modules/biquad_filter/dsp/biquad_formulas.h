// The coefficient formulas of the designed responses, written once for
// every arithmetic the design runs them in: float (above the bass
// crossover), double (below it), and the four-wide and two-wide vectors of
// the batch design, which compute the same bits lane by lane.
#pragma once

#include <cmath>
#include <cstdint>

#include "biquad_design.h"

namespace biquad_filter {
namespace dsp {

inline float SquareRoot(float v) {
    return std::sqrt(v);
}
inline double SquareRoot(double v) {
    return std::sqrt(v);
}

// The cosine terms of a design: c = cos w and omc = 1 - cos w.
template <class T>
struct Cosine {
    T c, omc;
};

// The unnormalised coefficients of the six designed responses and their
// denominator d (the coefficient of y[n]), in the arithmetic of T. The
// bass designs (kBass) write the peaking EQ multiplied through by A, which
// leaves one division, the normaliser's; the float designs keep the
// division by A they always had.
template <class T, bool kBass = false>
inline void Formulas(int32_t type, Cosine<T> cw, T s, T alpha, T A, T out[6]) {
    const T one = 1, two = 2;
    const T c = cw.c;
    T& a0 = out[0];
    T& a1 = out[1];
    T& a2 = out[2];
    T& b1 = out[3];
    T& b2 = out[4];
    T& d = out[5];
    switch (type) {
    case TYPE_LP:
        a0 = cw.omc / two;
        a1 = cw.omc;
        a2 = cw.omc / two;
        b1 = -two * c;
        b2 = one - alpha;
        d = one + alpha;
        break;
    case TYPE_HP:
        a0 = (one + c) / two;
        a1 = -(one + c);
        a2 = (one + c) / two;
        b1 = -two * c;
        b2 = one - alpha;
        d = one + alpha;
        break;
    case TYPE_BP:
        a0 = alpha;
        a1 = 0;
        a2 = -alpha;
        b1 = -two * c;
        b2 = one - alpha;
        d = one + alpha;
        break;
    case TYPE_NOTCH:
        a0 = one;
        a1 = -two * c;
        a2 = one;
        b1 = -two * c;
        b2 = one - alpha;
        d = one + alpha;
        break;
    case TYPE_EQ_PEAK:
        if (kBass) {
            const T alpha_A = alpha * A;
            a0 = A + alpha_A * A;
            a1 = -two * c * A;
            a2 = A - alpha_A * A;
            b1 = -two * c * A;
            b2 = A - alpha;
            d = A + alpha;
        } else {
            a0 = one + alpha * A;
            a1 = -two * c;
            a2 = one - alpha * A;
            b1 = -two * c;
            b2 = one - alpha / A;
            d = one + alpha / A;
        }
        break;
    case TYPE_LOW_SHELF: {
        const T k = SquareRoot(two * A) * s;
        a0 = A * ((A + one) - (A - one) * c + k);
        a1 = two * A * ((A - one) - (A + one) * c);
        a2 = A * ((A + one) - (A - one) * c - k);
        b1 = -two * ((A - one) + (A + one) * c);
        b2 = (A + one) + (A - one) * c - k;
        d = (A + one) + (A - one) * c + k;
        break;
    }
    default: {  // TYPE_HIGH_SHELF
        const T k = SquareRoot(two * A) * s;
        a0 = A * ((A + one) + (A - one) * c + k);
        a1 = -two * A * ((A - one) + (A + one) * c);
        a2 = A * ((A + one) + (A - one) * c - k);
        b1 = two * ((A - one) - (A + one) * c);
        b2 = (A + one) - (A - one) * c - k;
        d = (A + one) - (A - one) * c + k;
        break;
    }
    }
}

// The state-variable form of the seven responses, from t = tan(w/2) of
// the centre, the bandwidth term h = sinh(ln 2 / 2 B w / sin w) (the
// damping 1/Q of the bandwidth types is 2h) and the gain factor A with its
// square root. The analog prototypes are the cookbook's; the shelves move
// their own frequency by sqrt(A) and damp with sqrt 2 (slope 1), the peak
// damps with 2h / A. See SvfCoefficients for e, q, r and the mix m0 ... m2.
template <class T>
inline void SvfFormulas(int32_t type, T t, T h, T A, T root_A, T& e, T& q, T& r, T& m0, T& m1, T& m2, T& g,
                        T& damping) {
    const T one = 1, zero = 0;
    T k = h + h;
    switch (type) {
    case TYPE_EQ_PEAK:
        k = k / A;
        break;
    case TYPE_LOW_SHELF:
        t = t / root_A;
        k = T(kShelfDamping);
        break;
    case TYPE_HIGH_SHELF:
        t = t * root_A;
        k = T(kShelfDamping);
        break;
    default:
        break;
    }
    g = t;
    damping = k;
    const T a = one / (one + t * (t + k));
    q = (t + t) * a;
    r = t * q;
    e = -(q * (t + k));
    switch (type) {
    case TYPE_LP:
        m0 = zero, m1 = zero, m2 = one;
        break;
    case TYPE_HP:
        m0 = one, m1 = -k, m2 = -one;
        break;
    case TYPE_BP:
        m0 = zero, m1 = k, m2 = zero;
        break;
    case TYPE_NOTCH:
        m0 = one, m1 = -k, m2 = zero;
        break;
    case TYPE_EQ_PEAK:
        m0 = one, m1 = k * (A * A - one), m2 = zero;
        break;
    case TYPE_LOW_SHELF:
        m0 = one, m1 = k * (A - one), m2 = A * A - one;
        break;
    default:  // TYPE_HIGH_SHELF
        m0 = A * A, m1 = k * (A - A * A), m2 = one - A * A;
        break;
    }
}

// The filter at 0 Hz, the limit of each response as its frequency falls
// to zero with the bandwidth in octaves held: no feedback, so nothing
// rings. The pass-bands that lie above the frequency pass everything; the
// high shelf's boost covers the whole band.
void DesignZeroFrequency(int32_t type, float A, Coefficients& out);

}  // namespace dsp
}  // namespace biquad_filter
