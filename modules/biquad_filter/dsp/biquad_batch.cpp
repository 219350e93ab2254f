#include "biquad_batch.h"

#include <algorithm>
#include <cmath>

#include "biquad_formulas.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define BIQUAD_BATCH_SSE2 1
#include <emmintrin.h>
#endif

namespace biquad_filter {
namespace dsp {

#if BIQUAD_BATCH_SSE2

namespace {

// Four floats and two doubles with the arithmetic the formulas use; each
// operation is the IEEE operation of the scalar code, lane by lane.
struct V4 {
    __m128 v;
    V4() = default;
    V4(__m128 x) : v(x) {}
    V4(int x) : v(_mm_set1_ps(static_cast<float>(x))) {}
};
inline V4 operator+(V4 a, V4 b) { return _mm_add_ps(a.v, b.v); }
inline V4 operator-(V4 a, V4 b) { return _mm_sub_ps(a.v, b.v); }
inline V4 operator*(V4 a, V4 b) { return _mm_mul_ps(a.v, b.v); }
inline V4 operator/(V4 a, V4 b) { return _mm_div_ps(a.v, b.v); }
inline V4 operator-(V4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
inline V4 SquareRoot(V4 a) { return _mm_sqrt_ps(a.v); }

struct D2 {
    __m128d v;
    D2() = default;
    D2(__m128d x) : v(x) {}
    D2(int x) : v(_mm_set1_pd(static_cast<double>(x))) {}
};
inline D2 operator+(D2 a, D2 b) { return _mm_add_pd(a.v, b.v); }
inline D2 operator-(D2 a, D2 b) { return _mm_sub_pd(a.v, b.v); }
inline D2 operator*(D2 a, D2 b) { return _mm_mul_pd(a.v, b.v); }
inline D2 operator/(D2 a, D2 b) { return _mm_div_pd(a.v, b.v); }
inline D2 operator-(D2 a) { return _mm_xor_pd(a.v, _mm_set1_pd(-0.0)); }
inline D2 SquareRoot(D2 a) { return _mm_sqrt_pd(a.v); }

inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Entries i and i + 1 of `table` at the four whole-numbered indices.
inline void Neighbours(const float* table, __m128 whole, __m128& lo, __m128& hi) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_cvttps_epi32(whole));
    const auto pair = [table](int32_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + at)); };
    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(i[0]), pair(i[1])));
    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(i[2]), pair(i[3])));
    lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
}

// The interpolated lookup of LookupSine, LookupSinh and LookupGain: x held
// inside the table (NaN and below 0 read entry 0), the last interval
// interpolating up to the last entry.
inline __m128 Lookup(const float* table, int32_t n, __m128 x) {
    x = _mm_max_ps(x, _mm_setzero_ps());  // NaN and -0 become +0
    x = _mm_min_ps(x, _mm_set1_ps(static_cast<float>(n - 1)));
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    whole = _mm_min_ps(whole, _mm_set1_ps(static_cast<float>(n - 2)));
    __m128 lo, hi;
    Neighbours(table, whole, lo, hi);
    return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_sub_ps(x, whole)));
}

// Four doubles held as two pairs.
struct Wide {
    D2 lo, hi;
};
inline Wide Widen(__m128 x) {
    return {D2(_mm_cvtps_pd(x)), D2(_mm_cvtps_pd(_mm_movehl_ps(x, x)))};
}

template <int32_t type>
void FloatDesigns(const Tables& t, __m128 w, V4 s, V4 alpha, V4 A, Batch& b, int32_t at) {
    const V4 c = Lookup(t.sine, kSineEntries, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kSineSteps), w), _mm_set1_ps(kQuarterPeriod)));
    V4 k[6];
    Formulas<V4>(type, {c, V4(1) - c}, s, alpha, A, k);
    __m128 n = _mm_div_ps(_mm_set1_ps(1.0f), k[5].v);
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(n), _mm_set1_epi32(0x7F800000));
    n = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128())), n);
    float* const out[5] = {b.a0, b.a1, b.a2, b.b1, b.b2};
    for (int i = 0; i < 5; ++i) {
        _mm_store_ps(out[i] + at, _mm_mul_ps(k[i].v, n));
    }
}

template <int32_t type>
void BassDesigns(const Tables& t, __m128 w, __m128 s, __m128 alpha, __m128 A, Batch& b, int32_t at) {
    const Wide half = Widen(Lookup(t.sine, kSineEntries, _mm_mul_ps(_mm_set1_ps(kHalfSineSteps), w)));
    const Wide ws = Widen(s), walpha = Widen(alpha), wA = Widen(A);
    double* const out[5] = {b.bass_a0, b.bass_a1, b.bass_a2, b.bass_b1, b.bass_b2};
    for (int part = 0; part < 2; ++part) {
        const D2 h = part ? half.hi : half.lo;
        const D2 omc = D2(2) * h * h;
        D2 k[6];
        Formulas<D2>(type, {D2(1) - omc, omc}, part ? ws.hi : ws.lo, part ? walpha.hi : walpha.lo,
                     part ? wA.hi : wA.lo, k);
        const D2 n = D2(1) / k[5];
        for (int i = 0; i < 5; ++i) {
            _mm_store_pd(out[i] + at + 2 * part, (k[i] * n).v);
        }
    }
}

