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
// Below 1 kHz the interpolated cosine is too coarse for that: the table
// design departs from the exact formulas by 0.1 dB at 500 Hz, several dB
// at 50 Hz. There, for centre frequencies of 30 to 500 Hz, the measured
// response is held against what the table design gives, its own
// coefficients evaluated in double precision: within 0.05 dB, or within
// 0.005 in amplitude anywhere, since the float recursion with poles that
// close to z = 1 adds an absolute error of a few thousandths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "biquad_support.h"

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

TEST_F(BiquadResponse, BelowOneKilohertzMagnitudesFollowTheTableDesign) {
    std::vector<Setting> settings;
    for (double f0 : {30.0, 80.0, 200.0, 500.0}) {
        for (int type = kLP; type <= kHighShelf; ++type) {
            settings.push_back({type, f0, 1.0, type >= kEqPeak ? 9.0 : 0.0});
        }
    }
    for (const Setting& s : settings) {
        const std::vector<float> h = Render(s, 65536);
        Reference ref(static_cast<float>(kRate));
        ref.Design(s.type, false, static_cast<float>(s.f0 / 10.0), static_cast<float>(s.bw / 10.0),
                   static_cast<float>(s.gain / 10.0));
        const Coefficients c = ref.coefficients();
        const double b[3] = {c.a0, c.a1, c.a2};
        const double a[3] = {1.0, c.b1, c.b2};
        for (double f : Probes(s.f0)) {
            const double w = 2.0 * kPi * f / kRate;
            ExpectClose(MagnitudeAt(h, w), MagnitudeOf(b, a, w), HUGE_VAL, Describe(s) + ", at " + std::to_string(f) + " Hz");
        }
    }
}

}  // namespace
