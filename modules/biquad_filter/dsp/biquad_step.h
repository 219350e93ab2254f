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

// True for +-0 and subnormals: the exponent field is all zeros.
inline bool ExponentIsZero(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7F800000u) == 0;
}

inline float FilterStep(FilterState& s, float x) {
    const float y = s.a2 * s.x2 + s.a1 * s.x1 + s.a0 * x - s.b2 * s.y2 - s.b1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    // An output decaying toward zero would otherwise run on through the
    // subnormals, which are slow on x86; it is cut to zero.
    if (ExponentIsZero(y)) {
        s.y1 = 0.0f;
    }
    return s.y1;
}

}  // namespace dsp
}  // namespace biquad_filter
