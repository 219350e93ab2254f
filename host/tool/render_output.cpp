/*
 * Condenses recorded samples into level figures and a plot envelope without storing them, then
 * turns envelopes into a Plot. Both Add methods take consecutive blocks, and their running frame
 * counts carry the position from one block to the next, so blocks must arrive in order and without
 * gaps. Samples that are not finite are counted or skipped but never enter a sum, a peak or a
 * band. EnvelopePlot reads the filled envelopes and scales audio channels by 10 to show volts.
 */
#include "render_output.h"

#include <algorithm>
#include <cmath>

namespace modhost {

// The totals run on across calls, and first_non_finite is an absolute frame because frames grows
// only after the loop. For 0.5, NaN, -1.5 a new object ends with finite 2, peak 1.5, sum -1,
// sum_squares 2.5, beyond_full_scale 1 and first_non_finite 1, hence dc() -0.5 and rms() about
// 1.118.
void OutputStats::Add(const float* samples, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const float x = samples[k];
        if (!std::isfinite(x)) {
            if (first_non_finite < 0) first_non_finite = frames + k;
            ++non_finite;
            continue;
        }
        const double v = x;
        peak = std::max(peak, std::fabs(v));
        sum += v;
        sum_squares += v * v;
        ++finite;
        beyond_full_scale += std::fabs(v) > 1.0 ? 1 : 0;
    }
    if (n > 0) ends_non_finite = !std::isfinite(samples[n - 1]);
    frames += n;
}

double OutputStats::rms() const { return finite > 0 ? std::sqrt(sum_squares / static_cast<double>(finite)) : 0.0; }

double OutputStats::dc() const { return finite > 0 ? sum / static_cast<double>(finite) : 0.0; }

// At least one frame is assumed, so total_ can be a divisor in Add. Columns are capped at the
// frame count: a render of 100 frames asked for 800 columns gets 100.
Envelope::Envelope(int64_t total_frames, size_t columns)
    : total_(std::max<int64_t>(total_frames, 1)),
      low_(std::min<size_t>(columns, static_cast<size_t>(std::max<int64_t>(total_frames, 1))), std::nan("")),
      high_(low_.size(), std::nan("")) {}

int64_t Envelope::start(size_t column) const {
    return static_cast<int64_t>(column) * total_ / static_cast<int64_t>(low_.size());
}

void Envelope::Add(const float* samples, int32_t n) {
    const int64_t columns = static_cast<int64_t>(low_.size());
    for (int32_t k = 0; k < n; ++k, ++frame_) {
        // Frames past the announced length are dropped, which also keeps the column index below
        // columns.
        if (frame_ >= total_) return;
        // With 1000 frames in 4 columns, frame 250 gives 250 * 4 / 1000 = 1, the second column.
        const size_t c = static_cast<size_t>(frame_ * columns / total_);
        double& lo = low_[c];
        double& hi = high_[c];
        if (frame_ == start(c) && have_last_) {
            lo = hi = last_;
        }
        const float x = samples[k];
        if (!std::isfinite(x)) {
            have_last_ = false;
            continue;
        }
        lo = std::isnan(lo) ? x : std::min<double>(lo, x);
        hi = std::isnan(hi) ? x : std::max<double>(hi, x);
        last_ = x;
        have_last_ = true;
    }
}

namespace {

// The smallest round number of volts (1, 2, 2.5, 5 times a power of ten)
// at or above `span`.
double RoundLimit(double span) {
    // Silence has a span of 0, which has no usable logarithm, so it gets a limit of 1.
    span = span > 0.0 ? span : 1.0;
    const double mag = std::pow(10.0, std::floor(std::log10(span)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // The small tolerance keeps a span that rounding pushed just above 5 at 5. A span of 4.2
        // gives 5, and 0.3 gives 0.5.
        if (m * mag >= span * (1.0 - 1e-12)) return m * mag;
    }
    return 10.0 * mag;
}

struct Extent {
    double top = 0.0;  // largest magnitude
    bool negative = false;
};

Extent ExtentOf(const Envelope& e, double unit) {
    Extent x;
    for (size_t c = 0; c < e.columns(); ++c) {
        if (std::isnan(e.low(c))) continue;
        x.top = std::max({x.top, std::fabs(unit * e.low(c)), std::fabs(unit * e.high(c))});
        x.negative = x.negative || e.low(c) < 0.0;
    }
    return x;
}

}  // namespace

Plot EnvelopePlot(const EnvelopePlotInput& in) {
    Plot plot;
    plot.title = in.title;
    const size_t n = in.envelopes.size();
    plot.panel_height = n > 2 ? 150 : 220;
    // A channel without an entry in in.audio counts as audio.
    auto unit_of = [&](size_t c) { return c >= in.audio.size() || in.audio[c] ? 10.0 : 1.0; };
    Extent shared;
    for (size_t c = 0; c < n; ++c) {
        if (c < in.audio.size() && !in.audio[c]) continue;
        const Extent e = ExtentOf(*in.envelopes[c], unit_of(c));
        shared.top = std::max(shared.top, e.top);
        shared.negative = shared.negative || e.negative;
    }
    for (size_t c = 0; c < n; ++c) {
        const Envelope& env = *in.envelopes[c];
        const bool volts = unit_of(c) == 10.0;
        PlotPanel panel;
        panel.title = c < in.names.size() ? in.names[c] : "channel " + std::to_string(c + 1);
        panel.x.label = "Time (s)";
        panel.y.label = volts ? "Volts" : "Value";
        panel.legend = false;
        const double seconds = static_cast<double>(env.columns() ? env.start(env.columns() - 1) : 0) / in.sample_rate;
        panel.x.min = 0.0;
        panel.x.max = seconds > 0.0 ? seconds : 1.0;
        PlotSeries band;
        for (size_t k = 0; k < env.columns(); ++k) {
            // Each column is drawn as a step over its own span of time.
            const double t0 = static_cast<double>(env.start(k)) / in.sample_rate;
            const double t1 = static_cast<double>(k + 1 < env.columns() ? env.start(k + 1) : env.start(k) + 1) /
                              in.sample_rate;
            for (double t : {t0, t1}) {
                band.x.push_back(t);
                band.y.push_back(unit_of(c) * env.high(k));
                band.low.push_back(unit_of(c) * env.low(k));
            }
        }
        panel.x.max = band.x.empty() ? 1.0 : band.x.back();
        const Extent own = ExtentOf(env, unit_of(c));
        // The shared extent leaves out non-audio channels, so those keep their own scale even when
        // one scale is asked for.
        const Extent& scale = in.shared_scale && volts ? shared : own;
        const double limit = RoundLimit(scale.top);
        // Outputs that never go below 0 (GUI booleans, levels) start at 0,
        // with room above a band that sits at the top.
        panel.y.min = scale.negative ? -limit : 0.0;
        // A top of 4.2 V gives -5 to 5, or 0 to 5.5 when nothing is negative.
        panel.y.max = scale.negative ? limit : 1.1 * limit;
        panel.series.push_back(band);
        for (const auto& [t, label] : in.markers) {
            panel.markers.push_back({t, c == 0 ? label : std::string()});
        }
        plot.panels.push_back(panel);
    }
    return plot;
}

}  // namespace modhost
