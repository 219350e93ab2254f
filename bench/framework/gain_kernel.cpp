/*
 * Scales samples by one gain per call, keeping no state.
 */
#include "gain_kernel.h"

namespace framework_bench {

void Gain(const float* in, float* out, int32_t frames, float gain) {
    // Zero or negative frames write nothing.
    for (int32_t k = 0; k < frames; ++k) {
        out[k] = in[k] * gain;
    }
}

}  // namespace framework_bench
