// The host's signal source in the forms the validator feeds its inputs
// with: every sample a value of its frame alone, constants kept bit for
// bit, and the validator's sine the very sine a patch plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/src/signal_source.h"

namespace {

using modhost::PinValue;
using modhost::SignalSource;

// Checks the host's signal source by filling buffers from it and comparing the samples as 32-bit
// patterns. Bits are compared because == takes 0.0 and -0.0 for equal and a NaN for unequal to
// itself. The tests fill the same frames whole and in pieces, with the same and another seed, and
// through two ways of building a sine, and expect the same samples wherever the frames and
// settings agree.
uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::vector<float> FillWhole(const SignalSource& s, int64_t first, int32_t n) {
    std::vector<float> out(static_cast<size_t>(n));
    s.Fill(first, out.data(), n);
    return out;
}

// The same frames, filled in stretches of the given lengths in turn.
std::vector<float> FillCut(const SignalSource& s, int64_t first, int32_t n, const std::vector<int32_t>& cuts) {
    std::vector<float> out(static_cast<size_t>(n));
    int32_t done = 0;
    for (size_t k = 0; done < n; ++k) {
        // The cut lengths are taken in rotation and the last is trimmed to what is left: 300
        // frames cut by {64} give four stretches of 64 and one of 44. The list must not be empty
        // and its lengths must be positive, or the loop could not advance.
        const int32_t len = std::min(cuts[k % cuts.size()], n - done);
        s.Fill(first + done, out.data() + done, len);
        done += len;
    }
    return out;
}

TEST(ValidatorSignals, EverySampleDependsOnItsFrameAlone) {
    const struct {
        const char* name;
        SignalSource source;
    } cases[] = {
        {"constant", SignalSource::Constant(0.25f)},
        {"noise", SignalSource::Noise(-1.0f, 1.0f, 12345)},
        {"sine", SignalSource::Sine(997.0, 0.5, 0.125, 44100.0)},
        {"repeating", SignalSource::Repeating({1.0f, -2.0f, 3.5f})},
    };
    // Near the top of the validator's 32-bit clock as well as at 0.
    for (const int64_t first : {int64_t{0}, int64_t{4294967000}}) {
        for (const auto& c : cases) {
            // The second start crosses 2^32 = 4294967296 at k = 296, so these 300 frames also
            // cover frame numbers that no longer fit in 32 bits.
            const auto whole = FillWhole(c.source, first, 300);
            for (const auto& cuts : std::vector<std::vector<int32_t>>{{1}, {17, 3}, {64}, {63, 65, 2}}) {
                const auto cut = FillCut(c.source, first, 300, cuts);
                for (size_t k = 0; k < whole.size(); ++k) {
                    ASSERT_EQ(Bits(cut[k]), Bits(whole[k])) << c.name << " from " << first << " frame " << k;
                }
            }
        }
    }
}

TEST(ValidatorSignals, ConstantsKeepTheirBits) {
    // A quiet NaN with extra mantissa bits set, built from its pattern because arithmetic would
    // not give a chosen payload.
    const float nan_payload = [] {
        const uint32_t b = 0x7FC12345u;
        float x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    }();
    // Values that careless handling would change: -0.0 could lose its sign, and 1e-40 is subnormal
    // and would turn into 0 if flushed.
    for (const float v : {0.0f, -0.0f, 1e-40f, std::numeric_limits<float>::infinity(), -3.5f, nan_payload}) {
        const auto out = FillWhole(SignalSource::Constant(v), 7, 5);
        for (float x : out) {
            EXPECT_EQ(Bits(x), Bits(v));
        }
        EXPECT_TRUE(SignalSource::Constant(v).SteadyFrom(0));
    }
}

TEST(ValidatorSignals, NoiseStaysInItsRangeAndFollowsItsSeed) {
    const auto a = FillWhole(SignalSource::Noise(-0.5f, 0.25f, 1), 0, 4096);
    const auto again = FillWhole(SignalSource::Noise(-0.5f, 0.25f, 1), 0, 4096);
    const auto other = FillWhole(SignalSource::Noise(-0.5f, 0.25f, 2), 0, 4096);
    int same_as_other = 0;
    // Both start beyond the opposite end of the range, so the first sample replaces them.
    float lowest = 1.0f, highest = -1.0f;
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(Bits(a[k]), Bits(again[k]));
        same_as_other += a[k] == other[k];
        lowest = std::min(lowest, a[k]);
        highest = std::max(highest, a[k]);
    }
    EXPECT_GE(lowest, -0.5f);
    EXPECT_LE(highest, 0.25f);
    // It spreads over the range rather than sticking to a value.
    EXPECT_LT(lowest, -0.45f);
    // Each outer band is 0.05 wide in a range of 0.75, a fifteenth of it, so evenly spread noise
    // would put about 273 of the 4096 samples there.
    EXPECT_GT(highest, 0.2f);
    // A few equal samples may occur by chance between two seeds, so a handful is allowed.
    EXPECT_LT(same_as_other, 8);
    EXPECT_FALSE(SignalSource::Noise(-0.5f, 0.25f, 1).SteadyFrom(0));
    // With both limits equal the noise has just one value to give, and so counts as steady.
    EXPECT_TRUE(SignalSource::Noise(0.5f, 0.5f, 1).SteadyFrom(0));
}

TEST(ValidatorSignals, RepeatingValuesFollowTheFrame) {
    const std::vector<float> values = {1.0f, std::nanf(""), -0.0f};
    const auto out = FillWhole(SignalSource::Repeating(values), 10, 9);
    for (size_t k = 0; k < out.size(); ++k) {
        // The position comes from the absolute frame, not from the start of the fill: frame 10
        // gives 10 % 3 = 1, the NaN, so the output begins in the middle of the list.
        EXPECT_EQ(Bits(out[k]), Bits(values[(10 + k) % 3])) << k;
    }
    EXPECT_FALSE(SignalSource::Repeating(values).SteadyFrom(0));
    EXPECT_TRUE(SignalSource::Repeating({2.0f, 2.0f}).SteadyFrom(0));
    // No values at all is silence.
    for (float x : FillWhole(SignalSource::Repeating({}), 0, 4)) {
        // Zero bits mean +0.0; a -0.0 would fail here.
        EXPECT_EQ(Bits(x), 0u);
    }
}

TEST(ValidatorSignals, TheValidatorsSineIsThePatchSine) {
    for (const double sample_rate : {8000.0, 44100.0, 192000.0}) {
        PinValue v;
        v.kind = PinValue::Kind::Sine;
        v.frequency = 1234.5;
        v.amplitude = 5.0;  // volts: 0.5 in sample units
        v.offset = -2.5;    // -0.25
        const auto patch = FillWhole(SignalSource(v, sample_rate), 100, 500);
        const auto validator = FillWhole(SignalSource::Sine(1234.5, 0.5, -0.25, sample_rate), 100, 500);
        for (size_t k = 0; k < patch.size(); ++k) {
            // Exact equality requires both ways of building the sine to round alike, not merely to
            // come close.
            ASSERT_EQ(Bits(validator[k]), Bits(patch[k])) << sample_rate << " Hz, frame " << k;
        }
    }
}

}  // namespace
