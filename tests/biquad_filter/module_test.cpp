// The biquad filter module, loaded and driven through our host.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "biquad_support.h"
#include "dsp/biquad_batch.h"
#include "modhost/patch.h"

using namespace biquad_test;
using modhost::Instance;
using modhost::PinDescription;
using modhost::Plugin;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class BiquadModule : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = testing_support::LoadDeliverable("biquad_filter");
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<Plugin> plugin;
};

std::vector<float> Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = d(gen);
    }
    return v;
}

// A design due at sample `at` of a run, with the parameter samples it uses.
struct Planned {
    int32_t at;
    int32_t type;
    bool volts;
    float freq, bandwidth, gain;
};

// What the filter outputs for `in` when the designs of `plan` are made at
// their samples; Fast Modulation (`fast`) makes state-variable designs and
// steps truncating, Economy direct-form designs stepped under the caller's
// rounding.
std::vector<float> Expected(Reference& ref, const std::vector<float>& in, const std::vector<Planned>& plan,
                            bool fast) {
    const bool truncating_steps = fast;
    std::vector<float> out(in.size());
    size_t next = 0;
    for (size_t k = 0; k < in.size(); ++k) {
        while (next < plan.size() && plan[next].at == static_cast<int32_t>(k)) {
            const Planned& p = plan[next++];
            ref.Design(p.type, p.volts, p.freq, p.bandwidth, p.gain, fast);
        }
        out[k] = ref.Step(in[k], truncating_steps);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Identity

TEST_F(BiquadModule, DescribesItselfAndItsThirteenPins) {
    const auto& d = plugin->description();
    EXPECT_EQ(plugin->variant(), modhost::Variant::A);
    EXPECT_EQ(d.name, "Biquad Filter");
    EXPECT_EQ(d.id, "morvane Biquad Filter");
    EXPECT_EQ(d.about.rfind("Biquad FilterV1.3.1\n", 0), 0u) << d.about;
    EXPECT_GT(d.about.size(), std::string("Biquad FilterV1.3.1\n").size());
    EXPECT_EQ(d.version, 1001);

    struct Pin {
        const char* name;
        int32_t direction, datatype;
        const char* default_value;
        const char* extra;
    };
    const Pin pins[] = {
        {"Input", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"Center Freq", se::DIR_IN, se::PT_AUDIO, "1000", "20000,0,20000,0"},
        {"Bandwidth", se::DIR_IN, se::PT_AUDIO, "3", "20,0,20,0"},
        {"Gain", se::DIR_IN, se::PT_AUDIO, "0", "30,-30,30,-30"},
        {"Filter Type", se::DIR_IN, se::PT_LIST, "0", "LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,Custom"},
        {"a0", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"a1", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"a2", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"b1", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"b2", se::DIR_IN, se::PT_AUDIO, "0", nullptr},
        {"  Output", se::DIR_OUT, se::PT_AUDIO, "0", nullptr},
        {"Input Mode", se::DIR_SETTING, se::PT_LIST, "0", "Hz/Octave/dB,SE 0 - 10 volts"},
        {"Quality", se::DIR_SETTING, se::PT_LIST, "0", "Economy,Fast Modulation"},
    };
    ASSERT_EQ(plugin->pins().size(), std::size(pins));
    for (size_t i = 0; i < std::size(pins); ++i) {
        const PinDescription& got = plugin->pins()[i];
        const Pin& want = pins[i];
        EXPECT_EQ(got.name, want.name) << i;
        EXPECT_EQ(got.direction, want.direction) << want.name;
        EXPECT_EQ(got.datatype, want.datatype) << want.name;
        EXPECT_EQ(got.flags, 0) << want.name;
        EXPECT_TRUE(got.has_variable) << want.name;
        EXPECT_TRUE(got.reserved_clear) << want.name;
        ASSERT_TRUE(got.default_value) << want.name;
        EXPECT_EQ(*got.default_value, want.default_value) << want.name;
        if (want.extra) {
            ASSERT_TRUE(got.extra) << want.name;
            EXPECT_EQ(*got.extra, want.extra) << want.name;
        } else {
            EXPECT_FALSE(got.extra) << want.name;
        }
    }
}

TEST_F(BiquadModule, RefusesPinIndicesOutsideTheList) {
    Filter f(*plugin, 64);
    for (int32_t index : {13, 14, 1000, -1, std::numeric_limits<int32_t>::min()}) {
        se::PinInfo info;
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(f->Dispatch(se::MOD_GET_PIN_INFO, index, 0, &info), 0) << index;
        const se::PinInfo cleared{};
        EXPECT_EQ(std::memcmp(&info, &cleared, sizeof info), 0) << index;
    }
}

// ---------------------------------------------------------------------------
// Designs: when they happen

TEST_F(BiquadModule, FirstCallAfterOpenRedesignsUnlessEveryParameterIsZero) {
    // No pin has changed yet: the Economy Hz routine set at open runs.
    struct Case {
        const char* what;
        float freq, bandwidth, gain;
        bool redesigns;
    };
    const Case cases[] = {
        {"all zero: the design made at open stays", 0.0f, 0.0f, 0.0f, false},
        {"a frequency", 50.0f, 0.0f, 0.0f, true},
        {"a bandwidth", 0.0f, 0.1f, 0.0f, true},
        {"a gain", 0.0f, 0.0f, 0.5f, true},
        {"the defaults as samples", 100.0f, 0.3f, 0.0f, true},
    };
    const std::vector<float> in = Noise(64, 1);
    for (const Case& c : cases) {
        Filter f(*plugin, 64);
        f.Fill(kInput, in);
        f.Fill(kCenterFreq, c.freq);
        f.Fill(kBandwidth, c.bandwidth);
        f.Fill(kGain, c.gain);
        Reference ref;
        ref.DesignDefaults(kLP);
        std::vector<Planned> plan;
        if (c.redesigns) {
            plan.push_back({0, kLP, false, c.freq, c.bandwidth, c.gain});
        }
        ExpectSameSamples(f.Run(64), Expected(ref, in, plan, false), c.what);
    }
}

TEST_F(BiquadModule, EconomyRedesignsAtTheStartOfEachCallFastAtTheSampleOfEachChange) {
    // Center Freq streams: 1000 Hz, 2000 Hz from sample 20, 1200 Hz from
    // 28 (a second change within the call), 1500 Hz from the second block.
    // An event at 32 splits the first block for both.
    std::vector<float> freq(128);
    for (int k = 0; k < 128; ++k) {
        freq[k] = k < 20 ? 100.0f : k < 28 ? 200.0f : k < 64 ? 120.0f : 150.0f;
    }
    const std::vector<float> in = Noise(128, 2);
    const float bw = 0.1f, gain = 0.6f;

    struct Case {
        const char* what;
        int32_t quality;
        int32_t type;
        std::vector<Planned> plan;
        bool truncating;
    };
    const Case cases[] = {
        {"Economy", 0, kEqPeak,
         {{0, kEqPeak, false, 100.0f, bw, gain}, {32, kEqPeak, false, 120.0f, bw, gain}, {64, kEqPeak, false, 150.0f, bw, gain}},
         false},
        {"Fast Modulation", 1, kEqPeak,
         {{0, kEqPeak, false, 100.0f, bw, gain},
          {20, kEqPeak, false, 200.0f, bw, gain},
          {28, kEqPeak, false, 120.0f, bw, gain},
          {64, kEqPeak, false, 150.0f, bw, gain}},
         true},
    };
    for (const Case& c : cases) {
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Stream(kCenterFreq);
        f.Choose(kFilterType, c.type);
        f.Choose(kQuality, c.quality);
        f.Stream(kGain, 32);
        std::vector<float> got;
        for (int block = 0; block < 2; ++block) {
            f.Fill(kInput, std::vector<float>(in.begin() + 64 * block, in.begin() + 64 * block + 64));
            f.Fill(kCenterFreq, std::vector<float>(freq.begin() + 64 * block, freq.begin() + 64 * block + 64));
            f.Fill(kBandwidth, bw);
            f.Fill(kGain, gain);
            const std::vector<float> out = f.Run(64);
            got.insert(got.end(), out.begin(), out.end());
        }
        Reference ref;
        ref.DesignDefaults(kLP);
        ExpectSameSamples(got, Expected(ref, in, c.plan, c.truncating), c.what);
    }
}

TEST_F(BiquadModule, FastModulationFiltersTruncatingAndEconomyWithTheCallersRounding) {
    const std::vector<float> in = Noise(256, 3);
    std::vector<float> outputs[2];
    for (int32_t quality : {0, 1}) {
        Filter f(*plugin, 256);
        f.Stream(kInput);
        f.Choose(kQuality, quality);
        f.Fill(kInput, in);
        f.Fill(kCenterFreq, 300.0f);
        f.Fill(kBandwidth, 0.05f);
        outputs[quality] = f.Run(256);
        Reference ref;
        ExpectSameSamples(outputs[quality], Expected(ref, in, {{0, kLP, false, 300.0f, 0.05f, 0.0f}}, quality == 1),
                          quality ? "Fast Modulation" : "Economy");
    }
    // The two roundings give different samples: the comparison above sees
    // which one was used.
    EXPECT_NE(outputs[0], outputs[1]);
}

TEST_F(BiquadModule, ProcessingLeavesTheCallersFloatingPointStateAsItWas) {
    for (int32_t quality : {0, 1}) {
        for (int32_t mode : {0, 1}) {
            Filter f(*plugin, 64);
            f.Stream(kInput);
            f.Stream(kCenterFreq);
            f.Choose(kQuality, quality);
            f.Choose(kInputMode, mode);
            f.Fill(kInput, Noise(64, 4));
            std::vector<float> freq(64);
            for (int k = 0; k < 64; ++k) {
                freq[k] = mode ? 0.01f * k : 10.0f * k;
            }
            f.Fill(kCenterFreq, freq);
            std::fesetround(FE_UPWARD);
            f.Run(64);
            const int mode_after = std::fegetround();
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(mode_after, FE_UPWARD) << "quality " << quality << ", mode " << mode;
        }
    }
}

TEST_F(BiquadModule, LpThenCustomThenLpRedesignsBeforeTheFirstLpSample) {
    // LP until 20, Custom (a0 = 1: the input passes) until 40, LP again
    // with the same parameter samples.
    for (int32_t quality : {0, 1}) {
        const std::vector<float> in = Noise(64, 5);
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Choose(kQuality, quality);
        f.Choose(kFilterType, kCustom, 20);
        f.Choose(kFilterType, kLP, 40);
        f.Fill(kInput, in);
        f.Fill(kCenterFreq, 200.0f);
        f.Fill(kBandwidth, 0.1f);
        f.Fill(kA0, 0.1f);
        const std::vector<float> got = f.Run(64);

        Reference ref;
        std::vector<float> want(64);
        const bool truncating = quality == 1;
        ref.Design(kLP, false, 200.0f, 0.1f, 0.0f, truncating);
        for (int k = 0; k < 64; ++k) {
            if (k == 20) {
                ref.SetCoefficients({1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
            }
            if (k == 40) {
                ref.Design(kLP, false, 200.0f, 0.1f, 0.0f, truncating);
            }
            // The Custom routines do not switch the state.
            want[k] = ref.Step(in[k], truncating && (k < 20 || k >= 40));
        }
        ExpectSameSamples(got, want, quality ? "Fast Modulation" : "Economy");
    }
}

TEST_F(BiquadModule, SwitchingInputModeRedesignsWithTheNewConvention) {
    // The same samples: 5 Hz, 1 octave in Hz/Octave/dB; 440 Hz, 9 octaves
    // as volts.
    for (int32_t quality : {0, 1}) {
        const std::vector<float> in = Noise(64, 6);
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Choose(kQuality, quality);
        f.Choose(kFilterType, kBP);
        f.Choose(kInputMode, 1, 32);
        f.Fill(kInput, in);
        f.Fill(kCenterFreq, 0.5f);
        f.Fill(kBandwidth, 0.1f);
        f.Fill(kGain, 0.5f);
        Reference ref;
        const std::vector<Planned> plan = {{0, kBP, false, 0.5f, 0.1f, 0.5f}, {32, kBP, true, 0.5f, 0.1f, 0.5f}};
        ExpectSameSamples(f.Run(64), Expected(ref, in, plan, quality == 1), quality ? "Fast Modulation" : "Economy");
    }
}

TEST_F(BiquadModule, NanParameterSampleCountsAsUnchangedAndANumberAfterItRedesigns) {
    // Fast Modulation. Center Freq is NaN from 10 to 29: no redesign at 10.
    // Bandwidth changes at 20, so the design there uses the NaN (10^-6 Hz).
    // At 30 the frequency is a number again: it must redesign, although the
    // number is the one used before the NaN.
    std::vector<float> freq(64), bw(64);
    for (int k = 0; k < 64; ++k) {
        freq[k] = (k >= 10 && k < 30) ? kNaN : 100.0f;
        bw[k] = k < 20 ? 0.1f : 0.2f;
    }
    const std::vector<float> in = Noise(64, 7);
    Filter f(*plugin, 64);
    f.Stream(kInput);
    f.Stream(kCenterFreq);
    f.Stream(kBandwidth);
    f.Choose(kQuality, 1);
    f.Fill(kInput, in);
    f.Fill(kCenterFreq, freq);
    f.Fill(kBandwidth, bw);
    Reference ref;
    const std::vector<Planned> plan = {
        {0, kLP, false, 100.0f, 0.1f, 0.0f}, {20, kLP, false, kNaN, 0.2f, 0.0f}, {30, kLP, false, 100.0f, 0.2f, 0.0f}};
    ExpectSameSamples(f.Run(64), Expected(ref, in, plan, true), "NaN then a number");
}

TEST_F(BiquadModule, FastModulationDesignsEverySampleThatChangesAcrossTheBassCrossover) {
    // Center Freq sweeps every sample from 800 Hz to 2.4 kHz and back, so
    // the designs move between the bass (double precision) and the float
    // designs above 1404 Hz, in both directions; a stretch holds, another
    // holds a NaN, Bandwidth steps once, and -0 follows +0 in Gain. Blocks
    // of 100 samples. Each output is the reference filter's, which designs
    // at exactly the samples the change rule names.
    const int32_t n = 600, block = 100;
    std::vector<float> freq(n), bw(n, 0.1f), gain(n, 0.0f);
    for (int k = 0; k < n; ++k) {
        const int up = k < 300 ? k : 600 - k;
        freq[k] = 80.0f + 0.53f * static_cast<float>(up);
    }
    for (int k = 150; k < 170; ++k) {
        freq[k] = freq[149];  // held: no designs
    }
    for (int k = 400; k < 410; ++k) {
        freq[k] = kNaN;  // unchanged
    }
    for (int k = 250; k < n; ++k) {
        bw[k] = 0.2f;
    }
    for (int k = 500; k < n; ++k) {
        gain[k] = -0.0f;  // equal to +0: no design of its own
    }
    const std::vector<float> in = Noise(n, 11);
    for (int32_t type : {kEqPeak, kHP, kHighShelf}) {
        Filter f(*plugin, block);
        f.Stream(kInput);
        f.Stream(kCenterFreq);
        f.Stream(kBandwidth);
        f.Stream(kGain);
        f.Choose(kQuality, 1);
        f.Choose(kFilterType, type);
        std::vector<float> got;
        for (int32_t at = 0; at < n; at += block) {
            f.Fill(kInput, std::vector<float>(in.begin() + at, in.begin() + at + block));
            f.Fill(kCenterFreq, std::vector<float>(freq.begin() + at, freq.begin() + at + block));
            f.Fill(kBandwidth, std::vector<float>(bw.begin() + at, bw.begin() + at + block));
            f.Fill(kGain, std::vector<float>(gain.begin() + at, gain.begin() + at + block));
            const std::vector<float> out = f.Run(block);
            got.insert(got.end(), out.begin(), out.end());
        }
        std::vector<Planned> plan;
        float used[3] = {kNaN, kNaN, kNaN};
        for (int k = 0; k < n; ++k) {
            const bool change = k == 0 || biquad_filter::dsp::IsChange(freq[k], used[0]) ||
                                biquad_filter::dsp::IsChange(bw[k], used[1]) ||
                                biquad_filter::dsp::IsChange(gain[k], used[2]);
            if (change) {
                used[0] = freq[k], used[1] = bw[k], used[2] = gain[k];
                plan.push_back({k, type, false, freq[k], bw[k], gain[k]});
            }
        }
        EXPECT_EQ(plan.size(), static_cast<size_t>(n - 20 - 10));  // the held and NaN stretches design nothing
        Reference ref;
        ExpectSameSamples(got, Expected(ref, in, plan, true), "sweep across the crossover");
    }
}

// ---------------------------------------------------------------------------
// Custom

TEST_F(BiquadModule, CustomWithA0OfOnePassesTheInputThrough) {
    for (int32_t quality : {0, 1}) {
        Filter f(*plugin, 128);
        f.Stream(kInput);
        f.Choose(kQuality, quality);
        f.Choose(kFilterType, kCustom);
        const std::vector<float> in = Noise(128, 8);
        f.Fill(kInput, in);
        f.Fill(kA0, 0.1f);
        // Parameters that would design something else are ignored.
        f.Fill(kCenterFreq, 100.0f);
        f.Fill(kBandwidth, 0.1f);
        ExpectSameSamples(f.Run(128), in, quality ? "Fast Modulation" : "Economy");
    }
}

TEST_F(BiquadModule, CustomCoefficientsAreReadPerCallInEconomyAndPerSampleInFastModulation) {
    // a0 steps from 1 to 2 at sample 10.
    std::vector<float> a0(64);
    for (int k = 0; k < 64; ++k) {
        a0[k] = k < 10 ? 0.1f : 0.2f;
    }
    const std::vector<float> in = Noise(64, 9);
    for (int32_t quality : {0, 1}) {
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Stream(kA0);
        f.Choose(kQuality, quality);
        f.Choose(kFilterType, kCustom);
        f.Fill(kInput, in);
        f.Fill(kA0, a0);
        std::vector<float> want(64);
        for (int k = 0; k < 64; ++k) {
            want[k] = (quality == 1 && k >= 10) ? 2.0f * in[k] : in[k];
        }
        ExpectSameSamples(f.Run(64), want, quality ? "Fast Modulation" : "Economy");
    }
}

TEST_F(BiquadModule, OutputDecayingIntoSubnormalsBecomesExactlyPositiveZero) {
    // y[n] = x[n] + 0.5 y[n-1] from an impulse: 2^-n down to the smallest
    // normal float at n = 126, then +0.0 from n = 127 on, whatever the sign.
    for (int32_t quality : {0, 1}) {
        for (float sign : {1.0f, -1.0f}) {
            Filter f(*plugin, 256);
            f.Stream(kInput);
            f.Choose(kQuality, quality);
            f.Choose(kFilterType, kCustom);
            f.Fill(kInput, 0.0f);
            f.buffer(kInput)[0] = sign;
            f.Fill(kA0, 0.1f);
            f.Fill(kB1, -0.05f);
            const std::vector<float> out = f.Run(256);
            for (int n = 0; n < 256; ++n) {
                const float want = n <= 126 ? sign * std::ldexp(1.0f, -n) : 0.0f;
                ASSERT_EQ(se::BitsOf(out[n]), se::BitsOf(want)) << "quality " << quality << ", sign " << sign << ", n " << n;
            }
        }
    }
}

TEST_F(BiquadModule, ANonFiniteOutputClearsTheHistoryAndIsSilentForThatSample) {
    // One NaN or infinite input sample at 20, in every quality and in
    // Custom: output 20 is +0.0, and from 21 on the filter runs as a fresh
    // filter fed from 21, in this block and the next.
    struct Case {
        int32_t quality, type;
        float bad;
    };
    for (const Case c : {Case{0, kLP, kNaN}, Case{1, kEqPeak, kNaN}, Case{0, kBP, kInf}, Case{1, kCustom, -kInf},
                         Case{0, kCustom, kNaN}}) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + ", type " + std::to_string(c.type) + ", input " +
                     std::to_string(c.bad));
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Choose(kQuality, c.quality);
        f.Choose(kFilterType, c.type);
        f.Fill(kCenterFreq, 300.0f);
        f.Fill(kBandwidth, 0.1f);
        f.Fill(kGain, 0.6f);
        f.Fill(kA0, 0.05f);
        f.Fill(kB1, -0.05f);
        std::vector<float> in = Noise(128, 7);
        in[20] = c.bad;
        f.Fill(kInput, std::vector<float>(in.begin(), in.begin() + 64));
        std::vector<float> out = f.Run(64);
        f.Fill(kInput, std::vector<float>(in.begin() + 64, in.end()));
        const std::vector<float> second = f.Run(64);
        out.insert(out.end(), second.begin(), second.end());

        Reference ref;
        if (c.type == kCustom) {
            Coefficients k;
            k.a0 = 0.5f;
            k.b1 = -0.5f;
            ref.SetCoefficients(k);
        } else {
            ref.Design(c.type, false, 300.0f, 0.1f, 0.6f, c.quality == 1);
        }
        const std::vector<float> fresh =
            Expected(ref, std::vector<float>(in.begin() + 21, in.end()), {}, c.quality == 1 && c.type != kCustom);
        EXPECT_EQ(se::BitsOf(out[20]), se::BitsOf(0.0f));
        ExpectSameSamples(std::vector<float>(out.begin() + 21, out.end()), fresh, "after the bad sample");
    }
}

TEST_F(BiquadModule, CustomCoefficientsOutsideTheStabilityTriangleDoNotRunTheLastStableOnesHold) {
    // Unstable sets from the start give silence; a stable set (a0 = 1,
    // b1 = -0.5) from 64 runs; from 128 the unstable set again: the stable
    // one goes on, sample for sample; from 192 another stable set (a0 = 2)
    // takes over. Both qualities (per call and per sample), each side of
    // the triangle, and a NaN.
    struct Unstable {
        const char* what;
        float b1, b2;  // pin samples, a tenth of the coefficients
    };
    const Unstable sets[] = {{"b2 = 1", 0.0f, 0.1f},      {"b2 = -1.5", 0.0f, -0.15f},  {"b1 = 1 + b2", -0.15f, 0.05f},
                             {"b1 = -(1 + b2)", 0.15f, 0.05f}, {"b1 = -3", -0.3f, 0.0f}, {"b1 NaN", kNaN, 0.0f}};
    const std::vector<float> in = Noise(256, 12);
    for (int32_t quality : {0, 1}) {
        for (const Unstable& u : sets) {
            SCOPED_TRACE(std::string(u.what) + ", quality " + std::to_string(quality));
            Filter f(*plugin, 64);
            f.Stream(kInput);
            f.Choose(kQuality, quality);
            f.Choose(kFilterType, kCustom);
            Reference ref;
            std::vector<float> got, want;
            for (int block = 0; block < 4; ++block) {
                const bool stable = block == 1 || block == 3;
                f.Fill(kInput, std::vector<float>(in.begin() + 64 * block, in.begin() + 64 * block + 64));
                f.Fill(kA0, block == 3 ? 0.2f : 0.1f);
                f.Fill(kB1, stable ? -0.05f : u.b1);
                f.Fill(kB2, stable ? 0.0f : u.b2);
                const std::vector<float> out = f.Run(64);
                got.insert(got.end(), out.begin(), out.end());
                if (block == 1 || block == 3) {
                    Coefficients k;
                    k.a0 = block == 3 ? 2.0f : 1.0f;
                    k.b1 = -0.5f;
                    ref.SetCoefficients(k);
                }
                for (int n = 0; n < 64; ++n) {
                    want.push_back(block == 0 ? 0.0f : ref.Step(in[64 * block + n]));
                }
            }
            ExpectSameSamples(got, want, u.what);
        }
    }
}

TEST_F(BiquadModule, FewerPinsThanDescribedLeaveTheInstanceSilent) {
    // Whatever pins the host does report stream; nothing is written, read
    // from outside a buffer, or reported.
    constexpr uint32_t kUntouched = 0x7FA5A5A5u;
    float untouched;
    std::memcpy(&untouched, &kUntouched, sizeof untouched);
    for (int32_t count : {0, 1, 5, 10, 11, 12}) {
        SCOPED_TRACE("pin count " + std::to_string(count));
        modhost::InstanceOptions o;
        o.block_size = 64;
        o.pin_count = count;
        o.guard_samples = 16;
        auto inst = testing_support::MakeInstance(*plugin, o);
        ASSERT_TRUE(inst);
        inst->Open();
        for (int32_t pin = 0; pin < count; ++pin) {
            if (inst->pin(pin).is_input()) {
                inst->SendPinEvent(pin, se::PS_STREAMING, 0, 0);
            }
        }
        if (count > kOutput) {
            std::fill(inst->buffer(kOutput), inst->buffer(kOutput) + 64, untouched);
        }
        for (int32_t block = 0; block < 3; ++block) {
            ASSERT_TRUE(inst->Process(64));
        }
        if (count > kOutput) {
            EXPECT_EQ(se::BitsOf(inst->buffer(kOutput)[0]), kUntouched);
        }
        EXPECT_TRUE(inst->status_reports().empty());
        EXPECT_TRUE(inst->GuardsIntact());
    }
}

// ---------------------------------------------------------------------------
// Streaming, silence and sleep

TEST_F(BiquadModule, AnyStreamingInputAmongTheFirstTenKeepsTheFilterRunning) {
    // The Input stops streaming at 10 while pin p streams on: the filter
    // runs on as if nothing had changed. When p is the Input itself it
    // rings out on the held input instead, with the same samples here.
    Reference ref;
    ref.Design(kLP, false, 100.0f, 0.1f, 0.0f);
    const std::vector<float> want = Expected(ref, std::vector<float>(64, 0.5f), {}, false);
    for (int32_t p = kInput; p <= kB2; ++p) {
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Stream(p);
        f.Static(kInput, 10);
        f.Fill(kInput, 0.5f);
        f.Fill(kCenterFreq, 100.0f);
        f.Fill(kBandwidth, 0.1f);
        ExpectSameSamples(f.Run(64), want, ("pin " + std::to_string(p)).c_str());
        // Every pin change that finds a streaming input reports so.
        int streaming_reports = 0;
        for (const auto& r : f->status_reports()) {
            EXPECT_EQ(r.pin, kOutput);
            if (r.status == se::PS_STREAMING) {
                ++streaming_reports;
            }
        }
        EXPECT_EQ(streaming_reports, p == kInput ? 2 : 3) << "pin " << p;
    }
}

// Renders `blocks` blocks of 64 with the input held at `held` from
// `stop` on (streamed before from `before`), and the same on a reference
// filter that never stops.
struct RingOut {
    std::vector<float> out, reference;
};

// The held value lies within 1e-6 of the exact steady output; the float
// recursion of the reference settles within about as much of it.
constexpr double kFollows = 2e-6;

RingOut RenderRingOut(Filter& f, Reference& ref, const std::vector<float>& before, float held, int32_t stop,
                      int32_t blocks) {
    RingOut r;
    f.Static(kInput, static_cast<uint32_t>(stop));
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < 64; ++k) {
            const size_t n = static_cast<size_t>(b * 64 + k);
            f.buffer(kInput)[k] = n < static_cast<size_t>(stop) ? before[n] : held;
            r.reference.push_back(ref.Step(f.buffer(kInput)[k]));
        }
        const std::vector<float> o = f.Run(64);
        r.out.insert(r.out.end(), o.begin(), o.end());
    }
    return r;
}

