// The filter step, shared by every filtering routine: one input sample in,
// one output sample out, on a copy of the filter's state that the caller
// keeps in locals for the length of its loop.
#pragma once

#include <cstdint>
#include <cstring>

namespace biquad_filter {
namespace dsp {

struct FilterState {
    float a0, a1, a2, b1, b2;  // coefficients
    float x1, x2;              // the two previous inputs
    float y1, y2;              // the two previous outputs
};

// The exponent field of a float: all zeros for +-0 and subnormals, all
// ones for infinities and NaN.
inline uint32_t ExponentField(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 0x7F800000u;
}

// True for +-0 and subnormals: the exponent field is all zeros.
inline bool ExponentIsZero(float v) {
    return ExponentField(v) == 0;
}

inline float FilterStep(FilterState& s, float x) {
    const float y = s.a2 * s.x2 + s.a1 * s.x1 + s.a0 * x - s.b2 * s.y2 - s.b1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    const uint32_t exponent = ExponentField(y);
    if (exponent == 0) {
        // An output decaying toward zero would otherwise run on through
        // the subnormals, which are slow on x86; it is cut to zero.
        s.y1 = 0.0f;
    } else if (exponent == 0x7F800000u) {
        // A NaN input or a moment of unstable coefficients: left in the
        // history it would make every later output non-finite. The filter
        // starts afresh and this sample is silent.
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
    }
    return s.y1;
}

}  // namespace dsp
}  // namespace biquad_filter
