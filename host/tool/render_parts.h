// What modhost render's stages share: its options, the report of its
// warnings, and what it learns about each recorded output.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace CLI {
class App;
}

#include "audio_file.h"
#include "cli.h"
#include "modhost/patch.h"
#include "render_output.h"

namespace modhost {

struct RenderOptions {
    CommonOptions common;
    std::string patch;  // "-": stdin
    std::string output;
    std::string plot;
    std::string json;
    std::string format;
    double seconds = NAN;
    double rate = NAN;
    int32_t block = 0;
    bool shared_scale = false;
    bool no_dither = false;
    bool strict = false;
};

// Where the render's messages go: warnings to stderr (and the JSON), the
// summary unless -q; Shown(1) is what only -v shows. Warnings that differ
// only in their numbers and quoted names are of one kind: the first few
// of a kind are printed, the rest counted (Finish says how many).
struct Report {
    static constexpr int kShownPerKind = 3;
    const RenderOptions& options;
    FILE* out;                          // the summary goes to stderr when the audio goes to stdout
    std::vector<std::string> warnings;  // those printed, then the counts
    std::map<std::string, int64_t> per_kind;
    int64_t total = 0;

    void Warn(const std::string& text);
    // Prints and keeps the counts of the warnings not printed.
    void Finish();
    bool Shown(int level) const { return !options.common.quiet && options.common.verbose >= level; }
};

struct Recorded {
    std::string name;
    bool audio = true;
    OutputStats stats;
    Envelope envelope;
};

// Renders a patch read or made by the caller, as modhost render does.
int RenderPatch(const RenderOptions& options, Patch patch);
// Adds render's output options (-o, --format, --plot, --json, --no-dither,
// --strict) to a command.
void AddOutputOptions(CLI::App& command, RenderOptions& options);

// "%g s".
std::string Seconds(double s);
// Warnings about what came out: non-finite, silent, clipped outputs.
void CheckRecorded(const std::vector<Recorded>& outputs, const AudioFormat& format, double rate, Report* report);
nlohmann::json SummaryJson(const RenderOptions& options, const AudioFormat& format, const PatchRunner& runner,
                           const std::vector<Recorded>& outputs, double elapsed, const Report& report);
void PrintSummary(const RenderOptions& options, const AudioFormat& format, const PatchRunner& runner,
                  const std::vector<Recorded>& outputs, double elapsed, FILE* out);
// The SVG text of the envelope plot.
std::string PlotText(const RenderOptions& options, const PatchRunner& runner, const std::vector<Recorded>& outputs);

}  // namespace modhost