TEST_F(BiquadModule, WhenTheInputsStopTheOutputRingsOutToItsSteadyValueAndThenSleeps) {
    // A static 2 V into a low-pass settles at 2 V; a band-pass ringing at
    // 1.5 V when its input stops at 0 V decays to 0 V. Until it has settled
    // the output is the filter's own, sample for sample; then it holds
    // the steady value, reports it once and asks for sleep a block later.
    struct Case {
        int32_t type;
        float before, held, steady;
    };
    for (const Case c : {Case{kLP, 0.2f, 0.2f, 0.2f}, Case{kBP, 0.15f, 0.0f, 0.0f}}) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Choose(kFilterType, c.type);
        f.Fill(kCenterFreq, 100.0f);
        f.Fill(kBandwidth, 0.1f);
        Reference ref;
        ref.Design(c.type, false, 100.0f, 0.1f, 0.0f);
        std::vector<float> before(200);
        for (size_t n = 0; n < before.size(); ++n) {
            // At the band-pass's centre: a steady 1.5 V sine by 200.
            before[n] = c.type == kBP ? c.before * std::sin(2.0f * 3.14159265f * 1000.0f / 44100.0f * n) : c.before;
        }
        const RingOut r = RenderRingOut(f, ref, before, c.held, 200, 64);
        const auto& reports = f->status_reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, se::PS_ONCE);
        EXPECT_EQ(reports.end()[-2].status, se::PS_STREAMING);
        const size_t once = reports.back().clock;
        ASSERT_GE(once, 256u);
        ASSERT_LT(once + 64, r.out.size());
        float after_stop = 0.0f;
        for (size_t k = 200; k < 264; ++k) {
            after_stop = std::max(after_stop, std::fabs(r.out[k]));
        }
        EXPECT_GT(after_stop, c.type == kBP ? 0.08f : 0.19f) << "no cut where the input stopped";
        size_t k = 0;
        for (; k < once && se::BitsOf(r.out[k]) == se::BitsOf(r.reference[k]); ++k) {
        }
        EXPECT_GE(k, once - 64) << "the filter's own output up to the call that found it settled";
        for (; k < r.out.size(); ++k) {
            ASSERT_NEAR(r.out[k], r.reference[k], kFollows) << k;
            if (k >= once) {
                ASSERT_EQ(r.out[k], r.out[once]) << k;
            }
        }
        EXPECT_NEAR(r.out[once], c.steady, 1e-6);
        const auto sleeps = f->Requests(se::HOST_SLEEP);
        ASSERT_GE(sleeps.size(), 1u);
        EXPECT_EQ(sleeps[0].clock, once);
    }
}

