// A patch: several instances, wires from outputs to inputs, host-side
// sources for the inputs nothing feeds, timed changes, and the outputs to
// record.
//
// Pin values are given in the units the pin shows: volts, Hz or dB for
// audio pins (a sample is one tenth of the shown value), item names (or
// indices) for list pins, 0/1 for boolean pins, plain numbers for float
// pins, and texts for text pins.
#pragma once

#include <cstdint>
#include <functional>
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

struct PatchEndpoint {
    std::string module, pin;
};

struct Patch {
    float sample_rate = 44100.0f;
    int32_t block_size = 256;
    double seconds = 1.0;
    std::vector<PatchModule> modules;
    std::vector<PatchWire> wires;
    std::vector<PatchChange> changes;
    std::vector<PatchEndpoint> record;
    std::string base_dir;  // relative text values (file names) are taken from here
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
    static std::unique_ptr<PatchRunner> Build(const Patch& patch, const std::vector<std::string>& plugin_dirs,
                                              std::string* error);
    ~PatchRunner();

    // Opens every instance and gives each input its initial event.
    void Start();
    // Runs `frames` frames in host blocks.
    void RunFrames(int64_t frames);
    // Receives each block of the recorded outputs as it is rendered: one
    // pointer per entry of the record list, `frames` samples each. While a
    // sink is set, recorded() keeps nothing, so memory does not grow with
    // the render's length.
    using RecordSink = std::function<void(const std::vector<const float*>& channels, int32_t frames)>;
    void SetRecordSink(RecordSink sink) { sink_ = std::move(sink); }
    // Runs the patch for its length; `progress` hears the fraction done.
    void Run(const std::function<void(double)>& progress = {});

    int64_t frames_done() const { return frames_done_; }
    int64_t total_frames() const;
    const Patch& patch() const { return patch_; }
    // The recorded outputs, one channel per entry of the patch's record list.
    const std::vector<std::vector<float>>& recorded() const { return recorded_; }
    std::vector<std::string> recorded_names() const;
    // True when entry `r` of the record list is an audio pin (else a GUI value).
    bool recorded_is_audio(size_t r) const;
    Instance* instance(const std::string& name);
    std::vector<ModuleStats> stats() const;
    // Messages of things that went wrong while running (GUI chains that
    // did not settle, statuses reported for the past).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    PatchRunner() = default;
    struct Node;
    struct Source;
    struct Recorder;
    bool Resolve(std::string* error);
    void FillSources(Node& node, uint32_t clock, int32_t frames);
    void ApplyChanges(uint32_t clock, int32_t frames);
    void Record(int32_t frames);
    void SendValue(Node& node, int32_t pin, const PinValue& value, int32_t status, uint32_t time);
    int32_t Sample(const PinValue& v, int64_t frame) const;

    Patch patch_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::vector<std::unique_ptr<Node>> nodes_;  // in processing order
    std::vector<Recorder> recorders_;
    std::vector<PatchChange> changes_;           // sorted by time
    size_t next_change_ = 0;
    std::vector<std::vector<float>> recorded_;
    RecordSink sink_;
    std::vector<std::vector<float>> block_;  // GUI values recorded this block
    std::vector<std::string> warnings_;
    int64_t frames_done_ = 0;
    bool started_ = false;
};

// A file name given in a patch: relative names are taken from `base_dir`
// (the patch file's folder).
std::string PatchFilePath(const std::string& base_dir, const std::string& name);

// Builds the patch's value of a pin, checking it fits the pin; a message
// on failure.
bool ValueFits(const PinDescription& pin, const PinValue& value, std::string* why);

}  // namespace modhost
