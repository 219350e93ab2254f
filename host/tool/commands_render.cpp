// modhost render: runs a patch file and writes what it records.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>

#include "audio_file.h"
#include "cli.h"
#include "modhost/patch.h"
#include "patch_json.h"
#include "svg_plot.h"

namespace modhost {

// A picture of what was recorded: per channel, the range of its samples
// (in volts) over each column of the plot.
bool WriteEnvelopePlot(const std::string& path, const std::string& title, const std::vector<std::string>& names,
                       const std::vector<std::vector<float>>& channels, const std::vector<bool>& audio,
                       double sample_rate, std::string* error) {
    Plot plot;
    plot.title = title;
    plot.panel_height = channels.size() > 2 ? 150 : 220;
    for (size_t c = 0; c < channels.size(); ++c) {
        const auto& samples = channels[c];
        PlotPanel panel;
        panel.title = c < names.size() ? names[c] : "channel " + std::to_string(c + 1);
        // Audio samples are shown in volts (1.0 is 10 V); GUI values as
        // they are.
        const bool volts = c >= audio.size() || audio[c];
        const double unit = volts ? 10.0 : 1.0;
        panel.x.label = "Time (s)";
        panel.y.label = volts ? "Volts" : "Value";
        panel.legend = false;
        PlotSeries band;
        const size_t columns = std::min<size_t>(1200, std::max<size_t>(samples.size(), 1));
        const double seconds = static_cast<double>(samples.size()) / sample_rate;
        panel.x.min = 0.0;
        panel.x.max = seconds > 0.0 ? seconds : 1.0;
        double top = 0.0;
        for (size_t k = 0; k < columns && !samples.empty(); ++k) {
            const size_t a = k * samples.size() / columns;
            const size_t b = std::max(a + 1, (k + 1) * samples.size() / columns);
            float lo = samples[a], hi = samples[a];
            for (size_t i = a; i < b; ++i) {
                if (std::isfinite(samples[i])) {
                    lo = std::min(lo, samples[i]);
                    hi = std::max(hi, samples[i]);
                }
            }
            band.x.push_back(static_cast<double>(a) / sample_rate);
            band.y.push_back(unit * hi);
            band.low.push_back(unit * lo);
            top = std::max({top, std::fabs(unit * hi), std::fabs(unit * lo)});
        }
        // A symmetric scale around 0 V, in round volts.
        const double span = top > 0.0 ? top : 1.0;
        const double mag = std::pow(10.0, std::floor(std::log10(span)));
        double limit = mag;
        for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
            if (m * mag >= span) {
                limit = m * mag;
                break;
            }
        }
        // Outputs that never go below 0 (GUI booleans, levels) start at 0.
        bool negative = false;
        for (double v : band.low) {
            negative = negative || v < 0.0;
        }
        panel.y.min = negative ? -limit : 0.0;
        // Room above a band that sits at the top (a GUI value of 1).
        panel.y.max = negative ? limit : 1.1 * limit;
        panel.series.push_back(band);
        plot.panels.push_back(panel);
    }
    return WriteSvg(path, plot, error);
}

int CommandRender(const Args& args) {
    const std::string output = args.Get("-o", args.Get("--output"));
    if (args.positional.size() != 1 || output.empty()) {
        std::fprintf(stderr,
                     "usage: modhost render PATCH -o OUT.wav [--seconds S] [--rate HZ] [--block N] [--plot OUT.svg]\n"
                     "                     [--format float|pcm16|pcm24]\n");
        return 2;
    }
    SampleFormat format = SampleFormat::Float32;
    const std::string format_name = args.Get("--format", "float");
    if (format_name == "pcm16") {
        format = SampleFormat::Pcm16;
    } else if (format_name == "pcm24") {
        format = SampleFormat::Pcm24;
    } else if (format_name != "float") {
        std::fprintf(stderr, "modhost: --format is float, pcm16 or pcm24\n");
        return 2;
    }
    Patch patch;
    std::string error;
    if (!LoadPatchFile(args.positional[0], &patch, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    char* end = nullptr;
    if (!args.Get("--seconds").empty()) {
        patch.seconds = std::strtod(args.Get("--seconds").c_str(), &end);
    }
    if (!args.Get("--rate").empty()) {
        patch.sample_rate = static_cast<float>(std::strtod(args.Get("--rate").c_str(), &end));
    }
    if (!args.Get("--block").empty()) {
        patch.block_size = static_cast<int32_t>(std::strtol(args.Get("--block").c_str(), &end, 10));
    }
    auto runner = PatchRunner::Build(patch, PluginDirs(args), &error);
    if (!runner) {
        std::fprintf(stderr, "modhost: %s: %s\n", args.positional[0].c_str(), error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    bool shown = false;
    runner->Run([&](double done) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only a render that takes a while shows its progress.
        if (elapsed > 1.0) {
            std::fprintf(stderr, "\rrendering %s: %3.0f%%", args.positional[0].c_str(), done * 100.0);
            shown = true;
        }
    });
    if (shown) {
        std::fprintf(stderr, "\n");
    }
    for (const auto& w : runner->warnings()) {
        std::fprintf(stderr, "modhost: warning: %s\n", w.c_str());
    }
    if (!WriteWav(output, runner->recorded(), static_cast<int>(patch.sample_rate), &error, format)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    const std::string plot = args.Get("--plot");
    const std::string title = args.positional[0].substr(args.positional[0].find_last_of('/') + 1);
    std::vector<bool> audio;
    for (const PatchEndpoint& e : patch.record) {
        Instance* inst = runner->instance(e.module);
        int32_t pin = inst ? inst->FindPin(e.pin, se::DIR_OUT) : -1;
        if (inst && pin < 0) {
            pin = inst->FindPin(e.pin, -1);
        }
        audio.push_back(!inst || pin < 0 || inst->pin(pin).is_audio());
    }
    if (!plot.empty() && !WriteEnvelopePlot(plot, title, runner->recorded_names(), runner->recorded(), audio,
                                            patch.sample_rate, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rendered = static_cast<double>(runner->frames_done()) / patch.sample_rate;
    std::printf("wrote %s: %zu channel(s), %.3f s at %.0f Hz\n", output.c_str(), runner->recorded().size(), rendered,
                patch.sample_rate);
    std::printf("rendered %.3f s in %.3f s (%.1fx real time)\n", rendered, elapsed,
                elapsed > 0 ? rendered / elapsed : 0.0);
    std::printf("host: %.1f%% of the time running blocks (the modules' calls: %.1f%%)\n",
                100.0 * runner->host_share(), 100.0 * (1.0 - runner->host_share()));
    double total = 0.0;
    for (const auto& s : runner->stats()) total += s.seconds;
    for (const auto& s : runner->stats()) {
        const int blocks = s.blocks_processed + s.blocks_slept;
        std::printf("  %-16s %5.1f%% of processing time, slept through %d of %d blocks (%.0f%%)\n", s.name.c_str(),
                    total > 0 ? 100.0 * s.seconds / total : 0.0, s.blocks_slept, blocks,
                    blocks > 0 ? 100.0 * s.blocks_slept / blocks : 0.0);
    }
    if (!plot.empty()) {
        std::printf("wrote %s\n", plot.c_str());
    }
    return 0;
}

}  // namespace modhost
