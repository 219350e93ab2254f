// Gain laws and sample loops of the stereo balance.
//
// Output A is fed from the left input and output B from the right one; the
// module decides which host output each of them is. The balance b is a
// sample value (+/-0.5 for +/-5 V) and x = 2b; the volume v is a linear
// gain. A balance whose sign bit is clear attenuates output A, one whose
// sign bit is set attenuates output B; the other side keeps the plain
// volume. Gains are kept in double precision and each output sample is
// rounded to float once.
#pragma once

#include <cmath>
#include <cstdint>

namespace stereo_balance::dsp {

struct Gains {
    double a;
    double b;
};

enum class Law : int32_t {
    Linear,     // falls in a straight line to zero at +/-5 V
    Analogue1,  // falls as the square of that line: faster at first
    Analogue2,  // one minus the square of the distance: slower at first
};

// The gains of outputs A and B for one balance and volume sample.
// Each law works out both sides' candidate gains and picks by the sign, so
// that the per-sample loops carry no branch.
inline Gains LinearGains(float balance, float volume) {
    const double v = volume;
    const double x = 2.0 * static_cast<double>(balance);
    const bool negative = std::signbit(balance);
    const double cut_a = v * (1.0 - x);
    const double cut_b = v * (1.0 + x);
    return {negative ? v : cut_a, negative ? cut_b : v};
}

inline Gains Analogue1Gains(float balance, float volume) {
    const double v = volume;
    const double x = 2.0 * static_cast<double>(balance);
    const bool negative = std::signbit(balance);
    const double fa = 1.0 - x;
    const double fb = 1.0 + x;
    const double cut_a = v * (fa * fa);
    const double cut_b = v * (fb * fb);
    return {negative ? v : cut_a, negative ? cut_b : v};
}

inline Gains Analogue2Gains(float balance, float volume) {
    const double v = volume;
    const double x = 2.0 * static_cast<double>(balance);
    const bool negative = std::signbit(balance);
    const double cut = v * (1.0 - x * x);
    return {negative ? v : cut, negative ? cut : v};
}

inline Gains LawGains(Law law, float balance, float volume) {
    switch (law) {
    case Law::Linear:
        return LinearGains(balance, volume);
    case Law::Analogue1:
        return Analogue1Gains(balance, volume);
    case Law::Analogue2:
    default:
        return Analogue2Gains(balance, volume);
    }
}

// out_a = in_l * gains.a and out_b = in_r * gains.b for n samples.
void ScaleFixed(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n, Gains gains);

// As ScaleFixed, with the gains worked out for every sample from the
// balance and volume samples under `law`.
void ScaleModulated(Law law, const float* in_l, const float* in_r, const float* balance, const float* volume,
                    float* out_a, float* out_b, int32_t n);

// Both sides scaled by one volume.
void ScaleUniform(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n, float volume);

// Both sides scaled by the volume sample of each frame.
void ScaleVolume(const float* in_l, const float* in_r, const float* volume, float* out_a, float* out_b, int32_t n);

// Bit-exact copies of both inputs.
void CopyThrough(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n);

}  // namespace stereo_balance::dsp
