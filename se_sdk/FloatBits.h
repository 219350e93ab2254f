// A float's 32 bits and back, without breaking the aliasing rules. Event
// values, GUI pin values and audio samples travel as these bits, and
// "the same value" means the same bits: a NaN is then equal to itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace se {

static_assert(sizeof(float) == sizeof(uint32_t) && std::numeric_limits<float>::is_iec559,
              "samples and event values are 32-bit IEEE floats");

inline uint32_t BitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float FloatOfBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline bool SameBits(float a, float b) {
    return BitsOf(a) == BitsOf(b);
}

}  // namespace se
