#include "biquad_design.h"

#include <algorithm>
#include <cmath>

#include "biquad_formulas.h"
#include "biquad_step.h"

namespace biquad_filter {
namespace dsp {

namespace {

// From 2^23 on every float is a whole number: an argument that large has
// no fraction, and one beyond the int32 range must not be converted.
constexpr float kWholeFrom = 8388608.0f;

// A lookup's integer part and fraction.
struct Split {
    int32_t i;
    float f;
};

// The index and fraction of x for a table whose clamp applies to the
// index only (the pitch and level tables): the fraction is taken before
// the index is clamped to 0 ... last. Arguments of 2^23 and more (or as
// negative) have no fraction; NaN reads entry 0.
inline Split SplitClampingIndex(float x, int32_t last) {
    Split s;
    if (x > -kWholeFrom && x < kWholeFrom) {
        s.i = static_cast<int32_t>(x);
        s.f = x - static_cast<float>(s.i);
    } else {
        s.i = x > 0.0f ? last : 0;
        s.f = 0.0f;
    }
    if (s.i < 0) {
        s.i = 0;
    } else if (s.i > last) {
        s.i = last;
    }
    return s;
}

// A lookup in a table of n entries that holds x inside the table: below 0
// (and NaN) reads entry 0, beyond the last entry reads the last entry.
// Inside the table this is the plain interpolation.
inline float LookupHeld(const float* table, int32_t n, float x) {
    const float top = static_cast<float>(n - 1);
    if (!(x > 0.0f)) {
        x = 0.0f;
    } else if (x > top) {
        x = top;
    }
    int32_t i = static_cast<int32_t>(x);
    if (i > n - 2) {
        i = n - 2;  // x is the last entry itself: interpolate up to it
    }
    const float f = x - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

struct BuiltTables {
    Tables tables;
    BuiltTables() { BuildTables(tables); }
};

}  // namespace

void BuildTables(Tables& t) {
    for (int32_t k = 0; k < kSineEntries; ++k) {
        t.sine[k] = static_cast<float>(std::sin(k / 100.0));
    }
    for (int32_t k = 0; k < kSinhEntries; ++k) {
        t.sinh[k] = static_cast<float>(std::sinh(k / 10.0));
    }
    for (int32_t k = 0; k < kGainEntries; ++k) {
        t.gain[k] = static_cast<float>(std::pow(10.0, (k - 400) * 0.0025));
    }
    for (int32_t k = 0; k < kPitchEntries; ++k) {
        t.pitch[k] = static_cast<float>(440.0 * std::pow(2.0, (k - 5000) * 0.002 - 5.0));
    }
    t.level[0] = kLowestGain;
    for (int32_t k = 1; k < kLevelEntries; ++k) {
        t.level[k] = static_cast<float>(std::max(100.0 * std::log10(0.002 * k), static_cast<double>(kLowestGain)));
    }
}

const Tables& SharedTables() {
    // Built once, by whichever instance opens first; read-only afterwards.
    static const BuiltTables built;
    return built.tables;
}

DesignContext MakeContext(float sample_rate, const Tables& tables) {
    DesignContext c;
    const bool usable = sample_rate > 0.0f && std::isfinite(sample_rate);
    c.rate = usable ? sample_rate : 44100.0f;
    c.nyquist = 0.5f * c.rate;
    c.angular_step = kTwoPi / c.rate;
    c.pitch_ceiling = kPitchCeilingFactor * c.nyquist;
    c.top = kTopFraction * c.rate;
    c.tables = &tables;
    return c;
}

float LookupSine(const Tables& t, float x) {
    return LookupHeld(t.sine, kSineEntries, x);
}

float LookupSinh(const Tables& t, float x) {
    return LookupHeld(t.sinh, kSinhEntries, x);
}

float LookupGain(const Tables& t, float x) {
    return LookupHeld(t.gain, kGainEntries, x);
}

float LookupPitch(const DesignContext& c, float x) {
    const Split s = SplitClampingIndex(x, kPitchEntries - 2);
    const float* p = c.tables->pitch;
    const float lo = std::min(p[s.i], c.pitch_ceiling);
    const float hi = std::min(p[s.i + 1], c.pitch_ceiling);
    return lo + (hi - lo) * s.f;
}

float LookupLevel(const Tables& t, float x) {
    const Split s = SplitClampingIndex(x, kLevelEntries - 2);
    return t.level[s.i] + (t.level[s.i + 1] - t.level[s.i]) * s.f;
}

Parameters MapVolts(const DesignContext& c, float freq_sample, float bandwidth_sample, float gain_sample) {
    Parameters p;
    p.freq = LookupPitch(c, 5000.0f * freq_sample + 5000.0f);
    const float q = 10.0f * bandwidth_sample + 1.0f;
    p.bandwidth = q > 0.0f ? 22.0f / q - 2.0f : kLargestBandwidth;
    p.gain = gain_sample > 0.0f ? LookupLevel(*c.tables, 1000.0f * gain_sample) : kLowestGain;
    return p;
}

void DesignZeroFrequency(int32_t type, float A, Coefficients& out) {
    out = Coefficients{};
    switch (type) {
    case TYPE_LP:
    case TYPE_BP:
        break;  // their pass-bands have shrunk to nothing
    case TYPE_HIGH_SHELF:
        out.a0 = A * A;
        break;
    default:
        out.a0 = 1.0f;
        break;
    }
}

namespace {

// The bandwidth a design uses: none or NaN is the smallest, and it is held
// at the largest.
inline float HeldBandwidth(float bw) {
    if (!(bw > 0.0f)) {
        return kSmallest;
    }
    return bw > kLargestBandwidth ? kLargestBandwidth : bw;
}

// A, the amplitude factor of the gain types (1 for the others). Gains
// outside the table (-40 ... +39.9 dB) are held at its ends; a NaN gain
// designs at 0 dB.
inline float GainFactor(const Tables& t, int32_t type, float g) {
    if (type < TYPE_EQ_PEAK) {
        return 1.0f;
    }
    return LookupGain(t, 10.0f * (g != g ? 0.0f : g) + 400.0f);
}

}  // namespace

Designed DesignCoefficients(const DesignContext& context, int32_t type, float f, float bw, float g, Coefficients& out,
                            BassCoefficients& bass) {
    if (type < TYPE_LP || type > TYPE_HIGH_SHELF) {
        return Designed::Nothing;  // "Custom" and codes past the list: the coefficients stay
    }
    const Tables& t = *context.tables;
    bw = HeldBandwidth(bw);
    const float A = GainFactor(t, type, g);
    if (!(f > 0.0f)) {
        DesignZeroFrequency(type, A, out);
        return Designed::Float;
    }
    if (f >= context.nyquist) {
        f = context.nyquist - 1.0f;
    }

    float w = f * context.angular_step;
    if (w < kLowestAngle) {
        w = kLowestAngle;
    }
    const float s = LookupSine(t, kSineSteps * w);
    float arg = s == 0.0f ? 0.0f : kHalfLn2 * bw * w / s;
    if (arg > kLargestSinhArgument) {
        arg = kLargestSinhArgument;
    }
    const float h = LookupSinh(t, kSinhSteps * arg);
    const float alpha = s == 0.0f ? 0.0f : s * h;

    if (w >= kBassCrossover) {
        // The table's cosine, read a quarter period on.
        const float c = LookupSine(t, kSineSteps * w + kQuarterPeriod);
        float k[6];
        Formulas<float>(type, {c, 1.0f - c}, s, alpha, A, k);
        float n = 1.0f / k[5];
        if (ExponentIsZero(n)) {
            n = 0.0f;  // a vanishing normaliser silences the filter
        }
        out = Coefficients{k[0] * n, k[1] * n, k[2] * n, k[3] * n, k[4] * n};
        return Designed::Float;
    }
    // The bass: 1 - cos w is far smaller than the table cosine's error, so
    // it is formed as 2 sin^2(w/2) from the same sine table, and the
    // formulas run, and their results stay, in double precision. The poles
    // are then inside the unit circle: 1 + b1 + b2 = 2 (1 - cos w) / d and
    // b2 = (1 - alpha) / d stay clear of their limits by far more than a
    // double's rounding, down to the lowest angle and the smallest bandwidth.
    const double half = static_cast<double>(LookupSine(t, kHalfSineSteps * w));
    const double omc = 2.0 * half * half;
    double k[6];
    Formulas<double, true>(type, {1.0 - omc, omc}, s, alpha, A, k);
    const double n = 1.0 / k[5];
    bass = BassCoefficients{k[0] * n, k[1] * n, k[2] * n, k[3] * n, k[4] * n};
    return Designed::Bass;
}

namespace {

// What the state-variable design reads from the tables at angle w.
struct SvfTerms {
    float tan_half;   // tan(w/2) = sin w / (1 + cos w), from the table's sine and cosine
    float sinh_term;  // sinh(ln 2 / 2 B w / sin w), held as the direct form holds it
};

SvfTerms SvfTermsOf(const Tables& t, float w, float bw) {
    const float s = LookupSine(t, kSineSteps * w);
    float arg = s == 0.0f ? 0.0f : kHalfLn2 * bw * w / s;
    if (arg > kLargestSinhArgument) {
        arg = kLargestSinhArgument;
    }
    const float c = LookupSine(t, kSineSteps * w + kQuarterPeriod);
    return {s / (1.0f + c), LookupSinh(t, kSinhSteps * arg)};
}

}  // namespace

Designed DesignSvf(const DesignContext& context, int32_t type, float f, float bw, float g, SvfCoefficients& out) {
    if (type < TYPE_LP || type > TYPE_HIGH_SHELF) {
        return Designed::Nothing;
    }
    const Tables& t = *context.tables;
    bw = HeldBandwidth(bw);
    const float A = GainFactor(t, type, g);
    out = SvfCoefficients{};
    if (!(f > 0.0f)) {
        // 0 Hz: the states hold still and nothing of them is heard, as the
        // direct form's limit at 0 Hz.
        out.m0 = type == TYPE_LP || type == TYPE_BP ? 0.0f : type == TYPE_HIGH_SHELF ? A * A : 1.0f;
        return Designed::Svf;
    }
    f = HeldBelowTop(context, f);
    float w = f * context.angular_step;
    if (w < kLowestAngle) {
        w = kLowestAngle;
    }
    const SvfTerms terms = SvfTermsOf(t, w, bw);
    SvfFormulas<float>(type, terms.tan_half, terms.sinh_term, A, SquareRoot(A), out.e, out.q, out.r, out.m0, out.m1,
                       out.m2, out.g, out.k);
    return Designed::Svf;
}

}  // namespace dsp
}  // namespace biquad_filter