TEST_F(BiquadModule, TheOutputIsReportedStreamingWhileItRingsOutOnStaticInputs) {
    // No input ever streams: a static 2 V into a low-pass rises from
    // silence to 2 V, and a static change of Center Freq after it slept
    // moves it again. Whatever the output does while it moves, what it
    // feeds must have been told it streams; once settled it is reported
    // once and the module sleeps.
    Filter f(*plugin, 64);
    f.Fill(kInput, 0.2f);
    f.Fill(kCenterFreq, 100.0f);
    f.Fill(kBandwidth, 0.1f);
    for (int32_t p = kInput; p <= kB2; ++p) {
        f.Static(p, 0);
    }
    // A sample may differ from the one before it while the output streams,
    // or at the very clock of a report that it changes once.
    auto may_move_at = [&](uint32_t clock) {
        const modhost::StatusReport* in_force = nullptr;
        for (const auto& r : f->status_reports()) {
            if (r.pin == kOutput && r.clock <= clock) {
                in_force = &r;
            }
        }
        return in_force && (in_force->status == se::PS_STREAMING ||
                            (in_force->status == se::PS_ONCE && in_force->clock == clock));
    };
    float previous = 0.0f;
    uint32_t clock = 0;
    int moving_blocks = 0;
    for (int block = 0; block < 200; ++block) {
        if (block == 100) {
            ASSERT_TRUE(f->asleep()) << "settled and asleep before the change";
            f.Static(kCenterFreq, clock);
            f.Fill(kCenterFreq, 50.0f);
        }
        const std::vector<float> out = f.Run(64);
        for (int k = 0; k < 64; ++k, ++clock) {
            if (se::BitsOf(out[k]) != se::BitsOf(previous)) {
                ASSERT_TRUE(may_move_at(clock)) << "the output moved at " << clock << " while reported constant";
                ++moving_blocks;
            }
            previous = out[k];
        }
    }
    EXPECT_GT(moving_blocks, 64) << "the output rang out at all";
    EXPECT_NEAR(previous, 0.2f, 1e-6f);
    EXPECT_EQ(f->status_reports().back().status, se::PS_ONCE);
    EXPECT_TRUE(f->asleep());
}

