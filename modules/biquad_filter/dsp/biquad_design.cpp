#include "biquad_design.h"

#include <algorithm>
#include <cmath>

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

Parameters MapHz(float freq_sample, float bandwidth_sample, float gain_sample) {
    return {10.0f * freq_sample, 10.0f * bandwidth_sample, 10.0f * gain_sample};
}

Parameters MapVolts(const DesignContext& c, float freq_sample, float bandwidth_sample, float gain_sample) {
    Parameters p;
    p.freq = LookupPitch(c, 5000.0f * freq_sample + 5000.0f);
    const float q = 10.0f * bandwidth_sample + 1.0f;
    p.bandwidth = q > 0.0f ? 22.0f / q - 2.0f : kLargestBandwidth;
    p.gain = gain_sample > 0.0f ? LookupLevel(*c.tables, 1000.0f * gain_sample) : kLowestGain;
    return p;
}

void DesignCoefficients(const DesignContext& context, int32_t type, float f, float bw, float g, Coefficients& out) {
    const Tables& t = *context.tables;

    if (!(f > 0.0f)) {
        f = kSmallest;
    } else if (f >= context.nyquist) {
        f = context.nyquist - 1.0f;
    }
    if (!(bw > 0.0f)) {
        bw = kSmallest;
    } else if (bw > kLargestBandwidth) {
        bw = kLargestBandwidth;
    }

    const float w = f * context.angular_step;
    const float s = LookupSine(t, kSineSteps * w);
    const float c = LookupSine(t, kSineSteps * w + kQuarterPeriod);
    float arg = s == 0.0f ? 0.0f : kHalfLn2 * bw * w / s;
    if (arg > kLargestSinhArgument) {
        arg = kLargestSinhArgument;
    }
    const float h = LookupSinh(t, kSinhSteps * arg);
    const float alpha = s == 0.0f ? 0.0f : s * h;

    float A = 1.0f;
    if (type >= TYPE_EQ_PEAK && type <= TYPE_HIGH_SHELF) {
        // Gains outside the table (-40 ... +39.9 dB) are held at its ends;
        // a NaN gain designs at 0 dB.
        if (g != g) {
            g = 0.0f;
        }
        A = LookupGain(t, 10.0f * g + 400.0f);
    }

    float a0, a1, a2, b1, b2, d;
    switch (type) {
    case TYPE_LP:
        a0 = (1.0f - c) / 2.0f;
        a1 = 1.0f - c;
        a2 = (1.0f - c) / 2.0f;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha;
        d = 1.0f + alpha;
        break;
    case TYPE_HP:
        a0 = (1.0f + c) / 2.0f;
        a1 = -(1.0f + c);
        a2 = (1.0f + c) / 2.0f;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha;
        d = 1.0f + alpha;
        break;
    case TYPE_BP:
        a0 = alpha;
        a1 = 0.0f;
        a2 = -alpha;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha;
        d = 1.0f + alpha;
        break;
    case TYPE_NOTCH:
        a0 = 1.0f;
        a1 = -2.0f * c;
        a2 = 1.0f;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha;
        d = 1.0f + alpha;
        break;
    case TYPE_EQ_PEAK:
        a0 = 1.0f + alpha * A;
        a1 = -2.0f * c;
        a2 = 1.0f - alpha * A;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha / A;
        d = 1.0f + alpha / A;
        break;
    case TYPE_LOW_SHELF: {
        const float k = std::sqrt(2.0f * A) * s;
        a0 = A * ((A + 1.0f) - (A - 1.0f) * c + k);
        a1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
        a2 = A * ((A + 1.0f) - (A - 1.0f) * c - k);
        b1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
        b2 = (A + 1.0f) + (A - 1.0f) * c - k;
        d = (A + 1.0f) + (A - 1.0f) * c + k;
        break;
    }
    case TYPE_HIGH_SHELF: {
        const float k = std::sqrt(2.0f * A) * s;
        a0 = A * ((A + 1.0f) + (A - 1.0f) * c + k);
        a1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
        a2 = A * ((A + 1.0f) + (A - 1.0f) * c - k);
        b1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
        b2 = (A + 1.0f) - (A - 1.0f) * c - k;
        d = (A + 1.0f) - (A - 1.0f) * c + k;
        break;
    }
    default:
        // "Custom" and codes past the list: the coefficients stay.
        return;
    }

    float n = 1.0f / d;
    if (ExponentIsZero(n)) {
        n = 0.0f;  // a vanishing normaliser silences the filter
    }
    out.a0 = a0 * n;
    out.a1 = a1 * n;
    out.a2 = a2 * n;
    out.b1 = b1 * n;
    out.b2 = b2 * n;
}

}  // namespace dsp
}  // namespace biquad_filter
