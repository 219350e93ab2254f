// The coefficient design, called directly: table bounds, clamps, the two
// parameter conventions and the shape of each response's coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "dsp/biquad_batch.h"
#include "dsp/biquad_design.h"
#include "fp_control.h"

using namespace biquad_filter::dsp;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Samples no host should send but any wire can carry.
const float kHostile[] = {kNaN,   -kNaN,      kInf,          -kInf,        FLT_MAX,   -FLT_MAX,   1e30f,
                          -1e30f, 3e9f,       -3e9f,         2147483648.f, 8388608.f, -8388608.f, 8388607.f,
                          -0.0f,  FLT_MIN / 4, -FLT_MIN / 4, 1e-30f,       -1.0f,     -0.5f};

template <class T>
bool SameBits(const CoefficientSet<T>& a, const CoefficientSet<T>& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

BassCoefficients Widened(const Coefficients& c) {
    return {c.a0, c.a1, c.a2, c.b1, c.b2};
}

// A design as one set of doubles: a float design widened (exactly), a bass
// design as it is.
BassCoefficients Design(const DesignContext& c, int32_t type, float f, float bw, float g) {
    Coefficients single;
    BassCoefficients bass;
    return DesignCoefficients(c, type, f, bw, g, single, bass) == Designed::Bass ? bass : Widened(single);
}

// The design runs under the truncating state in the module; its
// properties hold under both states.
void UnderEachState(const std::function<void(const char*)>& body) {
    body("default state");
    const se::FpState truncating = se::FpState::Current().Truncating();
    se::FpGuard guard(truncating);
    body("truncating state");
}

class BiquadDesign : public ::testing::Test {
protected:
    DesignContext ctx = MakeContext(44100.0f, SharedTables());
};

// ---------------------------------------------------------------------------
// Table bounds

// Tables whose entries are constants, between guards of NaN: a read outside
// a table picks up a neighbour's constant or a NaN, and a fraction that is
// not a number shows as a NaN.
struct Fenced {
    float before[8];
    Tables t;
    float after[8];
};

TEST(BiquadTables, EveryLookupReadsInsideItsTableForAnyArgument) {
    static Fenced fenced;
    std::fill(std::begin(fenced.before), std::end(fenced.before), kNaN);
    std::fill(std::begin(fenced.after), std::end(fenced.after), kNaN);
    std::fill(std::begin(fenced.t.sine), std::end(fenced.t.sine), 1.0f);
    std::fill(std::begin(fenced.t.sinh), std::end(fenced.t.sinh), 2.0f);
    std::fill(std::begin(fenced.t.gain), std::end(fenced.t.gain), 3.0f);
    std::fill(std::begin(fenced.t.pitch), std::end(fenced.t.pitch), 4.0f);
    std::fill(std::begin(fenced.t.level), std::end(fenced.t.level), 5.0f);
    const DesignContext c = MakeContext(44100.0f, fenced.t);

    std::vector<float> xs(std::begin(kHostile), std::end(kHostile));
    for (float x = -40.0f; x < kPitchEntries + 40.0f; x += 0.25f) {
        xs.push_back(x);
    }
    for (float x : xs) {
        EXPECT_EQ(LookupSine(fenced.t, x), 1.0f) << x;
        EXPECT_EQ(LookupSinh(fenced.t, x), 2.0f) << x;
        EXPECT_EQ(LookupGain(fenced.t, x), 3.0f) << x;
        EXPECT_EQ(LookupPitch(c, x), 4.0f) << x;
        EXPECT_EQ(LookupLevel(fenced.t, x), 5.0f) << x;
    }
}

TEST(BiquadTables, SineTableCarriesTheCosineOfEveryAcceptedFrequency) {
    // The cosine is read a quarter period on; up to Nyquist - 1 Hz that
    // reads past sin(4.70), where the table continues the same curve.
    const Tables& t = SharedTables();
    for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
        const DesignContext c = MakeContext(rate, t);
        for (double fraction = 0.40; fraction <= 0.5; fraction += 0.0005) {
            const float f = std::min(static_cast<float>(fraction * rate), c.nyquist - 1.0f);
            const float w = f * c.angular_step;
            const float cosine = LookupSine(t, kSineSteps * w + kQuarterPeriod);
            EXPECT_NEAR(cosine, std::cos(static_cast<double>(w)), 2e-5) << "rate " << rate << ", f " << f;
        }
    }
}

