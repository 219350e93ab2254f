/*
 * Computes the samples of one pin value for a given range of frames. The constructor reduces the
 * value to a few numbers in sample units, and Fill evaluates them from the absolute frame number.
 * No position is stored, so blocks may be asked for in any order and size. SteadyFrom switches on
 * the same kinds as Fill and must agree with what Fill writes for each.
 */
#include "signal_source.h"

#include <algorithm>
#include <cmath>

namespace modhost {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
// The sine is worked out exactly at every multiple of this many frames
// and turned on from there by a table: cheap, and the same whatever the
// blocks.
constexpr int64_t kSineAnchor = 64;
}  // namespace

SignalSource::SignalSource(const PinValue& v, double sample_rate) : kind_(v.kind) {
    switch (v.kind) {
    case PinValue::Kind::Number:
        constant_ = static_cast<float>(v.number / 10.0);
        break;
    case PinValue::Kind::Ramp:
        constant_ = static_cast<float>(v.to / 10.0);
        // A ramp without duration gets end 0 and slope 0, which avoids dividing by zero and holds
        // the target from frame 0. From 0 to 10 in 2 seconds at 48000 Hz ends at frame 96000, and
        // frame 48000 gives 0.5.
        ramp_end_ = v.seconds > 0.0 ? v.seconds * sample_rate : 0.0;
        from_ = v.from / 10.0;
        slope_ = ramp_end_ > 0.0 ? (v.to - v.from) / 10.0 / ramp_end_ : 0.0;
        break;
    case PinValue::Kind::Sine:
        amplitude_ = v.amplitude / 10.0;
        offset_ = v.offset / 10.0;
        cycles_per_frame_ = v.frequency / sample_rate;
        for (int64_t k = 0; k < kSineAnchor; ++k) {
            // Whole turns are dropped before scaling by two pi, which keeps the angle small and
            // precise.
            const double turn = kTwoPi * std::fmod(cycles_per_frame_ * static_cast<double>(k), 1.0);
            turn_cos_.push_back(std::cos(turn));
            turn_sin_.push_back(std::sin(turn));
        }
        break;
    case PinValue::Kind::Impulse:
        constant_ = static_cast<float>(v.amplitude / 10.0);
        // Rounded to the nearest frame: 0.001 s at 44100 Hz is 44.1, so frame 44.
        impulse_frame_ = std::llround(v.at * sample_rate);
        break;
    case PinValue::Kind::Samples:
        samples_ = v.samples;
        break;
    default:
        break;
    }
}

void SignalSource::Fill(int64_t first, float* out, int32_t n) const {
    switch (kind_) {
    case PinValue::Kind::Number:
        std::fill(out, out + n, constant_);
        break;
    case PinValue::Kind::Ramp:
        FillRamp(first, out, n);
        break;
    case PinValue::Kind::Sine:
        FillSine(first, out, n);
        break;
    case PinValue::Kind::Impulse:
        std::fill(out, out + n, 0.0f);
        // The range excludes its end, so adjoining blocks never both write the impulse. With first
        // 128 and n 64, an impulse at frame 192 falls at index 0 of the next block.
        if (impulse_frame_ >= first && impulse_frame_ < first + n) {
            out[impulse_frame_ - first] = constant_;
        }
        break;
    case PinValue::Kind::Samples: {
        const int64_t size = static_cast<int64_t>(samples_->size());
        // Clamped at 0 for blocks wholly past the end. With 100 samples, first 64 and n 64, 36 are
        // copied and 28 are zero.
        const int64_t have = std::max<int64_t>(0, std::min<int64_t>(n, size - first));
        if (have > 0) std::copy(samples_->data() + first, samples_->data() + first + have, out);
        std::fill(out + have, out + n, 0.0f);
        break;
    }
    default:
        std::fill(out, out + n, 0.0f);
        break;
    }
}

bool SignalSource::SteadyFrom(int64_t frame) const {
    switch (kind_) {
    case PinValue::Kind::Number:
        return true;
    case PinValue::Kind::Ramp:
        return static_cast<double>(frame) >= ramp_end_;
    case PinValue::Kind::Impulse:
        // Strictly later, because the impulse frame itself differs from the zeros after it.
        return frame > impulse_frame_;
    case PinValue::Kind::Sine:
        return amplitude_ == 0.0;
    case PinValue::Kind::Samples:
        return frame >= static_cast<int64_t>(samples_->size());
    default:
        // A kind not named here is taken to change at every sample.
        return false;
    }
}

// Each sample is computed from its frame and not by adding to the previous one, so rounding does
// not build up. Past the end constant_ is used, which lands exactly on the target.
void SignalSource::FillRamp(int64_t first, float* out, int32_t n) const {
    const double from = from_, slope = slope_, end = ramp_end_;
    for (int32_t k = 0; k < n; ++k) {
        const double frame = static_cast<double>(first + k);
        out[k] = frame >= end ? constant_ : static_cast<float>(from + slope * frame);
    }
}

void SignalSource::FillSine(int64_t first, float* out, int32_t n) const {
    // sin(a + k w) = sin(a) cos(k w) + cos(a) sin(k w): the sine is worked
    // out exactly at every anchor a, the turns k w are a table.
    const double amplitude = amplitude_, offset = offset_;
    const double* turn_cos = turn_cos_.data();
    const double* turn_sin = turn_sin_.data();
    int64_t frame = first;
    int32_t k = 0;
    while (k < n) {
        // Frames must not be negative, or the table index would be too. For first 100 and n 64,
        // the first pass has anchor 64, from 36 and count 28; the second starts at anchor 128 and
        // does the other 36.
        const int64_t anchor = frame - frame % kSineAnchor;
        const double cycles = std::fmod(cycles_per_frame_ * static_cast<double>(anchor), 1.0);
        const double s = amplitude * std::sin(kTwoPi * cycles), c = amplitude * std::cos(kTwoPi * cycles);
        const int32_t from = static_cast<int32_t>(frame - anchor);
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(n - k, kSineAnchor - from));
        for (int32_t i = 0; i < count; ++i) {
            out[k + i] = static_cast<float>(offset + (s * turn_cos[from + i] + c * turn_sin[from + i]));
        }
        k += count;
        frame = first + k;
    }
}

}  // namespace modhost
