#include "biquad_batch.h"

#include <algorithm>
#include <cmath>

#include "biquad_formulas.h"
#include "biquad_svf.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define BIQUAD_BATCH_SSE2 1
#include <emmintrin.h>
#endif

namespace biquad_filter {
namespace dsp {

namespace {

// Sample k of a stretch as a design: its samples to lane `count` of b.
inline void Take(const ParameterSamples& p, int32_t k, bool times_ten, float used[3], BatchArguments& b, int32_t* at,
                 int32_t& count) {
    used[0] = p.freq[k];
    used[1] = p.bandwidth[k];
    used[2] = p.gain[k];
    const Parameters mapped = times_ten ? MapHz(used[0], used[1], used[2]) : Parameters{used[0], used[1], used[2]};
    b.freq[count] = mapped.freq;
    b.bandwidth[count] = mapped.bandwidth;
    b.gain[count] = mapped.gain;
    at[count++] = k;
}

inline bool ChangesAt(const ParameterSamples& p, int32_t k, const float used[3]) {
    return IsChange(p.freq[k], used[0]) || IsChange(p.bandwidth[k], used[1]) || IsChange(p.gain[k], used[2]);
}

}  // namespace

#if BIQUAD_BATCH_SSE2

namespace {

// Four floats and two doubles with the arithmetic the formulas use; each
// operation is the IEEE operation of the scalar code, lane by lane.
struct V4 {
    __m128 v;
    V4() = default;
    V4(__m128 x) : v(x) {}
    V4(int x) : v(_mm_set1_ps(static_cast<float>(x))) {}
    explicit V4(float x) : v(_mm_set1_ps(x)) {}
};
inline V4 operator+(V4 a, V4 b) { return _mm_add_ps(a.v, b.v); }
inline V4 operator-(V4 a, V4 b) { return _mm_sub_ps(a.v, b.v); }
inline V4 operator*(V4 a, V4 b) { return _mm_mul_ps(a.v, b.v); }
inline V4 operator/(V4 a, V4 b) { return _mm_div_ps(a.v, b.v); }
inline V4 operator-(V4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
inline V4 SquareRoot(V4 a) { return _mm_sqrt_ps(a.v); }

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

// The gain factor of the last four designs, kept while the gains hold:
// a held gain is the common case, and its lookup costs as much as a third
// of a bass design.
struct HeldGain {
    __m128 gain = _mm_set1_ps(NAN);  // no gain compares equal to it
    __m128 factor = _mm_set1_ps(1.0f);
};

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

// The mapped bandwidths and gains of the last four sets, kept while their
// samples hold: a held bandwidth or gain is the common case, and its
// mapping costs a division or a lookup. Equal samples map alike (+0 and -0
// included); NaN equals nothing, so it is always mapped afresh.
struct HeldMapping {
    __m128 bandwidth = _mm_set1_ps(NAN), mapped_bandwidth = _mm_setzero_ps();
    __m128 gain = _mm_set1_ps(NAN), mapped_gain = _mm_setzero_ps();
};

inline bool Holds(__m128 now, __m128 before) {
    return _mm_movemask_ps(_mm_cmpeq_ps(now, before)) == 0xF;
}

// MapVolts of four sets of samples.
void MapVoltsFour(const DesignContext& context, BatchArguments& b, int32_t at, HeldMapping& held) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 freq = _mm_load_ps(b.freq + at);
    const __m128 bandwidth = _mm_load_ps(b.bandwidth + at);
    const __m128 gain = _mm_load_ps(b.gain + at);
    const __m128 five = _mm_set1_ps(5000.0f);
    _mm_store_ps(b.freq + at, LookupClampingIndex(context.tables->pitch, kPitchEntries - 2,
                                                  _mm_add_ps(_mm_mul_ps(five, freq), five),
                                                  _mm_set1_ps(context.pitch_ceiling)));
    if (!Holds(bandwidth, held.bandwidth)) {
        const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), bandwidth), _mm_set1_ps(1.0f));
        held.bandwidth = bandwidth;
        held.mapped_bandwidth = Select(_mm_cmpgt_ps(q, zero), _mm_sub_ps(_mm_div_ps(_mm_set1_ps(22.0f), q), _mm_set1_ps(2.0f)),
                                       _mm_set1_ps(kLargestBandwidth));
    }
    _mm_store_ps(b.bandwidth + at, held.mapped_bandwidth);
    if (!Holds(gain, held.gain)) {
        const __m128 level = LookupClampingIndex(context.tables->level, kLevelEntries - 2,
                                                 _mm_mul_ps(_mm_set1_ps(1000.0f), gain), _mm_set1_ps(INFINITY));
        held.gain = gain;
        held.mapped_gain = Select(_mm_cmpgt_ps(gain, zero), level, _mm_set1_ps(kLowestGain));
    }
    _mm_store_ps(b.gain + at, held.mapped_gain);
}