TEST(BiquadTables, PitchCeilingPerContextEqualsATableOfLimitedEntries) {
    // What the table of one sample rate would hold: each entry limited to
    // 0.99 x Nyquist before it is stored.
    const Tables& t = SharedTables();
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        const DesignContext c = MakeContext(rate, t);
        std::vector<float> limited(kPitchEntries);
        for (int k = 0; k < kPitchEntries; ++k) {
            const double v = 440.0 * std::pow(2.0, (k - 5000) * 0.002 - 5.0);
            limited[k] = static_cast<float>(std::min(v, static_cast<double>(0.99f * (0.5f * rate))));
        }
        for (float x = 0.0f; x < kPitchEntries - 1; x += 0.37f) {
            const int i = static_cast<int>(x);
            const float f = x - static_cast<float>(i);
            const float expected = limited[i] + (limited[i + 1] - limited[i]) * f;
            ASSERT_EQ(LookupPitch(c, x), expected) << "rate " << rate << ", x " << x;
        }
    }
}

TEST(BiquadTables, ContextsOfDifferentRatesDoNotDisturbEachOther) {
    const Tables& t = SharedTables();
    std::vector<float> before(t.pitch, t.pitch + kPitchEntries);
    const DesignContext slow = MakeContext(22050.0f, t);
    const DesignContext fast = MakeContext(96000.0f, t);
    const DesignContext slow_again = MakeContext(22050.0f, t);
    EXPECT_EQ(&SharedTables(), &t);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.pitch));
    // 10 V: 14080 Hz, unless 0.99 x Nyquist is lower.
    EXPECT_FLOAT_EQ(MapVolts(slow, 1.0f, 0.0f, 0.0f).freq, 0.99f * 11025.0f);
    EXPECT_FLOAT_EQ(MapVolts(fast, 1.0f, 0.0f, 0.0f).freq, 14080.0f);
    EXPECT_FLOAT_EQ(MapVolts(slow_again, 1.0f, 0.0f, 0.0f).freq, 0.99f * 11025.0f);
}

TEST(BiquadTables, RatesThatAreNotPositiveNumbersDesignAtTheDefault) {
    for (float rate : {0.0f, -48000.0f, kNaN, kInf}) {
        const DesignContext c = MakeContext(rate, SharedTables());
        EXPECT_EQ(c.rate, 44100.0f) << rate;
        EXPECT_EQ(c.nyquist, 22050.0f) << rate;
    }
}

// ---------------------------------------------------------------------------
// Designs above the bass

// Designs made before the bass was formed anew, stored as bits: above the
// crossover every design keeps them, so patches set there sound as before.
struct StoredDesign {
    float rate;
    int32_t type;
    int32_t volts;
    float freq, bandwidth, gain;  // the pin samples
    uint32_t bits[5];             // a0, a1, a2, b1, b2
};

const StoredDesign kStoredDesigns[] = {
#include "designs_above_the_bass.inc"
};

