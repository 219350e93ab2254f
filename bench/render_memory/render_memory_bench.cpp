// Peak memory of `modhost render` on the demo patch, with its plot, for
// renders of 10 s to 10 minutes: the recorded outputs stream to the file
// and the plot keeps a fixed summary, so the peak must not grow with the
// length. Each render runs in a child process whose peak resident size
// the kernel reports; the 10 s render, measured in the same run, is the
// baseline of the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Peak resident memory of one render, in MB; negative when it failed.
double PeakMegabytes(int seconds) {
    const std::string patch = std::string(SE_SOURCE_DIR) + "/examples/demo.json";
    const std::string length = std::to_string(seconds);
    const std::string plot = "/tmp/modhost-render-memory-" + std::to_string(getpid()) + ".svg";
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(MODHOST_PATH, MODHOST_PATH, "render", patch.c_str(), "-o", "-", "--seconds", length.c_str(), "--plot",
              plot.c_str(), "-q", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::remove(plot.c_str());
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

BENCHMARK_MAIN();
