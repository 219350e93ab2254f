/*
 * Works out a biquad's coefficients from its parameters and then its complex response at a single
 * frequency. CookbookDesign limits the parameters first, using DesignTop for the frequency; its
 * result goes to Evaluate with the same rate. VoltsToParameters can supply the frequency,
 * bandwidth and gain beforehand. No function here keeps state.
 */
#include "cookbook.h"

#include <algorithm>
#include <cmath>

#include "dsp/biquad_design.h"

namespace modhost {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double DesignTop(double rate) {
    // As the filter works it out, in single precision, so that the
    // reference designs at the very frequency the filter does.
    return static_cast<double>(biquad_filter::dsp::kTopFraction * static_cast<float>(rate));
}

BiquadCoefficients CookbookDesign(int type, double f, double octaves, double gain_db, double rate) {
    const double top = DesignTop(rate);
    // Written as a negation so that NaN lands here too, and not only zero and negative values.
    if (!(f > 0.0)) {
        f = 1e-6;
    } else if (f > top) {
        f = top;
    }
    if (!(octaves > 0.0)) {
        octaves = 1e-6;
    } else if (octaves > 20.0) {
        octaves = 20.0;
    }
    const double w = 2.0 * kPi * f / rate;
    const double s = std::sin(w);
    const double c = std::cos(w);
    // The test for zero avoids dividing by the sine. The cap of 85 keeps sinh finite, at about
    // 4e36, when a wide bandwidth meets a frequency near Nyquist, where w / s grows without bound.
    const double t = s == 0.0 ? 0.0 : std::min(85.0, std::log(2.0) / 2.0 * octaves * w / s);
    const double alpha = s * std::sinh(t);
    // A is the square root of the linear gain: 20 dB gives about 3.16, and the peak filter reaches
    // A * A = 10 at its centre.
    const double A = std::pow(10.0, gain_db / 40.0);
    // Only the shelves use k. It does not contain alpha, so the bandwidth has no effect on them.
    const double k = std::sqrt(2.0 * A) * s;
    BiquadCoefficients q;
    switch (type) {
    case 0:
        q = {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case 1:
        q = {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case 2:
        q = {alpha, 0.0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case 3:
        q = {1.0, -2 * c, 1.0, 1 + alpha, -2 * c, 1 - alpha};
        break;
    case 4:
        q = {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        break;
    case 5:
        q = {A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - k),
             (A + 1) + (A - 1) * c + k, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k};
        break;
    case 6:
        q = {A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - k),
             (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k};
        break;
    // An unknown type keeps the default coefficients, which pass the signal unchanged.
    default:
        break;
    }
    return q;
}

// For example 6 V gives 880 Hz, a bandwidth of 1 V gives 22 / 2 - 2 = 9 octaves, and a gain of 5 V
// gives 0 dB.
void VoltsToParameters(double fv, double bv, double gv, double rate, double* frequency, double* octaves,
                       double* gain_db) {
    *frequency = std::min(440.0 * std::pow(2.0, fv - 5.0), 0.99 * rate / 2.0);
    // At -1 V the division would be by zero, so from there down the result is 20 octaves, the same
    // as at 0 V.
    const double q = bv + 1.0;
    *octaves = q > 0.0 ? 22.0 / q - 2.0 : 20.0;
    *gain_db = gv > 0.0 ? std::max(100.0 * std::log10(gv / 5.0), -40.0) : -40.0;
}

std::complex<double> Evaluate(const BiquadCoefficients& c, double frequency, double rate) {
    const double w = 2.0 * kPi * frequency / rate;
    // A delay of one sample is a turn by -w on the unit circle. Dividing by the full denominator,
    // a0 included, means the coefficients need no normalising first.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (c.a0 + c.a1 * z1 + c.a2 * z2);
}

}  // namespace modhost
