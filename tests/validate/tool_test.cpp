// modhost response and render as a user runs them: the measured responses
// of deliverables whose answers are known, and the files render writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio_file.h"

namespace {

// Runs the modhost command through the shell as a process of its own and judges it by its exit and
// by the files it leaves. Each test asks TempPath for names, passes them as output options,
// requires the command to succeed and only then reads the results back. TempPath lets mkstemp
// reserve a unique name, removes that placeholder and appends the suffix, so a file found at the
// path later is one the command wrote. The response tests parse the CSV into rows and compare gain
// and phase, while the render tests look into the picture's text and the sound data.
std::string TempPath(const char* suffix) {
    char name[] = "/tmp/modhost-tool-test-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    std::remove(name);
    return std::string(name) + suffix;
}

// Returns what std::system gives, a wait status rather than a plain exit code, so callers compare
// it only with 0. The arguments pass through the shell: names with spaces need quotes, as in
// 'Signal In'.
int Modhost(const std::string& arguments) {
    const std::string command = std::string(MODHOST_PATH) + " " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

// Binary mode keeps the bytes of a sound file as they are. A file that cannot be opened reads as
// an empty string, which then fails the caller's searches.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Row {
    std::string curve;
    // The exact values stay NAN when the CSV has no columns for them, so a caller can tell a
    // missing reference from a reference of 0.
    double hz, db, degrees, exact_db = NAN, exact_degrees = NAN;
};

std::vector<Row> ReadCsv(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::stringstream s(line);
        Row r;
        std::string cell;
        // The curve's name is taken off first, because the cells after it are all read as numbers.
        std::getline(s, r.curve, ',');
        std::vector<double> v;
        while (std::getline(s, cell, ',')) {
            v.push_back(std::atof(cell.c_str()));
        }
        // A line with fewer than three numbers is dropped without an error; the callers notice it
        // through their row counts.
        if (v.size() < 3) {
            continue;
        }
        r.hz = v[0];
        r.db = v[1];
        r.degrees = v[2];
        if (v.size() >= 5) {
            r.exact_db = v[3];
            r.exact_degrees = v[4];
        }
        rows.push_back(r);
    }
    return rows;
}

// Brings an angle into the range above -180 up to and including 180. Applied to a difference, it
// makes phases one turn apart count as equal: -359.9995 becomes 0.0005. The angle has to be
// finite, since an infinite one would never leave the loop.
double WrapDegrees(double d) {
    while (d > 180.0) d -= 360.0;
    while (d <= -180.0) d += 360.0;
    return d;
}

TEST(Response, OfTheUnitDelayIsFlatWithTheLinearPhaseOfOneSample) {
    const std::string csv = TempPath(".csv"), svg = TempPath(".svg");
    ASSERT_EQ(Modhost("response unit_delay --from 'Signal In' --to Out --rate 48000 --points 50 --csv " + csv + " -o " + svg),
              0);
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 50u);
    for (const Row& r : rows) {
        EXPECT_NEAR(r.db, 0.0, 1e-4) << r.hz << " Hz";
        // A delay of one sample turns the phase by 360 degrees times frequency over sample rate,
        // so 12000 Hz at 48000 gives -90. Wrapping the difference makes it irrelevant whether the
        // tool reports the phase wrapped.
        EXPECT_NEAR(WrapDegrees(r.degrees - (-360.0 * r.hz / 48000.0)), 0.0, 1e-3) << r.hz << " Hz";
    }
    const std::string picture = Read(svg);
    EXPECT_NE(picture.find("<svg"), std::string::npos);
    EXPECT_NE(picture.find("Frequency (Hz)"), std::string::npos);
    EXPECT_NE(picture.find("Gain (dB)"), std::string::npos);
    EXPECT_NE(picture.find(">1k<"), std::string::npos);  // the log axis is labelled by decades
    std::remove(csv.c_str());
    std::remove(svg.c_str());
}

TEST(Response, OfTheBiquadFollowsTheCookbookForItsDesignedTypes) {
    const std::string csv = TempPath(".csv"), svg = TempPath(".svg");
    // The option --each draws one curve for every listed filter type, so seven types at 120 points
    // give 840 rows, told apart by the curve name.
    ASSERT_EQ(Modhost("response biquad_filter --from Input --to Output --set 'Center Freq=2000' --set Bandwidth=1.5 "
                  "--set Gain=-9 --each 'Filter Type=LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf' --exact cookbook "
                  "--points 120 --high 15000 --csv " + csv + " -o " + svg),
              0);
    const auto rows = ReadCsv(csv);
    std::map<std::string, int> per_curve;
    for (const Row& r : rows) {
        ++per_curve[r.curve];
        // Has to come before the threshold below: a NAN is not greater than -40, so rows without a
        // reference would otherwise skip the comparison unnoticed.
        ASSERT_TRUE(std::isfinite(r.exact_db));
        // The filter designs from tables; where the curve carries signal it
        // stays within a tenth of a dB of the exact design.
        if (r.exact_db > -40.0) {
            EXPECT_NEAR(r.db, r.exact_db, 0.1) << r.curve << " at " << r.hz << " Hz";
            EXPECT_NEAR(WrapDegrees(r.degrees - r.exact_degrees), 0.0, 1.0) << r.curve << " at " << r.hz << " Hz";
        }
    }
    EXPECT_EQ(per_curve.size(), 7u);
    for (const auto& [curve, n] : per_curve) {
        // The number of curves alone would not show a curve that lost some of its points.
        EXPECT_EQ(n, 120) << curve;
    }
    std::remove(csv.c_str());
    std::remove(svg.c_str());
}

