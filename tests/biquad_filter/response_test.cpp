// Measured responses: the magnitude of impulse responses rendered through
// our host, against the exact cookbook formulas in double precision.
//
// Range and tolerance: at 44.1 kHz, centre frequencies from 1 kHz to
// 18 kHz, bandwidths 0.5 and 2 octaves, gains -12 and +9 dB, measured at
// 1/8 ... 8 times the centre frequency (below 0.98 x Nyquist). Each
// magnitude is within 0.05 dB of the exact one; where the exact response
// is below -26 dB (near a notch, deep in a stop band), where dB say
// little, it may instead be within 0.005 of it in plain amplitude (the
// table's cosine moves a notch's zero by a fraction of a hertz).
//
// Below 1 kHz the bass tests below hold the response to the cookbook
// across rates, conventions and qualities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "biquad_support.h"
#include "cookbook.h"

using namespace biquad_test;

namespace {

constexpr double kRate = 44100.0;
constexpr double kToleranceDb = 0.05;
constexpr double kToleranceAmplitude = 0.005;
// Below this (-26 dB) the amplitude bound applies in the cookbook check.
constexpr double kSmall = 0.05;

const char* const kNames[] = {"LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf"};

// The cookbook's filters (bandwidth form, shelf slope 1): b feed-forward,
// a feedback with a[0] the coefficient of y[n].
void Cookbook(int type, double f0, double bw, double gain_db, double b[3], double a[3]) {
    const double w0 = 2.0 * kPi * f0 / kRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double alpha = sn * std::sinh(std::log(2.0) / 2.0 * bw * w0 / sn);
    const double A = std::pow(10.0, gain_db / 40.0);
    const double shelf = 2.0 * std::sqrt(A) * (sn / 2.0 * std::sqrt(2.0));  // 2 sqrt(A) alpha at S = 1
    auto set = [&](double b0, double b1, double b2, double a0, double a1, double a2) {
        b[0] = b0, b[1] = b1, b[2] = b2, a[0] = a0, a[1] = a1, a[2] = a2;
    };
    switch (type) {
    case kLP: set((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha); break;
    case kHP: set((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha); break;
    case kBP: set(alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha); break;
    case kNotch: set(1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha); break;
    case kEqPeak: set(1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A); break;
    case kLowShelf:
        set(A * ((A + 1) - (A - 1) * cs + shelf), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - shelf),
            (A + 1) + (A - 1) * cs + shelf, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - shelf);
        break;
    default:
        set(A * ((A + 1) + (A - 1) * cs + shelf), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - shelf),
            (A + 1) - (A - 1) * cs + shelf, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - shelf);
        break;
    }
}

struct Setting {
    int type;
    double f0, bw, gain;
};

std::string Describe(const Setting& s) {
    return std::string(kNames[s.type]) + " at " + std::to_string(s.f0) + " Hz, " + std::to_string(s.bw) + " oct, " +
           std::to_string(s.gain) + " dB";
}

std::vector<double> Probes(double f0) {
    std::vector<double> out;
    for (double r : {0.125, 0.25, 0.5, 0.8, 0.9, 1.0, 1.1, 1.25, 2.0, 4.0, 8.0}) {
        if (f0 * r < 0.98 * kRate / 2) {
            out.push_back(f0 * r);
        }
    }
    return out;
}

class BiquadResponse : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = testing_support::LoadDeliverable("biquad_filter");
        ASSERT_TRUE(plugin);
    }
    // The impulse response in the Hz/Octave/dB convention.
    std::vector<float> Render(const Setting& s, int32_t frames) {
        return ImpulseResponse(*plugin, static_cast<float>(kRate), frames, 1024, [&](Filter& f) {
            f.Choose(kFilterType, s.type);
            f.Fill(kCenterFreq, static_cast<float>(s.f0 / 10.0));
            f.Fill(kBandwidth, static_cast<float>(s.bw / 10.0));
            f.Fill(kGain, static_cast<float>(s.gain / 10.0));
        });
    }
    std::unique_ptr<modhost::Plugin> plugin;
};

