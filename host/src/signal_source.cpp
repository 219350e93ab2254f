#include "signal_source.h"

#include <algorithm>
#include <cmath>

namespace modhost {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
// The sine is worked out exactly at every multiple of this many frames
// and turned on by a rotation in between: cheap, and the same whatever
// the blocks.
constexpr int64_t kSineAnchor = 64;
}  // namespace

SignalSource::SignalSource(const PinValue& v, double sample_rate) : kind_(v.kind) {
    switch (v.kind) {
    case PinValue::Kind::Number:
        constant_ = static_cast<float>(v.number / 10.0);
        break;
    case PinValue::Kind::Ramp:
        constant_ = static_cast<float>(v.to / 10.0);
        ramp_end_ = v.seconds > 0.0 ? v.seconds * sample_rate : 0.0;
        from_ = v.from / 10.0;
        slope_ = ramp_end_ > 0.0 ? (v.to - v.from) / 10.0 / ramp_end_ : 0.0;
        break;
    case PinValue::Kind::Sine:
        amplitude_ = v.amplitude / 10.0;
        offset_ = v.offset / 10.0;
        cycles_per_frame_ = v.frequency / sample_rate;
        step_cos_ = std::cos(kTwoPi * cycles_per_frame_);
        step_sin_ = std::sin(kTwoPi * cycles_per_frame_);
        break;
    case PinValue::Kind::Impulse:
        constant_ = static_cast<float>(v.amplitude / 10.0);
        impulse_frame_ = std::llround(v.at * sample_rate);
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
        if (impulse_frame_ >= first && impulse_frame_ < first + n) {
            out[impulse_frame_ - first] = constant_;
        }
        break;
    default:
        std::fill(out, out + n, 0.0f);
        break;
    }
}

void SignalSource::FillRamp(int64_t first, float* out, int32_t n) const {
    const double from = from_, slope = slope_, end = ramp_end_;
    for (int32_t k = 0; k < n; ++k) {
        const double frame = static_cast<double>(first + k);
        out[k] = frame >= end ? constant_ : static_cast<float>(from + slope * frame);
    }
}

void SignalSource::FillSine(int64_t first, float* out, int32_t n) const {
    const double cw = step_cos_, sw = step_sin_, amplitude = amplitude_, offset = offset_;
    int64_t frame = first;
    int32_t k = 0;
    while (k < n) {
        const int64_t anchor = frame - frame % kSineAnchor;
        const double cycles = std::fmod(cycles_per_frame_ * static_cast<double>(anchor), 1.0);
        double s = std::sin(kTwoPi * cycles), c = std::cos(kTwoPi * cycles);
        for (int64_t f = anchor; f < frame; ++f) {
            const double next = s * cw + c * sw;
            c = c * cw - s * sw;
            s = next;
        }
        const int32_t stop = static_cast<int32_t>(std::min<int64_t>(n, k + (anchor + kSineAnchor - frame)));
        for (; k < stop; ++k) {
            out[k] = static_cast<float>(offset + amplitude * s);
            const double next = s * cw + c * sw;
            c = c * cw - s * sw;
            s = next;
        }
        frame = first + k;
    }
}

}  // namespace modhost
