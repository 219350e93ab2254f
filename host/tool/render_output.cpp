#include "render_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build a routine for AVX beside the plain one and
// the processor says at run time whether it has it, the sums take eight
// samples per step.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MODHOST_AVX_SUMS 1
#endif

namespace modhost {

namespace {

bool Finite(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// True when none of the `count` samples is a NaN or an infinity; written
// on the bits so that the compiler runs it over several samples at once.
bool AllFinite(const float* x, int32_t count) {
    uint32_t bad = 0;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, x + k, sizeof bits);
        bad |= (bits & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    }
    return bad == 0;
}

}  // namespace

void OutputStats::AddOne(float x, int64_t frame) {
    if (!Finite(x)) {
        if (first_non_finite < 0) first_non_finite = frame;
        ++non_finite;
        return;
    }
    const double v = x;
    const size_t lane = static_cast<size_t>(frame % kLanes);
    peak = std::max(peak, std::fabs(v));
    sums[lane] += v;
    squares[lane] += v * v;
    ++finite;
    beyond_full_scale += std::fabs(v) > 1.0 ? 1 : 0;
}

#if defined(MODHOST_AVX_SUMS)
namespace {

// The figures of a run of whole lane groups, eight samples per step: one
// register of four doubles holds lanes 0-3, another lanes 4-7, so each lane
// adds its own samples in the same order as the SSE2 form, and the two give
// the same bits. False, with nothing stored, when a sample is not finite.
__attribute__((target("avx,popcnt"))) bool AvxSums(const float* x, int32_t n, double* sums, double* squares,
                                                   float* top_out, int64_t* over_out) {
    __m256d s0 = _mm256_loadu_pd(sums), s1 = _mm256_loadu_pd(sums + 4);
    __m256d q0 = _mm256_loadu_pd(squares), q1 = _mm256_loadu_pd(squares + 4);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 top = _mm256_setzero_ps();
    __m256 bad = _mm256_setzero_ps();
    int64_t over = 0;
    for (int32_t k = 0; k < n; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        const __m256 a = _mm256_and_ps(v, magnitude);
        // Not below infinity, or unordered: an infinity or a NaN.
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(a, infinity, _CMP_NLT_UQ));
        const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        s0 = _mm256_add_pd(s0, low);
        s1 = _mm256_add_pd(s1, high);
        q0 = _mm256_add_pd(q0, _mm256_mul_pd(low, low));
        q1 = _mm256_add_pd(q1, _mm256_mul_pd(high, high));
        top = _mm256_max_ps(top, a);
        over += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_GT_OQ))));
    }
    if (_mm256_movemask_ps(bad) != 0) {
        return false;
    }
    _mm256_storeu_pd(sums, s0);
    _mm256_storeu_pd(sums + 4, s1);
    _mm256_storeu_pd(squares, q0);
    _mm256_storeu_pd(squares + 4, q1);
    float tops[8];
    _mm256_storeu_ps(tops, top);
    float t = tops[0];
    for (int j = 1; j < 8; ++j) t = std::max(t, tops[j]);
    *top_out = t;
    *over_out = over;
    return true;
}

// Asked once, while the program starts; the processor's description is
// read first, as a check before the constructors have run requires.
bool HaveAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("popcnt");
}
const bool kHaveAvx = HaveAvx();

}  // namespace
#endif

