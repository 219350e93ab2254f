// Helpers for the biquad filter tests that run through our host.
//
// Expected outputs are built from a plan: the samples at which designs are
// due, according to the behaviour under test, with the parameter samples
// they use. The designs themselves come from the kernel (checked on its
// own in design_test.cpp) and are stepped here, under the floating-point
// state the routine is meant to use, so a module that designs at another
// sample, with other samples, or filters under another rounding, differs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "FloatBits.h"
#include "dsp/biquad_design.h"
#include "dsp/biquad_step.h"
#include "fp_control.h"
#include "modhost/instance.h"
#include "plugins.h"

namespace biquad_test {

constexpr double kPi = 3.14159265358979323846;

using biquad_filter::dsp::Coefficients;
using biquad_filter::dsp::DesignContext;

// Pin indices as the module lists them.
enum : int32_t {
    kInput = 0,
    kCenterFreq = 1,
    kBandwidth = 2,
    kGain = 3,
    kFilterType = 4,
    kA0 = 5,
    kA1 = 6,
    kA2 = 7,
    kB1 = 8,
    kB2 = 9,
    kOutput = 10,
    kInputMode = 11,
    kQuality = 12,
};

enum : int32_t { kLP = 0, kHP, kBP, kNotch, kEqPeak, kLowShelf, kHighShelf, kCustom };

// A reference filter: kernel designs, stepped under a chosen state.
class Reference {
public:
    explicit Reference(float rate = 44100.0f)
        : m_context(biquad_filter::dsp::MakeContext(rate, biquad_filter::dsp::SharedTables())),
          m_truncating(se::FpState::Current().Truncating()) {}

    // A design as the module makes it: mapping and design under the
    // truncating state. The filter takes it at the next step, under that
    // step's state, as the module does: a bass design switches to the
    // double-precision step, and the history moving between the two is
    // rounded as the filter arithmetic rounds.
    // Economy's designs are the direct form's, held below the top; Fast
    // Modulation's (`fast`) the state-variable form's.
    void Design(int32_t type, bool volts, float freq, float bandwidth, float gain, bool fast = false) {
        se::FpGuard guard(m_truncating);
        const auto p = volts ? biquad_filter::dsp::MapVolts(m_context, freq, bandwidth, gain)
                             : biquad_filter::dsp::MapHz(freq, bandwidth, gain);
        if (fast) {
            m_designed = biquad_filter::dsp::DesignSvf(m_context, type, p.freq, p.bandwidth, p.gain, m_svf);
        } else {
            Use(type, biquad_filter::dsp::HeldBelowTop(m_context, p.freq), p.bandwidth, p.gain);
        }
    }
    // The design the module makes when it opens.
    void DesignDefaults(int32_t type) {
        se::FpGuard guard(m_truncating);
        Use(type, 1000.0f, 3.0f, 0.0f);
    }
    // Custom coefficients, stepped in float.
    void SetCoefficients(const Coefficients& c) {
        m_designed = biquad_filter::dsp::Designed::Nothing;
        m_filter.UseCustom(c);
    }
    // One step under the caller's state, or under the truncating state.
    float Step(float x) {
        TakeDesign();
        float y = 0.0f;
        m_filter.Run([&](auto& s) { y = biquad_filter::dsp::FilterStep(s, x); });
        return y;
    }
    float StepTruncating(float x) {
        se::FpGuard guard(m_truncating);
        return Step(x);
    }
    float Step(float x, bool truncating) { return truncating ? StepTruncating(x) : Step(x); }

    const DesignContext& context() const { return m_context; }

private:
    void Use(int32_t type, float freq, float bandwidth, float gain) {
        m_designed = biquad_filter::dsp::DesignCoefficients(m_context, type, freq, bandwidth, gain, m_single, m_bass);
    }
    void TakeDesign() {
        if (m_designed == biquad_filter::dsp::Designed::Svf) {
            m_filter.UseSvf();
            biquad_filter::dsp::Retarget(m_filter.svf, m_svf);
        }
        m_filter.Take(m_designed, m_single, m_bass);
        m_designed = biquad_filter::dsp::Designed::Nothing;
    }

