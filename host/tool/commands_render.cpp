// modhost render: runs a patch file and writes what it records.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "audio_file.h"
#include "cli.h"
#include "modhost/patch.h"
#include "patch_json.h"

namespace modhost {

int CommandRender(const Args& args) {
    const std::string output = args.Get("-o", args.Get("--output"));
    if (args.positional.size() != 1 || output.empty()) {
        std::fprintf(stderr, "usage: modhost render PATCH -o OUT.wav [--seconds S] [--rate HZ] [--block N]\n");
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
    if (!WriteWav(output, runner->recorded(), static_cast<int>(patch.sample_rate), &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rendered = static_cast<double>(runner->frames_done()) / patch.sample_rate;
    std::printf("wrote %s: %zu channel(s), %.3f s at %.0f Hz\n", output.c_str(), runner->recorded().size(), rendered,
                patch.sample_rate);
    std::printf("rendered %.3f s in %.3f s (%.1fx real time)\n", rendered, elapsed,
                elapsed > 0 ? rendered / elapsed : 0.0);
    double total = 0.0;
    for (const auto& s : runner->stats()) total += s.seconds;
    for (const auto& s : runner->stats()) {
        const int blocks = s.blocks_processed + s.blocks_slept;
        std::printf("  %-16s %5.1f%% of processing time, slept %d of %d blocks\n", s.name.c_str(),
                    total > 0 ? 100.0 * s.seconds / total : 0.0, s.blocks_slept, blocks);
    }
    return 0;
}

}  // namespace modhost
