// Peak memory of `modhost render` on the demo patch, with its plot, for
// renders of 10 s to 10 minutes: the recorded outputs stream to the file
// and the plot keeps a fixed summary, so the peak must not grow with the
// length. Each render runs in a child process whose peak resident size
// the kernel reports; the 10 s render, measured in the same run, is the
// baseline of the ratios.
//
// Then the memory of changes: the demo with 44,000 and with 440,000
// changes (its volume and pitch, evenly over its six seconds), rendered
// whole, so that every change is loaded and delivered. What the extra
// changes add to the peak, over what their JSON text adds to the file,
// must stay within 2: a patch's changes held in memory at most twice the
// size of their text, and nothing kept per change delivered.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Peak resident memory of one render, in MB; negative when it failed.
double PeakMegabytes(int seconds, std::string patch = std::string(SE_SOURCE_DIR) + "/examples/demo.json",
                     bool plot = true) {
    const std::string length = std::to_string(seconds);
    const std::string plot_path = "/tmp/modhost-render-memory-" + std::to_string(getpid()) + ".svg";
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (plot) {
            execl(MODHOST_PATH, MODHOST_PATH, "render", patch.c_str(), "-o", "-", "--seconds", length.c_str(),
                  "--plot", plot_path.c_str(), "-q", static_cast<char*>(nullptr));
        } else {
            execl(MODHOST_PATH, MODHOST_PATH, "render", patch.c_str(), "-o", "-", "--seconds", length.c_str(), "-q",
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::remove(plot_path.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KB
}

std::map<int, double>& Measured() {
    static std::map<int, double> peaks;
    return peaks;
}

void BM_RenderPeakMemory(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    double peak = 0.0;
    for (auto _ : state) {
        peak = PeakMegabytes(seconds);
    }
    if (peak < 0.0) {
        state.SkipWithError("modhost render failed");
        return;
    }
    Measured()[seconds] = peak;
    if (Measured().count(10) == 0) Measured()[10] = PeakMegabytes(10);
    state.counters["peak_MB"] = peak;
    state.counters["ratio_to_10s"] = peak / Measured()[10];
    state.counters["audio_seconds"] = seconds;
}

}  // namespace

BENCHMARK(BM_RenderPeakMemory)->Arg(10)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

// The demo patch with `count` changes added, written next to the example
// (its file names are taken from the patch's folder); its size in bytes.
double WriteManyChanges(int count, const std::string& path) {
    std::ifstream in(std::string(SE_SOURCE_DIR) + "/examples/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string demo = text.str();
    const std::string key = "\"changes\": [";
    const size_t at = demo.find(key);
    if (at == std::string::npos) return -1.0;
    std::string changes;
    for (int k = 0; k < count; ++k) {
        char change[128];
        std::snprintf(change, sizeof change, "{\"time\": %.6f, \"pin\": \"%s\", \"value\": %.3f},\n",
                      6.0 * k / count, k % 2 ? "player.Pitch" : "balance.Volume +/-10", 5.0 + 0.1 * (k % 7));
        changes += change;
    }
    demo.insert(at + key.size(), changes);
    std::ofstream out(path, std::ios::binary);
    out << demo;
    return static_cast<double>(demo.size());
}

void BM_ChangesPeakMemory(benchmark::State& state) {
    static std::map<int, std::pair<double, double>> measured;  // changes -> (peak MB, text bytes)
    const int count = static_cast<int>(state.range(0));
    const std::string path = std::string(SE_SOURCE_DIR) + "/examples/.render-memory-" + std::to_string(getpid()) + ".json";
    const double bytes = WriteManyChanges(count, path);
    double peak = 0.0;
    for (auto _ : state) {
        // Without a plot: it draws a marker for every change.
        peak = PeakMegabytes(6, path, false);
    }
    std::remove(path.c_str());
    if (peak < 0.0 || bytes < 0.0) {
        state.SkipWithError("modhost render failed");
        return;
    }
    measured[count] = {peak, bytes};
    state.counters["peak_MB"] = peak;
    state.counters["text_MB"] = bytes / (1024.0 * 1024.0);
    if (measured.count(44000) && measured.count(440000)) {
        const double memory = (measured[440000].first - measured[44000].first) * 1024.0 * 1024.0;
        const double text = measured[440000].second - measured[44000].second;
        state.counters["memory_per_text"] = memory / text;
        state.counters["bytes_per_change"] = memory / (440000 - 44000);
        std::printf("\nchanges: the peak grows by %.0f bytes per change, %.2f x the JSON text of a change "
                    "(target <= 2: %s)\n",
                    memory / (440000 - 44000), memory / text, memory / text <= 2.0 ? "ok" : "MISSED");
    }
}
BENCHMARK(BM_ChangesPeakMemory)->Arg(44000)->Arg(440000)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
