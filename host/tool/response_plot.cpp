// modhost response, what it shows: a few words per curve, the numbers as
// CSV, and the plot of magnitude and phase.
#include <algorithm>
#include <cstdio>

#include "response_parts.h"

namespace modhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The result lies within -180 to 180, because std::arg returns a principal value between -pi and
// pi. ResponsePlot fixes the phase axis to the same limits, so no point falls outside it.
double Degrees(const std::complex<double>& h) {
    return std::arg(h) * 180.0 / kPi;
}

// The phase over frequency with a break (a NaN point) where it wraps, so
// that the plot draws no vertical line there.
PlotSeries PhaseSeries(const std::vector<std::complex<double>>& h, const std::vector<double>& freqs) {
    PlotSeries p;
    double last = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
        const double ph = Degrees(h[k]);
        // A step of more than half a turn between neighbours is taken as a wrap: 179 followed by
        // -179 differs by 358 and gets a break, while 100 followed by -60 differs by 160 and stays
        // joined. The extra point repeats freqs[k], which keeps x and y equal in length, and
        // `last` takes only real phases, so the NaN never enters the next comparison.
        if (k > 0 && std::fabs(ph - last) > 180.0) {
            p.x.push_back(freqs[k]);
            p.y.push_back(std::nan(""));
        }
        p.x.push_back(freqs[k]);
        p.y.push_back(ph);
        last = ph;
    }
    return p;
}

PlotSeries MagnitudeSeries(const std::vector<std::complex<double>>& h, const std::vector<double>& freqs) {
    PlotSeries m;
    m.x = freqs;
    for (const auto& v : h)
        m.y.push_back(Db(v));
    return m;
}

// The magnitude axis: whole multiples of 6 dB around the curves, at most
// 96 dB deep.
void MagnitudeAxis(const std::vector<PlotSeries>& series, PlotAxis* y) {
    double top = -1e300, bottom = 1e300;
    for (const auto& s : series) {
        for (double v : s.y) {
            top = std::max(top, v);
            bottom = std::min(bottom, v);
        }
    }
    // One spare step is added above the rounded peak, so the curve stays at least 6 dB below the
    // frame: a peak of 3.2 rounds up to 6 and gives 12, and a peak of exactly 0 gives 6.
    y->max = std::ceil(top / 6.0) * 6.0 + 6.0;
    // A lowest value of -40 rounds down to -42. With a maximum of 12 the floor is -84, so -42
    // stands; a notch at -200 would be cut at -84 and leave the panel at the bottom.
    y->min = std::max(std::floor(bottom / 6.0) * 6.0, y->max - 96.0);
    // From -42 to 12 is 54 dB, which takes 12 dB steps; up to 48 dB the grid is drawn every 6.
    y->step = (y->max - y->min) > 48.0 ? 12.0 : 6.0;
}

}  // namespace

// The lower bound turns a magnitude of 0 into -6000 dB instead of minus infinity, so the axis
// arithmetic and the differences in PrintCurves stay finite. A magnitude of 0.5 gives about -6.02.
double Db(const std::complex<double>& h) {
    return 20.0 * std::log10(std::max(std::abs(h), 1e-300));
}

void PrintCurves(const std::vector<Curve>& curves, const std::vector<double>& freqs, FILE* out) {
    for (const Curve& c : curves) {
        size_t peak = 0;
        for (size_t k = 0; k < c.measured.size(); ++k) {
            // The strict comparison keeps the first of several equal peaks, the one at the lowest
            // index. The curve must hold at least one point, since measured[peak] is read after
            // the loop regardless.
            if (std::abs(c.measured[k]) > std::abs(c.measured[peak]))
                peak = k;
        }
        std::fprintf(out, "%s%speak %.2f dB at %.1f Hz", c.label.c_str(), c.label.empty() ? "" : ": ",
                     Db(c.measured[peak]), freqs[peak]);
        if (!c.exact.empty()) {
            // Where the reference carries signal, how far the measurement is from it.
            double worst = 0.0;
            for (size_t k = 0; k < c.exact.size(); ++k) {
                // Far down in a stop band a tiny absolute error becomes many dB, so those points
                // would drown the real disagreement. If no reference point is above -60 dB, the
                // figure printed is 0.
                if (Db(c.exact[k]) > -60.0)
                    worst = std::max(worst, std::fabs(Db(c.measured[k]) - Db(c.exact[k])));
            }
            std::fprintf(out, ", at most %.3f dB from the cookbook curve where it is above -60 dB", worst);
        }
        std::fprintf(out, "\n");
    }
}

