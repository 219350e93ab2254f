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

#include "interleaved_timer.h"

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
            // In nanoseconds whatever the benchmark's unit, so that figures
            // may combine benchmarks of different units.
            const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration) {
                // Of repetitions without a "min" statistic, the fastest.
                auto it = times.find(run.benchmark_name());
                if (it == times.end() || ns < it->second) times[run.benchmark_name()] = ns;
            } else if (run.aggregate_name == "min") {
                // A benchmark repeated with a "min" statistic is compared
                // by its fastest repetition, the one least disturbed by
                // whatever else the machine runs.
                times[run.run_name.str()] = ns;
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

// The command line with the defaults every ratio benchmark shares put
// first (so that the command line can still override them): `repetitions`
// short runs of each benchmark, interleaved in random order with those of
// the others, so that a noisy moment of the machine hits a benchmark and
// its baseline alike, and the fastest repetition is compared.
class Interleaved {
public:
    Interleaved(int argc, char** argv, int repetitions, const char* min_time = "0.05") {
        repetitions_ = "--benchmark_repetitions=" + std::to_string(repetitions);
        min_time_ = std::string("--benchmark_min_time=") + min_time;
        args_.assign(argv, argv + argc);
        args_.insert(args_.begin() + 1, {&repetitions_[0], &min_time_[0], &interleave_[0], &plain_[0]});
    }
    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return args_.data(); }

private:
    std::string repetitions_, min_time_;
    std::string interleave_ = "--benchmark_enable_random_interleaving=true";
    // Plain text, so that the run's log reads well.
    std::string plain_ = "--benchmark_color=false";
    std::vector<char*> args_;
};

// For BENCHMARK(...)->Apply(bench_support::Repeated): the fastest of the
// repetitions is the benchmark's figure.
inline void Repeated(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", Fastest)->DisplayAggregatesOnly(true);
}

// Runs the benchmarks and prints each figure beside its target, with
// "ok" or "MISSED"; the exit status stays 0 (a figure is a report, not a
// test), and the last line counts the missed targets.
inline int RunWithFigures(int argc, char** argv, const std::vector<TimedFigure>& figures, const char* title) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintFigures(reporter.times, figures, title);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