// Lanes count ... up to the next multiple of four take copies of the last
// set, so that every group of four is whole.
void PadArguments(BatchArguments& b, int32_t count) {
    for (int32_t k = count; k % 4 != 0; ++k) {
        b.freq[k] = b.freq[count - 1];
        b.bandwidth[k] = b.bandwidth[count - 1];
        b.gain[k] = b.gain[count - 1];
    }
}

// What four state-variable designs share before their formulas, for a
// whole batch: tan(w/2), the bandwidth term (then its sinh), the gain
// factor, and which lanes are above 0 Hz. The design runs in three passes
// over the batch (the angles and sines, then the sinh, then the formulas)
// rather than design by design: each design is a long chain of dependent
// steps (lookup, division, lookup, division), and within a pass the groups
// of four are independent, so the machine overlaps them.
struct SvfAngles {
    alignas(16) float tan_half[kBatch], s[kBatch], term[kBatch], h[kBatch], A[kBatch], positive[kBatch];
};

template <int32_t type>
void PrepareSvf(const DesignContext& context, const BatchArguments& b, int32_t at, HeldGain& held, SvfAngles& out) {
    const Tables& t = *context.tables;
    __m128 bw = _mm_load_ps(b.bandwidth + at);
    bw = Select(_mm_cmpgt_ps(bw, _mm_setzero_ps()), bw, _mm_set1_ps(kSmallest));
    bw = _mm_min_ps(bw, _mm_set1_ps(kLargestBandwidth));
    __m128 A = _mm_set1_ps(1.0f);
    if (type >= TYPE_EQ_PEAK) {
        __m128 g = _mm_load_ps(b.gain + at);
        g = _mm_and_ps(_mm_cmpord_ps(g, g), g);
        if (_mm_movemask_ps(_mm_cmpeq_ps(g, held.gain)) != 0xF) {
            held.gain = g;
            held.factor = Lookup(t.gain, kGainEntries, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(10.0f), g), _mm_set1_ps(400.0f)));
        }
        A = held.factor;
    }
    __m128 f = _mm_load_ps(b.freq + at);
    const __m128 positive = _mm_cmpgt_ps(f, _mm_setzero_ps());
    f = Select(positive, f, _mm_set1_ps(1.0f));
    const __m128 top = _mm_set1_ps(context.top);
    f = Select(_mm_cmpgt_ps(f, top), top, f);
    const __m128 w = _mm_max_ps(_mm_mul_ps(f, _mm_set1_ps(context.angular_step)), _mm_set1_ps(kLowestAngle));
    const __m128 x = _mm_mul_ps(_mm_set1_ps(kSineSteps), w);
    const __m128 s = Lookup(t.sine, kSineEntries, x);
    const __m128 c = Lookup(t.sine, kSineEntries, _mm_add_ps(x, _mm_set1_ps(kQuarterPeriod)));
    _mm_store_ps(out.tan_half + at, _mm_div_ps(s, _mm_add_ps(_mm_set1_ps(1.0f), c)));
    _mm_store_ps(out.s + at, s);
    _mm_store_ps(out.A + at, A);
    _mm_store_ps(out.positive + at, positive);
    _mm_store_ps(out.term + at, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kHalfLn2), bw), w));
}

inline void PrepareSinh(const Tables& t, int32_t at, SvfAngles& a) {
    const __m128 s = _mm_load_ps(a.s + at);
    const __m128 nonzero = _mm_cmpneq_ps(s, _mm_setzero_ps());
    __m128 arg = _mm_div_ps(_mm_load_ps(a.term + at), s);
    arg = _mm_min_ps(_mm_and_ps(nonzero, arg), _mm_set1_ps(kLargestSinhArgument));
    _mm_store_ps(a.h + at, Lookup(t.sinh, kSinhEntries, _mm_mul_ps(_mm_set1_ps(kSinhSteps), arg)));
}

