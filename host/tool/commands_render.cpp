// modhost render: runs a patch file and writes what it records, block by
// block as the render goes, then says what came out.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "cli_checks.h"
#include "interrupt.h"
#include "modhost/names.h"
#include "output_files.h"
#include "patch_json.h"
#include "render_parts.h"
#include "wave_file_warning.h"

namespace modhost {

namespace {

// Columns of the plot's envelope: about one per horizontal pixel.
constexpr size_t kPlotColumns = 800;

// Every file the render reads: the patch, the files its modules play, the
// files that feed its inputs.
std::vector<std::string> InputFiles(const RenderOptions& options, const Patch& patch) {
    std::vector<std::string> files = {options.patch == "-" ? std::string() : options.patch};
    for (const auto& m : patch.modules)
        files.push_back(m.plugin);
    auto add = [&](const PinValue& v) {
        if (v.kind == PinValue::Kind::Text && !v.text.empty())
            files.push_back(PatchFilePath(patch.base_dir, v.text));
        if (v.kind == PinValue::Kind::Samples)
            files.push_back(v.text);
    };
    for (const auto& m : patch.modules) {
        for (const auto& [pin, value] : m.values)
            add(value);
    }
    for (const auto& c : patch.changes)
        add(c.value);
    return files;
}

// Deliverables named in the patch are found (or refused with the names
// close to them) before anything is built.
bool ResolveModules(const RenderOptions& options, Patch* patch, std::string* error) {
    const auto dirs = PluginDirs(options.common);
    for (size_t m = 0; m < patch->modules.size(); ++m) {
        PatchModule& pm = patch->modules[m];
        // A relative path is taken from the patch's folder, as its audio
        // files are.
        if (pm.plugin.find('/') != std::string::npos)
            pm.plugin = PatchFilePath(patch->base_dir, pm.plugin);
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
    if (!pin.is_audio() || !pin.extra)
        return false;
    double a = 0.0, b = 0.0;
    if (std::sscanf(pin.extra->c_str(), "%lf,%lf", &a, &b) != 2)
        return false;
    *low = std::min(a, b);
    *high = std::max(a, b);
    return true;
}

// The shown values a source takes on, for the range check.
std::vector<double> ValuesOf(const PinValue& v) {
    // The extremes are enough, because a ramp or a sine stays between them. A sine with offset 2
    // and amplitude -3 gives -1 and 5, since fabs keeps the lower value first. Kinds without a
    // case give an empty list, so the range check passes over them.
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
    if (pin < 0)
        return;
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
        for (const auto& [pin, value] : m.values)
            CheckValue(runner, m.name, pin, value, report);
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

// Wires, changes and records that name a module the patch has not, with
// the names close to it (before the deliverables are loaded).
bool CheckModuleNames(const RenderOptions& options, const Patch& patch, std::string* error) {
    std::vector<std::string> names;
    for (const auto& m : patch.modules)
        names.push_back(m.name);
    std::vector<std::pair<std::string, std::string>> used;  // module, where
    for (size_t w = 0; w < patch.wires.size(); ++w) {
        used.push_back({patch.wires[w].from_module, "wire " + std::to_string(w + 1)});
        used.push_back({patch.wires[w].to_module, "wire " + std::to_string(w + 1)});
    }
    for (size_t c = 0; c < patch.changes.size(); ++c) {
        used.push_back({patch.changes[c].module, "change " + std::to_string(c + 1)});
    }
    for (size_t r = 0; r < patch.record.size(); ++r) {
        used.push_back({patch.record[r].module, "record " + std::to_string(r + 1)});
    }
    for (const auto& [module, where] : used) {
        if (std::find(names.begin(), names.end(), module) == names.end()) {
            *error = options.patch + " " + where + ": no module named '" + module + "'" + DidYouMean(module, names);
            return false;
        }
    }
    return true;
}

// true and false mean on and off for on/off and list pins; an audio pin
// takes volts, and which level counts as "on" is the module's own, so
// there it is refused rather than guessed.
bool RefuseBooleansOnAudio(PatchRunner& runner, std::string* error) {
    auto check = [&](const std::string& module, const std::string& pin_name, const PinValue& v) {
        if (v.kind != PinValue::Kind::Number || (v.text != "true" && v.text != "false"))
            return true;
        Instance* inst = runner.instance(module);
        const int32_t pin = inst ? inst->FindPin(pin_name, se::DIR_IN) : -1;
        if (pin < 0 || !inst->pin(pin).is_audio())
            return true;
        *error = "'" + module + "." + pin_name + "' is an audio pin and takes volts, not " + v.text +
                 " (a gate is on at 10 and off at 0)";
        return false;
    };
    for (const auto& m : runner.patch().modules) {
        for (const auto& [pin, value] : m.values) {
            if (!check(m.name, pin, value))
                return false;
        }
    }
    for (const auto& c : runner.patch().changes) {
        if (!check(c.module, c.pin, c.value))
            return false;
    }
    return true;
}

// The command line's length, rate and block size over the patch's own.
void ApplyOverrides(const RenderOptions& options, Patch* patch) {
    if (!std::isnan(options.seconds))
        patch->seconds = options.seconds;
    if (!std::isnan(options.rate))
        patch->sample_rate = static_cast<float>(options.rate);
    if (options.block > 0)
        patch->block_size = options.block;
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "modhost: %s\n", message.c_str());
    return code;
}

// Everything a render writes, each under a temporary name beside its
// target until the render is complete.
struct Outputs {
    AudioFormat format;
    std::unique_ptr<AudioWriter> audio;
    PendingFile plot, json;
};

std::vector<OutputPath> OutputPaths(const RenderOptions& options) {
    return {{"-o", options.output}, {"--plot", options.plot}, {"--json", options.json}};
}

// Refusals that need nothing but the command line.
int CheckCommandLine(const RenderOptions& options, AudioFormat* format) {
    std::string error;
    if (!FormatForPath(options.output, options.format, format, &error))
        return Fail(2, error);
    format->dither = !options.no_dither;
    if (options.output == "-" && isatty(STDOUT_FILENO)) {
        return Fail(2, "stdout is a terminal; send -o - into a pipe or a file");
    }
    if (options.output == "-" && options.json == "-") {
        return Fail(2, "the audio and the JSON summary cannot both go to stdout");
    }
    if (!CheckDistinct(OutputPaths(options), {options.patch}, &error))
        return Fail(2, error);
    return 0;
}

// The patch's deliverables found and every output path checked against
// what it reads, before anything is built: 0, or the exit status.
int Prepare(const RenderOptions& options, Patch* patch) {
    std::string error;
    if (!CheckModuleNames(options, *patch, &error))
        return Fail(1, error);
    if (!ResolveModules(options, patch, &error))
        return Fail(1, error);
    if (!CheckDistinct(OutputPaths(options), InputFiles(options, *patch), &error))
        return Fail(2, error);
    if (!CheckWritable(OutputPaths(options), &error))
        return Fail(1, error);
    return 0;
}

int OpenOutputs(const RenderOptions& options, const PatchRunner& runner, Outputs* out) {
    std::string error;
    const Patch& patch = runner.patch();
    out->audio = AudioWriter::Open(options.output, out->format, static_cast<int>(patch.record.size()),
                                   static_cast<int>(patch.sample_rate), runner.total_frames(), &error);
    if (!out->audio)
        return Fail(1, error);
    for (auto [path, file] : {std::pair{&options.plot, &out->plot}, std::pair{&options.json, &out->json}}) {
        if (!path->empty() && *path != "-" && !file->Create(*path, &error))
            return Fail(1, error);
    }
    return 0;
}

// -vv: what the render reads, how it runs and where it writes.
void TellPlan(const RenderOptions& options, const PatchRunner& runner, const Outputs& out) {
    if (options.common.quiet || options.common.verbose < 2)
        return;
    for (const std::string& in : InputFiles(options, runner.patch())) {
        if (!in.empty())
            std::fprintf(stderr, "modhost: reads '%s'\n", in.c_str());
    }
    const Patch& patch = runner.patch();
    std::fprintf(stderr, "modhost: %lld frames at %g Hz in host blocks of %d\n",
                 static_cast<long long>(runner.total_frames()), patch.sample_rate, patch.block_size);
    const std::pair<const std::string*, const std::string*> files[] = {{&options.output, &out.audio->temp_path()},
                                                                       {&options.plot, &out.plot.temp_path()},
                                                                       {&options.json, &out.json.temp_path()}};
    for (const auto& [path, temp] : files) {
        if (!temp->empty())
            std::fprintf(stderr, "modhost: writing '%s' as '%s' until it is complete\n", path->c_str(), temp->c_str());
    }
}

// Runs the patch in the steps PatchRunner::Run takes, so the blocks are
// the same, and stops between two steps on SIGINT or SIGTERM: the signal
// noted, or 0.
int RunSteps(const RenderOptions& options, PatchRunner& runner) {
    const auto start = std::chrono::steady_clock::now();
    const bool progress = ShowProgress(options.common);
    // Only a render that takes a while shows its progress: after a second,
    // or after MODHOST_PROGRESS_AFTER seconds (the tests set 0).
    const char* after_text = std::getenv("MODHOST_PROGRESS_AFTER");
    const double after = after_text ? std::atof(after_text) : 1.0;
    bool shown = false;
    const int64_t total = runner.total_frames();
    const Patch& patch = runner.patch();
    const int64_t step = std::max<int64_t>(patch.block_size, static_cast<int64_t>(patch.sample_rate));
    while (runner.frames_done() < total && !Interruption()) {
        runner.RunFrames(std::min(step, total - runner.frames_done()));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progress && elapsed >= after) {
            std::fprintf(stderr, "\rrendering %s: %3.0f%%", options.patch.c_str(),
                         100.0 * static_cast<double>(runner.frames_done()) / static_cast<double>(total));
            shown = true;
        }
    }
    runner.Start();
    if (shown)
        std::fprintf(stderr, "\n");
    return Interruption();
}

// An interrupted render keeps what it rendered as a valid audio file;
// the plot and the summary are left out. Ends by the signal.
[[noreturn]] void EndInterrupted(const RenderOptions& options, PatchRunner& runner, Outputs& out, int signal) {
    std::string error;
    const double rate = runner.patch().sample_rate;
    const std::string done = Seconds(static_cast<double>(runner.frames_done()) / rate) + " of " +
                             Seconds(static_cast<double>(runner.total_frames()) / rate);
    out.plot.Discard();
    out.json.Discard();
    if (runner.frames_done() == 0 && options.output != "-") {
        out.audio.reset();  // its temporary file goes; an old file stays as it was
        Fail(1, std::string("interrupted by ") + SignalName(signal) + " before anything was rendered; no file written");
    } else if (!out.audio->Close(&error) || !out.audio->Commit(&error)) {
        Fail(1, error);
    } else if (options.output == "-") {
        Fail(1, std::string("interrupted by ") + SignalName(signal) + " after " + done +
                    "; stdout got fewer samples than its header announced");
    } else {
        Fail(1, std::string("interrupted by ") + SignalName(signal) + ": '" + options.output + "' holds the " + done +
                    " rendered");
    }
    EndBySignal(signal);
}

int WriteSideFile(const std::string& path, PendingFile& file, const std::string& text, FILE* out) {
    std::string error;
    if (path == "-") {
        std::fputs(text.c_str(), out);
        return 0;
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(file.fd(), text.data() + done, text.size() - done);
        if (n <= 0)
            return Fail(1, "cannot write '" + path + "'");
        done += static_cast<size_t>(n);
    }
    return file.Commit(&error) ? 0 : Fail(1, error);
}

}  // namespace

int RenderPatch(const RenderOptions& options, Patch patch) {
    // With a file on stdout the summary goes to stderr.
    Report report{options, options.output == "-" || options.plot == "-" ? stderr : stdout, {}, {}, 0};
    Outputs out;
    // From before the first temporary file is made: a signal then ends the
    // render between two steps, with its files in order.
    CatchInterrupts();
    if (const int status = CheckCommandLine(options, &out.format))
        return status;
    ApplyOverrides(options, &patch);
    if (const int status = Prepare(options, &patch))
        return status;
    // The recorded blocks stream to the file and the summaries, so nothing
    // of the render is kept and its memory does not count against the patch.
    std::vector<Recorded> outputs;
    RunnerOptions run_options;
    run_options.keep_status_reports = false;
    run_options.sink = [&](const std::vector<const float*>& channels, int32_t frames) {
        for (size_t r = 0; r < channels.size(); ++r) {
            outputs[r].stats.Add(channels[r], frames);
            outputs[r].envelope.Add(channels[r], frames);
        }
        out.audio->Write(channels, frames);
    };
    std::string error;
    auto runner = PatchRunner::Build(patch, {}, &error, run_options);
    if (!runner)
        return Fail(1, options.patch + ": " + error);
    if (!RefuseBooleansOnAudio(*runner, &error))
        return Fail(1, options.patch + ": " + error);
    CheckPatch(*runner, &report);
    if (const int status = OpenOutputs(options, *runner, &out))
        return status;
    TellPlan(options, *runner, out);
    const auto names = runner->recorded_names();
    for (size_t r = 0; r < names.size(); ++r) {
        // Only a plot needs an envelope.
        const size_t columns = options.plot.empty() ? 0 : kPlotColumns;
        outputs.push_back({names[r], runner->recorded_is_audio(r), {}, Envelope(runner->total_frames(), columns)});
    }
    const auto start = std::chrono::steady_clock::now();
    if (const int signal = RunSteps(options, *runner))
        EndInterrupted(options, *runner, out, signal);
    for (const auto& w : runner->warnings())
        report.Warn(w);
    if (!out.audio->Close(&error))
        return Fail(1, error);
    CheckRecorded(outputs, out.format, patch.sample_rate, &report);
    report.Finish();
    // A failed command replaces no file, --strict's failure included.
    if (options.strict && report.total > 0) {
        return Fail(1, "--strict: " + std::to_string(report.total) + " warning(s); no file written");
    }
    if (!out.audio->Commit(&error))
        return Fail(1, error);
    if (!options.plot.empty() && WriteSideFile(options.plot, out.plot, PlotText(options, *runner, outputs), stdout)) {
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.Shown(0) && options.json != "-") {
        PrintSummary(options, out.format, *runner, outputs, elapsed, report.out);
        if (!options.plot.empty() && options.plot != "-")
            std::fprintf(report.out, "wrote %s\n", options.plot.c_str());
    }
    if (!options.json.empty()) {
        const std::string text = SummaryJson(options, out.format, *runner, outputs, elapsed, report).dump(2) + "\n";
        if (WriteSideFile(options.json, out.json, text, report.out))
            return 1;
    }
    if (const int signal = Interruption()) {
        // Too late to stop anything: every output is complete.
        Fail(1, std::string("interrupted by ") + SignalName(signal) + " once the render was complete");
        EndBySignal(signal);
    }
    return 0;
}

namespace {

int Render(const RenderOptions& options) {
    AudioFormat format;
    if (const int status = CheckCommandLine(options, &format))
        return status;
    Patch patch;
    std::string error;
    if (!LoadPatchFile(options.patch, &patch, &error))
        return Fail(1, error);
    return RenderPatch(options, std::move(patch));
}

}  // namespace

void AddOutputOptions(CLI::App& c, RenderOptions& o) {
    c.add_option("-o,--output", o.output,
                 "Audio file to write; its extension picks the type (.wav .flac .aiff .w64 .rf64), - is stdout")
        ->required()
        ->type_name("FILE");
    c.add_option("--format", o.format, "Sample format: float (default; pcm24 for FLAC), pcm16, pcm24, pcm32")
        ->type_name("SAMPLES");
    c.add_flag("--no-dither", o.no_dither, "Write 16- and 24-bit samples without TPDF dither");
    c.add_option("--plot", o.plot, "Also draw each recorded output's envelope as an SVG file (- for stdout)")
        ->type_name("FILE");
    c.add_flag("--shared-scale", o.shared_scale, "One vertical scale for every audio panel of the plot");
    c.add_option("--json", o.json, "Write the render summary as JSON (- for stdout)")->type_name("FILE");
    c.add_flag("--strict", o.strict, "Fail (exit status 1) on any warning");
}

CommandRun AddRenderCommand(CLI::App& program) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = program.add_subcommand("render", "Run a patch file and write what it records");
    c->add_option("PATCH", o->patch, "The patch file (JSON); - reads it from stdin")->required();
    AddOutputOptions(*c, *o);
    c->add_option("--seconds", o->seconds, "Length of the render (default: the patch's)")->check(NumberFrom(0.0));
    c->add_option("--rate", o->rate, "Sample rate in Hz (default: the patch's)")
        ->check(NumberFrom(0.0, true, " of Hz (audio files store whole rates)"));
    c->add_option("--block", o->block, "Host block size in frames (default: the patch's)")
        ->check(WholeNumber(1, 1 << 20));
    AddCommonOptions(*c, o->common);
    return [o] { return Render(*o); };
}

}  // namespace modhost