    DesignContext m_context;
    se::FpState m_truncating;
    biquad_filter::dsp::Biquad m_filter;
    // A design not yet taken.
    biquad_filter::dsp::Designed m_designed = biquad_filter::dsp::Designed::Nothing;
    Coefficients m_single{};
    biquad_filter::dsp::BassCoefficients m_bass{};
    biquad_filter::dsp::SvfCoefficients m_svf{};
};

// An instance of the filter through our host, with helpers for its pins.
class Filter {
public:
    Filter(const modhost::Plugin& plugin, int32_t block, float rate = 44100.0f, int32_t guard_samples = 0) {
        modhost::InstanceOptions o;
        o.block_size = block;
        o.sample_rate = rate;
        o.guard_samples = guard_samples;
        m_block = block;
        m_instance = testing_support::MakeInstance(plugin, o);
        m_instance->Open();
    }
    modhost::Instance& operator*() { return *m_instance; }
    modhost::Instance* operator->() { return m_instance.get(); }

    float* buffer(int32_t pin) { return m_instance->buffer(pin); }
    void Fill(int32_t pin, float value) { std::fill(buffer(pin), buffer(pin) + m_block, value); }
    void Fill(int32_t pin, const std::vector<float>& values) {
        std::copy(values.begin(), values.end(), buffer(pin));
    }
    void Stream(int32_t pin, uint32_t time = 0) { m_instance->SendPinEvent(pin, se::PS_STREAMING, 0, time); }
    void Static(int32_t pin, uint32_t time) { m_instance->SendPinEvent(pin, se::PS_STATIC, 0, time); }
    void Choose(int32_t pin, int32_t item, uint32_t time = 0) { m_instance->SendPinEvent(pin, se::PS_ONCE, item, time); }
    std::vector<float> Run(int32_t frames) {
        EXPECT_TRUE(m_instance->Process(frames));
        return std::vector<float>(buffer(kOutput), buffer(kOutput) + frames);
    }

private:
    std::unique_ptr<modhost::Instance> m_instance;
    int32_t m_block = 0;
};

// Exactly equal, sample by sample (bits, so that -0 and NaN count).
inline void ExpectSameSamples(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(se::BitsOf(got[k]), se::BitsOf(want[k])) << what << ": sample " << k << " is " << got[k] << ", expected "
                                               << want[k];
    }
}

// |H| at angular frequency w (radians per sample) of an impulse response.
inline double MagnitudeAt(const std::vector<float>& h, double w) {
    std::complex<double> sum = 0.0;
    const std::complex<double> rotate = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) * phasor;
        phasor *= rotate;
        if ((n & 1023) == 1023) {
            phasor /= std::abs(phasor);
        }
    }
    return std::abs(sum);
}

// |H| at w of a filter with coefficients b (feed-forward) and a (feedback,
// a[0] the coefficient of y[n]), in double precision.
inline double MagnitudeOf(const double b[3], const double a[3], double w) {
    const std::complex<double> z = std::polar(1.0, -w);
    return std::abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z));
}

// The impulse response of an instance set up by `setup`, over `frames`
// samples, rendered in host blocks of `block`.
template <class Setup>
std::vector<float> ImpulseResponse(const modhost::Plugin& plugin, float rate, int32_t frames, int32_t block,
                                   Setup setup) {
    Filter f(plugin, block, rate);
    f.Stream(kInput);
    setup(f);
    std::vector<float> h;
    h.reserve(static_cast<size_t>(frames));
    for (int32_t done = 0; done < frames; done += block) {
        f.Fill(kInput, 0.0f);
        if (done == 0) {
            f.buffer(kInput)[0] = 1.0f;
        }
        const std::vector<float> out = f.Run(block);
        h.insert(h.end(), out.begin(), out.end());
    }
    return h;
}

// A 5 V sine through a band-pass whose centre sweeps across it: the output
// is finite, loudest (with the sine's amplitude, 0.5) in the 10 ms window
// around `peak_time`, and well down at `quiet_time`, when the centre has
// moved two octaves and more above the sine.
inline void ExpectSweepPeak(const std::vector<float>& out, double rate, double peak_time, double quiet_time) {
    const size_t window = static_cast<size_t>(rate / 100.0);
    std::vector<float> peak(out.size() / window, 0.0f);
    for (size_t k = 0; k < peak.size() * window; ++k) {
        ASSERT_TRUE(std::isfinite(out[k])) << k;
        peak[k / window] = std::max(peak[k / window], std::fabs(out[k]));
    }
    const size_t loudest = static_cast<size_t>(std::max_element(peak.begin(), peak.end()) - peak.begin());
    EXPECT_NEAR((loudest + 0.5) * 0.01, peak_time, 0.02);
    EXPECT_NEAR(peak[loudest], 0.5f, 0.02f);
    EXPECT_LT(peak[static_cast<size_t>(quiet_time * 100.0)], 0.2f);
}

}  // namespace biquad_test
