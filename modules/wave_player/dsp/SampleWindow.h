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

#include <cstdint>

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
    const double x = span > 0.0 ? p / span : 0.0;
    return x > 0.0 ? (x < 1.0 ? static_cast<float>(x) : 1.0f) : 0.0f;
}

// Plays positions p, p + increment, ... from the window while they stay
// below `limit` going forward, or at or above it in reverse; writes the
// two audio outputs and File Pos out after each step, and returns the number of samples played. The caller
// has checked that the first position lies in the window on the side the
// run moves away from, and that `limit` lies within it on the other.
// Calls nothing, so the position stays in a register.
template <bool kForward>
int32_t PlayRun(const float* left, const float* right, double origin, double limit, float increment, double span,
                double* position, float* out_l, float* out_r, float* pos_out, int32_t count) {
    double p = *position;
    int32_t i = 0;
    for (; i < count && (kForward ? p < limit : p >= limit); ++i) {
        Interpolate(left, right, origin, p, out_l + i, out_r + i);
        p += increment;
        pos_out[i] = FilePosOut(p, span);
    }
    *position = p;
    return i;
}

}  // namespace wave_player
