#include "biquad_batch.h"

#include <algorithm>
#include <cfloat>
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

inline __m128d Abs(__m128d v) {
    return _mm_andnot_pd(_mm_set1_pd(-0.0), v);
}

// Two 64-bit lane masks as the low two 32-bit lanes.
inline __m128 Narrow(__m128d mask) {
    const __m128 m = _mm_castpd_ps(mask);
    return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0));
}

// Four doubles held as two pairs.
struct Wide {
    D2 lo, hi;
};
inline Wide Widen(__m128 x) {
    return {D2(_mm_cvtps_pd(x)), D2(_mm_cvtps_pd(_mm_movehl_ps(x, x)))};
}
// NearestFloat of four doubles. f is one neighbour of v and the float next
// to it away from zero the other; the midpoint of two neighbouring floats
// is exact in double precision, so v is nearer the second exactly when it
// lies beyond the midpoint, the test NearestFloat makes with differences.
// At the top of the float range the second neighbour is infinite and the
// midpoint too; NaN compares false: both keep f, as NearestFloat does.
inline __m128 NearestOf(const Wide& v) {
    const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(v.lo.v), _mm_cvtpd_ps(v.hi.v));
    const __m128 next = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(f), _mm_set1_epi32(1)));
    const Wide below = Widen(f), above = Widen(next);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d beyond_lo = _mm_cmpgt_pd(Abs(v.lo.v), Abs(_mm_mul_pd(_mm_add_pd(below.lo.v, above.lo.v), half)));
    const __m128d beyond_hi = _mm_cmpgt_pd(Abs(v.hi.v), Abs(_mm_mul_pd(_mm_add_pd(below.hi.v, above.hi.v), half)));
    const __m128 beyond = _mm_shuffle_ps(_mm_castpd_ps(beyond_lo), _mm_castpd_ps(beyond_hi), _MM_SHUFFLE(2, 0, 2, 0));
    return Select(beyond, next, f);
}

// KeepPolesInside, lane by lane.
inline void KeepInside(__m128& b1, __m128& b2) {
    b2 = Select(_mm_cmpge_ps(b2, _mm_set1_ps(1.0f)), _mm_set1_ps(kLargestBelowOne), b2);
    const __m128d one = _mm_set1_pd(1.0);
    for (int32_t step = 0; step < kPoleSteps; ++step) {
        const Wide w1 = Widen(b1), w2 = Widen(b2);
        const __m128d bad_lo = _mm_cmpngt_pd(_mm_add_pd(_mm_add_pd(one, w1.lo.v), w2.lo.v), _mm_setzero_pd());
        const __m128d bad_hi = _mm_cmpngt_pd(_mm_add_pd(_mm_add_pd(one, w1.hi.v), w2.hi.v), _mm_setzero_pd());
        const __m128 bad = _mm_movelh_ps(Narrow(bad_lo), Narrow(bad_hi));
        if (_mm_movemask_ps(bad) == 0) {
            return;
        }
        const __m128i down = _mm_and_si128(_mm_castps_si128(bad), _mm_set1_epi32(1));
        b1 = _mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(b1), down));
    }
}

// The five coefficients of four designs, lane k belonging to design k.
struct Four {
    __m128 c[5];
};

// Lane k of the five vectors to out[k]: a 4 x 4 transpose of the first
// four coefficients, written as each set's first four floats, then b2.
inline void Store(Four d, Coefficients* out) {
    static_assert(sizeof(Coefficients) == 5 * sizeof(float), "five packed floats");
    _MM_TRANSPOSE4_PS(d.c[0], d.c[1], d.c[2], d.c[3]);
    float b2[4];
    _mm_storeu_ps(b2, d.c[4]);
    for (int lane = 0; lane < 4; ++lane) {
        _mm_storeu_ps(&out[lane].a0, d.c[lane]);
        out[lane].b2 = b2[lane];
    }
}

