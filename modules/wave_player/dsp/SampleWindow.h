// The sample window: a run of file frames in two channel arrays, and the
// linear interpolation that plays positions from it.
//
// Slot j of each array holds frame `first` + j of the file, with silence
// (0.0) standing in for the frames before frame 0 and after the last one,
// so every output sample is the linear interpolation of the two frames
// around the position it sounds. Going forward a position p sounds p - 1
// (forward play is one frame late, as it has always been); in reverse it
// sounds p itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace wave_player {

struct SampleWindow {
    double origin = 0.0;  // the position that reads slot 0 exactly
    double lo = 0.0;      // positions in [lo, hi) are served
    double hi = 0.0;

    // The window that `slots` slots starting at frame `first` give for one
    // direction of play.
    static SampleWindow For(int32_t first, int32_t slots, bool forward) {
        SampleWindow w;
        w.origin = double(first) + (forward ? 1.0 : 0.0);
        w.lo = w.origin;
        w.hi = w.origin + double(slots - 1);
        return w;
    }
    bool Serves(double p) const { return p >= lo && p < hi; }
};

// The interpolated frame at a position the window serves.
inline void Interpolate(const float* left, const float* right, double origin, double p, float* out_l, float* out_r) {
    const double d = p - origin;
    const int32_t j = static_cast<int32_t>(d);  // d >= 0: truncation is floor
    const float f = static_cast<float>(d - j);
    // All four loads before either store, which the outputs might alias:
    // a load after a store would wait on it.
    const float l0 = left[j], l1 = left[j + 1], r0 = right[j], r1 = right[j + 1];
    *out_l = l0 + (l1 - l0) * f;
    *out_r = r0 + (r1 - r0) * f;
}

// x held within 0 .. 1, 0 when it is not a number; written so that it
// compiles to a max and a min, without branches.
inline float ClampedRatio(double x) {
    x = x > 0.0 ? x : 0.0;
    x = x < 1.0 ? x : 1.0;
    return static_cast<float>(x);
}

// File Pos out at position p: p over the file's span (frames - 1), held
// within 0 .. 1 (0 to 10 V): forward play ends a position past the last
// frame and reverse play a position before the first. 0 when the file has
// fewer than 2 frames or the position is not a number.
inline float FilePosOut(double p, double span) {
    // A quotient rather than a product with 1 / (frames - 1): under
    // truncation the product falls just short of 1.0 at the last frame for
    // about half of all lengths, and short of simple fractions such as 0.25
    // that a File Pos input asked for; the quotient is exact wherever the
    // exact value is a float.
    return span > 0.0 ? ClampedRatio(p / span) : 0.0f;
}

namespace detail {

// The loop of PlayRun from sample i on, while the position stays below
// `limit` (forward) or at or above it (reverse); kClamp holds File Pos out
// within 0 .. 1, which positions a frame inside the file do not need.
template <bool kForward, bool kClamp>
int32_t RunFrom(const float* left, const float* right, double origin, double limit, float increment, double span,
                double* position, float* out_l, float* out_r, float* pos_out, int32_t i, int32_t count) {
    double p = *position;
    for (; i < count && (kForward ? p < limit : p >= limit); ++i) {
        Interpolate(left, right, origin, p, out_l + i, out_r + i);
        p += increment;
        pos_out[i] = kClamp ? ClampedRatio(p / span) : static_cast<float>(p / span);
    }
    *position = p;
    return i;
}

}  // namespace detail

// Plays positions p, p + increment, ... from the window while they stay
// below `limit` going forward, or at or above it in reverse; writes the
// two audio outputs and File Pos out after each step, and returns the
// number of samples played. The caller has checked that the first position
// lies in the window on the side the run moves away from, and that `limit`
// lies within it on the other. Calls nothing, so the position stays in a
// register.
template <bool kForward>
int32_t PlayRun(const float* left, const float* right, double origin, double limit, float increment, double span,
                double* position, float* out_l, float* out_r, float* pos_out, int32_t count) {
    if (span > 0.0) {
        // From a position in the file up to a frame short of the end it
        // moves towards, a step cannot leave the file, and File Pos out
        // needs no holding.
        const double p = *position, inf = std::numeric_limits<double>::infinity();
        const double inner = kForward
                                 ? (p >= 0.0 ? std::min(limit, span - double(increment) - 1.0) : -inf)
                                 : (p + double(increment) <= span ? std::max(limit, 1.0 - double(increment)) : inf);
        const int32_t i = detail::RunFrom<kForward, false>(left, right, origin, inner, increment, span, position, out_l,
                                                           out_r, pos_out, 0, count);
        return detail::RunFrom<kForward, true>(left, right, origin, limit, increment, span, position, out_l, out_r,
                                               pos_out, i, count);
    }
    double p = *position;
    int32_t i = 0;
    for (; i < count && (kForward ? p < limit : p >= limit); ++i) {
        Interpolate(left, right, origin, p, out_l + i, out_r + i);
        p += increment;
        pos_out[i] = 0.0f;
    }
    *position = p;
    return i;
}

}  // namespace wave_player