// Within the dB bound, or within the amplitude bound where the expected
// magnitude is below `amplitude_below`.
void ExpectClose(double measured, double expected, double amplitude_below, const std::string& what) {
    const double db = 20.0 * std::log10(measured / expected);
    EXPECT_TRUE(std::fabs(db) <= kToleranceDb ||
                (expected < amplitude_below && std::fabs(measured - expected) <= kToleranceAmplitude))
        << what << ": measured " << measured << " (" << 20.0 * std::log10(measured) << " dB), expected " << expected
        << " (" << 20.0 * std::log10(expected) << " dB)";
}

// The response of one bass setting through the host against the exact
// cookbook (host/tool/cookbook.cpp, the reference `modhost response
// --exact cookbook` draws).
void ExpectBassResponse(const modhost::Plugin& plugin, double rate, int type, double f0, double gain, bool volts,
                        int32_t quality) {
    const double octaves = 1.0;
    // Pin samples: in the volts convention, one volt per octave from 440 Hz
    // at 5 V, 22 / (V + 1) - 2 octaves and 100 log10(V / 5) dB.
    const double fv = 5.0 + std::log2(f0 / 440.0), bv = 22.0 / (octaves + 2.0) - 1.0;
    const double gv = 5.0 * std::pow(10.0, gain / 100.0);
    const float freq_sample = static_cast<float>((volts ? fv : f0) / 10.0);
    const float bw_sample = static_cast<float>((volts ? bv : octaves) / 10.0);
    const float gain_sample = static_cast<float>((volts ? gv : gain) / 10.0);
    double f = 0.0, o = 0.0, g = 0.0;
    if (volts) {
        modhost::VoltsToParameters(10.0 * freq_sample, 10.0 * bw_sample, 10.0 * gain_sample, rate, &f, &o, &g);
    } else {
        f = 10.0 * freq_sample, o = 10.0 * bw_sample, g = 10.0 * gain_sample;
    }
    const modhost::BiquadCoefficients exact = modhost::CookbookDesign(type, f, o, type >= kEqPeak ? g : 0.0, rate);
    // Long enough for the slowest tail (about 30 time constants at 20 Hz).
    const int32_t frames = f0 < 200.0 ? 32768 : 8192;
    const std::vector<float> h = ImpulseResponse(plugin, static_cast<float>(rate), frames, 1024, [&](Filter& filter) {
        filter.Choose(kQuality, quality);
        filter.Choose(kInputMode, volts ? 1 : 0);
        filter.Choose(kFilterType, type);
        filter.Fill(kCenterFreq, freq_sample);
        filter.Fill(kBandwidth, bw_sample);
        filter.Fill(kGain, gain_sample);
    });
    const double tolerance = 0.05;
    for (int k = -16; k <= 16; ++k) {
        const double probe = f0 * std::pow(2.0, k / 4.0);
        if (probe > 0.49 * rate) {
            continue;
        }
        const double want = 20.0 * std::log10(std::abs(modhost::Evaluate(exact, probe, rate)));
        if (want < -20.0) {
            continue;
        }
        const double got = 20.0 * std::log10(MagnitudeAt(h, 2.0 * kPi * probe / rate));
        EXPECT_NEAR(got, want, tolerance) << kNames[type] << " at " << f0 << " Hz, " << gain << " dB, "
                                          << (volts ? "volts" : "Hz") << ", quality " << quality << ", rate " << rate
                                          << ": at " << probe << " Hz";
    }
}

TEST_F(BiquadResponse, MagnitudesFollowTheCookbookFromOneKilohertzUp) {
    std::vector<Setting> settings;
    for (double f0 : {1000.0, 2500.0, 6000.0, 12000.0, 18000.0}) {
        for (int type : {kLP, kHP, kBP, kNotch}) {
            for (double bw : {0.5, 2.0}) {
                settings.push_back({type, f0, bw, 0.0});
            }
        }
        for (double bw : {0.5, 2.0}) {
            for (double gain : {-12.0, 9.0}) {
                settings.push_back({kEqPeak, f0, bw, gain});
            }
        }
        for (int type : {kLowShelf, kHighShelf}) {
            for (double gain : {-12.0, 9.0}) {
                settings.push_back({type, f0, 1.0, gain});
            }
        }
    }
    for (const Setting& s : settings) {
        const std::vector<float> h = Render(s, 16384);
        double b[3], a[3];
        Cookbook(s.type, s.f0, s.bw, s.gain, b, a);
        for (double f : Probes(s.f0)) {
            const double w = 2.0 * kPi * f / kRate;
            ExpectClose(MagnitudeAt(h, w), MagnitudeOf(b, a, w), kSmall, Describe(s) + ", at " + std::to_string(f) + " Hz");
        }
    }
}