template <int32_t type>
void FinishSvf(const SvfAngles& a, SvfBatch& b, int32_t at) {
    const V4 A = _mm_load_ps(a.A + at);
    V4 k[8];
    SvfFormulas<V4>(type, _mm_load_ps(a.tan_half + at), _mm_load_ps(a.h + at), A, SquareRoot(A), k[0], k[1], k[2], k[3],
                    k[4], k[5], k[6], k[7]);
    // 0 Hz and below: the states hold still, the input passes with the
    // response's gain at 0 Hz.
    const __m128 positive = _mm_load_ps(a.positive + at);
    const __m128 still = type == TYPE_LP || type == TYPE_BP ? _mm_setzero_ps()
                         : type == TYPE_HIGH_SHELF            ? (A * A).v
                                                              : _mm_set1_ps(1.0f);
    k[3] = Select(positive, k[3].v, still);
    float* const out[8] = {b.e, b.q, b.r, b.m0, b.m1, b.m2, b.g, b.k};
    for (int i = 0; i < 8; ++i) {
        _mm_store_ps(out[i] + at, i == 3 ? k[i].v : _mm_and_ps(positive, k[i].v));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.designed + at), _mm_set1_epi32(static_cast<int32_t>(Designed::Svf)));
}

// IsJump of every design against the one before it, four at a time (the
// first design has none before it and counts as a jump).
void MarkJumps(SvfBatch& b, int32_t count) {
    const __m128 factor = _mm_set1_ps(kJump);
    for (int32_t k = 0; k < count; k += 4) {
        const __m128 g = _mm_load_ps(b.g + k), damping = _mm_load_ps(b.k + k);
        __m128 old_g, old_k;
        if (k == 0) {
            old_g = _mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 1, 0, 0));
            old_k = _mm_shuffle_ps(damping, damping, _MM_SHUFFLE(2, 1, 0, 0));
        } else {
            old_g = _mm_loadu_ps(b.g + k - 1);
            old_k = _mm_loadu_ps(b.k + k - 1);
        }
        const __m128 jump =
            _mm_or_ps(_mm_cmpgt_ps(damping, _mm_mul_ps(old_k, factor)), _mm_cmplt_ps(_mm_mul_ps(g, factor), old_g));
        _mm_store_si128(reinterpret_cast<__m128i*>(b.jump + k), _mm_castps_si128(jump));
    }
    b.jump[0] = -1;
}

template <int32_t type>
void DesignSvfMany(const DesignContext& context, SvfBatch& b, int32_t count) {
    HeldGain held;
    SvfAngles angles;
    for (int32_t k = 0; k < count; k += 4) {
        PrepareSvf<type>(context, b, k, held, angles);
    }
    for (int32_t k = 0; k < count; k += 4) {
        PrepareSinh(*context.tables, k, angles);
    }
    for (int32_t k = 0; k < count; k += 4) {
        FinishSvf<type>(angles, b, k);
    }
    MarkJumps(b, count);
}

}  // namespace

void DesignSvfBatch(const DesignContext& context, int32_t type, SvfBatch& b, int32_t count) {
    if (count <= 0) {
        return;
    }
    PadArguments(b, count);
    switch (type) {
    case TYPE_LP: return DesignSvfMany<TYPE_LP>(context, b, count);
    case TYPE_HP: return DesignSvfMany<TYPE_HP>(context, b, count);
    case TYPE_BP: return DesignSvfMany<TYPE_BP>(context, b, count);
    case TYPE_NOTCH: return DesignSvfMany<TYPE_NOTCH>(context, b, count);
    case TYPE_EQ_PEAK: return DesignSvfMany<TYPE_EQ_PEAK>(context, b, count);
    case TYPE_LOW_SHELF: return DesignSvfMany<TYPE_LOW_SHELF>(context, b, count);
    case TYPE_HIGH_SHELF: return DesignSvfMany<TYPE_HIGH_SHELF>(context, b, count);
    default:
        std::fill(b.designed, b.designed + count, Designed::Nothing);
        return;
    }
}

int32_t FirstChange(const ParameterSamples& p, int32_t start, int32_t end, const float used[3]) {
    // Four samples at a time: a sample changes where it is a number and
    // differs from the one used.
    const float* const samples[3] = {p.freq, p.bandwidth, p.gain};
    const __m128 held[3] = {_mm_set1_ps(used[0]), _mm_set1_ps(used[1]), _mm_set1_ps(used[2])};
    int32_t k = start;
    for (; k + 4 <= end; k += 4) {
        __m128 changed = _mm_setzero_ps();
        for (int i = 0; i < 3; ++i) {
            const __m128 now = _mm_loadu_ps(samples[i] + k);
            changed = _mm_or_ps(changed, _mm_and_ps(_mm_cmpord_ps(now, now), _mm_cmpneq_ps(now, held[i])));
        }
        if (const int lanes = _mm_movemask_ps(changed)) {
            return k + __builtin_ctz(static_cast<unsigned>(lanes));
        }
    }
    for (; k < end && !ChangesAt(p, k, used); ++k) {
    }
    return k;
}

