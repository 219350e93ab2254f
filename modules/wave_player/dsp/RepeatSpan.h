// The span a repeat goes round: frames `first` to `last`, both played on
// every pass, and then `first` again.
//
// Positions are those of the player: going forward a position p sounds the
// file at p - 1 (forward play is one frame late), in reverse at p itself.
// Between the last frame and the first the sound is the straight line from
// the value at `last` to the value at `first` (the seam), exactly as
// between any two neighbouring frames, so a pass ends without a step
// whether the span lies inside the file or touches its first or last
// frame. A step that crosses the end of the span keeps the part beyond it,
// so the span keeps its phase at any pitch; a position that was put beyond
// the span (by a jump, not a step) starts it afresh.
//
// A span whose length (last - first + 1) is 0 or less cannot be gone
// round: every sample that reaches its end starts it afresh, so the output
// holds the value at `first` (forward) or `last` (reverse).
#pragma once

#include <cmath>

namespace wave_player {

struct RepeatSpan {
    double first = 0.0;
    double last = 0.0;

    double Length() const { return last - first + 1.0; }

    // The position after the wrap, if p has reached the end of the span;
    // `step` is the size of the step that brought it there (> 0).
    template <bool kForward>
    double Wrap(double p, double step) const {
        const double length = Length();
        if (kForward) {
            const double wrap_at = last + 2.0;  // sounds last + 1: the first frame again
            if (!(p >= wrap_at)) {
                return p;
            }
            if (!(length > 0.0 && p - wrap_at < step)) {
                return first + 1.0;
            }
            const double q = p - length;
            // A step longer than the span goes round more than once.
            return q < wrap_at ? q : first + 1.0 + std::fmod(p - wrap_at, length);
        }
        const double wrap_at = first - 1.0;  // sounds first - 1: the last frame again
        if (!(p <= wrap_at)) {
            return p;
        }
        if (!(length > 0.0 && wrap_at - p < step)) {
            return last;
        }
        const double q = p + length;
        return q > wrap_at ? q : last - std::fmod(wrap_at - p, length);
    }

    // Whether position p (after the wrap) sounds between the last frame and
    // the first; *f is then the fraction of the way from last to first.
    template <bool kForward>
    bool InSeam(double p, double* f) const {
        if (!(Length() > 0.0)) {
            return false;
        }
        if (kForward) {
            if (p > last + 1.0) {
                *f = p - 1.0 - last;
                return true;
            }
            return false;
        }
        if (p < first) {
            *f = p - (first - 1.0);
            return true;
        }
        return false;
    }
};

}  // namespace wave_player
