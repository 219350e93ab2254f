// The unit delay's sample work, apart from the module class.
#pragma once

#include <cstdint>
#include <cstring>

#include "RunOn.h"

namespace unit_delay {

// Writes `last` and then in[0 .. n-2] to out[0 .. n-1], bit for bit, and
// returns in[n-1], the sample still to be output. `out` may be `in`.
inline float DelayOneSample(const float* in, float* out, int32_t n, float last) {
    if (n <= 0) {
        return last;
    }
    const float next = in[n - 1];
    std::memmove(out + 1, in, sizeof(float) * static_cast<size_t>(n - 1));
    out[0] = last;
    return next;
}

// The run-on's countdown is the framework's.
using se::CountDown;

}  // namespace unit_delay