TEST_F(BiquadModule, FastModulationRingsOutToTheSteadyValueOfEachResponseAndSleeps) {
    // The state-variable filter's own test of having settled: a noise input
    // stops at 64 and holds 0.2; every response settles on its gain at
    // 0 Hz times 0.2 (LP, Notch, EQ Peak 1, Low Shelf its gain, HP and BP
    // nothing, High Shelf 1), holds it and asks for sleep; when the input
    // streams again the filter goes on from the held state.
    struct Case {
        int32_t type;
        float steady;
    };
    const float shelf = std::pow(10.0f, 6.0f / 20.0f);
    const Case cases[] = {{kLP, 0.2f}, {kHP, 0.0f}, {kBP, 0.0f}, {kNotch, 0.2f}, {kEqPeak, 0.2f},
                          {kLowShelf, 0.2f * shelf}, {kHighShelf, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Filter f(*plugin, 64);
        f.Stream(kInput);
        f.Stream(kCenterFreq);
        f.Choose(kQuality, 1);
        f.Choose(kFilterType, c.type);
        f.Fill(kCenterFreq, 100.0f);
        f.Fill(kBandwidth, 0.1f);
        f.Fill(kGain, 0.6f);
        f.Fill(kInput, Noise(64, 13));
        f.Run(64);
        f.Static(kInput, 64);
        f.Static(kCenterFreq, 64);
        f.Fill(kInput, 0.2f);
        int blocks = 0;
        float tail = 0.0f;  // how far the first block after the stop is from the steady value
        for (; blocks < 100 && !f->asleep(); ++blocks) {
            const std::vector<float> out = f.Run(64);
            for (float y : out) {
                tail = blocks == 0 ? std::max(tail, std::fabs(y - c.steady)) : tail;
            }
        }
        ASSERT_TRUE(f->asleep());
        EXPECT_GT(tail, 1e-3f) << "the tail rings out rather than being cut";
        EXPECT_GT(blocks, 2);
        EXPECT_NEAR(f.buffer(kOutput)[63], c.steady, 2e-6);
        f.Stream(kInput, 64 * (blocks + 1));
        const std::vector<float> after = f.Run(64);
        EXPECT_NEAR(after[0], c.steady, 1e-5) << "goes on from the held state";
    }
}

TEST_F(BiquadModule, AHostThatCallsOnAfterTheSleepRequestGetsTheHeldValueAndTheRequestAgain) {
    Filter f(*plugin, 64);
    f.Stream(kInput);
    f.Static(kInput, 10);
    f.Fill(kInput, 0.2f);
    f.Fill(kCenterFreq, 100.0f);
    f.Fill(kBandwidth, 0.1f);
    for (int block = 0; block < 40 && !f->asleep(); ++block) {
        f.Run(64);
    }
    ASSERT_TRUE(f->asleep());
    const size_t reports = f->status_reports().size();
    const size_t sleeps = f->Requests(se::HOST_SLEEP).size();
    const float held = f.buffer(kOutput)[63];
    EXPECT_NEAR(held, 0.2f, 1e-6f);
    auto* record = static_cast<se::ModuleRecordA*>(f->record());
    f.Fill(kOutput, 1.0f);
    record->block(record, 0, 64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(se::BitsOf(f.buffer(kOutput)[k]), se::BitsOf(held)) << k;
    }
    EXPECT_EQ(f->Requests(se::HOST_SLEEP).size(), sleeps + 1);
    ASSERT_EQ(f->status_reports().size(), reports + 1);
    EXPECT_EQ(f->status_reports().back().status, se::PS_ONCE);
}

TEST_F(BiquadModule, ACustomFilterRingingLongerThanTenSecondsIsStoppedThereAndHoldsItsSteadyValue) {
    // b1 = -1.9, b2 = 0.99999: stable, but a held input rings for about a
    // minute before it settles (poles at a radius of 0.999995).
    Filter f(*plugin, 4410);
    f.Stream(kInput);
    f.Choose(kFilterType, kCustom);
    f.Fill(kA0, 0.1f);
    f.Fill(kB1, -0.19f);
    f.Fill(kB2, 0.099999f);
    f.Fill(kInput, 0.1f);
    f.Static(kInput, 0);
    int blocks = 0;
    for (; blocks < 120 && !f->asleep(); ++blocks) {
        f.Run(4410);
    }
    EXPECT_EQ(blocks, 101) << "100 blocks of 0.1 s ring out, one more of the held value";
    const double steady = 0.1 / (1.0 + 10.0 * static_cast<double>(-0.19f) + 10.0 * static_cast<double>(0.099999f));
    EXPECT_NEAR(f.buffer(kOutput)[4409], steady, 1e-6);
}

TEST_F(BiquadModule, SleepWaitsUntilNoEventIsQueued) {
    // A change queued for 300 keeps the module awake; it is silent from 100
    // on, and the change at 300 starts a new block of silence.
    Filter f(*plugin, 64);
    f.Stream(kInput);
    f.Static(kInput, 100);
    f.Static(kGain, 300);
    f.Fill(kInput, 0.5f);
    for (int block = 0; block < 6; ++block) {
        f.Run(64);
        if (block < 5) {
            EXPECT_EQ(f->Requests(se::HOST_SLEEP).size(), 0u) << "block " << block;
        }
    }
    const auto sleeps = f->Requests(se::HOST_SLEEP);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].clock, 320u);
    EXPECT_EQ(f->status_reports().back().status, se::PS_ONCE);
    EXPECT_EQ(f->status_reports().back().clock, 320u);
}