// The bass: each response, both conventions, both qualities, at rates of
// 22.05, 32, 44.1, 48 and 96 kHz, one octave and +-12 dB, measured at quarter-octave
// steps across four octaves each side of the centre wherever the exact
// response is above -20 dB. Within 0.05 dB from 20 Hz (40 Hz at 96 kHz)
// up to 0.45 x rate: the bass designs and their filter run in double
// precision, so what remains is the tables' own error.
struct BassCase {
    double rate;
    std::vector<double> centres;
};

TEST(BiquadBass, MagnitudesFollowTheCookbookFromTwentyHertzUp) {
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const BassCase cases[] = {{44100.0, {20.0, 25.0, 31.0, 50.0, 100.0, 250.0, 700.0, 1400.0, 5000.0, 19845.0}},
                              {48000.0, {20.0, 25.0, 45.0, 100.0, 400.0, 1500.0, 21600.0}},
                              {22050.0, {20.0, 100.0, 650.0, 3000.0, 9922.5}},
                              {32000.0, {20.0, 100.0, 1000.0, 6000.0, 14400.0}},
                              {96000.0, {40.0, 50.0, 60.0, 100.0, 300.0, 3000.0, 43200.0}}};
    for (const BassCase& bc : cases) {
        for (double f0 : bc.centres) {
            for (int type = kLP; type <= kHighShelf; ++type) {
                for (double gain : type >= kEqPeak ? std::vector<double>{-12.0, 12.0} : std::vector<double>{0.0}) {
                    for (bool volts : {false, true}) {
                        for (int32_t quality : {0, 1}) {
                            ExpectBassResponse(*plugin, bc.rate, type, f0, gain, volts, quality);
                        }
                    }
                }
            }
        }
    }
}

// The top: from 0.45 x the rate (the top) up, every response designs at
// the top, so it stays as it is there.
TEST(BiquadTop, EveryResponseNearTheTopIsBoundedContinuousAndPassesItsPassBand) {
    // Centre frequencies in steps of 0.001 x the rate from 0.43 x the rate
    // across the top, then of 0.02 x the rate up to 20 kHz (or 0.5 x the
    // rate, whichever is higher), one octave,
    // -12 and +12 dB, both qualities, at 22.05, 32, 44.1 and 48 kHz:
    // - nowhere louder than the gain (0 dB for the types without one),
    //   or 0 dB for a cut, plus 1 dB;
    // - continuous: between neighbouring centres the response moves as the
    //   exact cookbook response moves, within 0.2 dB, anywhere it is above
    //   -40 dB; above the top it does not move (a response that breaks
    //   down or jumps at the top moves by tens of dB);
    // - the low-pass and the high shelf pass 100 Hz within 1 dB of 0 dB,
    //   the low shelf within 1 dB of its gain.
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0}) {
        std::vector<double> grid;
        for (double f = 20.0; f < 0.499 * rate; f *= 1.1) {
            grid.push_back(f);
        }
        for (int type = kLP; type <= kHighShelf; ++type) {
            for (double gain : type >= kEqPeak ? std::vector<double>{-12.0, 12.0} : std::vector<double>{0.0}) {
                for (int32_t quality : {0, 1}) {
                    std::vector<double> before, exact_before;
                    const double last = std::max(20000.0, 0.5 * rate);
                    for (double f0 = 0.43 * rate; f0 <= last; f0 += (f0 < 0.46 * rate ? 0.001 : 0.02) * rate) {
                        const std::string what = std::string(kNames[type]) + " at " + std::to_string(f0) + " Hz, " +
                                                 std::to_string(gain) + " dB, quality " + std::to_string(quality) +
                                                 ", rate " + std::to_string(rate);
                        const std::vector<float> h =
                            ImpulseResponse(*plugin, static_cast<float>(rate), 4096, 1024, [&](Filter& f) {
                                f.Choose(kQuality, quality);
                                f.Choose(kFilterType, type);
                                f.Fill(kCenterFreq, static_cast<float>(f0 / 10.0));
                                f.Fill(kBandwidth, 0.1f);
                                f.Fill(kGain, static_cast<float>(gain / 10.0));
                            });
                        const modhost::BiquadCoefficients exact =
                            modhost::CookbookDesign(type, std::min(f0, 0.45 * rate), 1.0, gain, rate);
                        std::vector<double> db, exact_db;
                        for (double f : grid) {
                            db.push_back(20.0 * std::log10(MagnitudeAt(h, 2.0 * kPi * f / rate) + 1e-30));
                            exact_db.push_back(20.0 * std::log10(std::abs(modhost::Evaluate(exact, f, rate)) + 1e-30));
                        }
                        const double bound = std::max(0.0, gain) + 1.0;
                        for (size_t i = 0; i < grid.size(); ++i) {
                            ASSERT_LE(db[i], bound) << what << ", at " << grid[i] << " Hz";
                            if (!before.empty() && std::max(db[i], before[i]) > -40.0) {
                                ASSERT_NEAR(db[i] - before[i], exact_db[i] - exact_before[i], 0.2)
                                    << what << ", at " << grid[i] << " Hz";
                            }
                        }
                        const double at_100 = 20.0 * std::log10(MagnitudeAt(h, 2.0 * kPi * 100.0 / rate));
                        if (type == kLP || type == kHighShelf) {
                            ASSERT_NEAR(at_100, 0.0, 1.0) << what;
                        } else if (type == kLowShelf) {
                            ASSERT_NEAR(at_100, gain, 1.0) << what;
                        }
                        before = db;
                        exact_before = exact_db;
                    }
                }
            }
        }
    }
}

