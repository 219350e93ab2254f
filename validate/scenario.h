// A run of host blocks and pin events for one rig, drawn from a seed: the
// same seed gives the same blocks, events and values whatever the module
// does, so that runs can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context.h"
#include "rig.h"

namespace modhost::validate {

enum class ValueSet {
    Normal,     // values a patch would send: inside ranges and lists
    Hostile,    // finite but hostile: 0, ±1, ±1e30, subnormals, indices out of range
    NonFinite,  // NaN and infinities besides
};

struct ScenarioOptions {
    int64_t frames = 0;
    ValueSet values = ValueSet::Normal;
    bool events = true;          // false: only the defaults at the start
    int32_t interval = 0;        // frames between events; 0 draws a mix of intervals
    bool edges = false;          // events at the first and last sample of host blocks
    bool bursts = false;         // several events at one time stamp
    double cut_chance = 0.5;     // an event ends the host block before it
    bool hostile_texts = false;  // text pins get missing files, empty and unterminated texts
};

class Scenario {
public:
    Scenario(uint64_t seed, const ScenarioOptions& options, const Settings& settings);
    // Opens the rig and gives every input its default.
    void Start(Rig& rig);
    // One host block; false once the scenario's frames are done.
    bool Step(Rig& rig);
    void Run(Rig& rig);
    int64_t frames_done() const { return done_; }

    // One random event (or GUI value) for `pin` at `time`.
    void Event(Rig& rig, int32_t pin, uint32_t time);

private:
    int64_t DrawInterval();
    // What an audio input carries next; `streaming` says whether it changes.
    Signal DrawSignal(Rig& rig, int32_t pin, bool* streaming);
    float DrawFloat();
    int32_t DrawStatus(bool streaming);
    std::vector<char> DrawText(const Rig& rig, int32_t pin);

    Rng rng_;
    ScenarioOptions options_;
    const Settings& settings_;
    int64_t done_ = 0;
    int64_t next_event_ = 0;
    int32_t mean_interval_ = 0;
    uint32_t start_clock_ = 0;
};

// Hostile values, shared with the tests that want them directly.
const std::vector<float>& HostileFloats();
const std::vector<float>& NonFiniteFloats();
std::vector<int32_t> HostileIndices(int32_t items);

}  // namespace modhost::validate