TEST_F(BiquadModule, FilteringResumesFromTheStateTheRingOutLeft) {
    // The input stops at 64 and is held at 0.3: the filter rings out on
    // it, settles and sleeps; at 1280 the input streams again. Across all
    // of it the output follows a filter that never stopped, to 2e-6.
    Filter f(*plugin, 64);
    f.Stream(kInput);
    f.Fill(kCenterFreq, 100.0f);
    f.Fill(kBandwidth, 0.1f);
    Reference ref;
    ref.Design(kLP, false, 100.0f, 0.1f, 0.0f);
    const RingOut r = RenderRingOut(f, ref, std::vector<float>(64, 0.5f), 0.3f, 64, 20);
    EXPECT_TRUE(f->asleep());
    f.Stream(kInput, 1280);
    const std::vector<float> in = Noise(64, 3);
    f.Fill(kInput, in);
    const std::vector<float> after = f.Run(64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_NEAR(after[k], ref.Step(in[k]), kFollows) << k;
    }
    for (size_t k = 0; k < r.out.size(); ++k) {
        ASSERT_NEAR(r.out[k], r.reference[k], kFollows) << k;
    }
}

// ---------------------------------------------------------------------------
// Several instances, hostile samples

TEST_F(BiquadModule, InstancesOpenedAtDifferentRatesEachDesignForTheirOwn) {
    // Volts convention, 10 V: 14080 Hz unless 0.99 x Nyquist or the top is lower. A
    // narrow band-pass has 0 dB at its centre and is well down away from
    // it (a design clamped at Nyquist - 1 Hz would be flat there). The two
    // instances are opened in both orders and run after both are open.
    struct Rate {
        float rate, centre, away;
    };
    // At 22.05 kHz the top, 0.45 x the rate, is lower still.
    const Rate rates[] = {{22050.0f, 0.45f * 22050.0f, 8000.0f}, {96000.0f, 14080.0f, 0.99f * 11025.0f}};
    for (int first = 0; first < 2; ++first) {
        std::unique_ptr<Filter> filters[2];
        for (int i : {first, 1 - first}) {
            filters[i] = std::make_unique<Filter>(*plugin, 512, rates[i].rate);
            Filter& f = *filters[i];
            f.Stream(kInput);
            f.Choose(kFilterType, kBP);
            f.Choose(kInputMode, 1);
            f.Fill(kCenterFreq, 1.0f);
            f.Fill(kBandwidth, 0.99f);
        }
        for (int i = 0; i < 2; ++i) {
            Filter& f = *filters[i];
            std::vector<float> h;
            for (int block = 0; block < 32; ++block) {
                f.Fill(kInput, 0.0f);
                if (block == 0) {
                    f.buffer(kInput)[0] = 1.0f;
                }
                const auto out = f.Run(512);
                h.insert(h.end(), out.begin(), out.end());
            }
            auto db_at = [&](double hz) { return 20.0 * std::log10(MagnitudeAt(h, 2.0 * kPi * hz / rates[i].rate)); };
            EXPECT_NEAR(db_at(rates[i].centre), 0.0, 0.05) << "rate " << rates[i].rate << ", opened first: " << first;
            EXPECT_LT(db_at(rates[i].away), -10.0) << "rate " << rates[i].rate << ", opened first: " << first;
        }
    }
}

