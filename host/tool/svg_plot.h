// Plots as SVG files: panels stacked one above the other, each with its
// axes (linear or logarithmic), grid, labels and a legend. Used for
// frequency responses and for pictures of rendered outputs.
#pragma once

#include <string>
#include <vector>

namespace modhost {

struct PlotSeries {
    std::string label;
    std::vector<double> x;
    std::vector<double> y;
    // When set, the area between `low` and `y` is filled (an envelope);
    // a point that is not finite breaks it.
    std::vector<double> low;
    std::string color;  // empty: the next colour of the palette
    bool dashed = false;
};

struct PlotAxis {
    std::string label;
    bool log = false;
    // Fixed limits; when min >= max the limits follow the data.
    double min = 0.0, max = 0.0;
    // Linear axes: the spacing of grid lines; 0 chooses one.
    double step = 0.0;
};

// A vertical line at a moment of interest (a timed change), with a label.
struct PlotMarker {
    double x = 0.0;
    std::string label;  // may be empty
};

struct PlotPanel {
    std::string title;
    PlotAxis x, y;
    std::vector<PlotSeries> series;
    std::vector<PlotMarker> markers;
    bool legend = true;
};

struct Plot {
    std::string title;
    std::vector<PlotPanel> panels;
    int width = 900;
    int panel_height = 300;
};

// The SVG text of a plot.
std::string RenderSvg(const Plot& plot);

// Tick labels as people write them: 20, 100, 1k, 2.5k, 10k.
std::string FrequencyLabel(double hz);

}  // namespace modhost
