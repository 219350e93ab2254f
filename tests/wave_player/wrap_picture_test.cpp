// The picture of a wrap in docs/wave_player.md, drawn from what the player
// plays: a 24-frame file (a ramp from -0.8 to 0.8) on repeat at 0.7 of its
// recorded speed, forward and in reverse, around the moment play goes from
// the last frame to the first. The test draws it afresh and compares it with the committed file,
// so the picture always shows what the player does; with
// WAVE_PLAYER_WRITE_PICTURE=1 in the environment it rewrites the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerHarness.h"

using namespace wavtest;
using testing_support::LoadDeliverable;

namespace {

constexpr int32_t kFrames = 24;
constexpr uint32_t kFileRate = 30870;  // 0.7 of the host's 44.1 kHz
constexpr double kRatio = 0.7;

struct Panel {
    const char* title;
    int32_t direction;
    int64_t from, count;  // the output samples shown
};

std::string Fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// One panel: the file's frames where the position passes them (grey
// squares, numbered at the ends of the file), the output samples (blue
// dots joined by lines), and the wrap (a dashed line where the position
// goes from the last frame to the first).
void DrawPanel(std::ostringstream& svg, const Panel& panel, const Rendered& out, const TestWave& w, double top) {
    const double left = 40.0, width = 600.0, height = 150.0, mid = top + height / 2.0;
    const double dx = width / double(panel.count - 1);
    auto x_of = [&](double sample) { return left + (sample - double(panel.from)) * dx; };
    auto y_of = [&](double v) { return mid - v * (height / 2.0 - 8.0); };
    svg << "<text x=\"" << left << "\" y=\"" << top - 6 << "\" font-size=\"13\">" << panel.title << "</text>\n";
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << width << "\" height=\"" << height
        << "\" fill=\"none\" stroke=\"#999\"/>\n";
    svg << "<line x1=\"" << left << "\" y1=\"" << mid << "\" x2=\"" << left + width << "\" y2=\"" << mid
        << "\" stroke=\"#ddd\"/>\n";
    // Where output sample k sounds: forward play starts at frame -1 (the
    // silence before the file), reverse play at frame 0; either goes round
    // the 24 frames.
    const bool rev = panel.direction == REV;
    const double step = rev ? -kRatio : kRatio;
    const double start = rev ? 0.0 : -1.0;
    for (int64_t n = -2 * kFrames; n < 4 * kFrames; ++n) {
        const double sample = (double(n) - start) / step;
        if (sample < double(panel.from) || sample > double(panel.from + panel.count - 1)) {
            continue;
        }
        const int32_t frame = int32_t(((n % kFrames) + kFrames) % kFrames);
        const double x = x_of(sample), y = y_of(w.L(frame));
        svg << "<rect x=\"" << Fixed(x - 3) << "\" y=\"" << Fixed(y - 3)
            << "\" width=\"6\" height=\"6\" fill=\"#bbb\"/>\n";
        if (frame == 0 || frame == kFrames - 1) {
            svg << "<text x=\"" << Fixed(x) << "\" y=\"" << Fixed(y > mid ? y + 16 : y - 8)
                << "\" font-size=\"10\" text-anchor=\"middle\">" << frame << "</text>\n";
        }
        // The wrap: between the last frame and the first, half a frame's
        // time from frame 0 (forward play's first pass starts at frame 0
        // without one).
        if (frame == 0 && (rev || n != 0)) {
            const double at = x_of(sample + (rev ? 0.5 : -0.5) / kRatio);
            svg << "<line x1=\"" << Fixed(at) << "\" y1=\"" << top << "\" x2=\"" << Fixed(at) << "\" y2=\""
                << top + height << "\" stroke=\"#c33\" stroke-dasharray=\"4 3\"/>\n";
        }
    }
    std::string points;
    for (int64_t k = panel.from; k < panel.from + panel.count; ++k) {
        points += Fixed(x_of(double(k))) + "," + Fixed(y_of(out.l[size_t(k)])) + " ";
    }
    svg << "<polyline points=\"" << points << "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.2\"/>\n";
    for (int64_t k = panel.from; k < panel.from + panel.count; ++k) {
        svg << "<circle cx=\"" << Fixed(x_of(double(k))) << "\" cy=\"" << Fixed(y_of(out.l[size_t(k)]))
            << "\" r=\"2.2\" fill=\"#1f5fbf\"/>\n";
    }
}

std::string DrawWraps(const modhost::Plugin& plugin) {
    std::vector<int32_t> s;
    for (int32_t k = 0; k < kFrames; ++k) {
        s.push_back(int32_t(std::lround(0.8 * 32767.0 * (2.0 * k / (kFrames - 1) - 1.0))));
    }
    TestWave w;
    w.frames = kFrames;
    w.samples = s;
    w.path = WriteFixture("wrap_picture", Riff({FmtChunk(FormatOf(16, 1, kFileRate)), DataChunk(16, s)}));
    const Panel panels[] = {
        {"Forward at 0.7: ... 22, 23, then 0, 1 ... (dashed: the wrap), the line from 23 to 0 between them", 0, 14, 44},
        {"Reverse at 0.7: ... 1, 0, then 23, 22 ..., the line from 0 to 23 between them", REV, 14, 44},
    };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"660\" height=\"420\" font-family=\"sans-serif\">\n";
    svg << "<rect width=\"660\" height=\"420\" fill=\"white\"/>\n";
    double top = 30.0;
    for (const Panel& panel : panels) {
        Player p(plugin);
        p.Choose(REPEAT, ON);
        p.Choose(DIRECTION, panel.direction);
        p.Load(w.path);
        const Rendered out = p.Run(panel.from + panel.count);
        DrawPanel(svg, panel, out, w, top);
        top += 200.0;
    }
    svg << "</svg>\n";
    return svg.str();
}

TEST(WrapPicture, TheDocumentsPictureIsWhatThePlayerPlays) {
    auto plugin = LoadDeliverable("wave_player");
    ASSERT_TRUE(plugin);
    const std::string drawn = DrawWraps(*plugin);
    const std::string path = std::string(SE_SOURCE_DIR) + "/docs/wave_player_wrap.svg";
    if (std::getenv("WAVE_PLAYER_WRITE_PICTURE")) {
        std::ofstream(path, std::ios::binary) << drawn;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), drawn) << "redraw it with WAVE_PLAYER_WRITE_PICTURE=1 build/native/tests/wave_player_tests "
                                      "--gtest_filter=WrapPicture.*";
}

}  // namespace
