// A patch: several instances, wires from outputs to inputs, host-side
// sources for the inputs nothing feeds, timed changes, and the outputs to
// record.
//
// Audio wires may form a cycle when it passes through a unit delay: the
// modules of such a cycle run one sample at a time, and what the delay
// feeds back is its input one sample earlier, so the cycle has exactly one
// sample of delay and the output is the same at every block size.
//
// Pin values are given in the units the pin shows: volts, Hz or dB for
// audio pins (a sample is one tenth of the shown value), item names (or
// indices) for list pins, 0/1 for boolean pins, plain numbers for float
// pins, and texts for text pins.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modhost/instance.h"
#include "modhost/plugin.h"

namespace modhost {

struct PinValue {
    enum class Kind { Number, Item, Text, Ramp, Sine, Impulse, Samples };
    Kind kind = Kind::Number;
    double number = 0.0;        // Number: the shown value
    std::string text;           // Item: the item's name; Text: the text
    double from = 0.0;          // Ramp: shown value at the start
    double to = 0.0;            //       shown value at the end, held after
    double seconds = 1.0;       //       length of the ramp
    double frequency = 440.0;   // Sine: Hz
    double amplitude = 5.0;     //       shown units (volts); Impulse: its height
    double offset = 0.0;        //       shown units (volts)
    double at = 0.0;            // Impulse: seconds from the start to its one sample
    // Samples: one channel of a file (`text` is the file's path), 1.0 is
    // 10 V, 0 after its end; it plays only at the rate it was recorded at.
    std::shared_ptr<const std::vector<float>> samples;
    double samples_rate = 0.0;
    int channel = 0;

    static PinValue Of(double shown);
    static PinValue ItemNamed(const std::string& name);
    static PinValue TextOf(const std::string& text);
    static PinValue RampOf(double from, double to, double seconds);
    static PinValue SineOf(double frequency, double amplitude, double offset = 0.0);
    // One sample of `amplitude` at `at` seconds, 0 before and after; the
    // input streams (for measuring responses).
    static PinValue ImpulseOf(double amplitude, double at = 0.0);
    static PinValue SamplesOf(std::shared_ptr<const std::vector<float>> samples, double rate,
                              const std::string& path, int channel);
    // True for the values that change every sample (the input streams).
    bool streams() const;
};

struct PatchModule {
    std::string name;    // the instance's name in the patch
    std::string plugin;  // a deliverable name (searched for) or a path
    int32_t pin_count = -1;  // -1: the described pins
    std::vector<std::pair<std::string, PinValue>> values;  // pin -> value
};

struct PatchWire {
    std::string from_module, from_pin;  // an output
    std::string to_module, to_pin;      // an input
};

struct PatchChange {
    double time = 0.0;  // seconds
    std::string module, pin;
    PinValue value;
};

// The timed changes of a patch. A patch may hold hundreds of thousands of
// them, so each is kept in 24 bytes: its time, the pin it changes (an
// index into a table of the pins changed) and, for a plain number, the
// number itself; other values sit in a table of their own. Reading one
// gives a PatchChange.
class PatchChanges {
public:
    struct Target {
        std::string module, pin;
    };

    PatchChanges() = default;
    PatchChanges(std::initializer_list<PatchChange> changes);
    PatchChanges& operator=(std::initializer_list<PatchChange> changes);

    void push_back(const PatchChange& change);
    void clear();
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    PatchChange operator[](size_t c) const;

    double time(size_t c) const { return entries_[c].time; }
    // The pin change `c` changes: an index into targets().
    uint32_t target(size_t c) const { return entries_[c].target; }
    const std::vector<Target>& targets() const { return targets_; }
    PinValue value(size_t c) const;
    // True when change `c` holds a plain number, which number() gives
    // without making a PinValue.
    bool is_number(size_t c) const { return entries_[c].value < 0; }
    double number(size_t c) const { return entries_[c].number; }
    // The bytes the changes take.
    size_t bytes() const;

    // A change as it is kept: its time, its target, and its number when
    // `value` is negative (else `value` indexes the other values).
    struct Entry {
        double time;
        double number;
        uint32_t target;
        int32_t value;
    };
    const Entry& entry(size_t c) const { return entries_[c]; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PatchChange;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PatchChange;
        const_iterator(const PatchChanges* list, size_t at) : list_(list), at_(at) {}
        PatchChange operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return at_ == o.at_; }
        bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

