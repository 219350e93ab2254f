// The samples of the values the host itself feeds into unwired audio
// inputs: a constant, a ramp, a sine, an impulse or a file's samples, written a block at a
// time; and the validator's inputs besides (noise, repeated values). Each
// sample depends only on its frame, never on how the frames were cut into
// blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modhost/patch.h"

namespace modhost {

class SignalSource {
public:
    SignalSource(const PinValue& value, double sample_rate);

    // Signals given in sample units (1.0 stands for 10 V), as the validator
    // feeds them: a constant, kept bit for bit (NaNs too); noise, uniform
    // in [low, high) and drawn from the seed and the frame alone; a sine of
    // the given frequency; and values repeated frame after frame.
    static SignalSource Constant(float value);
    static SignalSource Noise(float low, float high, uint64_t seed);
    static SignalSource Sine(double frequency, double amplitude, double offset, double sample_rate);
    static SignalSource Repeating(std::vector<float> values);

    // Writes the samples of frames first .. first + n - 1 to out.
    void Fill(int64_t first, float* out, int32_t n) const;
    // True when every sample from `frame` on is the same.
    bool SteadyFrom(int64_t frame) const;

private:
    void FillRamp(int64_t first, float* out, int32_t n) const;
    void FillSine(int64_t first, float* out, int32_t n) const;
    void FillNoise(int64_t first, float* out, int32_t n) const;
    void FillRepeating(int64_t first, float* out, int32_t n) const;
    void SetSine(double cycles_per_frame, double amplitude, double offset);

    // The validator's forms, which patches do not have.
    enum class Form { Patch, Noise, Repeating };
    Form form_ = Form::Patch;
    float low_ = 0.0f, high_ = 0.0f;  // Noise
    uint64_t seed_ = 0;

    PinValue::Kind kind_ = PinValue::Kind::Number;
    float constant_ = 0.0f;   // Number; Ramp after its end; Impulse: its height
    // Sample units (a tenth of the shown value) from here on.
    double from_ = 0.0;       // Ramp: value at frame 0
    double slope_ = 0.0;      //       change per frame
    double ramp_end_ = 0.0;   //       frame from which it holds constant_
    double amplitude_ = 0.0;  // Sine
    double offset_ = 0.0;
    double cycles_per_frame_ = 0.0;
    // The turn of the sine over k frames, k = 0 .. kSineAnchor - 1.
    std::vector<double> turn_cos_, turn_sin_;
    int64_t impulse_frame_ = -1;
    std::shared_ptr<const std::vector<float>> samples_;  // Samples; the repeated values
};

}  // namespace modhost
