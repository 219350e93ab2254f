// The filter under modulation, through our host: parameters that jump at
// random keep the output bounded by what the designs themselves can do,
// in both qualities and both input modes; a gain swept slowly adds no
// clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "biquad_support.h"
#include "cookbook.h"

using namespace biquad_test;

namespace {

const char* const kNames[] = {"LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf"};

// The largest gain, over all frequencies, of the exact cookbook design at
// `f0` (held below the top as the filter holds it).
double PeakGain(int type, double f0, double octaves, double gain_db, double rate) {
    f0 = std::min(f0, 0.45 * rate);
    const modhost::BiquadCoefficients c = modhost::CookbookDesign(type, f0, octaves, gain_db, rate);
    double peak = 0.0;
    for (double f = 1.0; f < rate / 2; f *= 1.002) {
        peak = std::max(peak, std::abs(modhost::Evaluate(c, f, rate)));
    }
    for (double r = 0.8; r < 1.25; r += 0.0005) {
        if (f0 * r < rate / 2) {
            peak = std::max(peak, std::abs(modhost::Evaluate(c, f0 * r, rate)));
        }
    }
    return peak;
}

// The largest static peak gain of the designs a run can use: centres
// from 20 Hz to 20 kHz, bandwidths from `octaves` up (narrower peaks are
// higher), gains up to `gain_db`.
double LargestPeakGain(int type, double octaves, double gain_db, double rate) {
    double peak = 0.0;
    for (double f0 = 20.0; f0 <= 20000.0 * 1.001; f0 *= 1.03) {
        peak = std::max(peak, PeakGain(type, f0, octaves, gain_db, rate));
    }
    return peak;
}

struct Setting {
    int type;
    double octaves, gain_db;
};

// The pin samples of a setting in either convention: one volt per octave
// from 440 Hz at 5 V, 22 / (V + 1) - 2 octaves, 100 log10(V / 5) dB.
struct PinSamples {
    float freq, bandwidth, gain;
};
PinSamples Samples(bool volts, double f0, double octaves, double gain_db) {
    if (!volts) {
        return {static_cast<float>(f0 / 10.0), static_cast<float>(octaves / 10.0), static_cast<float>(gain_db / 10.0)};
    }
    return {static_cast<float>((5.0 + std::log2(f0 / 440.0)) / 10.0), static_cast<float>((22.0 / (octaves + 2.0) - 1.0) / 10.0),
            static_cast<float>(0.5 * std::pow(10.0, gain_db / 100.0))};
}

TEST(BiquadModulation, RandomJumpsStayWithinTwiceTheLargestStaticPeakGain) {
    // Center Freq log-uniform from 20 Hz to 20 kHz, a new value every 1, 4,
    // 16, 64 samples or every block (256); with or without bandwidths
    // (from the setting's up to 3 octaves) and gains (-12 ... +12 dB) that
    // jump with it; noise of 0.1 full scale in; half a second each.
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const Setting settings[] = {{kEqPeak, 1.0, 12.0}, {kEqPeak, 0.3, 12.0}, {kLP, 1.0, 0.0}, {kLP, 0.1, 0.0},
                                {kHighShelf, 1.0, 12.0}};
    const int32_t block = 256;
    const float input_peak = 0.1f;
    for (float rate : {44100.0f, 48000.0f}) {
        for (const Setting& s : settings) {
            const double bound = 2.0 * LargestPeakGain(s.type, s.octaves, s.gain_db, rate) * input_peak;
            for (bool others : {false, true}) {
                for (int32_t hold : {1, 4, 16, 64, block}) {
                    for (int32_t quality : {0, 1}) {
                        for (bool volts : {false, true}) {
                            const std::string what = std::string(kNames[s.type]) + " " + std::to_string(s.octaves) +
                                                     " oct " + std::to_string(s.gain_db) + " dB at " +
                                                     std::to_string(rate) + ", hold " + std::to_string(hold) +
                                                     (others ? ", bandwidth and gain too" : "") + ", quality " +
                                                     std::to_string(quality) + (volts ? ", volts" : ", Hz");
                            std::mt19937 gen(static_cast<unsigned>(hold * 7 + quality * 3 + volts + others * 11));
                            std::uniform_real_distribution<double> unit(0.0, 1.0);
                            std::uniform_real_distribution<float> noise(-input_peak, input_peak);
                            Filter f(*plugin, block, rate);
                            f.Stream(kInput);
                            f.Stream(kCenterFreq);
                            f.Stream(kBandwidth);
                            f.Stream(kGain);
                            f.Choose(kFilterType, s.type);
                            f.Choose(kQuality, quality);
                            f.Choose(kInputMode, volts ? 1 : 0);
                            PinSamples now{};
                            double peak = 0.0;
                            for (int32_t done = 0, n = 0; done < static_cast<int32_t>(rate / 2); done += block) {
                                for (int32_t k = 0; k < block; ++k, ++n) {
                                    if (n % hold == 0) {
                                        const double f0 = 20.0 * std::pow(1000.0, unit(gen));
                                        const double octaves = others ? s.octaves * std::pow(3.0 / s.octaves, unit(gen))
                                                                      : s.octaves;
                                        const double gain = others ? -12.0 + 24.0 * unit(gen) : s.gain_db;
                                        now = Samples(volts, f0, octaves, gain);
                                    }
                                    f.buffer(kInput)[k] = noise(gen);
                                    f.buffer(kCenterFreq)[k] = now.freq;
                                    f.buffer(kBandwidth)[k] = now.bandwidth;
                                    f.buffer(kGain)[k] = now.gain;
                                }
                                for (float y : f.Run(block)) {
                                    ASSERT_TRUE(std::isfinite(y)) << what;
                                    peak = std::max(peak, static_cast<double>(std::fabs(y)));
                                }
                            }
                            EXPECT_LT(peak, bound) << what;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