template <int32_t type>
Four FloatDesigns(const Tables& t, __m128 w, V4 s, V4 alpha, V4 A) {
    const V4 c = Lookup(t.sine, kSineEntries, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kSineSteps), w), _mm_set1_ps(kQuarterPeriod)));
    V4 k[6];
    Formulas<V4>(type, {c, V4(1) - c}, s, alpha, A, k);
    __m128 n = _mm_div_ps(_mm_set1_ps(1.0f), k[5].v);
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(n), _mm_set1_epi32(0x7F800000));
    n = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128())), n);
    Four out;
    for (int i = 0; i < 5; ++i) {
        out.c[i] = _mm_mul_ps(k[i].v, n);
    }
    return out;
}

template <int32_t type>
Four BassDesigns(const Tables& t, __m128 w, __m128 s, __m128 alpha, __m128 A) {
    const Wide half = Widen(Lookup(t.sine, kSineEntries, _mm_mul_ps(_mm_set1_ps(kHalfSineSteps), w)));
    const Wide ws = Widen(s), walpha = Widen(alpha), wA = Widen(A);
    Wide k[6];
    for (int part = 0; part < 2; ++part) {
        const D2 h = part ? half.hi : half.lo;
        const D2 omc = D2(2) * h * h;
        D2 kd[6];
        Formulas<D2>(type, {D2(1) - omc, omc}, part ? ws.hi : ws.lo, part ? walpha.hi : walpha.lo,
                     part ? wA.hi : wA.lo, kd);
        const D2 n = D2(1) / kd[5];
        for (int i = 0; i < 5; ++i) {
            (part ? k[i].hi : k[i].lo) = kd[i] * n;
        }
    }
    Four out;
    for (int i = 0; i < 5; ++i) {
        out.c[i] = NearestOf(k[i]);
    }
    KeepInside(out.c[3], out.c[4]);
    return out;
}

// Four designs, as DesignCoefficients makes each; one instance per type,
// so that the formulas are chosen once, not per design.
template <int32_t type>
void DesignFour(const DesignContext& context, const Parameters* p, Coefficients* out) {
    const Tables& t = *context.tables;
    __m128 bw = _mm_setr_ps(p[0].bandwidth, p[1].bandwidth, p[2].bandwidth, p[3].bandwidth);
    bw = Select(_mm_cmpgt_ps(bw, _mm_setzero_ps()), bw, _mm_set1_ps(kSmallest));
    bw = _mm_min_ps(bw, _mm_set1_ps(kLargestBandwidth));
    __m128 A = _mm_set1_ps(1.0f);
    if (type >= TYPE_EQ_PEAK) {
        __m128 g = _mm_setr_ps(p[0].gain, p[1].gain, p[2].gain, p[3].gain);
        g = _mm_and_ps(_mm_cmpord_ps(g, g), g);  // NaN designs at 0 dB
        A = Lookup(t.gain, kGainEntries, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), g), _mm_set1_ps(400.0f)));
    }
    __m128 f = _mm_setr_ps(p[0].freq, p[1].freq, p[2].freq, p[3].freq);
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

    const __m128 bass = _mm_cmplt_ps(w, _mm_set1_ps(kBassCrossover));
    const int bass_lanes = _mm_movemask_ps(bass);
    Four designs{};
    if (bass_lanes != 0xF) {
        designs = FloatDesigns<type>(t, w, s, alpha, A);
    }
    if (bass_lanes != 0) {
        const Four low = BassDesigns<type>(t, w, s, alpha, A);
        for (int i = 0; i < 5; ++i) {
            designs.c[i] = Select(bass, low.c[i], designs.c[i]);
        }
    }
    Store(designs, out);
    const int zero_lanes = ~_mm_movemask_ps(positive) & 0xF;
    if (zero_lanes != 0) {
        alignas(16) float gains[4];
        _mm_store_ps(gains, A);
        for (int lane = 0; lane < 4; ++lane) {
            if (zero_lanes & (1 << lane)) {
                DesignZeroFrequency(type, gains[lane], out[lane]);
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
void MapVoltsFour(const DesignContext& context, Parameters* p) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 freq = _mm_setr_ps(p[0].freq, p[1].freq, p[2].freq, p[3].freq);
    const __m128 bandwidth = _mm_setr_ps(p[0].bandwidth, p[1].bandwidth, p[2].bandwidth, p[3].bandwidth);
    const __m128 gain = _mm_setr_ps(p[0].gain, p[1].gain, p[2].gain, p[3].gain);
    const __m128 five = _mm_set1_ps(5000.0f);
    alignas(16) float f[4], b[4], g[4];
    _mm_store_ps(f, LookupClampingIndex(context.tables->pitch, kPitchEntries - 2,
                                        _mm_add_ps(_mm_mul_ps(five, freq), five), _mm_set1_ps(context.pitch_ceiling)));
    const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), bandwidth), _mm_set1_ps(1.0f));
    _mm_store_ps(b, Select(_mm_cmpgt_ps(q, zero), _mm_sub_ps(_mm_div_ps(_mm_set1_ps(22.0f), q), _mm_set1_ps(2.0f)),
                           _mm_set1_ps(kLargestBandwidth)));
    const __m128 level = LookupClampingIndex(context.tables->level, kLevelEntries - 2,
                                             _mm_mul_ps(_mm_set1_ps(1000.0f), gain), _mm_set1_ps(INFINITY));
    _mm_store_ps(g, Select(_mm_cmpgt_ps(gain, zero), level, _mm_set1_ps(kLowestGain)));
    for (int lane = 0; lane < 4; ++lane) {
        p[lane] = Parameters{f[lane], b[lane], g[lane]};
    }
}