std::string CsvText(const std::vector<Curve>& curves, const std::vector<double>& freqs) {
    // The first curve decides the header for the whole table. That fits the rows because Measure
    // fills `exact` for every curve or for none, depending on the same option.
    const bool exact = !curves.empty() && !curves.front().exact.empty();
    std::string out = "curve,frequency_hz,magnitude_db,phase_deg";
    out += exact ? ",exact_magnitude_db,exact_phase_deg\n" : "\n";
    char line[256];
    for (const Curve& c : curves) {
        for (size_t k = 0; k < freqs.size(); ++k) {
            std::snprintf(line, sizeof line, "%s,%.6g,%.6f,%.4f", c.label.c_str(), freqs[k], Db(c.measured[k]),
                          Degrees(c.measured[k]));
            out += line;
            if (!c.exact.empty()) {
                std::snprintf(line, sizeof line, ",%.6f,%.4f", Db(c.exact[k]), Degrees(c.exact[k]));
                out += line;
            }
            out += "\n";
        }
    }
    return out;
}

Plot ResponsePlot(const ResponseOptions& o, const ResponseSetup& s, const std::vector<Curve>& curves) {
    const std::vector<double>& freqs = s.freqs;
    static const char* const colours[] = {"#1f5fbf", "#d0402a", "#2a9d4b", "#8e44ad", "#e08e0b", "#17a2b8"};
    Plot plot;
    // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole source
    // is shown; "a/b.x" is shown as "b.x".
    const std::string shown = o.source.substr(o.source.find_last_of('/') + 1);
    plot.title = o.title.empty() ? shown + ": " + s.from_text + " to " + TrimBlanks(s.to_text) : o.title;
    PlotPanel mag, phase;
    mag.title = "Magnitude";
    phase.title = "Phase";
    mag.x.label = phase.x.label = "Frequency (Hz)";
    mag.x.log = phase.x.log = true;
    mag.x.min = phase.x.min = s.low;
    mag.x.max = phase.x.max = s.high;
    mag.y.label = "Gain (dB)";
    phase.y.label = "Phase (degrees)";
    phase.y.min = -180.0;
    phase.y.max = 180.0;
    phase.y.step = 45.0;
    // Each phase curve takes the colour of its magnitude curve, so the legend of the upper panel
    // serves both.
    phase.legend = false;
    std::vector<PlotSeries> measured;
    for (size_t i = 0; i < curves.size(); ++i) {
        const Curve& c = curves[i];
        PlotSeries m = MagnitudeSeries(c.measured, freqs);
        m.label = c.label.empty() ? std::string("measured") : c.label;
        m.color = colours[i % 6];
        measured.push_back(m);
        mag.series.push_back(m);
        PlotSeries p = PhaseSeries(c.measured, freqs);
        p.color = m.color;
        phase.series.push_back(p);
        if (!c.exact.empty()) {
            PlotSeries e = MagnitudeSeries(c.exact, freqs);
            // One legend entry stands for every reference curve.
            e.label = i + 1 == curves.size() ? "exact cookbook curves" : "";
            e.color = "#222222";
            e.dashed = true;
            mag.series.push_back(e);
        }
    }
    // Only the measured curves set the scale. A reference that dives much deeper than the
    // measurement is clipped rather than allowed to flatten the measured curves.
    MagnitudeAxis(measured, &mag.y);
    plot.panels = {mag, phase};
    return plot;
}

}  // namespace modhost
