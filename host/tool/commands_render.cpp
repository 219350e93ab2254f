// modhost render: runs a patch file and writes what it records, block by
// block as the render goes, then says what came out.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "audio_file.h"
#include "cli.h"
#include "cli_checks.h"
#include "modhost/patch.h"
#include "patch_json.h"
#include "render_output.h"
#include "wave_file_warning.h"

namespace modhost {

namespace {

struct RenderOptions {
    CommonOptions common;
    std::string patch;
    std::string output;
    std::string plot;
    std::string json;
    std::string format;
    double seconds = NAN;
    double rate = NAN;
    int32_t block = 0;
    bool shared_scale = false;
};

// Columns of the plot's envelope: about one per horizontal pixel.
constexpr size_t kPlotColumns = 800;

// Where the render's messages go: warnings to stderr (and the JSON), the
// summary unless -q; Shown(1) is what only -v shows.
struct Report {
    const RenderOptions& options;
    FILE* out;  // the summary goes to stderr when the audio goes to stdout
    std::vector<std::string> warnings;

    void Warn(const std::string& text) {
        warnings.push_back(text);
        std::fprintf(stderr, "modhost: warning: %s\n", text.c_str());
    }
    bool Shown(int level) const { return !options.common.quiet && options.common.verbose >= level; }
};

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

// Every file the render reads: the patch, the files its modules play, the
// files that feed its inputs.
std::vector<std::string> InputFiles(const RenderOptions& options, const Patch& patch) {
    std::vector<std::string> files = {options.patch};
    auto add = [&](const PinValue& v) {
        if (v.kind == PinValue::Kind::Text && !v.text.empty()) files.push_back(PatchFilePath(patch.base_dir, v.text));
        if (v.kind == PinValue::Kind::Samples) files.push_back(v.text);
    };
    for (const auto& m : patch.modules) {
        for (const auto& [pin, value] : m.values) add(value);
    }
    for (const auto& c : patch.changes) add(c.value);
    return files;
}

// An output that would overwrite what the render reads is refused.
bool OutputsClear(const RenderOptions& options, const Patch& patch, std::string* error) {
    const std::vector<std::string> inputs = InputFiles(options, patch);
    for (const std::string* out : {&options.output, &options.plot, &options.json}) {
        if (out->empty() || *out == "-") continue;
        for (const auto& in : inputs) {
            if (SamePath(*out, in)) {
                *error = "'" + *out + "' is also an input of the render ('" + in + "'); choose another output name";
                return false;
            }
        }
    }
    if (!options.plot.empty() && SamePath(options.plot, options.output)) {
        *error = "the plot and the audio cannot both go to '" + options.plot + "'";
        return false;
    }
    return true;
}

// Deliverables named in the patch are found (or refused with the names
// close to them) before anything is built.
bool ResolveModules(const RenderOptions& options, Patch* patch, std::string* error) {
    const auto dirs = PluginDirs(options.common);
    for (size_t m = 0; m < patch->modules.size(); ++m) {
        PatchModule& pm = patch->modules[m];
        std::string why;
        const std::string path = ResolvePlugin(pm.plugin, dirs, &why);
        if (path.empty()) {
            *error = options.patch + ": module " + std::to_string(m + 1) + " ('" + pm.name + "'): " + why;
            return false;
        }
        pm.plugin = path;
        if (options.common.verbose > 0 && !options.common.quiet) {
            std::fprintf(stderr, "modhost: module '%s': %s\n", pm.name.c_str(), path.c_str());
        }
    }
    return true;
}

// An audio pin's range from its range text ("20000,0,20000,0": upper and
// lower bound, twice).
bool RangeOf(const PinDescription& pin, double* low, double* high) {
    if (!pin.is_audio() || !pin.extra) return false;
    double a = 0.0, b = 0.0;
    if (std::sscanf(pin.extra->c_str(), "%lf,%lf", &a, &b) != 2) return false;
    *low = std::min(a, b);
    *high = std::max(a, b);
    return true;
}

// The shown values a source takes on, for the range check.
std::vector<double> ValuesOf(const PinValue& v) {
    switch (v.kind) {
    case PinValue::Kind::Number:
        return {v.number};
    case PinValue::Kind::Ramp:
        return {v.from, v.to};
    case PinValue::Kind::Sine:
        return {v.offset - std::fabs(v.amplitude), v.offset + std::fabs(v.amplitude)};
    case PinValue::Kind::Impulse:
        return {v.amplitude};
    default:
        return {};
    }
}

void CheckValue(PatchRunner& runner, const std::string& module, const std::string& pin_name, const PinValue& value,
                Report* report) {
    Instance* inst = runner.instance(module);
    const int32_t pin = inst ? inst->FindPin(pin_name, se::DIR_IN) : -1;
    if (pin < 0) return;
    const PinDescription& p = inst->pin(pin);
    const std::string where = "'" + module + "." + pin_name + "'";
    double low = 0.0, high = 0.0;
    if (RangeOf(p, &low, &high)) {
        for (double v : ValuesOf(value)) {
            if (v < low || v > high) {
                char text[200];
                std::snprintf(text, sizeof text, " = %g is outside its range %g to %g", v, low, high);
                report->Warn(where + text);
                break;
            }
        }
    }
    if ((p.flags & se::PF_FILENAME) && value.kind == PinValue::Kind::Text && !value.text.empty()) {
        const std::string file = PatchFilePath(runner.patch().base_dir, value.text);
        const std::string what = WaveFileWarning(file);
        if (!what.empty()) {
            report->Warn(where + ": '" + file + "': " + what);
        }
    }
}

// What a user would want to hear about before listening: files that will
// not play, values outside their pin's range, changes that never happen.
void CheckPatch(PatchRunner& runner, Report* report) {
    const Patch& patch = runner.patch();
    for (const auto& m : patch.modules) {
        for (const auto& [pin, value] : m.values) CheckValue(runner, m.name, pin, value, report);
    }
    const double end = static_cast<double>(runner.total_frames()) / patch.sample_rate;
    for (size_t c = 0; c < patch.changes.size(); ++c) {
        const PatchChange& ch = patch.changes[c];
        CheckValue(runner, ch.module, ch.pin, ch.value, report);
        if (std::llround(ch.time * patch.sample_rate) >= runner.total_frames()) {
            report->Warn("change " + std::to_string(c + 1) + " ('" + ch.module + "." + ch.pin + "' at " +
                         Seconds(ch.time) + ") comes after the render's end at " + Seconds(end) +
                         " and is not applied");
        }
    }
}

std::string Db(double v) {
    if (v <= 0.0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(v));
    return text;
}

struct Recorded {
    std::string name;
    bool audio = true;
    OutputStats stats;
    Envelope envelope;
};

void CheckOutputs(const std::vector<Recorded>& outputs, const AudioFormat& format, double rate, Report* report) {
    for (const auto& o : outputs) {
        const OutputStats& s = o.stats;
        if (s.non_finite > 0) {
            report->Warn("output '" + o.name + "' went non-finite at " +
                         Seconds(static_cast<double>(s.first_non_finite) / rate) + " (" +
                         std::to_string(s.non_finite) + " samples" + (s.ends_non_finite ? ", to the end" : "") + ")");
        } else if (s.silent() && s.frames > 0) {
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
    j["clips"] = ClipsAtFullScale(format.sample);
    j["sample_rate"] = patch.sample_rate;
    j["seconds"] = static_cast<double>(runner.frames_done()) / patch.sample_rate;
    j["elapsed_seconds"] = elapsed;
    j["host_share"] = runner.host_share();
    j["outputs"] = nlohmann::json::array();
    for (const auto& o : outputs) {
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
    std::fprintf(out, "wrote %s (%s): %zu channel(s), %.3f s at %.0f Hz\n",
                 options.output == "-" ? "stdout" : options.output.c_str(), FormatName(format).c_str(),
                 outputs.size(), rendered, rate);
    for (const auto& o : outputs) {
        const double unit = o.audio ? 10.0 : 1.0;
        const char* u = o.audio ? "V" : " ";
        const OutputStats& s = o.stats;
        std::string clipped = ClipsAtFullScale(format.sample) ? std::to_string(s.beyond_full_scale) : "-";
        std::fprintf(out, "  %-20s peak %8.3f %s (%6s dBFS)  RMS %8.3f %s  DC %+8.4f %s  clipped %s  non-finite %lld%s\n",
                     o.name.c_str(), unit * s.peak, u, Db(s.peak).c_str(), unit * s.rms(), u, unit * s.dc(), u,
                     clipped.c_str(), static_cast<long long>(s.non_finite), s.silent() ? "  silent" : "");
    }
    std::fprintf(out, "rendered %.3f s in %.3f s (%.1fx real time)\n", rendered, elapsed,
                 elapsed > 0 ? rendered / elapsed : 0.0);
    std::fprintf(out, "host: %.1f%% of the time running blocks (the modules' calls: %.1f%%); writing the outputs: %.3f s\n",
                 100.0 * runner.host_share(), 100.0 * (1.0 - runner.host_share()), runner.sink_seconds());
    double total = 0.0;
    for (const auto& s : runner.stats()) total += s.seconds;
    for (const auto& s : runner.stats()) {
        const int blocks = s.blocks_processed + s.blocks_slept;
        std::fprintf(out, "  %-16s %5.1f%% of processing time, slept through %d of %d blocks (%.0f%%)\n",
                     s.name.c_str(), total > 0 ? 100.0 * s.seconds / total : 0.0, s.blocks_slept, blocks,
                     blocks > 0 ? 100.0 * s.blocks_slept / blocks : 0.0);
    }
}

std::vector<std::pair<double, std::string>> ChangeMarkers(const Patch& patch, double end) {
    std::vector<std::pair<double, std::string>> markers;
    for (const auto& c : patch.changes) {
        if (c.time >= end) continue;
        char number[32];
        std::snprintf(number, sizeof number, "%g", c.value.number);
        markers.push_back({c.time, c.pin + "=" + (c.value.kind == PinValue::Kind::Number ? number : c.value.text)});
    }
    std::sort(markers.begin(), markers.end());
    return markers;
}

bool WritePlot(const RenderOptions& options, const PatchRunner& runner, const std::vector<Recorded>& outputs,
               std::ofstream& file, std::string* error) {
    EnvelopePlotInput in;
    in.title = options.patch.substr(options.patch.find_last_of('/') + 1);
    in.sample_rate = runner.patch().sample_rate;
    in.shared_scale = options.shared_scale;
    for (const auto& o : outputs) {
        in.names.push_back(o.name);
        in.envelopes.push_back(&o.envelope);
        in.audio.push_back(o.audio);
    }
    in.markers = ChangeMarkers(runner.patch(), static_cast<double>(runner.total_frames()) / in.sample_rate);
    file << RenderSvg(EnvelopePlot(in));
    file.close();
    if (!file) {
        *error = "cannot write '" + options.plot + "'";
        return false;
    }
    return true;
}

// The command line's length, rate and block size over the patch's own.
void ApplyOverrides(const RenderOptions& options, Patch* patch) {
    if (!std::isnan(options.seconds)) patch->seconds = options.seconds;
    if (!std::isnan(options.rate)) patch->sample_rate = static_cast<float>(options.rate);
    if (options.block > 0) patch->block_size = options.block;
}

int Render(const RenderOptions& options) {
    Report report{options, options.output == "-" ? stderr : stdout, {}};
    std::string error;
    AudioFormat format;
    if (!FormatForPath(options.output, options.format, &format, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 2;
    }
    if (options.output == "-" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "modhost: stdout is a terminal; send -o - into a pipe or a file\n");
        return 2;
    }
    if (options.output == "-" && options.json == "-") {
        std::fprintf(stderr, "modhost: the audio and the JSON summary cannot both go to stdout\n");
        return 2;
    }
    Patch patch;
    if (!LoadPatchFile(options.patch, &patch, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    ApplyOverrides(options, &patch);
    if (!OutputsClear(options, patch, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 2;
    }
    if (!ResolveModules(options, &patch, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    // The recorded blocks stream to the file and the summaries (set up
    // once the runner says what it records), so nothing of the render is
    // kept and its memory does not count against the patch.
    RecordSink take_block;
    RunnerOptions run_options;
    run_options.keep_status_reports = false;
    run_options.sink = [&take_block](const std::vector<const float*>& channels, int32_t frames) {
        take_block(channels, frames);
    };
    auto runner = PatchRunner::Build(patch, {}, &error, run_options);
    if (!runner) {
        std::fprintf(stderr, "modhost: %s: %s\n", options.patch.c_str(), error.c_str());
        return 1;
    }
    CheckPatch(*runner, &report);

    // Every output is opened before the render starts, so a bad path costs
    // nothing.
    auto writer = AudioWriter::Open(options.output, format, static_cast<int>(patch.record.size()),
                                    static_cast<int>(patch.sample_rate), runner->total_frames(), &error);
    if (!writer) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    std::ofstream plot_file;
    if (!options.plot.empty()) {
        plot_file.open(options.plot, std::ios::binary);
        if (!plot_file) {
            std::fprintf(stderr, "modhost: cannot write '%s'\n", options.plot.c_str());
            return 1;
        }
    }
    std::vector<Recorded> outputs;
    const auto names = runner->recorded_names();
    for (size_t r = 0; r < names.size(); ++r) {
        // Only a plot needs an envelope.
        const size_t columns = options.plot.empty() ? 0 : kPlotColumns;
        outputs.push_back({names[r], runner->recorded_is_audio(r), {}, Envelope(runner->total_frames(), columns)});
    }
    take_block = [&](const std::vector<const float*>& channels, int32_t frames) {
        for (size_t r = 0; r < channels.size(); ++r) {
            outputs[r].stats.Add(channels[r], frames);
            outputs[r].envelope.Add(channels[r], frames);
        }
        writer->Write(channels, frames);
    };

    const auto start = std::chrono::steady_clock::now();
    const bool progress = ShowProgress(options.common);
    // Only a render that takes a while shows its progress: after a second,
    // or after MODHOST_PROGRESS_AFTER seconds (the tests set 0).
    const char* after_text = std::getenv("MODHOST_PROGRESS_AFTER");
    const double after = after_text ? std::atof(after_text) : 1.0;
    bool shown = false;
    runner->Run([&](double done) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progress && elapsed >= after) {
            std::fprintf(stderr, "\rrendering %s: %3.0f%%", options.patch.c_str(), done * 100.0);
            shown = true;
        }
    });
    if (shown) std::fprintf(stderr, "\n");
    for (const auto& w : runner->warnings()) report.Warn(w);
    if (!writer->Close(&error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    CheckOutputs(outputs, format, patch.sample_rate, &report);
    if (plot_file.is_open() && !WritePlot(options, *runner, outputs, plot_file, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.Shown(0) && options.json != "-") {
        PrintSummary(options, format, *runner, outputs, elapsed, report.out);
        if (!options.plot.empty()) std::fprintf(report.out, "wrote %s\n", options.plot.c_str());
    }
    if (!options.json.empty()) {
        const std::string text = SummaryJson(options, format, *runner, outputs, elapsed, report).dump(2) + "\n";
        if (options.json == "-") {
            std::fputs(text.c_str(), report.out);
        } else {
            std::ofstream json(options.json, std::ios::binary);
            json << text;
            if (!json) {
                std::fprintf(stderr, "modhost: cannot write '%s'\n", options.json.c_str());
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

CommandRun AddRenderCommand(CLI::App& program) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = program.add_subcommand("render", "Run a patch file and write what it records");
    c->add_option("PATCH", o->patch, "The patch file (JSON)")->required();
    c->add_option("-o,--output", o->output,
                  "Audio file to write; its extension picks the type (.wav .flac .aiff .w64 .rf64), - is stdout")
        ->required()
        ->type_name("FILE");
    c->add_option("--format", o->format, "Sample format: float (default; pcm24 for FLAC), pcm16, pcm24, pcm32")
        ->type_name("SAMPLES");
    c->add_option("--seconds", o->seconds, "Length of the render (default: the patch's)")
        ->check(NumberFrom(0.0));
    c->add_option("--rate", o->rate, "Sample rate in Hz (default: the patch's)")->check(NumberFrom(0.0, true));
    c->add_option("--block", o->block, "Host block size in frames (default: the patch's)")
        ->check(WholeNumber(1, 1 << 20));
    c->add_option("--plot", o->plot, "Also draw each recorded output's envelope as an SVG file")->type_name("FILE");
    c->add_flag("--shared-scale", o->shared_scale, "One vertical scale for every audio panel of the plot");
    c->add_option("--json", o->json, "Write the render summary as JSON (- for stdout)")->type_name("FILE");
    AddCommonOptions(*c, o->common);
    return [o] { return Render(*o); };
}

}  // namespace modhost
