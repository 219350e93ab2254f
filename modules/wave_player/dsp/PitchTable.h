// The pitch table: playback speed factors at one volt per octave, shared
// by every player instance of the process.
//
// Entry i is 2^(V - 5) for V = -10 V + i x 20/512 V, i = 0 .. 512, so entry
// 384 (5 V) is exactly 1.0, entry 0 is 2^-15 and entry 512 is 2^5. A pitch
// input sample p (1.0 = 10 V) reads it at x = (p + 1) x 256, interpolating
// linearly between entries.
#pragma once

#include <cstdint>

namespace wave_player {

constexpr int32_t kPitchEntries = 513;

// The one table of the process, built on first use and only read after
// that, so instances on any threads may share it.
const float* PitchTable();

// The speed factor for pitch sample p; false (and *factor untouched) when
// p is at or above 1.0 (10 V), at or below -1 - 1/256 (about -10.04 V), or
// not a number. Between -1 - 1/256 and -1 the first two entries are
// extrapolated.
inline bool PitchFactor(const float* table, float p, float* factor) {
    const float x = (p + 1.0f) * 256.0f;
    // Checked before any conversion, so that no out-of-range or NaN value
    // is ever converted to an integer.
    if (!(x > -1.0f && x < 512.0f)) {
        return false;
    }
    const int32_t k = static_cast<int32_t>(x);  // toward zero
    const float f = x - static_cast<float>(k);
    *factor = table[k] + (table[k + 1] - table[k]) * f;
    return true;
}

// Frames of the file per output sample (`rate`) and the play-length scale
// 100 / (rate x host rate) for pitch sample p, or false (and nothing
// written) when p leaves the speed as it is.
inline bool SpeedFor(const float* table, float p, float rate_ratio, float host_rate, float* rate,
                     float* length_scale) {
    float factor = 0.0f;
    if (!PitchFactor(table, p, &factor)) {
        return false;
    }
    const float r = factor * rate_ratio;
    const float per_second = r * host_rate;
    // A rate that makes no sense (the host's, since a file's rate of 0 is
    // refused) gives no play length rather than a division by zero.
    *length_scale = per_second > 0.0f ? 100.0f / per_second : 0.0f;
    *rate = r;
    return true;
}

}  // namespace wave_player