// The gain factor of the last four designs, kept while the gains hold:
// a held gain is the common case, and its lookup costs as much as a third
// of a bass design.
struct HeldGain {
    __m128 gain = _mm_set1_ps(NAN);  // no gain compares equal to it
    __m128 factor = _mm_set1_ps(1.0f);
};

// Designs at ... at + 3, as DesignCoefficients makes each; one instance
// per type, so that the formulas are chosen once, not per design.
template <int32_t type>
void DesignFour(const DesignContext& context, Batch& b, int32_t at, HeldGain& held) {
    const Tables& t = *context.tables;
    __m128 bw = _mm_load_ps(b.bandwidth + at);
    bw = Select(_mm_cmpgt_ps(bw, _mm_setzero_ps()), bw, _mm_set1_ps(kSmallest));
    bw = _mm_min_ps(bw, _mm_set1_ps(kLargestBandwidth));
    __m128 A = _mm_set1_ps(1.0f);
    if (type >= TYPE_EQ_PEAK) {
        __m128 g = _mm_load_ps(b.gain + at);
        g = _mm_and_ps(_mm_cmpord_ps(g, g), g);  // NaN designs at 0 dB
        // Equal gains give equal factors: +0 and -0 both read 400 exactly.
        if (_mm_movemask_ps(_mm_cmpeq_ps(g, held.gain)) != 0xF) {
            held.gain = g;
            held.factor = Lookup(t.gain, kGainEntries, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), g), _mm_set1_ps(400.0f)));
        }
        A = held.factor;
    }
    __m128 f = _mm_load_ps(b.freq + at);
    const __m128 positive = _mm_cmpgt_ps(f, _mm_setzero_ps());
    f = Select(positive, f, _mm_set1_ps(1.0f));  // the 0 Hz lanes are designed apart
    const __m128 nyquist = _mm_set1_ps(context.nyquist);
    f = Select(_mm_cmpge_ps(f, nyquist), _mm_sub_ps(nyquist, _mm_set1_ps(1.0f)), f);
    __m128 w = _mm_mul_ps(f, _mm_set1_ps(context.angular_step));
    w = _mm_max_ps(w, _mm_set1_ps(kLowestAngle));
    const __m128 s = Lookup(t.sine, kSineEntries, _mm_mul_ps(_mm_set1_ps(kSineSteps), w));
    const __m128 nonzero = _mm_cmpneq_ps(s, _mm_setzero_ps());
    __m128 arg = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kHalfLn2), bw), w), s);
    arg = _mm_min_ps(_mm_and_ps(nonzero, arg), _mm_set1_ps(kLargestSinhArgument));
    const __m128 h = Lookup(t.sinh, kSinhEntries, _mm_mul_ps(_mm_set1_ps(kSinhSteps), arg));
    const __m128 alpha = _mm_and_ps(nonzero, _mm_mul_ps(s, h));

    const int bass_lanes = _mm_movemask_ps(_mm_cmplt_ps(w, _mm_set1_ps(kBassCrossover)));
    const int zero_lanes = ~_mm_movemask_ps(positive) & 0xF;
    if ((bass_lanes | zero_lanes) != 0xF) {
        FloatDesigns<type>(t, w, s, alpha, A, b, at);
    }
    if ((bass_lanes & ~zero_lanes) != 0) {
        BassDesigns<type>(t, w, s, alpha, A, b, at);
    }
    for (int lane = 0; lane < 4; ++lane) {
        b.designed[at + lane] = (bass_lanes & ~zero_lanes) & (1 << lane) ? Designed::Bass : Designed::Float;
    }
    if (zero_lanes != 0) {
        alignas(16) float gains[4];
        _mm_store_ps(gains, A);
        for (int lane = 0; lane < 4; ++lane) {
            if (zero_lanes & (1 << lane)) {
                Coefficients c;
                DesignZeroFrequency(type, gains[lane], c);
                b.a0[at + lane] = c.a0;
                b.a1[at + lane] = c.a1;
                b.a2[at + lane] = c.a2;
                b.b1[at + lane] = c.b1;
                b.b2[at + lane] = c.b2;
            }
        }
    }
}