// A run of whole lane groups, several lanes in one instruction where the
// machine has SSE2 (every target of ours); false, with nothing taken, when
// the run holds a sample that is not finite. Each lane still adds its own
// samples in order, so both forms give the same bits.
bool OutputStats::AddFinite(const float* x, int32_t n, [[maybe_unused]] int64_t first) {
#if defined(MODHOST_AVX_SUMS)
    static_assert(kLanes == 8, "two registers of four doubles");
    if (kHaveAvx) {
        float top = 0.0f;
        int64_t over = 0;
        if (!AvxSums(x, n, sums, squares, &top, &over)) {
            return false;
        }
        peak = std::max(peak, static_cast<double>(top));
        beyond_full_scale += over;
        finite += n;
        return true;
    }
#endif
#if defined(__SSE2__)
    static_assert(kLanes == 8, "two groups of four floats, four pairs of doubles");
    __m128d s[4], q[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = _mm_loadu_pd(sums + 2 * j);
        q[j] = _mm_loadu_pd(squares + 2 * j);
    }
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 top = _mm_setzero_ps();
    __m128i over = _mm_setzero_si128();
    __m128i bad = _mm_setzero_si128();
    for (int32_t k = 0; k < n; k += kLanes) {
        for (int half = 0; half < 2; ++half) {
            const __m128 v = _mm_loadu_ps(x + k + 4 * half);
            const __m128i e = _mm_and_si128(_mm_castps_si128(v), exponent);
            bad = _mm_or_si128(bad, _mm_cmpeq_epi32(e, exponent));
            const __m128d low = _mm_cvtps_pd(v);
            const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(v, v));
            s[2 * half] = _mm_add_pd(s[2 * half], low);
            s[2 * half + 1] = _mm_add_pd(s[2 * half + 1], high);
            q[2 * half] = _mm_add_pd(q[2 * half], _mm_mul_pd(low, low));
            q[2 * half + 1] = _mm_add_pd(q[2 * half + 1], _mm_mul_pd(high, high));
            const __m128 a = _mm_and_ps(v, magnitude);
            top = _mm_max_ps(top, a);
            over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(a, one)));
        }
    }
    if (_mm_movemask_epi8(bad) != 0) {
        return false;
    }
    for (int j = 0; j < 4; ++j) {
        _mm_storeu_pd(sums + 2 * j, s[j]);
        _mm_storeu_pd(squares + 2 * j, q[j]);
    }
    float tops[4];
    int32_t overs[4];
    _mm_storeu_ps(tops, top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(overs), over);
    for (int j = 0; j < 4; ++j) {
        peak = std::max(peak, static_cast<double>(tops[j]));
        beyond_full_scale += overs[j];
    }
    finite += n;
    return true;
#else
    if (!AllFinite(x, n)) {
        return false;
    }
    for (int32_t k = 0; k < n; ++k) AddOne(x[k], first + k);
    return true;
#endif
}

void OutputStats::Add(const float* x, int32_t n) {
    int32_t k = 0;
    // One by one up to the start of a group of lanes.
    for (; k < n && (frames + k) % kLanes != 0; ++k) {
        AddOne(x[k], frames + k);
    }
    const int32_t whole = (n - k) / kLanes * kLanes;
    if (!AddFinite(x + k, whole, frames + k)) {
        for (int32_t g = k; g < k + whole; g += kLanes) {
            if (!AddFinite(x + g, kLanes, frames + g)) {
                for (int j = 0; j < kLanes; ++j) AddOne(x[g + j], frames + g + j);
            }
        }
    }
    for (k += whole; k < n; ++k) {
        AddOne(x[k], frames + k);
    }
    if (n > 0) ends_non_finite = !Finite(x[n - 1]);
    frames += n;
}

double OutputStats::rms() const {
    double total = 0.0;
    for (double q : squares) total += q;
    return finite > 0 ? std::sqrt(total / static_cast<double>(finite)) : 0.0;
}

double OutputStats::dc() const {
    double total = 0.0;
    for (double v : sums) total += v;
    return finite > 0 ? total / static_cast<double>(finite) : 0.0;
}

Envelope::Envelope(int64_t total_frames, size_t columns)
    : total_(std::max<int64_t>(total_frames, 1)),
      low_(std::min<size_t>(columns, static_cast<size_t>(std::max<int64_t>(total_frames, 1))), std::nan("")),
      high_(low_.size(), std::nan("")) {
    column_end_ = low_.empty() ? 0 : FirstFrame(1);
}

// Frame f lies in column f * columns / total (rounded down), so a column's
// first frame is column * total / columns rounded up.
int64_t Envelope::FirstFrame(size_t column) const {
    const int64_t columns = static_cast<int64_t>(low_.size());
    return (static_cast<int64_t>(column) * total_ + columns - 1) / columns;
}

int64_t Envelope::start(size_t column) const {
    return static_cast<int64_t>(column) * total_ / static_cast<int64_t>(low_.size());
}

void Envelope::Add(const float* samples, int32_t n) {
    if (low_.empty()) return;
    int32_t k = 0;
    while (k < n && frame_ < total_) {
        if (frame_ == column_end_) {
            ++column_;
            column_end_ = FirstFrame(column_ + 1);
            // A column that begins at its start() frame also takes the
            // sample before it.
            if (frame_ == start(column_) && have_last_) {
                low_[column_] = high_[column_] = last_;
            }
        }
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(n - k, column_end_ - frame_));
        AddRun(samples + k, run);
        k += run;
        frame_ += run;
    }
}

namespace {

// True when the samples hold both a +0 and a -0 (whose order decides which
// one an extreme takes).
bool BothZeros(const float* x, int32_t count) {
    uint32_t plus = 0, minus = 0;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, x + k, sizeof bits);
        plus |= bits == 0u ? 1u : 0u;
        minus |= bits == 0x80000000u ? 1u : 0u;
    }
    return (plus & minus) != 0;
}

