// What modhost render says about a render: warnings about its outputs,
// the text and JSON summaries and the envelope plot.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "render_parts.h"

namespace modhost {

namespace {

// The kind of a warning: its text without numbers and quoted names.
std::string KindOf(const std::string& text) {
    // Quote marks stay and what stands between them goes, so "output 'L' is silent" and "output
    // 'R' is silent" both become "output '' is silent" and count as one kind.
    std::string kind;
    bool quoted = false;
    char before = ' ';
    for (char c : text) {
        // A quote opens a name only after a character that is neither letter nor digit, so the
        // apostrophe in "module's" stays ordinary text. Starting with a blank before lets a quote
        // at the very start open one.
        const bool opens = !std::isalnum(static_cast<unsigned char>(before));
        before = c;
        if (c == '\'' && (quoted || opens)) {
            quoted = !quoted;
            kind += c;
        } else if (!quoted && !std::isdigit(static_cast<unsigned char>(c)) && c != '.') {
            // Digits and points are dropped here, so "0.5 s" and "12 s" leave the same text.
            kind += c;
        }
    }
    return kind;
}

// Decibels relative to 1.0, which is full scale: 0.5 gives "-6.0". Zero is answered before the
// logarithm, which has no finite value there.
std::string Db(double v) {
    if (v <= 0.0)
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(v));
    return text;
}

// A level in a column of 8: fixed point, or scientific where that would
// not fit.
std::string Level(double v, const char* fixed) {
    // The argument fixed is itself the printf format and must take exactly one double. From a
    // magnitude of 1e5 the scientific format takes over: 250000 becomes "2.50e+05", eight
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, std::fabs(v) < 1e5 ? fixed : "%8.2e", v);
    return text;
}

std::vector<std::pair<double, std::string>> ChangeMarkers(const Patch& patch, double end) {
    std::vector<std::pair<double, std::string>> markers;
    for (const auto& c : patch.changes) {
        // The end is exclusive: a change at 2 s in a render of 2 s gets no marker.
        if (c.time >= end)
            continue;
        char number[32];
        std::snprintf(number, sizeof number, "%g", c.value.number);
        markers.push_back({c.time, c.pin + "=" + (c.value.kind == PinValue::Kind::Number ? number : c.value.text)});
    }
    // Pairs compare by time first and by label second, so changes at the same moment come out in a
    // fixed order.
    std::sort(markers.begin(), markers.end());
    return markers;
}

}  // namespace

// Every warning is counted, in total and under its kind, before the limit is tested. The fourth of
// a kind therefore raises both counts but is neither printed nor kept.
void Report::Warn(const std::string& text) {
    ++total;
    if (++per_kind[KindOf(text)] > kShownPerKind)
        return;
    warnings.push_back(text);
    std::fprintf(stderr, "modhost: warning: %s\n", text.c_str());
}