    private:
        const PatchChanges* list_;
        size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }

private:
    uint32_t TargetOf(const std::string& module, const std::string& pin);

    // The entries in blocks of a fixed power of two: a growing list never
    // holds two copies of itself, and finding an entry takes a shift and
    // a mask.
    class Entries {
    public:
        void push_back(const Entry& e) {
            if (blocks_.empty() || blocks_.back().size() == kBlock) {
                blocks_.emplace_back();
            }
            blocks_.back().push_back(e);
            ++size_;
        }
        const Entry& operator[](size_t c) const { return blocks_[c >> kShift][c & (kBlock - 1)]; }
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        void clear() {
            blocks_.clear();
            size_ = 0;
        }

    private:
        static constexpr size_t kShift = 10;
        static constexpr size_t kBlock = size_t{1} << kShift;
        std::vector<std::vector<Entry>> blocks_;
        size_t size_ = 0;
    };
    Entries entries_;
    std::vector<Target> targets_;
    std::map<std::pair<std::string, std::string>, uint32_t> target_index_;
    // Values that are not plain numbers; equal texts are kept once.
    std::vector<PinValue> values_;
    std::map<std::pair<int, std::string>, int32_t> text_index_;
};

struct PatchEndpoint {
    std::string module, pin;
};

struct Patch {
    float sample_rate = 44100.0f;
    int32_t block_size = 256;
    double seconds = 1.0;
    std::vector<PatchModule> modules;
    std::vector<PatchWire> wires;
    PatchChanges changes;
    std::vector<PatchEndpoint> record;
    std::string base_dir;  // relative text values (file names) are taken from here
};

// Limits a patch must keep; values past them are refused.
constexpr double kMaxPatchSeconds = 24.0 * 3600.0;
constexpr int32_t kMaxBlockSize = 1 << 20;
constexpr float kMinSampleRate = 1.0f;
constexpr float kMaxSampleRate = 1.0e7f;

// One host block of what a patch records: one pointer per entry of the
// record list, each to `frames` samples, valid during the call.
using RecordSink = std::function<void(const std::vector<const float*>& channels, int32_t frames)>;

struct RunnerOptions {
    // When set, every recorded block goes here as soon as it is made and
    // nothing is kept (recorded() stays empty), so memory does not grow
    // with the length of the render.
    RecordSink sink;
    // Bytes the patch may need; 0 is half the machine's memory (and at
    // most 1 GiB in a 32-bit process).
    uint64_t memory_limit = 0;
    // Keep every status report of every instance (status_reports() of
    // instance()), for looking into a run afterwards. A long render turns
    // this off, so that its memory does not grow with what it delivers.
    bool keep_status_reports = true;
};

struct ModuleStats {
    std::string name;
    double seconds = 0.0;  // time spent in the module's calls
    int32_t blocks_processed = 0;
    int32_t blocks_slept = 0;
};

class PatchRunner {
public:
    // Checks the whole patch and creates its instances, or refuses it with
    // a message that names the place. Deliverables named without a path
    // are looked for in `plugin_dirs`, in order.
    // The memory it needs is worked out before anything is made, and a
    // patch that needs more than the limit is refused.
    static std::unique_ptr<PatchRunner> Build(const Patch& patch, const std::vector<std::string>& plugin_dirs,
                                              std::string* error, const RunnerOptions& options = {});
    ~PatchRunner();

    // Opens every instance and gives each input its first status: an
    // unwired input its value's at once, a wired one the first status its
    // source reports (or the one it holds when the input is first run).
    void Start();
    // Runs `frames` frames in host blocks.
    void RunFrames(int64_t frames);
    // Runs the patch for its length; `progress` hears the fraction done.
    void Run(const std::function<void(double)>& progress = {});

