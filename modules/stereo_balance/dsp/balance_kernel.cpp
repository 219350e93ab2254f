#include "dsp/balance_kernel.h"

#include <cstddef>
#include <cstring>

namespace stereo_balance::dsp {

namespace {

template <Gains (*GainsOf)(float, float)>
void ScaleModulatedBy(const float* in_l, const float* in_r, const float* balance, const float* volume,
                      float* out_a, float* out_b, int32_t n) {
    for (int32_t t = 0; t < n; ++t) {
        const Gains g = GainsOf(balance[t], volume[t]);
        const double a = static_cast<double>(in_l[t]) * g.a;
        const double b = static_cast<double>(in_r[t]) * g.b;
        out_a[t] = static_cast<float>(a);
        out_b[t] = static_cast<float>(b);
    }
}

}  // namespace

void ScaleFixed(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n, Gains gains) {
    const double ga = gains.a;
    const double gb = gains.b;
    for (int32_t t = 0; t < n; ++t) {
        const double a = static_cast<double>(in_l[t]) * ga;
        const double b = static_cast<double>(in_r[t]) * gb;
        out_a[t] = static_cast<float>(a);
        out_b[t] = static_cast<float>(b);
    }
}

void ScaleModulated(Law law, const float* in_l, const float* in_r, const float* balance, const float* volume,
                    float* out_a, float* out_b, int32_t n) {
    // The law is chosen once; each loop only tests the balance's sign.
    switch (law) {
    case Law::Linear:
        ScaleModulatedBy<&LinearGains>(in_l, in_r, balance, volume, out_a, out_b, n);
        break;
    case Law::Analogue1:
        ScaleModulatedBy<&Analogue1Gains>(in_l, in_r, balance, volume, out_a, out_b, n);
        break;
    case Law::Analogue2:
    default:
        ScaleModulatedBy<&Analogue2Gains>(in_l, in_r, balance, volume, out_a, out_b, n);
        break;
    }
}

void ScaleVolume(const float* in_l, const float* in_r, const float* volume, float* out_a, float* out_b,
                 int32_t n) {
    // The product of two floats is exact in double, so rounding it once to
    // float gives the same bits as the float product itself.
    for (int32_t t = 0; t < n; ++t) {
        const float v = volume[t];
        out_a[t] = in_l[t] * v;
        out_b[t] = in_r[t] * v;
    }
}

void ScaleUniform(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n, float volume) {
    // As in ScaleVolume, the float product is the once-rounded exact one.
    const float v = volume;
    for (int32_t t = 0; t < n; ++t) {
        out_a[t] = in_l[t] * v;
        out_b[t] = in_r[t] * v;
    }
}

void CopyThrough(const float* in_l, const float* in_r, float* out_a, float* out_b, int32_t n) {
    if (n <= 0) {
        return;
    }
    // memmove: a patch may feed an output straight back into an input.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    std::memmove(out_a, in_l, bytes);
    std::memmove(out_b, in_r, bytes);
}

}  // namespace stereo_balance::dsp