// The lowest and highest of `count` samples, as taking them in order would
// find them; false when one of them is not finite.
#if defined(MODHOST_AVX_SUMS)
// The lowest and highest of the first count - count % 8 samples, eight at a
// time; false when one of them is not finite. Without zeros among the
// extremes the order of the comparisons cannot show.
__attribute__((target("avx"))) bool AvxExtremes(const float* x, int32_t count, float* low, float* high) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    __m256 bad = _mm256_setzero_ps();
    __m256 lo8 = _mm256_loadu_ps(x), hi8 = lo8;
    for (int32_t k = 0; k + 8 <= count; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(_mm256_and_ps(v, magnitude), infinity, _CMP_NLT_UQ));
        lo8 = _mm256_min_ps(lo8, v);
        hi8 = _mm256_max_ps(hi8, v);
    }
    if (_mm256_movemask_ps(bad) != 0) {
        return false;
    }
    float lows[8], highs[8];
    _mm256_storeu_ps(lows, lo8);
    _mm256_storeu_ps(highs, hi8);
    float mn = lows[0], mx = highs[0];
    for (int j = 1; j < 8; ++j) {
        mn = std::min(mn, lows[j]);
        mx = std::max(mx, highs[j]);
    }
    *low = mn;
    *high = mx;
    return true;
}
#endif

#if defined(MODHOST_AVX_SUMS)
// BothZeros, eight samples at a time: a sample equal to zero is +0 or -0,
// and its sign bit tells which.
__attribute__((target("avx"))) bool AvxBothZeros(const float* x, int32_t count) {
    int plus = 0, minus = 0;
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        const int zero = _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_EQ_OQ));
        const int sign = _mm256_movemask_ps(v);
        plus |= zero & ~sign;
        minus |= zero & sign;
    }
    for (; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, x + k, sizeof bits);
        plus |= bits == 0u ? 1 : 0;
        minus |= bits == 0x80000000u ? 1 : 0;
    }
    return plus != 0 && minus != 0;
}
#endif

bool Extremes(const float* x, int32_t count, float* low, float* high) {
    float mn = x[0], mx = x[0];
#if defined(MODHOST_AVX_SUMS)
    if (kHaveAvx && count >= 16) {
        const int32_t whole = count / 8 * 8;
        if (AvxExtremes(x, whole, &mn, &mx) && AllFinite(x + whole, count - whole)) {
            for (int32_t k = whole; k < count; ++k) {
                mn = std::min(mn, x[k]);
                mx = std::max(mx, x[k]);
            }
            if ((mn != 0.0f && mx != 0.0f) || !AvxBothZeros(x, count)) {
                *low = mn;
                *high = mx;
                return true;
            }
        }
        // A sample that is not finite, or zeros of both signs: below.
    }
#endif
#if defined(__SSE2__)
    if (count >= 8) {
        // Four lanes at once; only the sign of a zero could depend on the
        // order, so a run whose extreme is a zero is taken in order below.
        const __m128i exponent = _mm_set1_epi32(0x7F800000);
        __m128i bad = _mm_setzero_si128();
        __m128 lo4 = _mm_loadu_ps(x), hi4 = lo4;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4) {
            const __m128 v = _mm_loadu_ps(x + k);
            bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent));
            lo4 = _mm_min_ps(lo4, v);
            hi4 = _mm_max_ps(hi4, v);
        }
        if (_mm_movemask_epi8(bad) != 0 || !AllFinite(x + k, count - k)) {
            return false;
        }
        float lows[4], highs[4];
        _mm_storeu_ps(lows, lo4);
        _mm_storeu_ps(highs, hi4);
        for (int j = 0; j < 4; ++j) {
            mn = std::min(mn, lows[j]);
            mx = std::max(mx, highs[j]);
        }
        for (; k < count; ++k) {
            mn = std::min(mn, x[k]);
            mx = std::max(mx, x[k]);
        }
        if ((mn != 0.0f && mx != 0.0f) || !BothZeros(x, count)) {
            *low = mn;
            *high = mx;
            return true;
        }
    }
#endif
    if (!AllFinite(x, count)) {
        return false;
    }
    mn = mx = x[0];
    for (int32_t k = 1; k < count; ++k) {
        mn = std::min(mn, x[k]);
        mx = std::max(mx, x[k]);
    }
    *low = mn;
    *high = mx;
    return true;
}

}  // namespace

