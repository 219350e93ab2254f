// Benchmarks here report ratios against a baseline measured in the same
// run, since these machines are shared and absolute times drift.
//
//   int main(int argc, char** argv) {
//       return bench_support::RunWithRatios(argc, argv, {
//           {"BM_Framework/events:8", "BM_Direct"}, ...});
//   }
//
// Each pair names a benchmark and its baseline (full names as Google
// Benchmark prints them); after the run a table of time ratios is printed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "min") {
                // A benchmark repeated with a "min" statistic is compared
                // by its fastest repetition, the one least disturbed by
                // whatever else the machine runs.
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// For BENCHMARK(...)->ComputeStatistics("min", bench_support::Fastest).
inline double Fastest(const std::vector<double>& v) {
    double best = v.empty() ? 0.0 : v[0];
    for (double x : v) {
        best = x < best ? x : best;
    }
    return best;
}

inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (time of the benchmark / time of its baseline, same run):\n");
    for (const auto& [name, base] : pairs) {
        auto a = reporter.times.find(name);
        auto b = reporter.times.find(base);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0.0) {
            std::printf("  %-48s (not run)\n", name.c_str());
            continue;
        }
        std::printf("  %-48s %8.3f x  %s\n", name.c_str(), a->second / b->second, base.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
