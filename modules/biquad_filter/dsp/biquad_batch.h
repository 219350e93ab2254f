// Designs for many parameter sets at once: four at a time in SSE2 (the
// baseline of every target we build), each lane computing exactly the bits
// that DesignSvf computes for the same arguments under the same
// floating-point state. Fast Modulation designs a stretch of samples with
// it before filtering them; Economy, with one direct-form design per call,
// keeps to DesignCoefficients.
#pragma once

#include <cstdint>

#include "biquad_design.h"

namespace biquad_filter {
namespace dsp {

// The most designs in one batch.
constexpr int32_t kBatch = 128;

// A batch, one array per quantity, so that four neighbouring designs load
// and store as vectors. In: the design arguments (Hz, octaves, dB), or the
// pin samples that MapVoltsBatch maps to them.
struct BatchArguments {
    alignas(16) float freq[kBatch];
    alignas(16) float bandwidth[kBatch];
    alignas(16) float gain[kBatch];
};

// State-variable designs (DesignSvf), which Fast Modulation runs.
struct SvfBatch : BatchArguments {
    Designed designed[kBatch];  // Svf, or Nothing
    alignas(16) float e[kBatch], q[kBatch], r[kBatch], m0[kBatch], m1[kBatch], m2[kBatch], g[kBatch], k[kBatch];
    // Design i (from 1 on) against design i - 1: IsJump (biquad_svf.h).
    alignas(16) int32_t jump[kBatch];

    SvfCoefficients Set(int32_t i) const { return {e[i], q[i], r[i], m0[i], m1[i], m2[i], g[i], k[i]}; }
};

// Whether a parameter sample asks for a new design, given the sample the
// last design used: it differs from that one. A NaN sample counts as
// unchanged; a number after a NaN that was used counts as changed (a plain
// != would redesign on every NaN, and a plain < or > would never leave a
// NaN that was used).
inline bool IsChange(float sample, float used) {
    return sample == sample && !(sample == used);
}

// The three parameter sample buffers of a stretch, and the samples the
// last design used.
struct ParameterSamples {
    const float* freq;
    const float* bandwidth;
    const float* gain;
};

// The first sample from `start` on, before `end`, at which any of the three
// changes (IsChange) against the samples the last design used; `end` if
// none does.
int32_t FirstChange(const ParameterSamples& p, int32_t start, int32_t end, const float used[3]);

// Collects the designs due from sample `start` up to `end` (at most kBatch
// samples): the samples at which any of the three changes (IsChange), and
// the first sample too where `due`. Their samples go to b's freq,
// bandwidth and gain, multiplied by ten where `times_ten` (the
// "Hz/Octave/dB" convention, as MapHz), their sample numbers to at[].
// `used` is updated to the samples of the last design. Returns the count.
int32_t CollectChanges(const ParameterSamples& p, int32_t start, int32_t end, bool due, bool times_ten, float used[3],
                       BatchArguments& b, int32_t* at);

// Maps the pin samples in b's freq, bandwidth and gain, 0 ... count - 1,
// in place to the design arguments of the "SE 0 - 10 volts" convention,
// with the bits MapVolts gives for each.
void MapVoltsBatch(const DesignContext& context, BatchArguments& b, int32_t count);

// DesignSvf for designs 0 ... count - 1 (count at most kBatch), with the
// bits DesignSvf gives for each.
void DesignSvfBatch(const DesignContext& context, int32_t type, SvfBatch& b, int32_t count);

}  // namespace dsp
}  // namespace biquad_filter
