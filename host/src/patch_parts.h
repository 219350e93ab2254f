// The parts of a patch runner that its sources share: the records kept
// for each module, source, recording and feedback copy, and the small
// helpers that word the runner's messages. Private to the host library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modhost/patch.h"
#include "signal_source.h"

namespace modhost {

// "'module.pin'"
std::string Where(const std::string& module, const std::string& pin);
// A number as a message shows it ("%g").
std::string NumberText(double x);
// Samples read from a file play at the rate they were recorded at only.
bool RateFits(const PinValue& value, double sample_rate, std::string* why);

// The plain numbers a pin takes, worked out once for a pin that changes
// go to: a quick yes for numbers that ValueFits accepts (any other goes
// through ValueFits, for its message).
struct NumberRule {
    int32_t datatype = -1;
    double last_index = -1.0;  // list pins: the highest item index
    static NumberRule Of(const PinDescription& pin);
    bool Takes(double x) const;
};

// The highest index a list pin's value takes: its last item's, or any a
// 16-bit value holds for a list without named items ("{AUTO}").
double LastListIndex(const PinDescription& pin);

struct PatchRunner::Source {
    // The value an unwired input holds; for audio, its samples in segments
    // from frame `first` on: the current one and those that start within
    // the block being made (those passed are dropped, so memory does not
    // grow with the changes delivered).
    struct Segment {
        // A plain number's samples, the commonest case, are its constant;
        // any other value's come from a SignalSource of their own.
        Segment(int64_t at, double shown) : first(at), constant(static_cast<float>(shown / 10.0)) {}
        Segment(int64_t at, const PinValue& value, double sample_rate)
            : first(at),
              constant(value.kind == PinValue::Kind::Number ? static_cast<float>(value.number / 10.0) : 0.0f),
              samples(value.kind == PinValue::Kind::Number ? nullptr
                                                           : std::make_shared<const SignalSource>(value, sample_rate)) {}
        void Fill(int64_t from, float* out, int32_t n) const {
            if (samples) {
                samples->Fill(from, out, n);
            } else {
                std::fill(out, out + n, constant);
            }
        }
        bool SteadyFrom(int64_t frame) const { return !samples || samples->SteadyFrom(frame); }

        int64_t first;
        float constant;
        std::shared_ptr<const SignalSource> samples;
    };
    PinValue initial;  // the value it holds at the start
    std::vector<Segment> segments;  // audio inputs only
    size_t current = 0;
    bool audio = false;
    // The whole buffer already holds the current segment's steady value,
    // so a block inside that segment needs no writing.
    bool held = false;
};

struct PatchRunner::Node {
    std::string name;
    const Plugin* plugin = nullptr;
    std::unique_ptr<Instance> instance;
    std::map<int32_t, Source> sources;  // unwired inputs
    std::vector<std::pair<float*, Source*>> audio_sources;  // their audio ones, for filling
    std::map<int32_t, std::pair<Node*, int32_t>> fed_by;
    std::map<int32_t, std::vector<std::pair<Node*, int32_t>>> feeds;
    std::map<int32_t, Feedback*> fed_back;  // inputs that read a feedback copy
    std::vector<int32_t> untold;  // wired audio inputs that have had no status yet
    bool delay = false;
    double seconds = 0.0;
};

struct PatchRunner::Recorder {
    Node* node;
    int32_t pin;
    std::string name;
    bool audio;
};

// The input that the changes of one target (module.pin) go to.
struct PatchRunner::ChangeTarget {
    Node* node = nullptr;
    int32_t pin = -1;
    Source* source = nullptr;
    NumberRule numbers;
};

// A unit delay's output fed back into its own cycle: the consumer reads
// the delay's input one sample late, which is what the delay outputs.
struct PatchRunner::Feedback {
    Node* delay;
    int32_t delay_input;
    std::vector<float> samples;  // one block, read by the consumer
    float last = 0.0f;           // the delay's input at the previous frame
};

struct PatchRunner::Stage {
    std::vector<Node*> nodes;
    bool stepped = false;  // a cycle, run one sample at a time
    std::vector<std::unique_ptr<Feedback>> feedback;
};

// The audio wires as a graph over the modules (by patch index), split into
// its strongly connected parts. Inside a part, what a unit delay feeds is
// fed back; every other wire orders the modules.
struct PatchRunner::WireGraph {
    struct Edge {
        int to;
        int32_t in;
    };
    std::vector<std::vector<Edge>> edges;
    std::vector<char> delay;
    std::vector<int> comp;
    std::vector<std::vector<int>> members;  // of each part, in patch order

    bool FedBack(int from, const Edge& e) const { return delay[from] && comp[from] == comp[e.to]; }
    bool Cyclic(int part) const;
    // Kahn's order of a part over the wires that order it; shorter than
    // the part when a cycle has no unit delay.
    std::vector<int> Order(int part, std::vector<int>* pending) const;
    // The modules left unordered that lie on a cycle (not those it merely
    // feeds).
    std::set<int> OnCycle(int part, const std::vector<int>& pending) const;
};

// Strongly connected parts of a graph given by successor lists, without
// recursion (a chain of thousands of modules must not exhaust the stack).
std::vector<int> Components(const std::vector<std::vector<int>>& next, int* count);

}  // namespace modhost
