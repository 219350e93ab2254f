// Designs for many parameter sets at once: four at a time in SSE2 (the
// baseline of every target we build), each lane computing exactly the bits
// that DesignCoefficients computes for the same arguments under the same
// floating-point state. Fast Modulation designs a stretch of samples with
// it before filtering them; Economy, with one design per call, keeps to
// DesignCoefficients, whose single design is quicker.
#pragma once

#include <cstdint>

#include "biquad_design.h"

namespace biquad_filter {
namespace dsp {

// out[k] = the design of `type` for p[k], k = 0 ... count - 1. Types past
// the designed ones ("Custom" and codes past the list) write nothing.
void DesignBatch(const DesignContext& context, int32_t type, const Parameters* p, int32_t count,
                 Coefficients* out);

// Maps the pin samples held in p[k] (freq, bandwidth, gain), k = 0 ...
// count - 1, in place to the design arguments of the "SE 0 - 10 volts"
// convention, with the bits MapVolts gives for each.
void MapVoltsBatch(const DesignContext& context, Parameters* p, int32_t count);

}  // namespace dsp
}  // namespace biquad_filter