TEST(BiquadStoredDesigns, AboveTheBassEveryDesignKeepsItsBits) {
    const se::FpState truncating = se::FpState::Current().Truncating();
    int32_t differing = 0;
    for (const StoredDesign& d : kStoredDesigns) {
        const DesignContext ctx = MakeContext(d.rate, SharedTables());
        Coefficients c;
        BassCoefficients bass;
        Designed designed;
        {
            se::FpGuard guard(truncating);
            const Parameters p = d.volts ? MapVolts(ctx, d.freq, d.bandwidth, d.gain) : MapHz(d.freq, d.bandwidth, d.gain);
            designed = DesignCoefficients(ctx, d.type, p.freq, p.bandwidth, p.gain, c, bass);
        }
        EXPECT_EQ(designed, Designed::Float) << "rate " << d.rate << ", type " << d.type << ", " << d.freq;
        const float got[5] = {c.a0, c.a1, c.a2, c.b1, c.b2};
        for (int k = 0; k < 5; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &got[k], sizeof bits);
            if (bits != d.bits[k] && ++differing <= 10) {
                ADD_FAILURE() << "rate " << d.rate << ", type " << d.type << (d.volts ? ", volts " : ", Hz ") << d.freq
                              << " " << d.bandwidth << " " << d.gain << ": coefficient " << k << " differs";
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(BiquadBatch, EveryLaneComputesTheBitsOfTheSingleDesign) {
    // Frequencies across the whole range (bass, the top and past it, 0 Hz,
    // Nyquist), every bandwidth and gain region and the hostile samples, in
    // batches of every length, under both states.
    std::vector<Parameters> p;
    for (float f = 1e-4f; f < 60000.0f; f *= 1.13f) {
        for (float bw : {1e-7f, 0.02f, 0.5f, 1.0f, 3.3f, 25.0f}) {
            for (float g : {-60.0f, -40.0f, -7.5f, 0.0f, 12.0f, 39.95f, 50.0f}) {
                p.push_back({f, bw, g});
            }
        }
    }
    for (float v : kHostile) {
        p.push_back({v, 1.0f, 6.0f});
        p.push_back({1000.0f, v, 6.0f});
        p.push_back({1000.0f, 1.0f, v});
        p.push_back({v, v, v});
    }
    const DesignContext ctx = MakeContext(48000.0f, SharedTables());
    UnderEachState([&](const char* state) {
        for (int32_t type = TYPE_LP; type <= TYPE_CUSTOM; ++type) {
            static SvfBatch batch;
            for (size_t k = 0; k < p.size();) {
                const int32_t n = static_cast<int32_t>(std::min<size_t>(1 + k % kBatch, p.size() - k));
                for (int32_t i = 0; i < n; ++i) {
                    batch.freq[i] = p[k + i].freq;
                    batch.bandwidth[i] = p[k + i].bandwidth;
                    batch.gain[i] = p[k + i].gain;
                }
                DesignSvfBatch(ctx, type, batch, n);
                for (int32_t i = 0; i < n; ++i) {
                    const Parameters& q = p[k + i];
                    SvfCoefficients single;
                    const Designed designed = DesignSvf(ctx, type, q.freq, q.bandwidth, q.gain, single);
                    ASSERT_EQ(batch.designed[i], designed) << state << ", type " << type << ": " << q.freq << " Hz";
                    const SvfCoefficients lane = batch.Set(i);
                    ASSERT_TRUE(designed == Designed::Nothing || std::memcmp(&lane, &single, sizeof lane) == 0)
                        << state << ", type " << type << ": " << q.freq << " Hz, " << q.bandwidth << " oct, " << q.gain
                        << " dB";
                }
                k += static_cast<size_t>(n);
            }
        }
    });
}

TEST(BiquadBatch, EveryLaneMapsVoltsAsTheSingleMap) {
    // Samples across and past every table (below 0 V, above 10 V, the
    // table ends, the 2^23 limit) and the hostile ones, in batches of every
    // length, under both states.
    std::vector<float> volts(std::begin(kHostile), std::end(kHostile));
    for (float v = -1.3f; v < 12.0f; v += 0.0173f) {
        volts.push_back(v);
    }
    std::vector<Parameters> samples;
    for (size_t k = 0; k < volts.size(); ++k) {
        samples.push_back({volts[k], volts[(k * 7 + 3) % volts.size()], volts[(k * 13 + 5) % volts.size()]});
    }
    // Bandwidth and gain that hold for a while (the batch keeps their
    // mapping), then +0 after -0, then NaN, which is mapped afresh.
    for (float held : {0.37f, 0.0f, -0.0f, kNaN, 0.37f}) {
        for (int k = 0; k < 13; ++k) {
            samples.push_back({0.4f + 0.01f * static_cast<float>(k), held, held});
        }
    }
    const DesignContext ctx = MakeContext(44100.0f, SharedTables());
    UnderEachState([&](const char* state) {
        static SvfBatch batch;
        for (size_t k = 0; k < samples.size();) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(1 + k % 9, samples.size() - k));
            for (int32_t i = 0; i < n; ++i) {
                batch.freq[i] = samples[k + i].freq;
                batch.bandwidth[i] = samples[k + i].bandwidth;
                batch.gain[i] = samples[k + i].gain;
            }
            MapVoltsBatch(ctx, batch, n);
            for (int32_t i = 0; i < n; ++i) {
                const Parameters& q = samples[k + i];
                const Parameters single = MapVolts(ctx, q.freq, q.bandwidth, q.gain);
                const Parameters mapped{batch.freq[i], batch.bandwidth[i], batch.gain[i]};
                ASSERT_EQ(std::memcmp(&mapped, &single, sizeof single), 0)
                    << state << ": " << q.freq << " " << q.bandwidth << " " << q.gain << " V";
            }
            k += static_cast<size_t>(n);
        }
    });
}

TEST(BiquadBatch, ChangesAreCollectedAtExactlyTheSamplesTheRuleNames) {
    // Sequences of repeats, steps, NaN, +0 and -0 in all three parameters,
    // over stretches of every length and start, with and without a design
    // due at the first sample: the first change found, the samples
    // collected, their (scaled) arguments and the samples the last design
    // used follow the rule sample by sample.
    std::mt19937 gen(5);
    const float values[] = {1.0f, 2.0f, 0.0f, -0.0f, kNaN, 3.5f};
    std::vector<float> samples[3];
    for (auto& v : samples) {
        for (int k = 0; k < 400; ++k) {
            // Runs of a few samples each, so that repeats are common.
            v.push_back(k % 3 == 0 || v.empty() ? values[gen() % 6] : v.back());
        }
    }
    auto same = [](float a, float b) { return a == b || (a != a && b != b); };
    static SvfBatch batch;
    int32_t at[kBatch + 1];
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t start = static_cast<int32_t>(gen() % 300);
        const int32_t end = start + 1 + static_cast<int32_t>(gen() % kBatch);
        const bool due = trial % 3 == 0, times_ten = trial % 2 == 0;
        float used[3] = {values[gen() % 6], values[gen() % 6], values[gen() % 6]};
        float want_used[3] = {used[0], used[1], used[2]};
        std::vector<int32_t> want;
        for (int32_t k = start; k < end; ++k) {
            bool change = due && k == start;
            for (int i = 0; i < 3; ++i) {
                change = change || IsChange(samples[i][k], want_used[i]);
            }
            if (change) {
                want.push_back(k);
                for (int i = 0; i < 3; ++i) {
                    want_used[i] = samples[i][k];
                }
            }
        }
        const ParameterSamples p{samples[0].data(), samples[1].data(), samples[2].data()};
        if (!due) {
            ASSERT_EQ(FirstChange(p, start, end, used), want.empty() ? end : want[0]) << "trial " << trial;
        }
        const int32_t count = CollectChanges(p, start, end, due, times_ten, used, batch, at);
        ASSERT_EQ(std::vector<int32_t>(at, at + count), want) << "trial " << trial;
        const float scale = times_ten ? 10.0f : 1.0f;
        for (int32_t j = 0; j < count; ++j) {
            ASSERT_TRUE(same(batch.freq[j], scale * samples[0][at[j]]) && same(batch.bandwidth[j], scale * samples[1][at[j]]) &&
                        same(batch.gain[j], scale * samples[2][at[j]]))
                << "trial " << trial << ", design " << j;
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(same(used[i], want_used[i])) << "trial " << trial << ", parameter " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Clamps

TEST_F(BiquadDesign, FrequenciesOutsideTheRangeDesignAtItsEnds) {
    struct Case {
        float given, designed_as;
    };
    const float nyquist = ctx.nyquist;
    const Case cases[] = {{-0.0f, 0.0f},            {-5.0f, 0.0f},            {kNaN, 0.0f},
                          {-kInf, 0.0f},            {1e-30f, 1e-9f},          {nyquist, nyquist - 1.0f},
                          {nyquist + 100.0f, nyquist - 1.0f}, {kInf, nyquist - 1.0f}, {FLT_MAX, nyquist - 1.0f}};
    UnderEachState([&](const char* state) {
        for (int32_t type = TYPE_LP; type <= TYPE_HIGH_SHELF; ++type) {
            for (const Case& c : cases) {
                EXPECT_TRUE(SameBits(Design(ctx, type, c.given, 1.0f, 6.0f), Design(ctx, type, c.designed_as, 1.0f, 6.0f)))
                    << state << ", type " << type << ", f " << c.given;
            }
        }
    });
}

TEST_F(BiquadDesign, ZeroFrequencyDesignsEachResponsesLimitWithoutFeedback) {
    // As the frequency falls to 0 Hz with the bandwidth held in octaves,
    // the low-pass and band-pass pass nothing, the high shelf boosts all,
    // and the others pass everything. Nothing feeds back, so nothing rings.
    const float A = 1.4125376f;  // +6 dB: 10^(6/40)
    const float a0[] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, A * A};
    UnderEachState([&](const char* state) {
        for (int32_t type = TYPE_LP; type <= TYPE_HIGH_SHELF; ++type) {
            const BassCoefficients c = Design(ctx, type, 0.0f, 1.0f, 6.0f);
            EXPECT_NEAR(c.a0, a0[type], 1e-5f) << state << ", type " << type;
            EXPECT_EQ(c.a1, 0.0f);
            EXPECT_EQ(c.a2, 0.0f);
            EXPECT_EQ(c.b1, 0.0f);
            EXPECT_EQ(c.b2, 0.0f);
        }
    });
}

TEST_F(BiquadDesign, BassDesignsKeepTheirPolesInsideTheUnitCircle) {
    // From the lowest angle designed up to the crossover, every bandwidth
    // and gain, under both states: the coefficients give a stable filter.
    const float crossover = kBassCrossover / ctx.angular_step;
    UnderEachState([&](const char* state) {
        for (float f = 1e-3f; f < crossover; f *= 1.2f) {
            for (int32_t type = TYPE_LP; type <= TYPE_HIGH_SHELF; ++type) {
                for (float bw : {1e-6f, 0.01f, 1.0f, 20.0f}) {
                    for (float g : {-40.0f, 0.0f, 40.0f}) {
                        const BassCoefficients c = Design(ctx, type, f, bw, g);
                        // The stability triangle of a second-order section.
                        ASSERT_TRUE(c.b2 < 1.0f && 1.0 + c.b1 + c.b2 > 0.0 && 1.0 - c.b1 + c.b2 > 0.0)
                            << state << ", " << f << " Hz, type " << type << ", " << bw << " oct, " << g << " dB";
                    }
                }
            }
        }
    });
}

TEST_F(BiquadDesign, BandwidthsOutsideTheRangeDesignAtItsEnds) {
    struct Case {
        float given, designed_as;
    };
    const Case cases[] = {{0.0f, kSmallest}, {-1.0f, kSmallest}, {kNaN, kSmallest}, {-kInf, kSmallest},
                          {20.5f, 20.0f},    {1e9f, 20.0f},      {kInf, 20.0f}};
    UnderEachState([&](const char* state) {
        for (int32_t type = TYPE_LP; type <= TYPE_EQ_PEAK; ++type) {
            for (const Case& c : cases) {
                EXPECT_TRUE(SameBits(Design(ctx, type, 1000.0f, c.given, 6.0f), Design(ctx, type, 1000.0f, c.designed_as, 6.0f)))
                    << state << ", type " << type << ", bandwidth " << c.given;
            }
        }
    });
}

TEST_F(BiquadDesign, GainsOutsideTheFactorTableAreHeldAtItsEnds) {
    // The table covers -40 dB to +39.9 dB; beyond, the gain is held there
    // (monotonically, no wrap-around); a NaN gain designs at 0 dB.
    struct Case {
        float given, designed_as;
    };
    const Case cases[] = {{-41.0f, -40.0f}, {-1e6f, -40.0f}, {-kInf, -40.0f}, {40.0f, 39.9f},
                          {1e6f, 39.9f},    {kInf, 39.9f},   {kNaN, 0.0f}};
    for (int32_t type : {TYPE_EQ_PEAK, TYPE_LOW_SHELF, TYPE_HIGH_SHELF}) {
        for (const Case& c : cases) {
            const BassCoefficients got = Design(ctx, type, 1000.0f, 1.0f, c.given);
            const BassCoefficients want = Design(ctx, type, 1000.0f, 1.0f, c.designed_as);
            EXPECT_NEAR(got.a0, want.a0, 1e-5f * std::fabs(want.a0)) << "type " << type << ", g " << c.given;
            EXPECT_NEAR(got.b2, want.b2, 1e-5f) << "type " << type << ", g " << c.given;
        }
    }
    // Between the table's last entries the factor still rises.
    const double at_39 = Design(ctx, TYPE_EQ_PEAK, 1000.0f, 1.0f, 39.0f).a0;
    const double at_50 = Design(ctx, TYPE_EQ_PEAK, 1000.0f, 1.0f, 50.0f).a0;
    EXPECT_GT(at_50, at_39);
}

TEST_F(BiquadDesign, WideBandwidthsNearNyquistHoldTheSinhArgument) {
    // Close to Nyquist the sine is small and the bandwidth term exceeds 85
    // for any ordinary bandwidth: the design no longer depends on it.
    const float f = ctx.nyquist - 1.0f;
    for (int32_t type : {TYPE_LP, TYPE_HP, TYPE_BP, TYPE_NOTCH, TYPE_EQ_PEAK}) {
        const BassCoefficients at_1 = Design(ctx, type, f, 1.0f, 6.0f);
        const BassCoefficients at_20 = Design(ctx, type, f, 20.0f, 6.0f);
        EXPECT_TRUE(SameBits(at_1, at_20)) << "type " << type;
        for (double v : {at_1.a0, at_1.a1, at_1.a2, at_1.b1, at_1.b2}) {
            EXPECT_TRUE(std::isfinite(v)) << "type " << type;
        }
        // Where the term stays below 85 the bandwidth matters.
        EXPECT_FALSE(SameBits(Design(ctx, type, 1000.0f, 1.0f, 6.0f), Design(ctx, type, 1000.0f, 20.0f, 6.0f)))
            << "type " << type;
    }
}

TEST_F(BiquadDesign, HostileParametersStillGiveFiniteCoefficients) {
    std::vector<float> values(std::begin(kHostile), std::end(kHostile));
    values.insert(values.end(), {0.0f, 1.0f, 100.0f, 1000.0f, 22049.0f, 22050.0f});
    UnderEachState([&](const char* state) {
        for (int32_t type = TYPE_LP; type <= TYPE_HIGH_SHELF; ++type) {
            for (float f : values) {
                for (float bw : values) {
                    for (float g : values) {
                        const BassCoefficients c = Design(ctx, type, f, bw, g);
                        const bool finite = std::isfinite(c.a0) && std::isfinite(c.a1) && std::isfinite(c.a2) &&
                                            std::isfinite(c.b1) && std::isfinite(c.b2);
                        ASSERT_TRUE(finite) << state << ", type " << type << ", f " << f << ", bw " << bw << ", g " << g;
                    }
                }
                // The volts convention maps any sample to something designable.
                const Parameters p = MapVolts(ctx, f, f, f);
                EXPECT_GT(p.freq, 0.0f) << f;
                EXPECT_LE(p.freq, ctx.pitch_ceiling) << f;
                EXPECT_GE(p.gain, -40.0f) << f;
                EXPECT_LE(p.gain, 30.1f) << f;
                const BassCoefficients c = Design(ctx, type, p.freq, p.bandwidth, p.gain);
                ASSERT_TRUE(std::isfinite(c.a0) && std::isfinite(c.b1) && std::isfinite(c.b2)) << state << ", " << f;
            }
        }
    });
}

// ---------------------------------------------------------------------------
// What each response uses

TEST_F(BiquadDesign, ResponsesIgnoreTheParametersTheyDoNotUse) {
    UnderEachState([&](const char* state) {
        for (int32_t type : {TYPE_LP, TYPE_HP, TYPE_BP, TYPE_NOTCH}) {
            for (float g : {-30.0f, 12.0f, kNaN, kInf}) {
                EXPECT_TRUE(SameBits(Design(ctx, type, 2000.0f, 1.5f, 0.0f), Design(ctx, type, 2000.0f, 1.5f, g)))
                    << state << ", type " << type << ", gain " << g;
            }
        }
        for (int32_t type : {TYPE_LOW_SHELF, TYPE_HIGH_SHELF}) {
            for (float bw : {0.01f, 3.0f, 20.0f, kNaN}) {
                EXPECT_TRUE(SameBits(Design(ctx, type, 2000.0f, 1.0f, 9.0f), Design(ctx, type, 2000.0f, bw, 9.0f)))
                    << state << ", type " << type << ", bandwidth " << bw;
            }
        }
    });
}

TEST_F(BiquadDesign, CustomAndCodesPastTheListLeaveTheCoefficients) {
    const Coefficients previous{0.25f, -0.5f, 0.125f, 0.75f, -0.0625f};
    const BassCoefficients previous_bass{0.25, -0.5, 0.125, 0.75, -0.0625};
    for (int32_t type : {int32_t{TYPE_CUSTOM}, 8, 100, 65535, -1}) {
        for (float f : {1000.0f, kNaN}) {
            Coefficients c = previous;
            BassCoefficients bass = previous_bass;
            EXPECT_EQ(DesignCoefficients(ctx, type, f, 2.0f, 6.0f, c, bass), Designed::Nothing);
            EXPECT_TRUE(SameBits(c, previous) && SameBits(bass, previous_bass)) << "type " << type << ", f " << f;
        }
    }
}

TEST_F(BiquadDesign, EqPeakAtZeroDbIsAUnityFilter) {
    UnderEachState([&](const char* state) {
        for (float f : {20.0f, 150.0f, 1000.0f, 9000.0f, 21000.0f}) {
            for (float bw : {0.05f, 1.0f, 3.0f, 20.0f}) {
                const BassCoefficients c = Design(ctx, TYPE_EQ_PEAK, f, bw, 0.0f);
                // a0 = (1 + alpha) / (1 + alpha) up to the rounding of the
                // normaliser.
                EXPECT_NEAR(c.a0, 1.0f, 2.5e-7f) << state << ", f " << f << ", bw " << bw;
                EXPECT_EQ(c.a1, c.b1) << state << ", f " << f << ", bw " << bw;
                EXPECT_EQ(c.a2, c.b2) << state << ", f " << f << ", bw " << bw;
            }
        }
    });
}

TEST_F(BiquadDesign, BandPassHasNoMiddleTermAndOppositeOuterTerms) {
    UnderEachState([&](const char* state) {
        for (float f : {0.0f, 20.0f, 440.0f, 5000.0f, 22049.0f, kNaN, kInf}) {
            for (float bw : {0.0f, 0.1f, 1.0f, 20.0f, kInf}) {
                const BassCoefficients c = Design(ctx, TYPE_BP, f, bw, 0.0f);
                EXPECT_EQ(c.a1, 0.0f) << state << ", f " << f << ", bw " << bw;
                EXPECT_FALSE(std::signbit(c.a1)) << state << ", f " << f << ", bw " << bw;
                EXPECT_EQ(c.a2, -c.a0) << state << ", f " << f << ", bw " << bw;
            }
        }
    });
}

// ---------------------------------------------------------------------------
// The "SE 0 - 10 volts" convention

TEST_F(BiquadDesign, VoltsFrequencyIsOneOctavePerVolt) {
    struct Case {
        float sample, hz;
    };
    const Case cases[] = {{0.5f, 440.0f}, {0.0f, 13.75f}, {1.0f, 14080.0f}, {0.6f, 880.0f}, {0.4f, 220.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(MapVolts(ctx, c.sample, 0.0f, 0.0f).freq, c.hz) << c.sample;
    }
    // Below -10 V the first entries are read: about 0.0134 Hz.
    for (float sample : {-1.0f, -1.5f, -1e6f, -kInf, kNaN}) {
        const float hz = MapVolts(ctx, sample, 0.0f, 0.0f).freq;
        EXPECT_NEAR(hz, 0.0134f, 0.0001f) << sample;
    }
    // Never above 0.99 x Nyquist.
    const DesignContext low = MakeContext(22050.0f, SharedTables());
    EXPECT_FLOAT_EQ(MapVolts(low, 1.0f, 0.0f, 0.0f).freq, 10914.75f);
    EXPECT_FLOAT_EQ(MapVolts(low, 1e9f, 0.0f, 0.0f).freq, 10914.75f);
    EXPECT_FLOAT_EQ(MapVolts(low, 0.5f, 0.0f, 0.0f).freq, 440.0f);
}

TEST_F(BiquadDesign, VoltsBandwidthFallsFromTwentyOctavesToNone) {
    struct Case {
        float sample, octaves;
    };
    const Case cases[] = {{0.0f, 20.0f}, {0.1f, 9.0f},  {0.5f, 22.0f / 6.0f - 2.0f}, {1.0f, 0.0f},
                          {-0.1f, 20.0f}, {-1.0f, 20.0f}, {kNaN, 20.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(MapVolts(ctx, 0.5f, c.sample, 0.5f).bandwidth, c.octaves, 1e-5f) << c.sample;
    }
    // 10 V: no bandwidth, which the design raises to its smallest.
    const Parameters p = MapVolts(ctx, 0.5f, 1.0f, 0.5f);
    EXPECT_TRUE(SameBits(Design(ctx, TYPE_BP, p.freq, p.bandwidth, p.gain), Design(ctx, TYPE_BP, p.freq, kSmallest, p.gain)));
}

TEST_F(BiquadDesign, VoltsGainIsTwentyDbPerHalvingAroundFiveVolts) {
    struct Case {
        float sample, db;
    };
    const Case cases[] = {{0.0f, -40.0f},   {-0.5f, -40.0f}, {kNaN, -40.0f},   {0.5f, 0.0f},
                          {0.25f, -30.103f}, {1.0f, 30.016f}, {0.1f, -40.0f},   {0.199f, -40.0f},
                          {2.0f, 30.016f},   {1e9f, 30.016f}, {kInf, 30.016f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(MapVolts(ctx, 0.5f, 0.0f, c.sample).gain, c.db, 0.001f) << c.sample;
    }
    // From 9.98 V up the index is held and the fraction still moves the
    // result between the last two entries.
    EXPECT_NEAR(MapVolts(ctx, 0.5f, 0.0f, 0.9985f).gain, 0.5f * (30.016f + 30.060f), 0.001f);
    EXPECT_NEAR(MapVolts(ctx, 0.5f, 0.0f, 1.0009f).gain, 30.016f + 0.9f * 0.0435f, 0.002f);
}

}  // namespace
