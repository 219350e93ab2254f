// The exact responses of the Audio EQ Cookbook biquads, in double
// precision with the library's sine and hyperbolic sine (no tables), as a
// reference beside what the biquad filter deliverable measures. The
// parameters are clamped as the filter's design clamps them: a frequency
// above the filter's top is designed at the top.
#pragma once

#include <complex>
#include <string>

namespace modhost {

struct BiquadCoefficients {
    // y[n] = (b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]) / a0
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

// The highest frequency the biquad filter designs at `rate`, in Hz.
double DesignTop(double rate);

// type: 0 LP, 1 HP, 2 BP, 3 Notch, 4 EQ Peak, 5 Low Shelf, 6 High Shelf.
BiquadCoefficients CookbookDesign(int type, double frequency, double octaves, double gain_db, double sample_rate);

// The parameters the filter's "SE 0 - 10 volts" input mode makes of three
// voltages: one volt per octave from 440 Hz at 5 V (at most 0.99 of the
// Nyquist frequency), 22 / (V + 1) - 2 octaves, 100 log10(V / 5) dB (at
// least -40 dB).
void VoltsToParameters(double freq_volts, double bandwidth_volts, double gain_volts, double sample_rate,
                       double* frequency, double* octaves, double* gain_db);

std::complex<double> Evaluate(const BiquadCoefficients& c, double frequency, double sample_rate);

}  // namespace modhost