TEST_F(BiquadModule, HostileParameterSamplesStayInsideTheBuffersAndTheTables) {
    // Every sample of the parameter pins a different hostile value. A
    // filter switched between such designs at every sample may well blow
    // up; what must hold is that nothing is read or written outside a
    // buffer or table and no conversion leaves the integer range (the
    // sanitizer build checks the conversions).
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -3e9f, 0.0f, -0.0f, 1e-40f, 2000.0f, 0.5f, -1.0f};
    const int n = static_cast<int>(std::size(hostile));
    for (int32_t quality : {0, 1}) {
        for (int32_t mode : {0, 1}) {
            for (int32_t type = kLP; type <= kHighShelf; ++type) {
                Filter f(*plugin, 64, 44100.0f, 16);
                f.Stream(kInput);
                f.Stream(kCenterFreq);
                f.Stream(kBandwidth);
                f.Stream(kGain);
                f.Choose(kQuality, quality);
                f.Choose(kInputMode, mode);
                f.Choose(kFilterType, type);
                for (int block = 0; block < 36; ++block) {
                    for (int k = 0; k < 64; ++k) {
                        const int j = block * 64 + k;
                        f.buffer(kInput)[k] = std::sin(0.1f * j);
                        f.buffer(kCenterFreq)[k] = hostile[j % n];
                        f.buffer(kBandwidth)[k] = hostile[(j / n) % n];
                        f.buffer(kGain)[k] = hostile[(j / (n * n)) % n];
                    }
                    f.Run(64);
                }
                EXPECT_TRUE(f->GuardsIntact()) << "quality " << quality << ", mode " << mode << ", type " << type;
            }
        }
    }
}

