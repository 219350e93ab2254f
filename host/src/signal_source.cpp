/*
 * Turns a pin value, or one of the validator's signals, into audio samples for any run of frames.
 * Construction does the conversion once: shown values become sample units, and times and
 * frequencies become frames and cycles per frame. Fill then picks a routine by form_ first and
 * kind_ second, and SteadyFrom looks at them in the same order. Both are const and keep no play
 * position, so blocks may be asked for again or out of order; frames count from 0.
 */
#include "signal_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace modhost {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
// The sine is worked out exactly at every multiple of this many frames
// and turned on from there by a table: cheap, and the same whatever the
// blocks.
constexpr int64_t kSineAnchor = 64;
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// Compares bits, so a NaN equals an identical NaN, while 0.0 and -0.0 differ.
bool BitsEqual(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

SignalSource::SignalSource(const PinValue& v, double sample_rate) : kind_(v.kind) {
    switch (v.kind) {
    case PinValue::Kind::Number:
        constant_ = static_cast<float>(v.number / 10.0);
        break;
    case PinValue::Kind::Ramp:
        // The end value is kept apart from the slope, so the ramp lands on it without rounding
        // error.
        constant_ = static_cast<float>(v.to / 10.0);
        // A length of zero or less gives an end at frame 0, so the end value holds throughout and
        // nothing is divided by zero. From 0 to 10 in 1 s at 48000 Hz, the slope is 1/48000 and
        // frame 24000 gives 0.5.
        ramp_end_ = v.seconds > 0.0 ? v.seconds * sample_rate : 0.0;
        from_ = v.from / 10.0;
        slope_ = ramp_end_ > 0.0 ? (v.to - v.from) / 10.0 / ramp_end_ : 0.0;
        break;
    case PinValue::Kind::Sine:
        SetSine(v.frequency / sample_rate, v.amplitude / 10.0, v.offset / 10.0);
        break;
    case PinValue::Kind::Impulse:
        constant_ = static_cast<float>(v.amplitude / 10.0);
        impulse_frame_ = std::llround(v.at * sample_rate);
        break;
    case PinValue::Kind::Samples:
        samples_ = v.samples;
        break;
    default:
        break;
    }
}

// Appends to the tables, so it must run just once per object. Whole cycles are dropped before the
// angle is formed: at 0.25 cycles per frame, k = 6 is 1.5 cycles, hence half a turn.
void SignalSource::SetSine(double cycles_per_frame, double amplitude, double offset) {
    amplitude_ = amplitude;
    offset_ = offset;
    cycles_per_frame_ = cycles_per_frame;
    for (int64_t k = 0; k < kSineAnchor; ++k) {
        const double turn = kTwoPi * std::fmod(cycles_per_frame_ * static_cast<double>(k), 1.0);
        turn_cos_.push_back(std::cos(turn));
        turn_sin_.push_back(std::sin(turn));
    }
}

SignalSource SignalSource::Constant(float value) {
    // The default value only gets the object built. Setting constant_ directly avoids the division
    // by ten, which could change its bits.
    SignalSource s(PinValue(), 1.0);
    s.kind_ = PinValue::Kind::Number;
    s.constant_ = value;
    return s;
}

SignalSource SignalSource::Noise(float low, float high, uint64_t seed) {
    SignalSource s(PinValue(), 1.0);
    s.form_ = Form::Noise;
    s.low_ = low;
    s.high_ = high;
    s.seed_ = seed;
    return s;
}

SignalSource SignalSource::Sine(double frequency, double amplitude, double offset, double sample_rate) {
    SignalSource s(PinValue(), 1.0);
    s.kind_ = PinValue::Kind::Sine;
    s.SetSine(frequency / sample_rate, amplitude, offset);
    return s;
}

SignalSource SignalSource::Repeating(std::vector<float> values) {
    SignalSource s(PinValue(), 1.0);
    s.form_ = Form::Repeating;
    // One zero stands for an empty list: FillRepeating divides by the size, and SteadyFrom reads
    // the first element.
    if (values.empty()) {
        values.push_back(0.0f);
    }
    s.samples_ = std::make_shared<const std::vector<float>>(std::move(values));
    return s;
}

void SignalSource::Fill(int64_t first, float* out, int32_t n) const {
    if (form_ == Form::Noise) {
        FillNoise(first, out, n);
        return;
    }
    if (form_ == Form::Repeating) {
        FillRepeating(first, out, n);
        return;
    }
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
    case PinValue::Kind::Samples: {
        const int64_t size = static_cast<int64_t>(samples_->size());
        // With 100 samples, first = 64 and n = 64, 36 are copied and 28 zeros follow. Past the end
        // the count is held at 0, and no copy is tried.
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

// True must be certain; false may be merely cautious. A ramp from 5 to 5 still answers false
// before its end.
bool SignalSource::SteadyFrom(int64_t frame) const {
    if (form_ == Form::Noise) {
        return low_ == high_;
    }
    if (form_ == Form::Repeating) {
        const auto& v = *samples_;
        return std::all_of(v.begin(), v.end(), [&](float x) { return BitsEqual(x, v.front()); });
    }
    switch (kind_) {
    case PinValue::Kind::Number:
        return true;
    case PinValue::Kind::Ramp:
        return static_cast<double>(frame) >= ramp_end_;
    case PinValue::Kind::Impulse:
        // The impulse's own frame does not count, as the zeros after it differ from its height.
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

void SignalSource::FillNoise(int64_t first, float* out, int32_t n) const {
    for (int32_t k = 0; k < n; ++k) {
        // A SplitMix64 draw from the seed and the frame.
        uint64_t z = (seed_ ^ (static_cast<uint64_t>(first + k) * kGolden)) + 2 * kGolden;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits, as many as a double holds exactly, scaled by 2^-53 give u from 0 up to
        // but not including 1.
        const double u = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
        out[k] = static_cast<float>(low_ + (high_ - low_) * u);
    }
}

void SignalSource::FillRepeating(int64_t first, float* out, int32_t n) const {
    const auto& v = *samples_;
    const int64_t size = static_cast<int64_t>(v.size());
    for (int32_t k = 0; k < n; ++k) {
        out[k] = v[static_cast<size_t>((first + k) % size)];
    }
}

void SignalSource::FillRamp(int64_t first, float* out, int32_t n) const {
    const double from = from_, slope = slope_, end = ramp_end_;
    for (int32_t k = 0; k < n; ++k) {
        const double frame = static_cast<double>(first + k);
        // Worked out from the frame, not by adding up, so no error builds over time. The end may
        // fall between frames: at 100.5, frame 100 is still on the slope and 101 holds the end
        // value.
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
        // Anchors are multiples of 64 and not block starts; otherwise rounding would depend on how
        // blocks are cut. For first = 100 and n = 64, the first pass uses anchor 64 and table
        // entries 36 to 63, the second anchor 128 and entries 0 to 35.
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