TEST(Render, WritesAPlotWithAPanelPerRecordedOutputAndTheAskedSampleFormat) {
    const std::string wav = TempPath(".wav"), svg = TempPath(".svg");
    ASSERT_EQ(Modhost(std::string("render ") + SE_SOURCE_DIR + "/examples/unit_delay_sine.json -o " + wav +
                  " --format pcm16 --plot " + svg),
              0);
    const std::string picture = Read(svg);
    size_t panels = 0;
    // Each panel has one clip path, so counting the opening tags counts the panels. Searching on
    // from at + 1 keeps the same tag from being found again.
    for (size_t at = picture.find("<clipPath"); at != std::string::npos; at = picture.find("<clipPath", at + 1)) {
        ++panels;
    }
    EXPECT_EQ(panels, 1u);
    EXPECT_NE(picture.find("delay.Out"), std::string::npos);
    EXPECT_NE(picture.find("Time (s)"), std::string::npos);
    const std::string header = Read(wav).substr(0, 44);
    // A shorter file would give a shorter string, so this must hold before bytes 20 and 34 are
    // read.
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    // The cast through unsigned char keeps a byte of 128 or more from turning negative.
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(header[20])), 1);   // PCM
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(header[34])), 16);  // bits per sample
    std::remove(wav.c_str());
    std::remove(svg.c_str());
}

TEST(Demo, RendersEveryKindOfDeliverableIntoSoundAndALogicChannel) {
    const std::string wav = TempPath(".wav"), svg = TempPath(".svg"), log = TempPath(".txt");
    // Calls the shell directly because Modhost throws the printed text away, and here the summary
    // is checked and shown when the command fails.
    const std::string command = std::string(MODHOST_PATH) + " render " + SE_SOURCE_DIR + "/examples/demo.json -o " + wav +
                                " --plot " + svg + " > " + log + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Read(log);
    // The summary names every module of the patch, and nothing went wrong.
    const std::string summary = Read(log);
    for (const char* name : {"player", "filter", "levels", "router", "delay", "balance", "fan", "gate"}) {
        // The spaces around the name make it match as a whole word, not as part of a longer one.
        EXPECT_NE(summary.find(std::string("  ") + name + " "), std::string::npos) << name << " in\n" << summary;
    }
    EXPECT_EQ(summary.find("warning"), std::string::npos) << summary;
    std::vector<std::vector<float>> channels;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(modhost::ReadAudio(wav, &channels, &rate, &error)) << error;
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(rate, 44100);
    // Six seconds at 44100 frames a second, 264600 frames.
    ASSERT_EQ(channels[0].size(), 6u * 44100u);
    // Only the first two channels carry sound; the third holds the logic signal checked further
    // down.
    for (size_t c = 0; c < 2; ++c) {
        double energy = 0.0;
        for (float v : channels[c]) {
            ASSERT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 1.0f) << "channel " << c << " goes past full scale";
            energy += static_cast<double>(v) * v;
        }
        // The root mean square must exceed 0.05, about 26 dB below full scale, so a channel that
        // is finite but almost empty fails too.
        EXPECT_GT(std::sqrt(energy / channels[c].size()), 0.05) << "channel " << c << " is nearly silent";
    }
    // The AND falls while the fanned-out value is 0, from 2 s to 4 s.
    for (size_t k = 0; k < channels[2].size(); k += 441) {
        const double t = static_cast<double>(k) / 44100.0;
        // The loop looks at one frame every 10 ms. Times within 10 ms of the edges at 2 s and 4 s
        // match neither branch, so the exact frame of a change is left open.
        if (t < 1.99 || (t > 4.01 && t < 5.99)) {
            EXPECT_EQ(channels[2][k], 1.0f) << t << " s";
        } else if (t > 2.01 && t < 3.99) {
            EXPECT_EQ(channels[2][k], 0.0f) << t << " s";
        }
    }
    const std::string picture = Read(svg);
    size_t panels = 0;
    for (size_t at = picture.find("<clipPath"); at != std::string::npos; at = picture.find("<clipPath", at + 1)) {
        ++panels;
    }
    EXPECT_EQ(panels, 3u);
    for (const std::string& p : {wav, svg, log}) {
        std::remove(p.c_str());
    }
}

}  // namespace
