// How long the File Pos and Play Length outputs have held their values.
//
// The host repeats the last block of a sleeping module, and what a value
// output feeds takes it for constant once it is reported as PS_ONCE; so
// the player may sleep only after both outputs have held one value for a
// whole block. Silence alone does not tell: a silent position outside the
// file still moves, and Play Length follows Start Adj and End Adj.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace wave_player {

struct HeldOutputs {
    uint32_t pos_bits = 0;
    uint32_t length_bits = 0;
    int32_t samples = 0;  // samples in a row, up to now, with these values

    // One more sample with these output values. Bits, not values, so that
    // a NaN that stays is held and a change of sign of zero is a change.
    void Take(float pos, float length) {
        uint32_t p;
        uint32_t l;
        std::memcpy(&p, &pos, sizeof p);
        std::memcpy(&l, &length, sizeof l);
        if (samples > 0 && p == pos_bits && l == length_bits) {
            samples = samples < std::numeric_limits<int32_t>::max() ? samples + 1 : samples;
        } else {
            pos_bits = p;
            length_bits = l;
            samples = 1;
        }
    }
    // A sample that played: the position moved.
    void Break() { samples = 0; }
    bool HeldFor(int32_t n) const { return samples >= n; }
};

}  // namespace wave_player