// The lookup of LookupPitch and LookupLevel: the fraction is taken before
// the index is clamped to 0 ... last; arguments of 2^23 and more (or as
// negative) have none and read an end; NaN reads entry 0. Each entry read
// is first limited to `ceiling`.
inline __m128 LookupClampingIndex(const float* table, int32_t last, __m128 x, __m128 ceiling) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 inside = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(8388608.0f));
    const __m128 fractional = _mm_and_ps(inside, x);
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(fractional));
    const __m128 f = _mm_sub_ps(fractional, whole);
    const __m128 top = _mm_set1_ps(static_cast<float>(last));
    whole = Select(inside, whole, _mm_and_ps(_mm_cmpgt_ps(x, zero), top));
    whole = _mm_min_ps(_mm_max_ps(whole, zero), top);
    __m128 lo, hi;
    Neighbours(table, whole, lo, hi);
    lo = _mm_min_ps(lo, ceiling);
    hi = _mm_min_ps(hi, ceiling);
    return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), f));
}

// MapVolts of four sets of samples.
void MapVoltsFour(const DesignContext& context, Batch& b, int32_t at) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 freq = _mm_load_ps(b.freq + at);
    const __m128 bandwidth = _mm_load_ps(b.bandwidth + at);
    const __m128 gain = _mm_load_ps(b.gain + at);
    const __m128 five = _mm_set1_ps(5000.0f);
    _mm_store_ps(b.freq + at, LookupClampingIndex(context.tables->pitch, kPitchEntries - 2,
                                                  _mm_add_ps(_mm_mul_ps(five, freq), five),
                                                  _mm_set1_ps(context.pitch_ceiling)));
    const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), bandwidth), _mm_set1_ps(1.0f));
    _mm_store_ps(b.bandwidth + at, Select(_mm_cmpgt_ps(q, zero), _mm_sub_ps(_mm_div_ps(_mm_set1_ps(22.0f), q), _mm_set1_ps(2.0f)),
                                          _mm_set1_ps(kLargestBandwidth)));
    const __m128 level = LookupClampingIndex(context.tables->level, kLevelEntries - 2,
                                             _mm_mul_ps(_mm_set1_ps(1000.0f), gain), _mm_set1_ps(INFINITY));
    _mm_store_ps(b.gain + at, Select(_mm_cmpgt_ps(gain, zero), level, _mm_set1_ps(kLowestGain)));
}

// Lanes count ... up to the next multiple of four take copies of the last
// set, so that every group of four is whole.
void PadArguments(Batch& b, int32_t count) {
    for (int32_t k = count; k % 4 != 0; ++k) {
        b.freq[k] = b.freq[count - 1];
        b.bandwidth[k] = b.bandwidth[count - 1];
        b.gain[k] = b.gain[count - 1];
    }
}

template <int32_t type>
void DesignMany(const DesignContext& context, Batch& b, int32_t count) {
    HeldGain held;
    for (int32_t k = 0; k < count; k += 4) {
        DesignFour<type>(context, b, k, held);
    }
}

}  // namespace

void DesignBatch(const DesignContext& context, int32_t type, Batch& b, int32_t count) {
    if (count <= 0) {
        return;
    }
    PadArguments(b, count);
    switch (type) {
    case TYPE_LP: return DesignMany<TYPE_LP>(context, b, count);
    case TYPE_HP: return DesignMany<TYPE_HP>(context, b, count);
    case TYPE_BP: return DesignMany<TYPE_BP>(context, b, count);
    case TYPE_NOTCH: return DesignMany<TYPE_NOTCH>(context, b, count);
    case TYPE_EQ_PEAK: return DesignMany<TYPE_EQ_PEAK>(context, b, count);
    case TYPE_LOW_SHELF: return DesignMany<TYPE_LOW_SHELF>(context, b, count);
    case TYPE_HIGH_SHELF: return DesignMany<TYPE_HIGH_SHELF>(context, b, count);
    default:  // "Custom" and codes past the list
        std::fill(b.designed, b.designed + count, Designed::Nothing);
        return;
    }
}

void MapVoltsBatch(const DesignContext& context, Batch& b, int32_t count) {
    if (count <= 0) {
        return;
    }
    PadArguments(b, count);
    for (int32_t k = 0; k < count; k += 4) {
        MapVoltsFour(context, b, k);
    }
}

#else

void MapVoltsBatch(const DesignContext& context, Batch& b, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const Parameters p = MapVolts(context, b.freq[k], b.bandwidth[k], b.gain[k]);
        b.freq[k] = p.freq;
        b.bandwidth[k] = p.bandwidth;
        b.gain[k] = p.gain;
    }
}

void DesignBatch(const DesignContext& context, int32_t type, Batch& b, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        Coefficients c;
        BassCoefficients bass;
        b.designed[k] = DesignCoefficients(context, type, b.freq[k], b.bandwidth[k], b.gain[k], c, bass);
        b.a0[k] = c.a0, b.a1[k] = c.a1, b.a2[k] = c.a2, b.b1[k] = c.b1, b.b2[k] = c.b2;
        b.bass_a0[k] = bass.a0, b.bass_a1[k] = bass.a1, b.bass_a2[k] = bass.a2, b.bass_b1[k] = bass.b1,
        b.bass_b2[k] = bass.b2;
    }
}

#endif

}  // namespace dsp
}  // namespace biquad_filter
