// A small timing harness of our own, for the benchmarks that must also run
// where Google Benchmark does not exist (the 32-bit Windows build under
// wine), so that every target runs the same code and prints the same
// figures.
//
// Each case is a function that runs its work a given number of times.
// The harness first finds, per case, a count that takes about
// `min_seconds`; then it runs `rounds` rounds, each running every case
// once in a new random order, and keeps each case's fastest time per
// iteration. A busy moment of a shared machine thus hits a case and its
// baseline alike, and the fastest round is the one least disturbed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench_support {

// Keeps the compiler from dropping work whose result nothing reads.
inline void Escape(const void* p) {
    asm volatile("" : : "g"(p) : "memory");
}
inline void Clobber() {
    asm volatile("" : : : "memory");
}

struct TimedCase {
    std::string name;
    std::function<void(int64_t iterations)> run;
};

// The fastest time per iteration of each case, in nanoseconds.
using Times = std::map<std::string, double>;

inline double SecondsOf(const TimedCase& c, int64_t iterations) {
    const auto start = std::chrono::steady_clock::now();
    c.run(iterations);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline Times MeasureInterleaved(const std::vector<TimedCase>& cases, int rounds, double min_seconds) {
    std::vector<int64_t> counts;
    for (const auto& c : cases) {
        int64_t n = 1;
        double t = SecondsOf(c, n);
        while (t < min_seconds && n < (int64_t{1} << 40)) {
            n = t > 0.0 ? std::max<int64_t>(n * 2, static_cast<int64_t>(n * 1.2 * min_seconds / t)) : n * 10;
            t = SecondsOf(c, n);
        }
        counts.push_back(n);
    }
    std::vector<size_t> order(cases.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::mt19937 shuffle(12345);
    Times best;
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t k : order) {
            const double ns = 1e9 * SecondsOf(cases[k], counts[k]) / static_cast<double>(counts[k]);
            auto it = best.find(cases[k].name);
            if (it == best.end() || ns < it->second) best[cases[k].name] = ns;
        }
    }
    return best;
}

inline void PrintTimes(const Times& times) {
    for (const auto& [name, ns] : times) {
        std::printf("  %-40s %12.2f ns\n", name.c_str(), ns);
    }
}

// A figure worked out from the times, with the most it should be (0: no
// target, the figure is shown only).
struct TimedFigure {
    std::string what;
    std::function<double(const Times&)> value;
    double target = 0.0;
    std::string how;  // how it is worked out, in a few words
    const char* unit = "x";  // "x" for a ratio, else the figure's unit
};

// NaN when a time is missing.
inline double TimeOf(const Times& t, const std::string& name) {
    auto it = t.find(name);
    return it == t.end() ? std::nan("") : it->second;
}

inline std::function<double(const Times&)> RatioOf(const std::string& name, const std::string& base) {
    return [name, base](const Times& t) { return TimeOf(t, name) / TimeOf(t, base); };
}

// Prints each figure beside its target with "ok" or "MISSED", and the
// count of missed targets last.
inline int PrintFigures(const Times& times, const std::vector<TimedFigure>& figures, const char* title) {
    std::printf("\n%s\n", title);
    int missed = 0;
    for (const auto& f : figures) {
        const double x = f.value(times);
        char target[48] = "";
        if (f.target > 0.0) {
            const bool ok = x <= f.target;
            missed += ok ? 0 : 1;
            std::snprintf(target, sizeof target, "target <= %-6g %s", f.target, ok ? "ok" : "MISSED");
        }
        std::printf("  %-44s %8.3f %-2s %-26s (%s)\n", f.what.c_str(), x, f.unit, target, f.how.c_str());
    }
    std::printf("targets missed: %d\n", missed);
    return missed;
}

}  // namespace bench_support
