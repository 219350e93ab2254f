// What render learns about each recorded output as the samples stream
// past: level figures for the summary, and a bounded envelope for the
// plot. Neither keeps the samples, so memory does not grow with the
// render's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "svg_plot.h"

namespace modhost {

// Level figures of one output, in its samples' units (1.0 is 10 V on an
// audio pin).
struct OutputStats {
    int64_t frames = 0;
    double peak = 0.0;        // largest magnitude of the finite samples
    int64_t finite = 0;
    int64_t beyond_full_scale = 0;  // |x| > 1: clipped in an integer format
    int64_t non_finite = 0;
    int64_t first_non_finite = -1;  // its frame
    bool ends_non_finite = false;   // the last sample is not finite

    void Add(const float* samples, int32_t frames);
    double rms() const;
    double dc() const;
    bool silent() const { return non_finite == 0 && peak == 0.0; }

    // The sums of the finite samples (for the DC offset) and of their
    // squares, each in lanes by frame number: the loop keeps several sums
    // going at once, and the figures do not depend on how the render cut
    // the samples into blocks.
    static constexpr int kLanes = 8;
    double sums[kLanes] = {};
    double squares[kLanes] = {};

private:
    void AddOne(float x, int64_t frame);
    bool AddFinite(const float* x, int32_t count, int64_t first);
};

// The lowest and highest finite sample of each column of a plot, over a
// render of known length. Each column also takes the last sample of the
// column before it, so the band has no gaps where the signal jumps.
// An envelope of no columns takes nothing (a render without a plot).
class Envelope {
public:
    Envelope(int64_t total_frames, size_t columns);
    void Add(const float* samples, int32_t frames);
    size_t columns() const { return low_.size(); }
    // NaN for a column that has no finite sample.
    double low(size_t column) const { return low_[column]; }
    double high(size_t column) const { return high_[column]; }
    // The first frame of a column (columns() gives the end).
    int64_t start(size_t column) const;

private:
    void AddRun(const float* samples, int32_t count);

    int64_t total_;
    int64_t frame_ = 0;
    float last_ = 0.0f;
    bool have_last_ = false;
    std::vector<double> low_, high_;
    int64_t FirstFrame(size_t column) const;
    // The column of frame_, and the first frame of the next one.
    size_t column_ = 0;
    int64_t column_end_ = 0;
};

struct EnvelopePlotInput {
    std::string title;
    std::vector<std::string> names;
    std::vector<const Envelope*> envelopes;
    std::vector<bool> audio;  // audio pins are shown in volts
    double sample_rate = 44100.0;
    bool shared_scale = false;  // one vertical scale for every audio panel
    std::vector<std::pair<double, std::string>> markers;  // seconds, label
};

// A picture of what was recorded: per output, its envelope over time.
Plot EnvelopePlot(const EnvelopePlotInput& input);

}  // namespace modhost
