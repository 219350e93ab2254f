// Sample clocks are 32-bit and wrap after 2^32 samples (27 hours at
// 44.1 kHz, 6 at 192 kHz). Two clocks are therefore compared by their
// signed difference, never as plain unsigned numbers: that is right across
// the wrap for any two clocks less than 2^31 samples apart, and the same as
// a plain comparison away from it.
#pragma once

#include <cstdint>

namespace se {

// a - b in samples: negative when a is before b.
constexpr int32_t ClockDiff(uint32_t a, uint32_t b) {
    const uint32_t d = a - b;
    // Spelled out so that no conversion depends on the compiler.
    return d < 0x80000000u ? static_cast<int32_t>(d) : -static_cast<int32_t>(~d) - 1;
}

constexpr bool ClockBefore(uint32_t a, uint32_t b) {
    return ClockDiff(a, b) < 0;
}

static_assert(ClockDiff(5u, 0xFFFFFFF0u) == 21, "a clock just after the wrap is later");
static_assert(ClockDiff(0xFFFFFFF0u, 5u) == -21, "a clock just before the wrap is earlier");
static_assert(ClockDiff(0x80000000u, 0u) == INT32_MIN, "");

}  // namespace se