template <int32_t type>
void DesignMany(const DesignContext& context, const Parameters* p, int32_t count, Coefficients* out) {
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        DesignFour<type>(context, p + k, out + k);
    }
    if (k < count) {
        // The last few, padded with copies of the last set.
        Parameters rest[4];
        Coefficients designed[4];
        for (int32_t i = 0; i < 4; ++i) {
            rest[i] = p[std::min(k + i, count - 1)];
        }
        DesignFour<type>(context, rest, designed);
        std::copy(designed, designed + (count - k), out + k);
    }
}

}  // namespace

void DesignBatch(const DesignContext& context, int32_t type, const Parameters* p, int32_t count,
                 Coefficients* out) {
    switch (type) {
    case TYPE_LP: return DesignMany<TYPE_LP>(context, p, count, out);
    case TYPE_HP: return DesignMany<TYPE_HP>(context, p, count, out);
    case TYPE_BP: return DesignMany<TYPE_BP>(context, p, count, out);
    case TYPE_NOTCH: return DesignMany<TYPE_NOTCH>(context, p, count, out);
    case TYPE_EQ_PEAK: return DesignMany<TYPE_EQ_PEAK>(context, p, count, out);
    case TYPE_LOW_SHELF: return DesignMany<TYPE_LOW_SHELF>(context, p, count, out);
    case TYPE_HIGH_SHELF: return DesignMany<TYPE_HIGH_SHELF>(context, p, count, out);
    default: return;  // "Custom" and codes past the list
    }
}

void MapVoltsBatch(const DesignContext& context, Parameters* p, int32_t count) {
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        MapVoltsFour(context, p + k);
    }
    for (; k < count; ++k) {
        p[k] = MapVolts(context, p[k].freq, p[k].bandwidth, p[k].gain);
    }
}

#else

void MapVoltsBatch(const DesignContext& context, Parameters* p, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        p[k] = MapVolts(context, p[k].freq, p[k].bandwidth, p[k].gain);
    }
}

void DesignBatch(const DesignContext& context, int32_t type, const Parameters* p, int32_t count,
                 Coefficients* out) {
    for (int32_t k = 0; k < count; ++k) {
        DesignCoefficients(context, type, p[k].freq, p[k].bandwidth, p[k].gain, out[k]);
    }
}

#endif

}  // namespace dsp
}  // namespace biquad_filter
