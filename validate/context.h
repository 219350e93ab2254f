// What every validator test gets: the settings of the run, the deliverable
// under test, a random source seeded for this test alone, and the sink for
// findings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "findings.h"
#include "modhost/plugin.h"

namespace modhost::validate {

struct Settings {
    int level = 5;
    uint64_t seed = 1;
    double timeout_seconds = 20.0;
    // Files for text pins: playable ones by extension ("wav"), and hostile
    // paths (missing, empty, truncated, garbage, a folder).
    std::vector<std::pair<std::string, std::string>> good_files;  // (extension, path)
    std::vector<std::string> bad_files;
    // The host cuts its blocks at every event (used to replay a test that
    // crashed, so that the crash shows which event caused it).
    bool split_at_events = false;
    // Every event and block on standard error, to follow a test by hand.
    bool trace = false;
    bool subnormal_fails() const { return level >= 8; }
};

// Small, fast and the same everywhere: SplitMix64.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    double Uniform();                  // [0, 1)
    double Uniform(double low, double high);
    int32_t Below(int32_t n);          // [0, n), 0 when n <= 0
    bool Chance(double p) { return Uniform() < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(Below(static_cast<int32_t>(items.size())))];
    }

private:
    uint64_t state_;
};

uint64_t Mix(uint64_t a, uint64_t b);
uint64_t HashText(const std::string& text);

class TestContext {
public:
    TestContext(const Settings& settings, const Plugin& plugin, const std::string& deliverable,
                const std::string& test, Channel* channel);

    const Settings& settings() const { return settings_; }
    const Plugin& plugin() const { return plugin_; }
    const std::string& deliverable() const { return deliverable_; }
    const std::string& test() const { return test_; }
    // A seed for this test of this deliverable; `salt` tells apart the
    // random sources one test uses.
    uint64_t Seed(uint64_t salt = 0) const;
    Rng& rng() { return rng_; }
    FindingSink& sink() { return sink_; }
    Channel* channel() { return channel_; }

    void Report(Severity severity, CheckId check, const std::string& instance, int32_t pin,
                bool has_clock, uint32_t clock, const std::string& message);
    // Data for the parent (counters, hashes).
    void Send(const std::string& key, const nlohmann::json& value);

private:
    const Settings& settings_;
    const Plugin& plugin_;
    std::string deliverable_;
    std::string test_;
    Channel* channel_;
    FindingSink sink_;
    Rng rng_;
};

// Numbers of our own formatting.
std::string FloatText(float value);

}  // namespace modhost::validate
