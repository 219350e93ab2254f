// What render keeps of the streamed samples: the envelope for the plot and
// the level figures, fed in blocks that do not line up with the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render_output.h"

namespace {

std::vector<float> Tone(size_t n, double period, float amplitude) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) x[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * k / period));
    return x;
}

void Feed(modhost::Envelope& e, const std::vector<float>& x, int32_t block) {
    for (size_t at = 0; at < x.size(); at += block) {
        e.Add(x.data() + at, static_cast<int32_t>(std::min<size_t>(block, x.size() - at)));
    }
}

TEST(Envelope, EachColumnHoldsTheTrueExtremesOfItsSamples) {
    // 100 samples per column, a period of 50: every column holds whole
    // periods, so every column must reach the tone's own peaks.
    const std::vector<float> x = Tone(80000, 50.0, 0.8f);
    float top = 0.0f, bottom = 0.0f;
    for (float v : x) top = std::max(top, v), bottom = std::min(bottom, v);
    modhost::Envelope e(static_cast<int64_t>(x.size()), 800);
    Feed(e, x, 256);
    ASSERT_EQ(e.columns(), 800u);
    for (size_t c = 0; c < e.columns(); ++c) {
        EXPECT_EQ(e.high(c), top) << c;
        EXPECT_EQ(e.low(c), bottom) << c;
    }
}

TEST(Envelope, ASingleSampleSpikeIsInItsColumnAndTheBandHasNoGaps) {
    std::vector<float> x(10000, 0.0f);
    x[4321] = 0.9f;
    for (size_t k = 7000; k < x.size(); ++k) x[k] = -0.5f;  // a step between columns
    x[2000] = std::numeric_limits<float>::quiet_NaN();
    modhost::Envelope e(static_cast<int64_t>(x.size()), 300);
    Feed(e, x, 17);
    double highest = 0.0;
    bool step_column = false;
    for (size_t c = 0; c < e.columns(); ++c) {
        if (!std::isnan(e.high(c))) highest = std::max(highest, e.high(c));
        const int64_t end = c + 1 < e.columns() ? e.start(c + 1) : 10000;
        if (e.start(c) <= 4321 && 4321 < end) {
            EXPECT_FLOAT_EQ(e.high(c), 0.9f);
        }
        // The column that starts with the step also takes the last sample
        // before it, so the band joins the two levels.
        if (e.start(c) == 7000) {
            step_column = true;
            EXPECT_EQ(e.high(c), 0.0);
            EXPECT_EQ(e.low(c), -0.5);
        }
    }
    EXPECT_TRUE(step_column);
    EXPECT_FLOAT_EQ(highest, 0.9f);
}

TEST(OutputStats, CountsWhatASummaryReports) {
    modhost::OutputStats s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> a = {0.5f, -1.5f, 0.5f, 0.5f};
    const std::vector<float> b = {nan, 1.0f, nan};
    s.Add(a.data(), 4);
    s.Add(b.data(), 3);
    EXPECT_EQ(s.frames, 7);
    EXPECT_DOUBLE_EQ(s.peak, 1.5);
    EXPECT_EQ(s.beyond_full_scale, 1);  // 1.0 itself is full scale, not beyond it
    EXPECT_EQ(s.non_finite, 2);
    EXPECT_EQ(s.first_non_finite, 4);
    EXPECT_TRUE(s.ends_non_finite);
    EXPECT_DOUBLE_EQ(s.dc(), 1.0 / 5.0);
    EXPECT_DOUBLE_EQ(s.rms(), std::sqrt((0.25 * 3 + 2.25 + 1.0) / 5.0));
    EXPECT_FALSE(s.silent());
    modhost::OutputStats quiet;
    const std::vector<float> zeros(64, 0.0f);
    quiet.Add(zeros.data(), 64);
    EXPECT_TRUE(quiet.silent());
}

// The figures are the same however the render cuts the samples into
// blocks, with NaNs and infinities scattered through groups of samples
// that the statistics take several at a time; and they agree with a plain
// sample-by-sample reckoning.
TEST(OutputStats, FiguresDoNotDependOnTheBlocks) {
    std::vector<float> x = Tone(5003, 37.0, 1.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t k : {3u, 17u, 18u, 800u, 4999u}) x[k] = nan;
    x[1200] = -inf;
    double sum = 0.0, squares = 0.0, peak = 0.0;
    int64_t finite = 0, beyond = 0;
    for (float v : x) {
        if (!std::isfinite(v)) continue;
        sum += v, squares += double(v) * v, peak = std::max(peak, std::fabs(double(v)));
        ++finite, beyond += std::fabs(v) > 1.0f;
    }
    modhost::OutputStats whole;
    whole.Add(x.data(), static_cast<int32_t>(x.size()));
    for (int32_t block : {1, 5, 8, 256, 1000}) {
        modhost::OutputStats s;
        for (size_t at = 0; at < x.size(); at += block) {
            s.Add(x.data() + at, static_cast<int32_t>(std::min<size_t>(block, x.size() - at)));
        }
        EXPECT_EQ(s.rms(), whole.rms()) << block;
        EXPECT_EQ(s.dc(), whole.dc()) << block;
        EXPECT_EQ(s.peak, peak) << block;
        EXPECT_EQ(s.finite, finite) << block;
        EXPECT_EQ(s.beyond_full_scale, beyond) << block;
        EXPECT_EQ(s.non_finite, 6) << block;
        EXPECT_EQ(s.first_non_finite, 3) << block;
        EXPECT_FALSE(s.ends_non_finite) << block;
        EXPECT_NEAR(s.rms(), std::sqrt(squares / finite), 1e-12) << block;
        EXPECT_NEAR(s.dc(), sum / finite, 1e-12) << block;
    }
}