int32_t CollectChanges(const ParameterSamples& p, int32_t start, int32_t end, bool due, bool times_ten, float used[3],
                       BatchArguments& b, int32_t* at) {
    int32_t count = 0;
    int32_t k = start;
    if (k < end && (due || ChangesAt(p, k, used))) {
        Take(p, k, times_ten, used, b, at, count);
    }
    ++k;
    // Four samples at a time where they and the samples before them are
    // numbers: after a number, the sample the last design used equals it
    // (the number either was designed or compared equal to that sample),
    // so a sample asks for a design exactly when it differs from the one
    // before it. Any NaN, and the samples after it, take the rule above.
    const float* const samples[3] = {p.freq, p.bandwidth, p.gain};
    for (; k + 4 <= end; k += 4) {
        __m128 ordered = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 changed = _mm_setzero_ps();
        __m128 now[3];
        for (int i = 0; i < 3; ++i) {
            now[i] = _mm_loadu_ps(samples[i] + k);
            const __m128 before = _mm_loadu_ps(samples[i] + k - 1);
            ordered = _mm_and_ps(ordered, _mm_and_ps(_mm_cmpord_ps(now[i], now[i]), _mm_cmpord_ps(before, before)));
            changed = _mm_or_ps(changed, _mm_cmpneq_ps(now[i], before));
        }
        const int lanes = _mm_movemask_ps(changed);
        if (_mm_movemask_ps(ordered) != 0xF) {
            for (int lane = 0; lane < 4; ++lane) {
                if (ChangesAt(p, k + lane, used)) {
                    Take(p, k + lane, times_ten, used, b, at, count);
                }
            }
        } else if (lanes == 0xF) {
            const __m128 scale = _mm_set1_ps(times_ten ? 10.0f : 1.0f);
            _mm_storeu_ps(b.freq + count, times_ten ? _mm_mul_ps(scale, now[0]) : now[0]);
            _mm_storeu_ps(b.bandwidth + count, times_ten ? _mm_mul_ps(scale, now[1]) : now[1]);
            _mm_storeu_ps(b.gain + count, times_ten ? _mm_mul_ps(scale, now[2]) : now[2]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + count), _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3)));
            count += 4;
            used[0] = p.freq[k + 3];
            used[1] = p.bandwidth[k + 3];
            used[2] = p.gain[k + 3];
        } else if (lanes != 0) {
            for (int lane = 0; lane < 4; ++lane) {
                if (lanes & (1 << lane)) {
                    Take(p, k + lane, times_ten, used, b, at, count);
                }
            }
        }
    }
    for (; k < end; ++k) {
        if (ChangesAt(p, k, used)) {
            Take(p, k, times_ten, used, b, at, count);
        }
    }
    return count;
}

void MapVoltsBatch(const DesignContext& context, BatchArguments& b, int32_t count) {
    if (count <= 0) {
        return;
    }
    PadArguments(b, count);
    HeldMapping held;
    for (int32_t k = 0; k < count; k += 4) {
        MapVoltsFour(context, b, k, held);
    }
}

#else

int32_t FirstChange(const ParameterSamples& p, int32_t start, int32_t end, const float used[3]) {
    int32_t k = start;
    for (; k < end && !ChangesAt(p, k, used); ++k) {
    }
    return k;
}

int32_t CollectChanges(const ParameterSamples& p, int32_t start, int32_t end, bool due, bool times_ten, float used[3],
                       BatchArguments& b, int32_t* at) {
    int32_t count = 0;
    for (int32_t k = start; k < end; ++k) {
        if ((due && k == start) || ChangesAt(p, k, used)) {
            Take(p, k, times_ten, used, b, at, count);
        }
    }
    return count;
}

void MapVoltsBatch(const DesignContext& context, BatchArguments& b, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const Parameters p = MapVolts(context, b.freq[k], b.bandwidth[k], b.gain[k]);
        b.freq[k] = p.freq;
        b.bandwidth[k] = p.bandwidth;
        b.gain[k] = p.gain;
    }
}

void DesignSvfBatch(const DesignContext& context, int32_t type, SvfBatch& b, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        SvfCoefficients c;
        b.designed[k] = DesignSvf(context, type, b.freq[k], b.bandwidth[k], b.gain[k], c);
        b.e[k] = c.e, b.q[k] = c.q, b.r[k] = c.r, b.m0[k] = c.m0, b.m1[k] = c.m1, b.m2[k] = c.m2;
        b.g[k] = c.g, b.k[k] = c.k;
        b.jump[k] = k == 0 || IsJump(b.g[k - 1], b.k[k - 1], c.g, c.k) ? -1 : 0;
    }
}

#endif

}  // namespace dsp
}  // namespace biquad_filter
