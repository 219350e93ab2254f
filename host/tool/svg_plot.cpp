/*
 * Turns a Plot into the text of an SVG document. RenderSvg stacks the panels from top to bottom;
 * for each one FrameOf settles the value ranges and the pixel rectangle, and Panel then emits the
 * pieces in painting order, since later elements cover earlier ones. Grid, Series and Markers
 * place their points through the same Frame, so ticks and data agree. The pieces go into one
 * shared stream, except that Grid returns its labels and Series its colours, which Panel needs at
 * a later step.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace modhost {

namespace {

// Used for series that bring no colour of their own. Series wraps its index at 7, which must stay
// equal to the number of entries here.
const char* const kPalette[] = {"#1f5fbf", "#d0402a", "#2a9d4b", "#8e44ad", "#e08e0b", "#17a2b8", "#6c757d"};

// Makes caller-supplied text fit for element content and double-quoted attributes. Each input
// character is replaced once and the output is not scanned again, so the ampersands it inserts are
// not escaped a second time.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string TickLabel(double v, double step) {
    char text[32];
    // Ticks are reached by repeated addition, so zero may arrive as something like -2.8e-17.
    // Snapping it avoids a label with a minus sign or an exponent.
    if (std::fabs(v) < step * 1e-6) {
        v = 0.0;
    }
    // Rounding to a whole multiple of the step removes the drift of the additions: 35.9999999 with
    // a step of 12 prints as 36.
    if (step >= 1.0 || v == 0.0) {
        std::snprintf(text, sizeof text, "%g", std::round(v / step) * step);
    } else {
        // Enough decimals are taken to reach the step's leading digit: 0.05 gives 1.301 and so two
        // digits. The small subtraction keeps a step of 0.1 at one digit when its logarithm comes
        // out a hair above 1.
        const int digits = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
        std::snprintf(text, sizeof text, "%.*f", digits, v);
    }
    return text;
}

// Picks the smallest round step that is not below span / wanted, so the span holds at most about
// `wanted` steps. A span of 100 with 6 wanted gives 16.67, a magnitude of 10, and then 2 * 10 =
// 20. The span must be positive because its logarithm is taken.
double NiceStep(double span, int wanted) {
    const double raw = span / std::max(1, wanted);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * mag >= raw) {
            return m * mag;
        }
    }
    return 10.0 * mag;
}

struct Range {
    double lo, hi;
};

Range DataRange(const PlotPanel& p, bool x_axis) {
    // The range starts inverted, so lo is still above hi after the loops exactly when no usable
    // value was found.
    Range r{1e300, -1e300};
    for (const auto& s : p.series) {
        const auto& v = x_axis ? s.x : s.y;
        for (double d : v) {
            // On a logarithmic x axis values of zero or less have no position, so they must not
            // set the range either. NaN breaks are skipped on both axes.
            if (std::isfinite(d) && (!x_axis || !p.x.log || d > 0.0)) {
                r.lo = std::min(r.lo, d);
                r.hi = std::max(r.hi, d);
            }
        }
        // The lower edge of a band counts towards the y range as well, otherwise the band could
        // run out of the panel.
        if (!x_axis) {
            for (double d : s.low) {
                if (std::isfinite(d)) {
                    r.lo = std::min(r.lo, d);
                    r.hi = std::max(r.hi, d);
                }
            }
        }
    }
    if (r.lo > r.hi) {
        r = {0.0, 1.0};
    }
    // A constant series would give a range of zero width, by which Frame would divide. A constant
    // 5 becomes 4 to 6.
    if (r.lo == r.hi) {
        r.lo -= 1.0;
        r.hi += 1.0;
    }
    return r;
}

// The filled band between `low` and `y`, one polygon per run of finite
// points.
template <typename FX, typename FY>
std::string BandPolygons(const PlotSeries& s, size_t m, const FX& X, const FY& Y, const std::string& colour) {
    std::ostringstream svg;
    // Each pass skips broken points, then takes the longest finite run. The caller limits m to the
    // shortest of x, y and low, so the indexing stays within all three.
    size_t k = 0;
    while (k < m) {
        while (k < m && !(std::isfinite(s.y[k]) && std::isfinite(s.low[k])))
            ++k;
        const size_t first = k;
        while (k < m && std::isfinite(s.y[k]) && std::isfinite(s.low[k]))
            ++k;
        // An empty run can only mean that the skipping loop reached the end.
        if (k == first)
            break;
        std::ostringstream pts;
        for (size_t i = first; i < k; ++i)
            pts << Num(X(s.x[i])) << "," << Num(Y(s.y[i])) << " ";
        // The outline goes forward along y and returns along low, so the polygon closes around the
        // band. Testing before decrementing lets the unsigned index stop at `first` even when that
        // is 0.
        for (size_t i = k; i-- > first;)
            pts << Num(X(s.x[i])) << "," << Num(Y(s.low[i])) << " ";
        svg << "<polygon points=\"" << pts.str() << "\" fill=\"" << colour << "\" fill-opacity=\"0.55\" stroke=\""
            << colour << "\" stroke-width=\"0.6\" stroke-linejoin=\"round\"/>\n";
    }
    return svg.str();
}

// Dashed vertical lines at the markers; a label is left out where it
// would run into the one before.
template <typename FX>
std::string Markers(const PlotPanel& p, const FX& X, double y0, double y1) {
    std::ostringstream svg;
    double last_label = -1e300;
    for (const PlotMarker& m : p.markers) {
        const double x = X(m.x);
        svg << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(y0) << "\" x2=\"" << Num(x) << "\" y2=\"" << Num(y1)
            << "\" stroke=\"#555\" stroke-width=\"0.8\" stroke-dasharray=\"3,3\"/>\n";
        // last_label moves only when a label is drawn. With markers at 100, 150 and 195 pixels the
        // second label is dropped, and the third is kept because it is 95 from the first. This
        // relies on markers in ascending x; one further left than the last label loses its text
        // but keeps its line.
        if (!m.label.empty() && x - last_label >= 90.0) {
            svg << "<text x=\"" << Num(x + 3) << "\" y=\"" << Num(y0 + 11) << "\" font-size=\"9\" fill=\"#333\">"
                << Escape(m.label) << "</text>\n";
            last_label = x;
        }
    }
    return svg.str();
}

}  // namespace

// From 1000 upwards the value is shown in thousands, so 2500 reads "2.5k" and 500 reads "500".
std::string FrequencyLabel(double hz) {
    char text[32];
    if (hz >= 1000.0) {
        std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%g", hz);
    }
    return text;
}

namespace {

// Where a panel is drawn and how its values map onto it.
struct Frame {
    // Pixel edges of the data area: x0 is left, x1 right, y0 the top and y1 the bottom.
    double x0, x1, y0, y1;
    Range xr, yr;
    bool log;
    double X(double v) const {
        // Equal ratios take equal widths: on an axis from 10 to 1000 the value 100 lands exactly
        // halfway. The value must be positive here, which Series checks before it calls.
        if (log)
            return x0 + (x1 - x0) * (std::log10(v) - std::log10(xr.lo)) / (std::log10(xr.hi) - std::log10(xr.lo));
        return x0 + (x1 - x0) * (v - xr.lo) / (xr.hi - xr.lo);
    }
    // SVG y grows downwards, so the low end of the range maps to y1 and the high end to y0.
    double Y(double v) const { return y1 - (y1 - y0) * (v - yr.lo) / (yr.hi - yr.lo); }
};

Frame FrameOf(const PlotPanel& p, double x0, double x1, double y0, double y1) {
    // An axis counts as set only when min is below max; otherwise, equal limits included, the
    // range comes from the data.
    Range xr = p.x.min < p.x.max ? Range{p.x.min, p.x.max} : DataRange(p, true);
    Range yr = p.y.min < p.y.max ? Range{p.y.min, p.y.max} : DataRange(p, false);
    // A range taken from the data gets 5 percent of room at each end, so 0 to 10 becomes -0.5 to
    // 10.5. Limits given by the caller are left as they are.
    if (!(p.y.min < p.y.max)) {
        const double pad = (yr.hi - yr.lo) * 0.05;
        yr.lo -= pad;
        yr.hi += pad;
    }
    // The lower limit is kept positive for the logarithm, and the upper one at least a decade
    // above it, so a range of 1000 to 5000 is widened to 10000.
    if (p.x.log) {
        xr.lo = std::max(xr.lo, 1e-9);
        xr.hi = std::max(xr.hi, xr.lo * 10.0);
    }
    return Frame{x0, x1, y0, y1, xr, yr, p.x.log};
}

// The grid lines (into svg) and the tick labels (returned).
std::string Grid(const PlotPanel& p, const Frame& f, std::ostringstream& svg) {
    std::ostringstream labels;
    if (p.x.log) {
        // Whole decades around the range are walked and the lines outside it dropped: 20 to 20000
        // visits the exponents 1 to 5 and keeps 20 up to 20000. The tolerance keeps a line that
        // lies on a limit when pow rounds slightly past it.
        for (int e = static_cast<int>(std::floor(std::log10(f.xr.lo)));
             e <= static_cast<int>(std::ceil(std::log10(f.xr.hi))); ++e) {
            for (int m = 1; m <= 9; ++m) {
                const double v = m * std::pow(10.0, e);
                if (v < f.xr.lo * 0.9999 || v > f.xr.hi * 1.0001) {
                    continue;
                }
                const double x = f.X(v);
                svg << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(f.y0) << "\" x2=\"" << Num(x) << "\" y2=\""
                    << Num(f.y1) << "\"" << (m == 1 ? " stroke=\"#c8c8c8\"" : "") << "/>\n";
                if (m == 1 || m == 2 || m == 5) {
                    labels << "<text x=\"" << Num(x) << "\" y=\"" << Num(f.y1 + 16)
                           << "\" font-size=\"11\" text-anchor=\"middle\">" << FrequencyLabel(v) << "</text>\n";
                }
            }
        }
    } else {
        const double step = p.x.step > 0 ? p.x.step : NiceStep(f.xr.hi - f.xr.lo, 8);
        // Starts at the first multiple of the step inside the range. The small allowance at the
        // end keeps the last tick when the additions have drifted just above hi.
        for (double v = std::ceil(f.xr.lo / step) * step; v <= f.xr.hi + step * 1e-9; v += step) {
            const double x = f.X(v);
            svg << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(f.y0) << "\" x2=\"" << Num(x) << "\" y2=\"" << Num(f.y1)
                << "\"/>\n";
            labels << "<text x=\"" << Num(x) << "\" y=\"" << Num(f.y1 + 16)
                   << "\" font-size=\"11\" text-anchor=\"middle\">" << TickLabel(v, step) << "</text>\n";
        }
    }
    const double step = p.y.step > 0 ? p.y.step : NiceStep(f.yr.hi - f.yr.lo, 6);
    // Ticks sit on multiples of the step, not on the lower limit: from -42 with a step of 12 the
    // first is -36.
    for (double v = std::ceil(f.yr.lo / step) * step; v <= f.yr.hi + step * 1e-9; v += step) {
        const double y = f.Y(v);
        svg << "<line x1=\"" << Num(f.x0) << "\" y1=\"" << Num(y) << "\" x2=\"" << Num(f.x1) << "\" y2=\"" << Num(y)
            << "\"" << (std::fabs(v) < step * 1e-6 ? " stroke=\"#b0b0b0\"" : "") << "/>\n";
        labels << "<text x=\"" << Num(f.x0 - 6) << "\" y=\"" << Num(y + 4) << "\" font-size=\"11\" text-anchor=\"end\">"
               << TickLabel(v, step) << "</text>\n";
    }
    return labels.str();
}

// The series as lines (a break wherever a value is not finite) or bands;
// the colour each got.
std::vector<std::string> Series(const PlotPanel& p, const Frame& f, std::ostringstream& svg) {
    auto X = [&](double v) { return f.X(v); };
    auto Y = [&](double v) { return f.Y(v); };
    size_t colour = 0;
    std::vector<std::string> colours;
    for (const auto& s : p.series) {
        // The palette index advances only for series without a colour, so those with their own do
        // not use up entries.
        const std::string c = s.color.empty() ? kPalette[colour++ % 7] : s.color;
        colours.push_back(c);
        const size_t m = std::min(s.x.size(), s.y.size());
        if (!s.low.empty()) {
            svg << BandPolygons(s, std::min(m, s.low.size()), X, Y, c);
            continue;
        }
        std::ostringstream path;
        bool pen = false;
        for (size_t k = 0; k < m; ++k) {
            const bool ok = std::isfinite(s.y[k]) && (!p.x.log || s.x[k] > 0.0);
            if (!ok) {
                pen = false;
                continue;
            }
            // Points far outside are held within 1000 pixels of the frame. The line still leaves
            // the panel, where the clip hides it, and extreme values do not produce coordinates
            // too long for the buffer in Num.
            const double y = std::max(f.y0 - 1000.0, std::min(f.y1 + 1000.0, f.Y(s.y[k])));
            path << (pen ? "L" : "M") << Num(f.X(s.x[k])) << " " << Num(y) << " ";
            pen = true;
        }
        svg << "<path d=\"" << path.str() << "\" fill=\"none\" stroke=\"" << c << "\" stroke-width=\""
            << (s.dashed ? "1.4" : "1.8") << "\"" << (s.dashed ? " stroke-dasharray=\"6,4\"" : "")
            << " stroke-linejoin=\"round\"/>\n";
    }
    svg << Markers(p, X, f.y0, f.y1);
    return colours;
}

void Legend(const PlotPanel& p, const Frame& f, const std::vector<std::string>& colours, std::ostringstream& svg) {
    int rows = 0;
    size_t longest = 0;
    for (const auto& s : p.series) {
        if (!s.label.empty()) {
            ++rows;
            longest = std::max(longest, s.label.size());
        }
    }
    // The text is not measured; 6.2 pixels per byte of the longest label is an estimate, and 44
    // covers the line sample and the margins. "measured" has 8 bytes and gives 93.6.
    const double box = 44.0 + 6.2 * static_cast<double>(longest);
    if (rows > 0) {
        svg << "<rect x=\"" << Num(f.x1 - box - 8) << "\" y=\"" << Num(f.y0 + 6) << "\" width=\"" << Num(box)
            << "\" height=\"" << 16 * rows + 8 << "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#bbb\"/>\n";
    }
    int row = 0;
    for (size_t k = 0; k < p.series.size(); ++k) {
        if (p.series[k].label.empty()) {
            continue;
        }
        // Only labelled series advance the row, so unlabelled ones leave no gap. colours is
        // indexed by k instead, as Series returns one entry per series, bands included.
        const double lx = f.x1 - box, ly = f.y0 + 22 + 16 * row++;
        svg << "<line x1=\"" << Num(lx) << "\" y1=\"" << Num(ly - 4) << "\" x2=\"" << Num(lx + 24) << "\" y2=\""
            << Num(ly - 4) << "\" stroke=\"" << colours[k] << "\" stroke-width=\"2\""
            << (p.series[k].dashed ? " stroke-dasharray=\"6,4\"" : "") << "/>\n";
        svg << "<text x=\"" << Num(lx + 30) << "\" y=\"" << Num(ly) << "\" font-size=\"11\">"
            << Escape(p.series[k].label) << "</text>\n";
    }
}

// One panel: title, grid, frame, axis labels, the data clipped to it and
// its legend.
void Panel(const PlotPanel& p, const Frame& f, int clip_id, std::ostringstream& svg) {
    svg << "<g>\n";
    if (!p.title.empty()) {
        svg << "<text x=\"" << Num(f.x0) << "\" y=\"" << Num(f.y0 - 8) << "\" font-size=\"13\" font-weight=\"bold\">"
            << Escape(p.title) << "</text>\n";
    }
    svg << "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
    // Grid writes its lines into the open group, which gives them their default stroke. The labels
    // are held back until the group is closed, since text inside it would inherit that stroke and
    // be outlined.
    const std::string labels = Grid(p, f, svg);
    svg << "</g>\n" << labels;
    svg << "<rect x=\"" << Num(f.x0) << "\" y=\"" << Num(f.y0) << "\" width=\"" << Num(f.x1 - f.x0) << "\" height=\""
        << Num(f.y1 - f.y0) << "\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\"/>\n";
    svg << "<text x=\"" << Num((f.x0 + f.x1) / 2) << "\" y=\"" << Num(f.y1 + 36)
        << "\" font-size=\"12\" text-anchor=\"middle\">" << Escape(p.x.label) << "</text>\n";
    svg << "<text transform=\"translate(" << Num(18) << "," << Num((f.y0 + f.y1) / 2)
        << ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">" << Escape(p.y.label) << "</text>\n";
    // The id is referred to by name across the whole document, so it must differ between panels;
    // RenderSvg passes the panel's position plus 1.
    svg << "<clipPath id=\"c" << clip_id << "\"><rect x=\"" << Num(f.x0) << "\" y=\"" << Num(f.y0) << "\" width=\""
        << Num(f.x1 - f.x0) << "\" height=\"" << Num(f.y1 - f.y0) << "\"/></clipPath>\n";
    svg << "<g clip-path=\"url(#c" << clip_id << ")\">\n";
    const std::vector<std::string> colours = Series(p, f, svg);
    svg << "</g>\n";
    // Drawn after the clipped group is closed, so the legend lies on top of the curves.
    if (p.legend)
        Legend(p, f, colours, svg);
    svg << "</g>\n";
}

}  // namespace

std::string RenderSvg(const Plot& plot) {
    const int left = 72, right = 24, top_title = plot.title.empty() ? 16 : 40, gap = 56, bottom = 48;
    const int w = plot.width;
    const int ph = plot.panel_height;
    const int n = static_cast<int>(plot.panels.size());
    // The gap appears only between panels: a title and two panels of 300 pixels give 40 + 600 + 56
    // + 48 = 744. The gap has to hold the tick labels and axis label of one panel, down to 36
    // pixels below it, and the title of the next, 8 pixels above its frame.
    const int height = top_title + n * ph + (n - 1) * gap + bottom;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << height << "\" viewBox=\"0 0 "
        << w << " " << height << "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    if (!plot.title.empty()) {
        svg << "<text x=\"" << w / 2 << "\" y=\"26\" font-size=\"17\" text-anchor=\"middle\" font-weight=\"bold\">"
            << Escape(plot.title) << "</text>\n";
    }
    for (int pi = 0; pi < n; ++pi) {
        const double y0 = top_title + pi * (ph + gap);
        const PlotPanel& p = plot.panels[static_cast<size_t>(pi)];
        Panel(p, FrameOf(p, left, w - right, y0, y0 + ph), pi + 1, svg);
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace modhost