TEST(Envelope, TheSameColumnsForAnyBlocksAndNoneWithoutColumns) {
    std::vector<float> x = Tone(7001, 91.0, 0.7f);
    x[2500] = std::numeric_limits<float>::quiet_NaN();
    // Columns of zeros of both signs: which zero a column shows is the
    // one met first, however many samples are taken at once.
    for (size_t k = 3000; k < 3300; ++k) x[k] = k % 3 == 0 ? -0.0f : 0.0f;
    modhost::Envelope one(7001, 333);
    Feed(one, x, 7001);
    for (int32_t block : {1, 7, 256}) {
        modhost::Envelope e(7001, 333);
        Feed(e, x, block);
        for (size_t c = 0; c < e.columns(); ++c) {
            ASSERT_EQ(e.low(c), one.low(c)) << block << " " << c;
            ASSERT_EQ(e.high(c), one.high(c)) << block << " " << c;
            ASSERT_EQ(std::signbit(e.low(c)), std::signbit(one.low(c))) << block << " " << c;
            ASSERT_EQ(std::signbit(e.high(c)), std::signbit(one.high(c))) << block << " " << c;
        }
    }
    modhost::Envelope none(7001, 0);
    Feed(none, x, 256);
    EXPECT_EQ(none.columns(), 0u);
}

// A column of zeros of one sign with a single zero of the other sign, in
// the groups of samples taken at once or among the few left over after
// them: the column shows the zero that taking the samples one by one shows.
// The same with a NaN or an infinity among them, which the column skips.
TEST(Envelope, AZeroOfTheOtherSignAnywhereInAColumn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t n : {16, 17, 23, 24, 31, 40}) {
        for (int32_t odd : {0, 1, 7, 8, n - 9, n - 1}) {
            for (float first : {0.0f, -0.0f}) {
                for (float bad : {0.0f, nan, inf}) {
                    std::vector<float> x(static_cast<size_t>(n), first);
                    x[static_cast<size_t>(odd)] = -first;
                    if (bad != 0.0f || std::isnan(bad)) x[static_cast<size_t>(n - 2)] = bad;
                    modhost::Envelope whole(n, 1), one_by_one(n, 1);
                    Feed(whole, x, n);
                    Feed(one_by_one, x, 1);
                    ASSERT_EQ(whole.low(0), 0.0) << n << " " << odd << " " << first << " " << bad;
                    ASSERT_EQ(whole.high(0), 0.0) << n << " " << odd << " " << first << " " << bad;
                    EXPECT_EQ(std::signbit(whole.low(0)), std::signbit(one_by_one.low(0)))
                        << n << " " << odd << " " << first << " " << bad;
                    EXPECT_EQ(std::signbit(whole.high(0)), std::signbit(one_by_one.high(0)))
                        << n << " " << odd << " " << first << " " << bad;
                }
            }
        }
    }
}

}  // namespace

namespace {

modhost::Plot PlotOf(const std::vector<const modhost::Envelope*>& envelopes, bool shared) {
    modhost::EnvelopePlotInput in;
    in.envelopes = envelopes;
    in.audio = std::vector<bool>(envelopes.size(), true);
    in.names = std::vector<std::string>(envelopes.size(), "out");
    in.sample_rate = 1000.0;
    in.shared_scale = shared;
    in.markers = {{0.5, "Gain=3"}};
    return modhost::EnvelopePlot(in);
}

TEST(EnvelopePlot, SharesOneScaleWhenAskedAndMarksTheChanges) {
    const std::vector<float> quiet = Tone(1000, 50.0, 0.1f), loud = Tone(1000, 50.0, 0.8f);
    modhost::Envelope a(1000, 100), b(1000, 100);
    Feed(a, quiet, 64);
    Feed(b, loud, 64);
    const modhost::Plot own = PlotOf({&a, &b}, false);
    ASSERT_EQ(own.panels.size(), 2u);
    EXPECT_DOUBLE_EQ(own.panels[0].y.max, 1.0);  // 1 V
    EXPECT_DOUBLE_EQ(own.panels[1].y.max, 10.0);  // 8 V, rounded up
    const modhost::Plot shared = PlotOf({&a, &b}, true);
    EXPECT_DOUBLE_EQ(shared.panels[0].y.max, 10.0);
    EXPECT_DOUBLE_EQ(shared.panels[1].y.max, 10.0);
    const std::string svg = modhost::RenderSvg(shared);
    EXPECT_NE(svg.find("Gain=3"), std::string::npos);
    size_t lines = 0;
    for (size_t at = svg.find("stroke-dasharray=\"3,3\""); at != std::string::npos;
         at = svg.find("stroke-dasharray=\"3,3\"", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);  // the change, on both panels
}

}  // namespace