TEST_F(BiquadModule, HostileParameterValuesHeldConstantGiveAFiniteOutput) {
    // One parameter hostile, the others ordinary, held for the whole run:
    // each such design is stable, so a bounded input gives a finite output.
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -3e9f, 0.0f, -0.0f, 1e-40f, 5000.0f, -1.0f};
    for (int32_t quality : {0, 1}) {
        for (int32_t mode : {0, 1}) {
            for (int32_t type = kLP; type <= kHighShelf; ++type) {
                for (int32_t pin : {kCenterFreq, kBandwidth, kGain}) {
                    for (float v : hostile) {
                        Filter f(*plugin, 256);
                        f.Stream(kInput);
                        f.Choose(kQuality, quality);
                        f.Choose(kInputMode, mode);
                        f.Choose(kFilterType, type);
                        f.Fill(kCenterFreq, mode ? 0.5f : 100.0f);
                        f.Fill(kBandwidth, 0.1f);
                        f.Fill(kGain, mode ? 0.6f : 0.6f);
                        f.Fill(pin, v);
                        for (int k = 0; k < 256; ++k) {
                            f.buffer(kInput)[k] = std::sin(0.3f * k);
                        }
                        const std::vector<float> out = f.Run(256);
                        for (int k = 0; k < 256; ++k) {
                            ASSERT_TRUE(std::isfinite(out[k]) && std::fabs(out[k]) < 1e6f)
                                << "quality " << quality << ", mode " << mode << ", type " << type << ", pin " << pin
                                << " = " << v << ", sample " << k << ": " << out[k];
                        }
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A patch

TEST_F(BiquadModule, SweptBandPassInFastModulationPeaksWhereItsCentreMeetsTheSine) {
    // A 1 kHz sine at 5 V through a one-octave band-pass whose centre
    // sweeps from 200 Hz to 5 kHz in one second: the output is loudest
    // when the centre passes 1 kHz, at 1/6 s, with the sine's amplitude.
    using modhost::PinValue;
    modhost::Patch patch;
    patch.sample_rate = 44100.0f;
    patch.block_size = 256;
    patch.seconds = 1.0;
    modhost::PatchModule filter;
    filter.name = "filter";
    filter.plugin = "biquad_filter";
    filter.values = {{"Input", PinValue::SineOf(1000.0, 5.0)},
                     {"Center Freq", PinValue::RampOf(200.0, 5000.0, 1.0)},
                     {"Bandwidth", PinValue::Of(1.0)},
                     {"Gain", PinValue::Of(0.0)},
                     {"Filter Type", PinValue::ItemNamed("BP")},
                     {"Quality", PinValue::ItemNamed("Fast Modulation")}};
    patch.modules.push_back(filter);
    patch.record.push_back({"filter", "  Output"});
    std::string error;
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Start();
    runner->Run();
    EXPECT_TRUE(runner->warnings().empty());
    ASSERT_EQ(runner->recorded().size(), 1u);
    const std::vector<float>& out = runner->recorded()[0];
    ASSERT_EQ(out.size(), 44100u);

    ExpectSweepPeak(out, 44100.0, 1.0 / 6.0, 0.9);
}

}  // namespace