    int64_t frames_done() const { return frames_done_; }
    int64_t total_frames() const;
    const Patch& patch() const { return patch_; }
    // The recorded outputs, one channel per entry of the patch's record list.
    // Empty when the options named a sink.
    const std::vector<std::vector<float>>& recorded() const { return recorded_; }
    // Sends the recorded blocks to `sink` from now on instead of keeping them.
    void SetRecordSink(RecordSink sink) { sink_ = std::move(sink); }
    std::vector<std::string> recorded_names() const;
    // True when entry `r` of the record list is an audio pin (else a GUI value).
    bool recorded_is_audio(size_t r) const;
    Instance* instance(const std::string& name);
    std::vector<ModuleStats> stats() const;
    // Wall time spent running blocks (the sink's calls included), the part
    // of it spent in the sink, and the share the host took of the rest
    // (everything but the modules' own calls).
    double run_seconds() const { return run_seconds_; }
    double sink_seconds() const { return sink_seconds_; }
    double host_share() const;
    // What Build worked out the patch needs, in bytes.
    uint64_t memory_estimate() const { return memory_estimate_; }
    // Messages of things that went wrong while running (GUI chains that
    // did not settle, statuses reported for the past).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    PatchRunner() = default;
    struct Node;
    struct Source;
    struct Recorder;
    struct ChangeTarget;
    struct Feedback;
    struct Stage;
    struct WireGraph;
    // The stages of Build, in order.
    bool CheckSettings(std::string* error) const;
    bool LoadPlugins(const std::vector<std::string>& plugin_dirs, std::string* error);
    bool CheckMemory(uint64_t limit, std::string* error);
    bool CreateInstances(std::string* error);
    bool Wire(std::string* error);
    bool SetValues(std::string* error);
    bool SetModuleValues(std::string* error);
    bool LoadChanges(std::string* error);
    bool ChangeTargetFits(uint32_t target, const std::string& where, std::string* error);
    void HoldDefaults();
    void Hold(Node& node, int32_t pin, int64_t first, const PinValue& value);
    bool Schedule(std::string* error);
    void MakeStages(const WireGraph& graph, const std::vector<std::vector<int>>& inner);
    bool ChooseRecords(std::string* error);
    Node* FindNode(const std::string& name) const;

    void FillSources(Node& node, int64_t first, int32_t frames);
    void ApplyChanges(int64_t first, int32_t frames);
    int64_t ChangeFrame(size_t c) const { return FrameAt(patch_.changes.time(c)); }
    int64_t FrameAt(double seconds) const;
    void SendValue(Node& node, int32_t pin, const PinValue& value, int32_t status, uint32_t time);
    void SendNumber(Node& node, int32_t pin, double shown, int32_t status, uint32_t time);
    void ConnectInputs(Node& node);
    void PassStatus(Node& from, const StatusReport& report);
    void TellInputs(Node& node);
    void ProcessNode(Node& node, int32_t frames, int32_t offset);
    double RunStage(Stage& stage, int32_t frames, double since);
    void Record(int32_t frames);

    Patch patch_;
    std::vector<const Plugin*> module_plugins_;  // by module
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::vector<std::unique_ptr<Node>> nodes_;  // in patch order
    std::map<std::string, Node*> by_name_;
    std::vector<Stage> stages_;                 // in processing order
    std::vector<Recorder> recorders_;
    // The patch's changes by time (indices into patch_.changes), and the
    // input each target of a change names.
    std::vector<uint32_t> changes_;
    std::vector<ChangeTarget> change_targets_;
    size_t next_change_ = 0;
    int64_t next_frame_ = -1;  // of the next change, once worked out
    RecordSink sink_;
    std::vector<std::vector<float>> recorded_;
    std::vector<std::vector<float>> gui_blocks_;  // one block per GUI recorder
    std::vector<std::string> warnings_;
    int64_t frames_done_ = 0;
    double run_seconds_ = 0.0;
    double sink_seconds_ = 0.0;
    uint64_t memory_estimate_ = 0;
    bool started_ = false;
    bool keep_status_reports_ = true;
};

// Builds the patch's value of a pin, checking it fits the pin; a message
// on failure.
bool ValueFits(const PinDescription& pin, const PinValue& value, std::string* why);

// A file name given in a patch: relative names are taken from `base_dir`
// (the patch file's folder).
std::string PatchFilePath(const std::string& base_dir, const std::string& name);

// A boolean or float pin that a variant B or C module keeps on its GUI
// side; a wire may carry its value and a recording may take it.
bool GuiValuePin(const PinDescription& p);

// Hands a value that is not a plain number to an unwired input as a patch
// does: a GUI-side value pin of a variant B or C module is set there; a
// list takes its item's index, a boolean 0 or 1, a float its number, a
// text `text` (the caller resolves file names). Audio inputs are the
// caller's, whose buffers it fills: false for them, true otherwise.
bool SendHeldValue(Instance& inst, Variant variant, int32_t pin, const PinValue& value, int32_t status,
                   uint32_t time, const std::string& text);

}  // namespace modhost