// Call this after the last Warn and before SummaryJson, which copies the warnings as they then
// stand. Ten warnings of one kind give "7 more warnings like the 3 above (10 in all)".
void Report::Finish() {
    for (const auto& [kind, count] : per_kind) {
        if (count <= kShownPerKind)
            continue;
        const std::string text = std::to_string(count - kShownPerKind) + " more warnings like the " +
                                 std::to_string(kShownPerKind) + " above (" + std::to_string(count) + " in all)";
        // Added directly, not through Warn, which would raise total and insert into the map this
        // loop is walking.
        warnings.push_back(text);
        std::fprintf(stderr, "modhost: warning: %s\n", text.c_str());
    }
    // With the counts gone, a second call adds nothing.
    per_kind.clear();
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// An output gets at most one of the non-finite and silent warnings, but the clipping check stands
// apart and can add a second.
void CheckRecorded(const std::vector<Recorded>& outputs, const AudioFormat& format, double rate, Report* report) {
    for (const auto& o : outputs) {
        const OutputStats& s = o.stats;
        if (s.non_finite > 0) {
            // The frame divided by the rate gives the time: frame 22050 at 44100 Hz is reported as
            // "0.5 s".
            report->Warn("output '" + o.name + "' went non-finite at " +
                         Seconds(static_cast<double>(s.first_non_finite) / rate) + " (" + std::to_string(s.non_finite) +
                         " samples" + (s.ends_non_finite ? ", to the end" : "") + ")");
        } else if (s.silent() && s.frames > 0) {
            // An output that received no frames also has a peak of 0, hence the test on frames
            // before calling it silent.
            report->Warn("output '" + o.name + "' is silent (every sample is 0)");
        }
        if (ClipsAtFullScale(format.sample) && s.beyond_full_scale > 0) {
            report->Warn("output '" + o.name + "': " + std::to_string(s.beyond_full_scale) +
                         " samples beyond full scale (10 V) were clipped in the file");
        }
    }
}

nlohmann::json SummaryJson(const RenderOptions& options, const AudioFormat& format, const PatchRunner& runner,
                           const std::vector<Recorded>& outputs, double elapsed, const Report& report) {
    const Patch& patch = runner.patch();
    nlohmann::json j;
    j["patch"] = options.patch;
    j["output"] = options.output;
    j["format"] = FormatName(format);
    j["dither"] = Dithered(format);
    j["clips"] = ClipsAtFullScale(format.sample);
    j["sample_rate"] = patch.sample_rate;
    // The length comes from the frames actually done, not from the length asked for.
    j["seconds"] = static_cast<double>(runner.frames_done()) / patch.sample_rate;
    j["elapsed_seconds"] = elapsed;
    j["host_share"] = runner.host_share();
    j["outputs"] = nlohmann::json::array();
    for (const auto& o : outputs) {
        // Audio samples are stored with 1.0 for 10 V, so a peak of 0.5 is reported as 5 V. Other
        // outputs keep their own values.
        const double unit = o.audio ? 10.0 : 1.0;
        const OutputStats& s = o.stats;
        nlohmann::json jo;
        jo["name"] = o.name;
        jo["unit"] = o.audio ? "V" : "value";
        jo["peak"] = unit * s.peak;
        jo["rms"] = unit * s.rms();
        jo["dc"] = unit * s.dc();
        jo["clipped"] = ClipsAtFullScale(format.sample) ? s.beyond_full_scale : 0;
        jo["non_finite"] = s.non_finite;
        // A first frame of -1 means no such sample was seen and becomes a JSON null, so it can't
        // be mistaken for a time.
        jo["first_non_finite_seconds"] =
            s.first_non_finite < 0 ? nlohmann::json() : nlohmann::json(s.first_non_finite / patch.sample_rate);
        jo["silent"] = s.silent();
        j["outputs"].push_back(jo);
    }
    j["modules"] = nlohmann::json::array();
    for (const auto& m : runner.stats()) {
        j["modules"].push_back({{"name", m.name},
                                {"seconds", m.seconds},
                                {"blocks_processed", m.blocks_processed},
                                {"blocks_slept", m.blocks_slept}});
    }
    j["warnings"] = report.warnings;
    return j;
}

void PrintSummary(const RenderOptions& options, const AudioFormat& format, const PatchRunner& runner,
                  const std::vector<Recorded>& outputs, double elapsed, FILE* out) {
    const double rate = runner.patch().sample_rate;
    const double rendered = static_cast<double>(runner.frames_done()) / rate;
    std::fprintf(out, "wrote %s (%s%s): %zu channel(s), %.3f s at %.0f Hz\n",
                 options.output == "-" ? "stdout" : options.output.c_str(), FormatName(format).c_str(),
                 Dithered(format) ? ", TPDF dither" : "", outputs.size(), rendered, rate);
    for (const auto& o : outputs) {
        const double unit = o.audio ? 10.0 : 1.0;
        // The blank stands in for the unit so that the columns after it stay aligned.
        const char* u = o.audio ? "V" : " ";
        const OutputStats& s = o.stats;
        // A dash marks a format that does not clip, where the JSON summary gives 0.
        std::string clipped = ClipsAtFullScale(format.sample) ? std::to_string(s.beyond_full_scale) : "-";
        // The dBFS figure takes the raw peak, not the volts, because full scale is 1.0 there: 5 V
        // is 0.5, or -6.0 dBFS.
        std::fprintf(out, "  %-20s peak %s %s (%6s dBFS)  RMS %s %s  DC %s %s  clipped %s  non-finite %lld%s\n",
                     o.name.c_str(), Level(unit * s.peak, "%8.3f").c_str(), u, Db(s.peak).c_str(),
                     Level(unit * s.rms(), "%8.3f").c_str(), u, Level(unit * s.dc(), "%+8.4f").c_str(), u,
                     clipped.c_str(), static_cast<long long>(s.non_finite), s.silent() ? "  silent" : "");
    }
    std::fprintf(out, "rendered %.3f s in %.3f s (%.1fx real time)\n", rendered, elapsed,
                 elapsed > 0 ? rendered / elapsed : 0.0);
    std::fprintf(out,
                 "host: %.1f%% of the time running blocks (the modules' calls: %.1f%%); writing the outputs: %.3f s\n",
                 100.0 * runner.host_share(), 100.0 * (1.0 - runner.host_share()), runner.sink_seconds());
    // Shares are taken of the modules' summed seconds, not of the elapsed time, so they add up to
    // about 100%.
    double total = 0.0;
    for (const auto& s : runner.stats())
        total += s.seconds;
    for (const auto& s : runner.stats()) {
        // A block was either processed or slept through: 30 slept and 10 processed give 30 of 40,
        // or 75%. A module with no blocks shows 0%.
        const int blocks = s.blocks_processed + s.blocks_slept;
        std::fprintf(out, "  %-16s %5.1f%% of processing time, slept through %d of %d blocks (%.0f%%)\n",
                     s.name.c_str(), total > 0 ? 100.0 * s.seconds / total : 0.0, s.blocks_slept, blocks,
                     blocks > 0 ? 100.0 * s.blocks_slept / blocks : 0.0);
    }
}

std::string PlotText(const RenderOptions& options, const PatchRunner& runner, const std::vector<Recorded>& outputs) {
    EnvelopePlotInput in;
    // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole name is
    // kept.
    in.title = options.patch == "-" ? "stdin" : options.patch.substr(options.patch.find_last_of('/') + 1);
    in.sample_rate = runner.patch().sample_rate;
    in.shared_scale = options.shared_scale;
    for (const auto& o : outputs) {
        in.names.push_back(o.name);
        // These point into outputs, which must stay unchanged until EnvelopePlot has returned.
        in.envelopes.push_back(&o.envelope);
        in.audio.push_back(o.audio);
    }
    // Needs the sample rate set above. The end is that of the planned render, total_frames, not of
    // the frames done so far.
    in.markers = ChangeMarkers(runner.patch(), static_cast<double>(runner.total_frames()) / in.sample_rate);
    return RenderSvg(EnvelopePlot(in));
}

}  // namespace modhost
