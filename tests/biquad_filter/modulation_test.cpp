// The filter under modulation, through our host: parameters that jump at
// random keep the output bounded by what the designs themselves can do,
// in both qualities and both input modes; a gain swept slowly adds no
// clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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

TEST(BiquadModulation, EconomyGoesOnAfterEachNewDesignAsTheStateVariableFilterDoes) {
    // New parameters at every block start, a noise input: Economy's direct
    // form, handed over at each change, and Fast Modulation's
    // state-variable filter, changing at the same samples, give the same
    // output to within the tables' and the roundings' differences. A
    // hand-over that lost or misread the state would differ by the size
    // of the signal after each change.
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const int32_t block = 64, blocks = 200;
    for (int type : {kLP, kBP, kEqPeak, kLowShelf, kHighShelf}) {
        for (bool volts : {false, true}) {
            std::vector<float> out[2];
            for (int32_t quality : {0, 1}) {
                std::mt19937 gen(static_cast<unsigned>(type + 10 * volts));
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
                Filter f(*plugin, block, 48000.0f);
                f.Stream(kInput);
                f.Stream(kCenterFreq);
                f.Stream(kBandwidth);
                f.Stream(kGain);
                f.Choose(kFilterType, type);
                f.Choose(kQuality, quality);
                f.Choose(kInputMode, volts ? 1 : 0);
                for (int32_t b = 0; b < blocks; ++b) {
                    // Gains kept clear of 0 dB, where the peak's output hardly
                    // shows its states.
                    const double gain = (unit(gen) < 0.5 ? -1.0 : 1.0) * (3.0 + 9.0 * unit(gen));
                    const PinSamples p = Samples(volts, 50.0 * std::pow(200.0, unit(gen)), 0.3 + 2.0 * unit(gen), gain);
                    f.Fill(kCenterFreq, p.freq);
                    f.Fill(kBandwidth, p.bandwidth);
                    f.Fill(kGain, p.gain);
                    for (int32_t k = 0; k < block; ++k) {
                        f.buffer(kInput)[k] = noise(gen);
                    }
                    const std::vector<float> o = f.Run(block);
                    out[quality].insert(out[quality].end(), o.begin(), o.end());
                }
            }
            double peak = 0.0, worst = 0.0;
            size_t at = 0;
            for (size_t k = 0; k < out[0].size(); ++k) {
                peak = std::max(peak, static_cast<double>(std::fabs(out[1][k])));
                const double d = std::fabs(static_cast<double>(out[0][k]) - out[1][k]);
                if (d > worst) {
                    worst = d, at = k;
                }
            }
            EXPECT_LT(worst, 2e-3 * peak) << kNames[type] << (volts ? ", volts" : ", Hz") << ": at sample " << at
                                          << " (block start " << at % block << " after)";
        }
    }
}

// An in-place radix-2 FFT of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The Kaiser window's I0.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

TEST(BiquadModulation, AGainSweptAtOneHertzInFastModulationAddsNoSidebands) {
    // A 1 kHz sine through a one-octave EQ Peak at 1 kHz whose gain swings
    // +-12 dB once a second, redesigned at every sample: the output is the
    // sine, its amplitude following the gain (which puts sidebands within
    // about 15 Hz of it). Anything further away, as steps in the design
    // would put there, stays 90 dB below the sine. A Kaiser window
    // (beta 14) keeps the measurement's own leakage below that.
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const float rate = 48000.0f;
    const int32_t block = 256, settle = 4800, n = 65536;
    Filter f(*plugin, block, rate);
    f.Stream(kInput);
    f.Stream(kGain);
    f.Choose(kFilterType, kEqPeak);
    f.Choose(kQuality, 1);
    f.Fill(kCenterFreq, 100.0f);
    f.Fill(kBandwidth, 0.1f);
    std::vector<float> out;
    for (int32_t done = 0; done < settle + n; done += block) {
        for (int32_t k = 0; k < block; ++k) {
            const double t = (done + k) / static_cast<double>(rate);
            f.buffer(kInput)[k] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * t));
            f.buffer(kGain)[k] = static_cast<float>(1.2 * std::sin(2.0 * kPi * 1.0 * t));
        }
        const std::vector<float> o = f.Run(block);
        out.insert(out.end(), o.begin(), o.end());
    }
    std::vector<std::complex<double>> spectrum(n);
    const double beta = 14.0, norm = BesselI0(beta);
    for (int32_t k = 0; k < n; ++k) {
        const double r = 2.0 * k / (n - 1) - 1.0;
        spectrum[k] = out[settle + k] * BesselI0(beta * std::sqrt(1.0 - r * r)) / norm;
    }
    Fft(spectrum);
    const double bin = rate / n;
    double carrier = 0.0, spurious = 0.0, spurious_at = 0.0;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const double magnitude = std::abs(spectrum[k]), hz = k * bin;
        if (std::fabs(hz - 1000.0) < 50.0) {
            carrier = std::max(carrier, magnitude);
        } else if (magnitude > spurious) {
            spurious = magnitude, spurious_at = hz;
        }
    }
    EXPECT_LT(20.0 * std::log10(spurious / carrier), -90.0) << "at " << spurious_at << " Hz";
}

}  // namespace
