// The three balance laws and the sample loops, without a host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FloatBits.h"
#include "dsp/balance_kernel.h"

using namespace stereo_balance::dsp;

namespace {

// Balance in sample values (volts / 10) and the factors of the volume that
// sides A and B get. Every value is a short binary fraction, so the
// expected gains are exact.
struct LawCase {
    Law law;
    float balance;
    double factor_a;
    double factor_b;
};

const LawCase kLawCases[] = {
    // centre, both signs of zero
    {Law::Linear, 0.0f, 1.0, 1.0},
    {Law::Linear, -0.0f, 1.0, 1.0},
    {Law::Analogue1, 0.0f, 1.0, 1.0},
    {Law::Analogue1, -0.0f, 1.0, 1.0},
    {Law::Analogue2, 0.0f, 1.0, 1.0},
    {Law::Analogue2, -0.0f, 1.0, 1.0},
    // +/-2.5 V
    {Law::Linear, 0.25f, 0.5, 1.0},
    {Law::Linear, -0.25f, 1.0, 0.5},
    {Law::Analogue1, 0.25f, 0.25, 1.0},
    {Law::Analogue1, -0.25f, 1.0, 0.25},
    {Law::Analogue2, 0.25f, 0.75, 1.0},
    {Law::Analogue2, -0.25f, 1.0, 0.75},
    // +/-5 V: the attenuated side is silent under every law
    {Law::Linear, 0.5f, 0.0, 1.0},
    {Law::Linear, -0.5f, 1.0, 0.0},
    {Law::Analogue1, 0.5f, 0.0, 1.0},
    {Law::Analogue1, -0.5f, 1.0, 0.0},
    {Law::Analogue2, 0.5f, 0.0, 1.0},
    {Law::Analogue2, -0.5f, 1.0, 0.0},
    // beyond: nothing is clamped
    {Law::Linear, 0.75f, -0.5, 1.0},
    {Law::Linear, -0.75f, 1.0, -0.5},
    {Law::Analogue1, 0.75f, 0.25, 1.0},
    {Law::Analogue1, -0.75f, 1.0, 0.25},
    {Law::Analogue2, 0.75f, -1.25, 1.0},
    {Law::Analogue2, -0.75f, 1.0, -1.25},
    {Law::Linear, 1.0f, -1.0, 1.0},
    {Law::Analogue1, 1.0f, 1.0, 1.0},
    {Law::Analogue2, -1.0f, 1.0, -3.0},
};

const char* LawName(Law law) {
    switch (law) {
    case Law::Linear:
        return "Linear";
    case Law::Analogue1:
        return "Analogue1";
    default:
        return "Analogue2";
    }
}

TEST(BalanceLaws, GainsAtTheCentreAtHalfAndFullScaleAndBeyond) {
    for (const LawCase& k : kLawCases) {
        for (float volume : {1.0f, 0.5f, -0.75f, 0.0f}) {
            SCOPED_TRACE(std::string(LawName(k.law)) + " balance " + std::to_string(k.balance) + " volume " +
                         std::to_string(volume));
            const Gains g = LawGains(k.law, k.balance, volume);
            EXPECT_EQ(g.a, k.factor_a * volume);
            EXPECT_EQ(g.b, k.factor_b * volume);
        }
    }
}

TEST(BalanceLaws, LawsFallStraightFasterAndSlowerBetweenCentreAndFullScale) {
    // Between the centre and 5 V, Analogue1 lies below Linear and Analogue2
    // above it, and each falls steadily.
    double last_linear = 2.0, last_fast = 2.0, last_slow = 2.0;
    for (int32_t i = 1; i < 50; ++i) {
        const float b = static_cast<float>(i) / 100.0f;
        const double linear = LinearGains(b, 1.0f).a;
        const double fast = Analogue1Gains(b, 1.0f).a;
        const double slow = Analogue2Gains(b, 1.0f).a;
        EXPECT_LT(fast, linear) << b;
        EXPECT_GT(slow, linear) << b;
        EXPECT_LT(linear, last_linear);
        EXPECT_LT(fast, last_fast);
        EXPECT_LT(slow, last_slow);
        last_linear = linear;
        last_fast = fast;
        last_slow = slow;
        // The other side keeps the volume.
        EXPECT_EQ(LinearGains(b, 1.0f).b, 1.0);
        EXPECT_EQ(Analogue1Gains(-b, 1.0f).a, 1.0);
    }
}

TEST(BalanceLoops, ModulatedLoopWorksTheGainsOutForEverySample) {
    constexpr int32_t n = 8;
    const float in_l[n] = {0.5f, -0.5f, 0.25f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float in_r[n] = {0.25f, 0.25f, -1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float balance[n] = {0.0f, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.0f, 0.125f};
    const float volume[n] = {1.0f, 0.5f, 2.0f, 1.0f, -1.0f, 1.0f, 0.25f, 1.0f};
    for (Law law : {Law::Linear, Law::Analogue1, Law::Analogue2}) {
        SCOPED_TRACE(LawName(law));
        float out_a[n], out_b[n];
        ScaleModulated(law, in_l, in_r, balance, volume, out_a, out_b, n);
        for (int32_t t = 0; t < n; ++t) {
            const Gains g = LawGains(law, balance[t], volume[t]);
            EXPECT_EQ(out_a[t], static_cast<float>(in_l[t] * g.a)) << t;
            EXPECT_EQ(out_b[t], static_cast<float>(in_r[t] * g.b)) << t;
        }
    }
}

TEST(BalanceLoops, ProductsAreRoundedToFloatOnlyOnce) {
    // 1 + 2^-12 squared needs more than float precision before the final
    // rounding: rounding in between would give a different last bit.
    const float x = 1.0f + 1.0f / 4096.0f;
    const float tiny = 1.0f + 1.0f / 8388608.0f;  // 1 + 2^-23
    const float in_l[1] = {tiny};
    const float in_r[1] = {tiny};
    float out_a[1], out_b[1];
    ScaleFixed(in_l, in_r, out_a, out_b, 1, Gains{static_cast<double>(x) * x, 1.0});
    const double exact = static_cast<double>(tiny) * (static_cast<double>(x) * x);
    EXPECT_EQ(out_a[0], static_cast<float>(exact));
    EXPECT_NE(out_a[0], tiny * (x * x));
    EXPECT_EQ(out_b[0], tiny);
}

TEST(BalanceLoops, VolumeLoopScalesBothSidesBySampleAndThroughCopiesBits) {
    constexpr int32_t n = 6;
    const float in_l[n] = {se::FloatOfBits(0x7FA00001u), se::FloatOfBits(0x00000003u), -0.0f, 0.5f, 1.0f, se::FloatOfBits(0xFF800000u)};
    const float in_r[n] = {0.5f, 0.25f, se::FloatOfBits(0x80000001u), se::FloatOfBits(0x7FC00010u), -1.0f, 2.0f};
    const float volume[n] = {1.0f, 0.5f, -1.0f, 0.0f, 0.25f, -2.0f};
    float out_a[n], out_b[n];
    ScaleVolume(in_l, in_r, volume, out_a, out_b, n);
    // A float product is exact in double, so one rounding gives the plain
    // float product (the signalling NaN of frame 0 aside).
    for (int32_t t = 1; t < n; ++t) {
        EXPECT_EQ(se::BitsOf(out_a[t]), se::BitsOf(in_l[t] * volume[t])) << t;
        EXPECT_EQ(se::BitsOf(out_b[t]), se::BitsOf(in_r[t] * volume[t])) << t;
    }
    CopyThrough(in_l, in_r, out_a, out_b, n);
    for (int32_t t = 0; t < n; ++t) {
        EXPECT_EQ(se::BitsOf(out_a[t]), se::BitsOf(in_l[t])) << t;
        EXPECT_EQ(se::BitsOf(out_b[t]), se::BitsOf(in_r[t])) << t;
    }
}

}  // namespace