TEST(BiquadBass, CentreFrequencyZeroNegativeOrNanIsBoundedAndDoesNotRing) {
    // One octave, gains of -12, 0 and +12 dB: no response is louder than
    // max(0 dB, the gain) + 1 dB anywhere from DC to Nyquist, and the
    // impulse response has died away (below 1e-6) within one second.
    auto plugin = testing_support::LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const float rate = 44100.0f;
    for (float freq : {0.0f, -0.05f, std::numeric_limits<float>::quiet_NaN()}) {
        for (int type = kLP; type <= kHighShelf; ++type) {
            for (float gain : {-12.0f, 0.0f, 12.0f}) {
                for (int32_t quality : {0, 1}) {
                    const std::vector<float> h = ImpulseResponse(*plugin, rate, 2 * 44100, 4410, [&](Filter& f) {
                        f.Choose(kQuality, quality);
                        f.Choose(kFilterType, type);
                        f.Fill(kCenterFreq, freq);
                        f.Fill(kBandwidth, 0.1f);
                        f.Fill(kGain, gain / 10.0f);
                    });
                    const std::string what = std::string(kNames[type]) + " at " + std::to_string(freq) + ", " +
                                             std::to_string(gain) + " dB, quality " + std::to_string(quality);
                    for (size_t n = 44100; n < h.size(); ++n) {
                        ASSERT_LT(std::fabs(h[n]), 1e-6f) << what << ": still ringing at sample " << n;
                    }
                    // The magnitude from the first 4096 samples, the rest
                    // adding at most `rest` to it.
                    double rest = 0.0;
                    for (size_t n = 4096; n < h.size(); ++n) {
                        rest += std::fabs(h[n]);
                    }
                    ASSERT_LT(rest, 1e-3) << what;
                    const std::vector<float> head(h.begin(), h.begin() + 4096);
                    const double bound = std::max(0.0, static_cast<double>(gain)) + 1.0;
                    for (double f = 0.0; f <= rate / 2; f += rate / 2 / 256) {
                        const double db = 20.0 * std::log10(MagnitudeAt(head, 2.0 * kPi * f / rate) + rest + 1e-30);
                        ASSERT_LE(db, bound) << what << ", at " << f << " Hz";
                    }
                }
            }
        }
    }
}

}  // namespace
