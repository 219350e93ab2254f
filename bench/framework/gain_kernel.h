// The work of the framework benchmark's module, in a source of its own
// compiled as the modules' sample loops are, so that the bare loop and the
// module run the same code.
#pragma once

#include <cstdint>

namespace framework_bench {

// out[k] = in[k] * gain for k < frames.
void Gain(const float* in, float* out, int32_t frames, float gain);

}  // namespace framework_bench