// Samples that all fall into the current column.
void Envelope::AddRun(const float* x, int32_t count) {
    double& lo = low_[column_];
    double& hi = high_[column_];
    float mn = 0.0f, mx = 0.0f;
    if (Extremes(x, count, &mn, &mx)) {
        lo = std::isnan(lo) ? mn : std::min<double>(lo, mn);
        hi = std::isnan(hi) ? mx : std::max<double>(hi, mx);
        last_ = x[count - 1];
        have_last_ = true;
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (!Finite(x[k])) {
            have_last_ = false;
            continue;
        }
        lo = std::isnan(lo) ? x[k] : std::min<double>(lo, x[k]);
        hi = std::isnan(hi) ? x[k] : std::max<double>(hi, x[k]);
        last_ = x[k];
        have_last_ = true;
    }
}

namespace {

// The smallest round number of volts (1, 2, 2.5, 5 times a power of ten)
// at or above `span`.
double RoundLimit(double span) {
    // Silence has a span of 0, which has no usable logarithm, so it gets a limit of 1.
    span = span > 0.0 ? span : 1.0;
    const double mag = std::pow(10.0, std::floor(std::log10(span)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // The small tolerance keeps a span that rounding pushed just above 5 at 5. A span of 4.2
        // gives 5, and 0.3 gives 0.5.
        if (m * mag >= span * (1.0 - 1e-12)) return m * mag;
    }
    return 10.0 * mag;
}

struct Extent {
    double top = 0.0;  // largest magnitude
    bool negative = false;
};

Extent ExtentOf(const Envelope& e, double unit) {
    Extent x;
    for (size_t c = 0; c < e.columns(); ++c) {
        if (std::isnan(e.low(c))) continue;
        x.top = std::max({x.top, std::fabs(unit * e.low(c)), std::fabs(unit * e.high(c))});
        x.negative = x.negative || e.low(c) < 0.0;
    }
    return x;
}

}  // namespace

Plot EnvelopePlot(const EnvelopePlotInput& in) {
    Plot plot;
    plot.title = in.title;
    const size_t n = in.envelopes.size();
    plot.panel_height = n > 2 ? 150 : 220;
    // A channel without an entry in in.audio counts as audio.
    auto unit_of = [&](size_t c) { return c >= in.audio.size() || in.audio[c] ? 10.0 : 1.0; };
    Extent shared;
    for (size_t c = 0; c < n; ++c) {
        if (c < in.audio.size() && !in.audio[c]) continue;
        const Extent e = ExtentOf(*in.envelopes[c], unit_of(c));
        shared.top = std::max(shared.top, e.top);
        shared.negative = shared.negative || e.negative;
    }
    for (size_t c = 0; c < n; ++c) {
        const Envelope& env = *in.envelopes[c];
        const bool volts = unit_of(c) == 10.0;
        PlotPanel panel;
        panel.title = c < in.names.size() ? in.names[c] : "channel " + std::to_string(c + 1);
        panel.x.label = "Time (s)";
        panel.y.label = volts ? "Volts" : "Value";
        panel.legend = false;
        const double seconds = static_cast<double>(env.columns() ? env.start(env.columns() - 1) : 0) / in.sample_rate;
        panel.x.min = 0.0;
        panel.x.max = seconds > 0.0 ? seconds : 1.0;
        PlotSeries band;
        for (size_t k = 0; k < env.columns(); ++k) {
            // Each column is drawn as a step over its own span of time.
            const double t0 = static_cast<double>(env.start(k)) / in.sample_rate;
            const double t1 = static_cast<double>(k + 1 < env.columns() ? env.start(k + 1) : env.start(k) + 1) /
                              in.sample_rate;
            for (double t : {t0, t1}) {
                band.x.push_back(t);
                band.y.push_back(unit_of(c) * env.high(k));
                band.low.push_back(unit_of(c) * env.low(k));
            }
        }
        panel.x.max = band.x.empty() ? 1.0 : band.x.back();
        const Extent own = ExtentOf(env, unit_of(c));
        // The shared extent leaves out non-audio channels, so those keep their own scale even when
        // one scale is asked for.
        const Extent& scale = in.shared_scale && volts ? shared : own;
        const double limit = RoundLimit(scale.top);
        // Outputs that never go below 0 (GUI booleans, levels) start at 0,
        // with room above a band that sits at the top.
        panel.y.min = scale.negative ? -limit : 0.0;
        // A top of 4.2 V gives -5 to 5, or 0 to 5.5 when nothing is negative.
        panel.y.max = scale.negative ? limit : 1.1 * limit;
        panel.series.push_back(band);
        for (const auto& [t, label] : in.markers) {
            panel.markers.push_back({t, c == 0 ? label : std::string()});
        }
        plot.panels.push_back(panel);
    }
    return plot;
}

}  // namespace modhost
