// Small helpers shared by the rig and its families of checks.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FloatBits.h"

namespace modhost::validate {

using se::BitsOf;
using se::FloatOfBits;

inline bool Subnormal(float v) {
    return v != 0.0f && std::fabs(v) < FLT_MIN;
}

// Two samples that hold the same value: -0 equals 0, and any NaN equals
// any other (what a reader of the value can tell apart).
inline bool SameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Signed distance from `from` to `to` on the wrapping sample clock.
inline int64_t Ahead(uint32_t from, uint32_t to) {
    return static_cast<int32_t>(to - from);
}

// printf into a string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace modhost::validate
