/*
 * Turns a patch (modules, wires, values, timed changes, outputs to record) into a graph of module
 * instances and renders it block by block. Build runs its steps in a fixed order because later
 * ones read what earlier ones stored, and the first failure ends it with a message. Wires become
 * pointers between nodes. Audio wires also decide the order of stages, while GUI wires travel
 * through callbacks and order nothing. Start opens and connects the modules once. After that a
 * block applies due changes, fills the unwired inputs, runs the stages in order and records, all
 * counted in absolute frames from frames_done_.
 */
#include "modhost/patch.h"
#include "modhost/names.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "../platform/system_memory.h"
#include "registry.h"
#include "signal_source.h"

namespace modhost {

namespace {

// Both the flag and the data type must match, so GUI pins of other types, such as text, are
// refused by Wire and ChooseRecords.
bool GuiValuePin(const PinDescription& p) {
    return (p.flags & se::PF_GUI) && (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT);
}

std::string Where(const std::string& module, const std::string& pin) {
    return "'" + module + "." + pin + "'";
}

// For messages only: %g keeps six significant digits, so 44100 prints as "44100" but 1234567 as
// "1.23457e+06".
std::string Number(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

std::string Bytes(double bytes) {
    char text[64];
    if (bytes >= 1024.0 * 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

// A number that a pin's 32-bit float (a shown value, or a tenth of it for
// audio) can hold.
bool FitsFloat(double x) {
    // The comparison is made in double, before any cast, so 1e39 is refused here instead of being
    // cast to a float that cannot hold it. NaN and the infinities fail the first test.
    return std::isfinite(x) && std::fabs(x) <= static_cast<double>(FLT_MAX);
}

}  // namespace

// Like the other factories below, this sets the kind and the fields that kind uses; the rest keep
// their defaults, so a reader must look at `kind` before it reads a field.
PinValue PinValue::Of(double shown) {
    PinValue v;
    v.kind = Kind::Number;
    v.number = shown;
    return v;
}
// The name goes into the same field as a text value, which is why ValueFits and SendValue can
// treat the two kinds alike.
PinValue PinValue::ItemNamed(const std::string& name) {
    PinValue v;
    v.kind = Kind::Item;
    v.text = name;
    return v;
}
PinValue PinValue::TextOf(const std::string& text) {
    PinValue v;
    v.kind = Kind::Text;
    v.text = text;
    return v;
}
PinValue PinValue::RampOf(double from, double to, double seconds) {
    PinValue v;
    v.kind = Kind::Ramp;
    v.from = from;
    v.to = to;
    v.seconds = seconds;
    return v;
}
// `at` is in seconds; ValueFits holds it between 0 and kMaxPatchSeconds.
PinValue PinValue::ImpulseOf(double amplitude, double at) {
    PinValue v;
    v.kind = Kind::Impulse;
    v.amplitude = amplitude;
    v.at = at;
    return v;
}
// The samples are shared, not copied: a value is duplicated into changes and segments, and those
// copies all point at one block of audio. The path is kept in `text` for RateFits to name in its
// message.
PinValue PinValue::SamplesOf(std::shared_ptr<const std::vector<float>> samples, double rate,
                             const std::string& path, int channel) {
    PinValue v;
    v.kind = Kind::Samples;
    v.samples = std::move(samples);
    v.samples_rate = rate;
    v.text = path;
    v.channel = channel;
    return v;
}
// The kinds whose output can differ from one sample to the next. SendValue announces them as
// streaming whatever status its caller asked for.
bool PinValue::streams() const {
    return kind == Kind::Ramp || kind == Kind::Sine || kind == Kind::Impulse || kind == Kind::Samples;
}
PinValue PinValue::SineOf(double frequency, double amplitude, double offset) {
    PinValue v;
    v.kind = Kind::Sine;
    v.frequency = frequency;
    v.amplitude = amplitude;
    v.offset = offset;
    return v;
}

// A name counts as relative unless it starts with '/' or has a ':' somewhere, as a drive letter
// does. With the base "/songs", "kick.wav" becomes "/songs/kick.wav" while "C:/kick.wav" stays as
// it is. An empty name stays empty, so an unset text does not turn into the folder.
std::string PatchFilePath(const std::string& base_dir, const std::string& name) {
    const bool relative = !name.empty() && name[0] != '/' && name.find(':') == std::string::npos;
    return relative && !base_dir.empty() ? base_dir + "/" + name : name;
}

// Samples read from a file play at the rate they were recorded at only.
static bool RateFits(const PinValue& value, double sample_rate, std::string* why) {
    // The rates must be exactly equal. On a mismatch `why` is written without a null test, unlike
    // in ValueFits, so a caller has to pass a string.
    if (value.kind != PinValue::Kind::Samples || value.samples_rate == sample_rate) {
        return true;
    }
    // The two numbers alone go through the fixed buffer. The path is joined on afterwards as a
    // string, so its length does not matter.
    char text[120];
    std::snprintf(text, sizeof text, "' is at %g Hz, the patch runs at %g Hz (resample the file or set the rate)",
                  value.samples_rate, sample_rate);
    *why = "'" + value.text + text;
    return false;
}

// Decides whether a value may go to a pin. SetValues calls it before a value is stored, so
// SendValue can later cast and look up items without checking again. `why` may be null when the
// reason is not wanted.
bool ValueFits(const PinDescription& pin, const PinValue& value, std::string* why) {
    auto no = [&](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    // Every number must fit the float it ends up in.
    const std::pair<const char*, double> numbers[] = {
        {"value", value.kind == PinValue::Kind::Number ? value.number : 0.0},
        {"ramp from", value.kind == PinValue::Kind::Ramp ? value.from : 0.0},
        {"ramp to", value.kind == PinValue::Kind::Ramp ? value.to : 0.0},
        {"ramp seconds", value.kind == PinValue::Kind::Ramp ? value.seconds : 0.0},
        {"sine frequency", value.kind == PinValue::Kind::Sine ? value.frequency : 0.0},
        {"sine amplitude", value.kind == PinValue::Kind::Sine || value.kind == PinValue::Kind::Impulse ? value.amplitude : 0.0},
        {"sine offset", value.kind == PinValue::Kind::Sine ? value.offset : 0.0},
    };
    // Entries that do not belong to the value's kind were set to 0.0 above and pass, so one loop
    // serves all kinds.
    for (const auto& [key, x] : numbers) {
        if (!FitsFloat(x)) {
            // An impulse shares the amplitude entry with the sine, so its message needs a name of
            // its own.
            const std::string name = value.kind == PinValue::Kind::Impulse ? "impulse amplitude" : key;
            return no(name + " " + Number(x) + " does not fit a 32-bit float");
        }
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (value.kind == PinValue::Kind::Impulse && !(value.at >= 0.0 && value.at <= kMaxPatchSeconds)) {
        return no("impulse time " + Number(value.at) + " is not between 0 and " + Number(kMaxPatchSeconds) + " s");
    }
    switch (pin.datatype) {
    case se::PT_AUDIO:
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            return no("an audio pin takes a number, a ramp, a sine, an impulse or a file");
        }
        return true;
    case se::PT_LIST: {
        const auto items = pin.list_items();
        // A text is accepted as an item name too, provided it matches one of the items exactly.
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            if (std::find(items.begin(), items.end(), value.text) == items.end()) {
                return no("'" + value.text + "' is not one of its items (" + pin.extra.value_or("") + ")");
            }
            return true;
        }
        if (value.kind == PinValue::Kind::Number) {
            // A list without named items ("{AUTO}": they come from what the
            // module is wired to) takes any index its 16-bit value holds.
            const bool named = !items.empty() && !(items.size() == 1 && items[0].rfind('{', 0) == 0);
            // Three named items allow the indexes 0 to 2, so 3 and 1.5 are both refused. A list
            // that is empty, or whose sole entry starts with '{', allows up to 32767.
            const double last = named ? static_cast<double>(items.size() - 1) : 32767.0;
            if (value.number != std::floor(value.number) || value.number < 0.0 || value.number > last) {
                return no("value " + Number(value.number) + " is not an item index from 0 to " + Number(last));
            }
            return true;
        }
        return no("a list pin takes an item name or an index");
    }
    case se::PT_TEXT:
        // Either kind carries its string in `text`, so an item name serves as a text here.
        if (value.kind != PinValue::Kind::Text && value.kind != PinValue::Kind::Item) {
            return no("a text pin takes a text");
        }
        return true;
    case se::PT_BOOL:
    case se::PT_FLOAT:
        if (value.kind != PinValue::Kind::Number) {
            return no("a boolean or float pin takes a number");
        }
        return true;
    default:
        return no("pins of this data type take no value");
    }
}

// What an unwired input plays over time. Changes are applied in frame order, so the segments are
// appended in ascending order of `first` and FillSources can walk them forward.
struct PatchRunner::Source {
    // The value an unwired input holds, in segments from frame `first` on.
    struct Segment {
        int64_t first;
        PinValue value;
        SignalSource samples;
    };
    std::vector<Segment> segments;
    // The segment being played. FillSources moves it on and does not move it back, so the frames
    // asked for must not go backwards either.
    size_t current = 0;
    bool audio = false;
    // The whole buffer already holds the current segment's steady value,
    // so a block inside that segment needs no writing.
    bool held = false;
};

// One module of the patch with its wiring. Other nodes, callbacks, recorders and changes hold raw
// pointers to it, which stay valid because nodes_ owns it through a unique_ptr and the object
// itself does not move.
struct PatchRunner::Node {
    std::string name;
    const Plugin* plugin = nullptr;
    std::unique_ptr<Instance> instance;
    // A map, so that a Source keeps its address while others are added; audio_sources points into
    // it after Start, and no entry may be erased from then on.
    std::map<int32_t, Source> sources;  // unwired inputs
    std::vector<std::pair<float*, Source*>> audio_sources;  // their audio ones, for filling
    // From an input pin to the node and output pin that feed it. Wire allows one source per input.
    std::map<int32_t, std::pair<Node*, int32_t>> fed_by;
    // The same wires seen from the other end: from an output pin to the inputs it feeds, which may
    // be several.
    std::map<int32_t, std::vector<std::pair<Node*, int32_t>>> feeds;
    // Borrowed pointers; the Feedback objects belong to the stage that runs the cycle.
    std::map<int32_t, Feedback*> fed_back;  // inputs that read a feedback copy
    std::vector<int32_t> untold;  // wired audio inputs that have had no status yet
    bool delay = false;
    // Processing time summed up by RunStage, read by stats and host_share.
    double seconds = 0.0;
};

struct PatchRunner::Recorder {
    Node* node;
    int32_t pin;
    std::string name;
    bool audio;
};

// A value change at an absolute frame. SetValues resolves the names, so applying it during the
// render needs no lookup by name.
struct PatchRunner::Change {
    int64_t frame;
    Node* node;
    int32_t pin;
    PinValue value;
};

// A unit delay's output fed back into its own cycle: the consumer reads
// the delay's input one sample late, which is what the delay outputs.
struct PatchRunner::Feedback {
    Node* delay;
    int32_t delay_input;
    // Allocated at full block size when the stage is made. The consumer is connected to this
    // memory, so it must not be resized afterwards.
    std::vector<float> samples;  // one block, read by the consumer
    // Survives from block to block, which carries the one-sample delay across the block boundary.
    // It starts at 0, so that is what the consumer reads at the first frame.
    float last = 0.0f;           // the delay's input at the previous frame
};

// A step in the processing order. Without a cycle a stage holds exactly one node, since two
// modules share a strongly connected part only when wires lead both ways between them; RunStage
// relies on that.
struct PatchRunner::Stage {
    std::vector<Node*> nodes;
    bool stepped = false;  // a cycle, run one sample at a time
    // Held by pointer so that fed_back entries stay valid when the stage is moved into stages_ and
    // when this vector grows.
    std::vector<std::unique_ptr<Feedback>> feedback;
};

// Resets the instances explicitly to control their order. If Build failed before the stages were
// made, the loop finds nothing and an instance goes away with its node.
PatchRunner::~PatchRunner() {
    // Close in reverse order of processing.
    for (auto it = stages_.rbegin(); it != stages_.rend(); ++it) {
        for (auto n = it->nodes.rbegin(); n != it->nodes.rend(); ++n) {
            (*n)->instance.reset();
        }
    }
}

int64_t PatchRunner::total_frames() const {
    // Rounds to the nearest frame, so that a product falling just short of a whole number does not
    // lose its last frame. SetValues rounds the times of changes in the same way.
    return static_cast<int64_t>(std::llround(patch_.seconds * patch_.sample_rate));
}

PatchRunner::Node* PatchRunner::FindNode(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

// Returns a borrowed pointer that lives no longer than the runner, or null for an unknown name.
Instance* PatchRunner::instance(const std::string& name) {
    Node* n = FindNode(name);
    return n ? n->instance.get() : nullptr;
}

// `at` throws std::out_of_range when there is no such recorder.
bool PatchRunner::recorded_is_audio(size_t r) const { return recorders_.at(r).audio; }

// In the order of the patch's record list, the same index that recorded_ and the sink's channels
// use.
std::vector<std::string> PatchRunner::recorded_names() const {
    std::vector<std::string> names;
    for (const auto& r : recorders_) {
        names.push_back(r.name);
    }
    return names;
}

// In processing order, which can differ from the order of the modules in the patch.
std::vector<ModuleStats> PatchRunner::stats() const {
    std::vector<ModuleStats> out;
    for (const auto& stage : stages_) {
        for (const Node* n : stage.nodes) {
            ModuleStats s;
            s.name = n->name;
            s.seconds = n->seconds;
            s.blocks_processed = n->instance->blocks_processed();
            s.blocks_slept = n->instance->blocks_slept();
            out.push_back(s);
        }
    }
    return out;
}

// The part of the run time not spent in modules. With 10 s of running, 2 s in the sink and 6 s in
// modules, the engine took 8 s and the share is 1 - 6/8 = 0.25.
double PatchRunner::host_share() const {
    // What the sink does with the blocks is the caller's work, not the host's.
    const double engine = run_seconds_ - sink_seconds_;
    // Before the first run both times are zero, and this avoids the division.
    if (engine <= 0.0) {
        return 0.0;
    }
    double modules = 0.0;
    for (const auto& n : nodes_) {
        modules += n->seconds;
    }
    // Times come from separate clock readings and are summed in floating point, so the result is
    // kept within 0 to 1.
    return std::clamp(1.0 - modules / engine, 0.0, 1.0);
}

// ---------------------------------------------------------------------------
// Building, stage by stage

std::unique_ptr<PatchRunner> PatchRunner::Build(const Patch& patch, const std::vector<std::string>& plugin_dirs,
                                                std::string* error, const RunnerOptions& options) {
    std::unique_ptr<PatchRunner> runner(new PatchRunner);
    // The runner works from its own copy, so the caller may change or drop the patch after Build.
    runner->patch_ = patch;
    runner->sink_ = options.sink;
    std::string why;
    try {
        // The && chain stops at the first failure and keeps its message. The order matters:
        // CheckMemory reads module_plugins_ from LoadPlugins and must pass before instances exist,
        // SetValues needs Wire's fed_by to tell which inputs are free, and Schedule needs the
        // wires complete.
        if (runner->CheckSettings(&why) && runner->LoadPlugins(plugin_dirs, &why) &&
            runner->CheckMemory(options.memory_limit, &why) && runner->CreateInstances(&why) && runner->Wire(&why) &&
            runner->SetValues(&why) && runner->Schedule(&why) && runner->ChooseRecords(&why)) {
            return runner;
        }
    } catch (const std::bad_alloc&) {
        // An allocation can still fail after the estimate has passed. It is reported like any
        // other build error, and the half-built runner is destroyed on the way out.
        why = "patch: there is not enough memory to build it";
    }
    // The steps themselves write their messages without a null test. They get the local `why`, so
    // here alone the caller's pointer may be null.
    if (error) {
        *error = why;
    }
    return nullptr;
}

bool PatchRunner::CheckSettings(std::string* error) const {
    // The negation makes NaN fail here too, as in the test of the seconds below.
    if (!(patch_.sample_rate >= kMinSampleRate && patch_.sample_rate <= kMaxSampleRate)) {
        *error = "patch: sample_rate " + Number(patch_.sample_rate) + " is not between " + Number(kMinSampleRate) +
                 " and " + Number(kMaxSampleRate) + " Hz";
        return false;
    }
    if (patch_.block_size <= 0 || patch_.block_size > kMaxBlockSize) {
        *error = "patch: block_size " + std::to_string(patch_.block_size) + " is not between 1 and " +
                 std::to_string(kMaxBlockSize) + " frames";
        return false;
    }
    // Zero is allowed: such a patch has no frames, yet Run still opens and connects its modules.
    if (!(patch_.seconds >= 0.0 && patch_.seconds <= kMaxPatchSeconds)) {
        *error = "patch: seconds " + Number(patch_.seconds) + " is not between 0 and " + Number(kMaxPatchSeconds) +
                 " (24 hours)";
        return false;
    }
    return true;
}

// Finds and loads a plug-in for each module and appends it to module_plugins_ in patch order, so
// the same index m serves patch_.modules, module_plugins_ and later nodes_.
bool PatchRunner::LoadPlugins(const std::vector<std::string>& plugin_dirs, std::string* error) {
    // Keyed by file path, so modules that use the same file share one loaded Plugin.
    std::map<std::string, const Plugin*> loaded;
    std::set<std::string> names;
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchModule& pm = patch_.modules[m];
        const std::string where = "module " + std::to_string(m + 1) + " ('" + pm.name + "')";
        if (pm.name.empty()) {
            *error = "module " + std::to_string(m + 1) + ": it has no name";
            return false;
        }
        // Names must be unique because by_name_ finds a node by its name for wires, changes and
        // records.
        if (!names.insert(pm.name).second) {
            *error = where + ": the name is used twice";
            return false;
        }
        const std::string path = FindDeliverable(pm.plugin, plugin_dirs);
        if (path.empty()) {
            *error = where + ": unknown module '" + pm.plugin + "' (no " + DeliverableFileName(pm.plugin) +
                     " in the plug-in folders)";
            return false;
        }
        auto it = loaded.find(path);
        if (it == loaded.end()) {
            std::string why;
            auto p = Plugin::Load(path, &why);
            if (!p) {
                *error = where + ": " + why;
                return false;
            }
            // The raw pointer is taken before ownership moves to plugins_. Moving the unique_ptr
            // leaves the Plugin where it is, so the pointer stays good.
            it = loaded.emplace(path, p.get()).first;
            plugins_.push_back(std::move(p));
        }
        const Plugin* plugin = it->second;
        const int32_t described = static_cast<int32_t>(plugin->pins().size());
        // A negative pin_count means the module's own number of pins. Otherwise more pins than
        // described are allowed but not fewer: with 4 described, 6 passes and 3 is refused.
        if (pm.pin_count >= 0 && pm.pin_count < described) {
            *error = where + ": pin_count " + std::to_string(pm.pin_count) + " is below the " +
                     std::to_string(described) + " pins the module describes, which it relies on";
            return false;
        }
        module_plugins_.push_back(plugin);
    }
    return true;
}

// Estimates the memory before the instances are created. The sums are kept in double, so large pin
// counts or long renders cannot wrap an integer and slip under the limit.
bool PatchRunner::CheckMemory(uint64_t limit, std::string* error) {
    // What the host allocates: every audio pin's buffer, and the recorded
    // samples when they are kept.
    double buffers = 0.0;
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const auto& pins = module_plugins_[m]->pins();
        const int32_t count = patch_.modules[m].pin_count < 0 ? static_cast<int32_t>(pins.size())
                                                              : patch_.modules[m].pin_count;
        double audio = 0.0;
        for (int32_t i = 0; i < count && !pins.empty(); ++i) {
            // Pins beyond the described ones count as copies of the last one. With 4 described and
            // a pin_count of 6, pins 4 and 5 take their type from pin 3. The test for an empty
            // list in the loop keeps back() valid.
            const PinDescription& p = i < static_cast<int32_t>(pins.size()) ? pins[i] : pins.back();
            audio += p.is_audio() ? 1.0 : 0.0;
        }
        // 256 bytes are added per pin on top of the buffers. Three pins, two of them audio, at a
        // block_size of 512 give 2 * 512 * 4 + 3 * 256 = 4864 bytes.
        buffers += audio * patch_.block_size * sizeof(float) + count * 256.0;
    }
    // With a sink the blocks are handed on and not kept, so nothing is counted. Without one, two
    // records of 10 s at 48000 Hz need 2 * 480000 * 4 = 3840000 bytes.
    const double recorded =
        sink_ ? 0.0 : static_cast<double>(patch_.record.size()) * static_cast<double>(total_frames()) * sizeof(float);
    const double need = buffers + recorded + patch_.changes.size() * sizeof(Change);
    memory_estimate_ = static_cast<uint64_t>(need);
    // A limit of 0 asks for a default: half of the physical memory, or 1 GiB when that cannot be
    // read. A 32-bit process is also capped at 1 GiB, since its address space is small however
    // much memory the machine has. With 16 GiB, a 64-bit process may use 8.
    if (limit == 0) {
        limit = PhysicalMemoryBytes() / 2;
        if (sizeof(void*) == 4 || limit == 0) {
            limit = limit == 0 ? (uint64_t{1} << 30) : std::min<uint64_t>(limit, uint64_t{1} << 30);
        }
    }
    if (need > static_cast<double>(limit)) {
        *error = "patch: it needs about " + Bytes(need) + " of memory (" + Bytes(buffers) + " of pin buffers at a block_size of " +
                 std::to_string(patch_.block_size) + ", " + Bytes(recorded) + " of recorded samples), more than the " +
                 Bytes(static_cast<double>(limit)) + " it may use; use a smaller block_size, fewer pins or fewer seconds";
        return false;
    }
    return true;
}

// Creates one node per module in patch order. SetValues counts on nodes_[m] belonging to
// patch_.modules[m].
bool PatchRunner::CreateInstances(std::string* error) {
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchModule& pm = patch_.modules[m];
        InstanceOptions options;
        options.sample_rate = patch_.sample_rate;
        options.block_size = patch_.block_size;
        options.pin_count = pm.pin_count;
        options.trace = false;
        std::string why;
        auto node = std::make_unique<Node>();
        node->name = pm.name;
        node->plugin = module_plugins_[m];
        // Marks the modules whose output may be fed back inside a cycle; WireGraph::FedBack reads
        // this mark through Schedule.
        node->delay = se_facts::CarriesFeedback(node->plugin->description().id);
        node->instance = Instance::Create(*node->plugin, options, &why);
        if (!node->instance) {
            *error = "module " + std::to_string(m + 1) + " ('" + pm.name + "'): " + why;
            return false;
        }
        // Register the pointer before the move below empties `node`.
        by_name_[node->name] = node.get();
        nodes_.push_back(std::move(node));
    }
    return true;
}

// Resolves the names of each wire and stores it at both ends: fed_by for connecting inputs, feeds
// for passing on statuses and GUI values and for ordering the modules.
bool PatchRunner::Wire(std::string* error) {
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const PatchWire& wire = patch_.wires[w];
        const std::string where = "wire " + std::to_string(w + 1) + " (" + Where(wire.from_module, wire.from_pin) +
                                  " -> " + Where(wire.to_module, wire.to_pin) + ")";
        auto fail = [&](const std::string& why) {
            *error = where + ": " + why;
            return false;
        };
        Node* from = FindNode(wire.from_module);
        Node* to = FindNode(wire.to_module);
        if (!from) {
            return fail("unknown module '" + wire.from_module + "'");
        }
        if (!to) {
            return fail("unknown module '" + wire.to_module + "'");
        }
        // Looked up by direction, so a wire cannot start at an input or end at an output. A
        // negative result means there is no such pin.
        const int32_t out = from->instance->FindPin(wire.from_pin, se::DIR_OUT);
        const int32_t in = to->instance->FindPin(wire.to_pin, se::DIR_IN);
        if (out < 0) {
            return fail("module '" + wire.from_module + "' has no output pin '" + wire.from_pin + "'" +
                        DidYouMean(wire.from_pin, from->instance->PinNames(se::DIR_OUT)));
        }
        if (in < 0) {
            return fail("module '" + wire.to_module + "' has no input pin '" + wire.to_pin + "'" +
                        DidYouMean(wire.to_pin, to->instance->PinNames(se::DIR_IN)));
        }
        const PinDescription& po = from->instance->pin(out);
        const PinDescription& pi = to->instance->pin(in);
        const bool audio = po.is_audio() && pi.is_audio();
        // Boolean and float GUI pins may be mixed; ConnectInputs and the GUI callback pick the
        // setter by the source's type. A wire between an audio pin and a GUI pin is refused.
        const bool gui = GuiValuePin(po) && GuiValuePin(pi);
        if (!audio && !gui) {
            return fail(std::string("wrong type: a ") + DatatypeName(po.datatype) + " output cannot feed a " +
                        DatatypeName(pi.datatype) +
                        " input (audio feeds audio; GUI boolean and float pins feed each other)");
        }
        // An input has room for one source, and a second wire would overwrite the first in fed_by.
        // One output may feed many inputs.
        if (to->fed_by.count(in)) {
            return fail("the input is already fed by another wire");
        }
        to->fed_by[in] = {from, out};
        from->feeds[out].push_back({to, in});
    }
    return true;
}

// Works in three passes: start values, timed changes, then defaults for the inputs still without a
// source. Wired inputs are refused in the first two passes and skipped in the third.
bool PatchRunner::SetValues(std::string* error) {
    const double rate = patch_.sample_rate;
    // Appends a segment, creating the pin's Source on first use. The frames passed for one pin
    // must not decrease.
    auto hold = [&](Node& node, int32_t pin, int64_t first, const PinValue& v) {
        Source& s = node.sources[pin];
        s.audio = node.instance->pin(pin).is_audio();
        s.segments.push_back(Source::Segment{first, v, SignalSource(v, rate)});
    };
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchModule& pm = patch_.modules[m];
        Node& node = *nodes_[m];
        for (const auto& [pin_name, value] : pm.values) {
            const std::string where = Where(pm.name, pin_name);
            const int32_t pin = node.instance->FindPin(pin_name, se::DIR_IN);
            if (pin < 0) {
                *error = where + ": unknown input pin '" + pin_name + "' of module '" + pm.name + "'" +
                         DidYouMean(pin_name, node.instance->PinNames(se::DIR_IN));
                return false;
            }
            if (node.fed_by.count(pin)) {
                *error = where + ": the input is wired and cannot also take a value";
                return false;
            }
            std::string why;
            if (!ValueFits(node.instance->pin(pin), value, &why)) {
                *error = where + ": wrong type: " + why;
                return false;
            }
            if (!RateFits(value, rate, &why)) {
                *error = where + ": " + why;
                return false;
            }
            // Two entries may resolve to the same pin. The later one replaces the earlier, so one
            // start segment remains.
            node.sources.erase(pin);
            hold(node, pin, 0, value);
        }
    }
    for (size_t c = 0; c < patch_.changes.size(); ++c) {
        const PatchChange& ch = patch_.changes[c];
        const std::string where = "change " + std::to_string(c + 1) + " (" + Where(ch.module, ch.pin) + ")";
        Node* node = FindNode(ch.module);
        if (!node) {
            *error = where + ": unknown module '" + ch.module + "'";
            return false;
        }
        const int32_t pin = node->instance->FindPin(ch.pin, se::DIR_IN);
        if (pin < 0) {
            *error = where + ": unknown input pin" + DidYouMean(ch.pin, node->instance->PinNames(se::DIR_IN));
            return false;
        }
        if (node->fed_by.count(pin)) {
            *error = where + ": the input is wired and cannot also take a value";
            return false;
        }
        if (!(ch.time >= 0.0 && ch.time <= kMaxPatchSeconds)) {
            *error = where + ": time " + Number(ch.time) + " is not between 0 and " + Number(kMaxPatchSeconds) +
                     " seconds";
            return false;
        }
        std::string why;
        if (!ValueFits(node->instance->pin(pin), ch.value, &why)) {
            *error = where + ": wrong type: " + why;
            return false;
        }
        if (!RateFits(ch.value, rate, &why)) {
            *error = where + ": " + why;
            return false;
        }
        // Kept aside and not added to the sources yet, so ApplyChanges can send the event in the
        // block where it falls. At 48000 Hz a time of 0.5 s becomes frame 24000.
        changes_.push_back(Change{std::llround(ch.time * rate), node, pin, ch.value});
    }
    // ApplyChanges takes changes from the front and needs them in frame order. The stable sort
    // keeps patch order among equal frames, so of two changes to one pin at the same frame the
    // later listed one wins.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });

    // Every other input holds its pin's default.
    for (auto& node : nodes_) {
        for (int32_t i = 0; i < node->instance->pin_count(); ++i) {
            const PinDescription& p = node->instance->pin(i);
            // An input that has changes but no start value is not in `sources` yet, so it gets its
            // default here and has a segment from frame 0 until its first change.
            if (!p.is_input() || node->fed_by.count(i) || node->sources.count(i)) {
                continue;
            }
            if (p.datatype == se::PT_TEXT) {
                hold(*node, i, 0, PinValue::TextOf(p.default_value.value_or("")));
            } else {
                // atof gives 0 for text that is not a number, the same as for a missing default.
                // Defaults do not pass through ValueFits.
                hold(*node, i, 0, PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0));
            }
        }
    }
    return true;
}

namespace {

// Strongly connected parts of a graph given by successor lists, without
// recursion (a chain of thousands of modules must not exhaust the stack).
std::vector<int> Components(const std::vector<std::vector<int>>& next, int* count) {
    // Tarjan's algorithm, with `path` in place of the call stack. `index` is the order of
    // discovery, `low` the earliest module known to be reachable that is still on the stack, and
    // `comp` the resulting part.
    const int n = static_cast<int>(next.size());
    std::vector<int> index(n, -1), low(n, 0), comp(n, -1), stack;
    std::vector<char> on_stack(n, 0);
    // A vertex and the position of its next unvisited edge, which is what a recursive call would
    // keep in its frame.
    std::vector<std::pair<int, size_t>> path;
    int counter = 0;
    *count = 0;
    for (int root = 0; root < n; ++root) {
        if (index[root] >= 0) {
            continue;
        }
        path.push_back({root, 0});
        while (!path.empty()) {
            // These are references into the last element of `path`. A push_back may move the
            // elements, so neither name may be used after one; the `continue` below sees to that.
            auto& [v, edge] = path.back();
            if (edge == 0 && index[v] < 0) {
                index[v] = low[v] = counter++;
                stack.push_back(v);
                on_stack[v] = 1;
            }
            if (edge < next[v].size()) {
                const int w = next[v][edge++];
                if (index[w] < 0) {
                    path.push_back({w, 0});
                } else if (on_stack[w]) {
                    // A target no longer on the stack belongs to a finished part and must not
                    // lower `low`, or separate parts would merge.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // The vertex reaches nothing earlier, so it and everything above it on the stack form
            // one part. For 0 -> 1 -> 2 -> 1, low[2] becomes 1, and at vertex 1 both 2 and 1 are
            // popped as part 0; vertex 0 then becomes part 1.
            if (low[v] == index[v]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    comp[w] = *count;
                } while (w != v);
                ++*count;
            }
            // Copied because pop_back ends the life of the reference `v`.
            const int done = v;
            path.pop_back();
            if (!path.empty()) {
                // What the recursive form does after a call returns. If the child closed a part of
                // its own, its `low` is larger than the parent's and changes nothing.
                low[path.back().first] = std::min(low[path.back().first], low[done]);
            }
        }
    }
    return comp;
}

}  // namespace

// The audio wires as a graph over the modules (by patch index), split into
// its strongly connected parts. Inside a part, what a unit delay feeds is
// fed back; every other wire orders the modules.
struct PatchRunner::WireGraph {
    struct Edge {
        int to;
        int32_t in;
    };
    // Indexed by the source module; `in` is the input pin at the far end.
    std::vector<std::vector<Edge>> edges;
    std::vector<char> delay;
    std::vector<int> comp;
    std::vector<std::vector<int>> members;  // of each part, in patch order

    // A delay wired to itself counts as well, since both ends lie in the same part. A delay's wire
    // to another part is an ordinary one.
    bool FedBack(int from, const Edge& e) const { return delay[from] && comp[from] == comp[e.to]; }
    // True when a wire stays inside the part. A single module is therefore cyclic only when it is
    // wired to itself.
    bool Cyclic(int part) const {
        for (int v : members[part]) {
            for (const Edge& e : edges[v]) {
                if (comp[e.to] == part) {
                    return true;
                }
            }
        }
        return false;
    }
    // Kahn's order of a part over the wires that order it; shorter than
    // the part when a cycle has no unit delay.
    std::vector<int> Order(int part, std::vector<int>* pending) const {
        // `pending` must arrive as zeros, one per module. A part touches its own members alone, so
        // Schedule can pass the same vector for all parts and later read from it which modules
        // were left waiting.
        std::vector<int>& wait = *pending;
        for (int v : members[part]) {
            for (const Edge& e : edges[v]) {
                if (comp[e.to] == part && !FedBack(v, e)) {
                    // Counts wires, not modules: two wires between the same pair add 2 and are
                    // taken off one by one below.
                    ++wait[e.to];
                }
            }
        }
        std::vector<int> order;
        for (int v : members[part]) {
            if (wait[v] == 0) {
                order.push_back(v);
            }
        }
        // `order` grows while it is walked, so it is read by index. With A -> B -> D -> A and D a
        // unit delay, the last wire is fed back, A waits for nothing and the order is A, B, D.
        // Without a delay all three wait and the order stays empty.
        for (size_t r = 0; r < order.size(); ++r) {
            for (const Edge& e : edges[order[r]]) {
                if (comp[e.to] == part && !FedBack(order[r], e) && --wait[e.to] == 0) {
                    order.push_back(e.to);
                }
            }
        }
        return order;
    }
    // The modules left unordered that lie on a cycle (not those it merely
    // feeds).
    std::set<int> OnCycle(int part, const std::vector<int>& pending) const {
        std::set<int> left;
        for (int v : members[part]) {
            if (pending[v] > 0) {
                left.insert(v);
            }
        }
        // Drops modules that lead to no other remaining one, until a pass removes nothing. Take A
        // -> B -> A without a delay, plus B -> C -> D -> A with D a unit delay: D goes first
        // because its wire is fed back, then C, and A and B remain.
        for (bool pruned = true; pruned;) {
            pruned = false;
            for (auto it = left.begin(); it != left.end();) {
                const bool leads_on = std::any_of(edges[*it].begin(), edges[*it].end(),
                                                  [&](const Edge& e) { return left.count(e.to) && !FedBack(*it, e); });
                // erase returns the next element, so the walk goes on without touching the removed
                // one; the comma also notes that another pass is needed.
                it = leads_on ? std::next(it) : (pruned = true, left.erase(it));
            }
        }
        return left;
    }
};

// Works out the processing order. It builds the graph of audio wires, splits it into parts, orders
// the modules inside each part, and hands the result to MakeStages or names the modules of a cycle
// that cannot be ordered.
bool PatchRunner::Schedule(std::string* error) {
    const int n = static_cast<int>(nodes_.size());
    std::map<const Node*, int> at;
    for (int i = 0; i < n; ++i) {
        at[nodes_[i].get()] = i;
    }
    WireGraph g;
    g.edges.resize(n);
    std::vector<std::vector<int>> next(n);
    for (int i = 0; i < n; ++i) {
        g.delay.push_back(nodes_[i]->delay);
        for (const auto& [pin, dests] : nodes_[i]->feeds) {
            // GUI wires are left out: their values are passed on by callback, so they neither
            // order the modules nor form cycles here.
            if (!nodes_[i]->instance->pin(pin).is_audio()) {
                continue;
            }
            for (const auto& [dest, dpin] : dests) {
                g.edges[i].push_back(WireGraph::Edge{at[dest], dpin});
                next[i].push_back(at[dest]);
            }
        }
    }
    int count = 0;
    g.comp = Components(next, &count);
    g.members.resize(count);
    for (int i = 0; i < n; ++i) {
        g.members[g.comp[i]].push_back(i);
    }
    std::vector<int> pending(n, 0);
    std::vector<std::vector<int>> inner(count);
    for (int c = 0; c < count; ++c) {
        inner[c] = g.Order(c, &pending);
        // A short order means some modules kept waiting for one another over wires that are not
        // fed back.
        if (inner[c].size() != g.members[c].size()) {
            std::string names;
            for (int v : g.OnCycle(c, pending)) {
                names += (names.empty() ? "'" : ", '") + nodes_[v]->name + "'";
            }
            *error = "a cycle of wires runs through " + names +
                     " without a unit delay; put a unit delay into the cycle or break it";
            return false;
        }
    }
    MakeStages(g, inner);
    return true;
}

void PatchRunner::MakeStages(const WireGraph& g, const std::vector<std::vector<int>>& inner) {
    // Kahn's order over the parts; a part with a cycle is one stage run
    // sample by sample.
    const int count = static_cast<int>(inner.size());
    // The number of wires coming in from other parts; wires within a part are left out because the
    // part runs as a whole.
    std::vector<int> waiting(count, 0);
    for (size_t v = 0; v < g.edges.size(); ++v) {
        for (const auto& e : g.edges[v]) {
            if (g.comp[e.to] != g.comp[v]) {
                ++waiting[g.comp[e.to]];
            }
        }
    }
    std::vector<int> ready;
    std::vector<char> queued(count, 0);
    // Starting from the modules in patch order gives independent parts that order. `queued` stops
    // a part with several members from being entered once per member.
    for (size_t v = 0; v < g.edges.size(); ++v) {
        const int c = g.comp[v];
        if (waiting[c] == 0 && !queued[c]) {
            queued[c] = 1;
            ready.push_back(c);
        }
    }
    for (size_t r = 0; r < ready.size(); ++r) {
        const int c = ready[r];
        Stage stage;
        stage.stepped = g.Cyclic(c);
        for (int v : inner[c]) {
            stage.nodes.push_back(nodes_[v].get());
            for (const auto& e : g.edges[v]) {
                // The part becomes ready when its last incoming wire is accounted for. Parts form
                // no cycle among themselves, so each of them is reached.
                if (g.comp[e.to] != c && --waiting[g.comp[e.to]] == 0) {
                    ready.push_back(g.comp[e.to]);
                }
                if (g.FedBack(v, e)) {
                    auto fb = std::make_unique<Feedback>();
                    fb->delay = nodes_[v].get();
                    fb->delay_input = nodes_[v]->instance->FindPin("#0", se::DIR_IN);
                    fb->samples.assign(static_cast<size_t>(patch_.block_size), 0.0f);
                    // The raw pointer is stored before ownership moves to the stage. ConnectInputs
                    // uses the entry to connect the input to the copy instead of the source's
                    // buffer.
                    nodes_[e.to]->fed_back[e.in] = fb.get();
                    stage.feedback.push_back(std::move(fb));
                }
            }
        }
        stages_.push_back(std::move(stage));
    }
}

bool PatchRunner::ChooseRecords(std::string* error) {
    for (size_t r = 0; r < patch_.record.size(); ++r) {
        const PatchEndpoint& e = patch_.record[r];
        const std::string where = "record " + std::to_string(r + 1) + " (" + Where(e.module, e.pin) + ")";
        Node* node = FindNode(e.module);
        if (!node) {
            *error = where + ": unknown module '" + e.module + "'";
            return false;
        }
        // Outputs are tried first and then pins of either direction, so a name that an input and
        // an output share means the output.
        int32_t pin = node->instance->FindPin(e.pin, se::DIR_OUT);
        if (pin < 0) {
            pin = node->instance->FindPin(e.pin, -1);
        }
        if (pin < 0) {
            *error = where + ": unknown pin" + DidYouMean(e.pin, node->instance->PinNames());
            return false;
        }
        const PinDescription& p = node->instance->pin(pin);
        if (!p.is_audio() && !GuiValuePin(p)) {
            *error = where + ": only audio pins and GUI boolean or float pins can be recorded";
            return false;
        }
        recorders_.push_back(Recorder{node, pin, e.module + "." + e.pin, p.is_audio()});
        // An audio recorder gets an empty block, which keeps gui_blocks_ and recorders_ on the
        // same index.
        gui_blocks_.emplace_back(p.is_audio() ? 0 : static_cast<size_t>(patch_.block_size), 0.0f);
    }
    if (!sink_) {
        // Room for the whole render at once (the memory check counted it).
        recorded_.resize(recorders_.size());
        for (auto& channel : recorded_) {
            // Lets Record append during the render without moving the samples, as long as no more
            // than total_frames are run.
            channel.reserve(static_cast<size_t>(total_frames()));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Running

void PatchRunner::SendValue(Node& node, int32_t pin, const PinValue& value, int32_t status, uint32_t time) {
    // Turns a value into what the pin's type expects. Values given by the patch have passed
    // ValueFits by now.
    Instance& inst = *node.instance;
    const PinDescription& p = inst.pin(pin);
    // For these pins the value goes through the GUI setters, which take neither a status nor a
    // time, so a change inside a block takes effect before that block is processed.
    if (GuiValuePin(p) && node.plugin->variant() != Variant::A) {
        if (p.datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(pin, static_cast<float>(value.number));
        } else {
            inst.SetGuiInt(pin, value.number != 0.0 ? 1 : 0);
        }
        return;
    }
    switch (p.datatype) {
    case se::PT_AUDIO: {
        // The event tells the module how the input behaves and carries 0 as its value; the samples
        // themselves are in the pin's buffer.
        inst.SendPinEvent(pin, value.streams() ? se::PS_STREAMING : status, 0, time);
        break;
    }
    case se::PT_LIST: {
        int32_t index = static_cast<int32_t>(value.number);
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            const auto items = p.list_items();
            // The position in the list is the index: in a list of "sine" and "saw", "saw" gives 1.
            // ValueFits has made sure that a name from the patch is found.
            index = static_cast<int32_t>(std::find(items.begin(), items.end(), value.text) - items.begin());
        }
        inst.SendPinEvent(pin, status, index, time);
        break;
    }
    case se::PT_BOOL:
        inst.SendPinEvent(pin, status, value.number != 0.0 ? 1 : 0, time);
        break;
    case se::PT_FLOAT:
        inst.SendFloatEvent(pin, status, static_cast<float>(value.number), time);
        break;
    case se::PT_TEXT: {
        // The text is set before the event is sent, since the event itself carries just a 0.
        inst.SetPinText(pin, PatchFilePath(patch_.base_dir, value.text));
        inst.SendPinEvent(pin, status, 0, time);
        break;
    }
    default:
        break;
    }
}

// Called through on_status when a module reports the status of an output; hands the report to
// every audio input that output feeds, apart from fed-back ones.
void PatchRunner::PassStatus(Node& from, const StatusReport& s) {
    auto it = from.feeds.find(s.pin);
    if (it == from.feeds.end()) {
        return;
    }
    for (auto& [dest, dpin] : it->second) {
        if (dest->fed_back.count(dpin)) {
            // The copy fed back is told it streams, once, at the start.
            continue;
        }
        // This report serves as the input's first status, so TellInputs must not send another.
        auto untold = std::find(dest->untold.begin(), dest->untold.end(), dpin);
        if (untold != dest->untold.end()) {
            dest->untold.erase(untold);
        }
        uint32_t time = s.clock;
        // The signed difference keeps the comparison right when the 32-bit clock wraps: 5 against
        // 0xFFFFFFFE gives 7, which is ahead, while 100 against 110 gives -10, which is late. A
        // late report is noted and moved up to the receiver's clock.
        if (static_cast<int32_t>(time - dest->instance->clock()) < 0) {
            warnings_.push_back("module '" + from.name + "' reported a status for clock " + std::to_string(s.clock) +
                                ", before the clock " + std::to_string(dest->instance->clock()) + " of '" +
                                dest->name + "'");
            time = dest->instance->clock();
        }
        dest->instance->SendPinEvent(dpin, s.status, 0, time);
    }
}

void PatchRunner::TellInputs(Node& node) {
    // A source that has reported nothing has an output that does not
    // change as long as nothing can change it: no event waits for it and
    // its own inputs have all been told. Until then the input waits for
    // the source's first report, so that a chain of modules hears of each
    // change once and no input is told a status that is not so.
    auto told = [&](int32_t pin) {
        const auto& [src, spin] = node.fed_by.at(pin);
        const Instance& from = *src->instance;
        // Waits while the source has reported nothing and either has events to handle or has
        // untold inputs of its own. ProcessNode asks again at its next call.
        if (from.status_reports().empty() && (from.pending_events() > 0 || !src->untold.empty())) {
            return false;
        }
        node.instance->SendPinEvent(pin, from.reported_status(spin), 0, node.instance->clock());
        return true;
    };
    // remove_if calls `told` exactly once per pin, so the sending happens inside the predicate,
    // and the pins it could serve are dropped from the list.
    node.untold.erase(std::remove_if(node.untold.begin(), node.untold.end(), told), node.untold.end());
}

// Gives the inputs their memory and first value. Unwired ones get their start value, fed-back ones
// the feedback copy, other audio ones the source's buffer, and GUI ones the source's present
// value.
void PatchRunner::ConnectInputs(Node& node) {
    const uint32_t t = node.instance->clock();
    for (int32_t i = 0; i < node.instance->pin_count(); ++i) {
        const PinDescription& p = node.instance->pin(i);
        if (!p.is_input()) {
            continue;
        }
        auto fed = node.fed_by.find(i);
        if (fed == node.fed_by.end()) {
            auto s = node.sources.find(i);
            if (s != node.sources.end() && !s->second.segments.empty()) {
                // The front segment is the start value or default from frame 0. The status is
                // static unless the value streams, in which case SendValue replaces it.
                SendValue(node, i, s->second.segments.front().value, se::PS_STATIC, t);
            }
            continue;
        }
        Node* src = fed->second.first;
        const int32_t spin = fed->second.second;
        auto back = node.fed_back.find(i);
        if (back != node.fed_back.end()) {
            // Reading the copy instead of the source's buffer lets the consumer run before the
            // delay in the same step.
            node.instance->Connect(i, back->second->samples.data());
            node.instance->SendPinEvent(i, se::PS_STREAMING, 0, t);
        } else if (p.is_audio()) {
            // The input reads the source's own buffer without a copy. This works because the
            // stages run the source before this node in the same block.
            node.instance->Connect(i, src->instance->buffer(spin));
            node.untold.push_back(i);
        } else if (src->instance->pin(spin).datatype == se::PT_FLOAT) {
            // The source's own type says where its value is kept; a
            // boolean input fed by a float output takes it as on/off.
            node.instance->SetGuiFloat(i, src->instance->gui_float(spin));
        } else {
            node.instance->SetGuiInt(i, src->instance->gui_int(spin));
        }
    }
}

void PatchRunner::Start() {
    // Makes repeated calls harmless; RunFrames calls this every time and Run once more at the end.
    if (started_) {
        return;
    }
    // All modules are opened before any input is connected, because connecting reads the state of
    // the source instance.
    for (auto& stage : stages_) {
        for (Node* node : stage.nodes) {
            node->instance->Open();
        }
    }
    // GUI-side wires pass every change on.
    for (auto& node : nodes_) {
        Node* self = node.get();
        // Set before the inputs are connected, so the callbacks are in place when the first values
        // are sent.
        node->instance->on_gui_change = [self](int32_t pin) {
            auto it = self->feeds.find(pin);
            if (it == self->feeds.end()) {
                return;
            }
            const PinDescription& p = self->instance->pin(pin);
            for (auto& [dest, dpin] : it->second) {
                if (p.datatype == se::PT_FLOAT) {
                    dest->instance->SetGuiFloat(dpin, self->instance->gui_float(pin));
                } else {
                    dest->instance->SetGuiInt(dpin, self->instance->gui_int(pin));
                }
            }
        };
    }
    // Every input's first status: an unwired one gets its value's now, a
    // wired one the first its source reports.
    for (auto& stage : stages_) {
        for (Node* node : stage.nodes) {
            ConnectInputs(*node);
        }
    }
    for (auto& node : nodes_) {
        Node* self = node.get();
        // Set after the connecting, so what a module reported earlier does not pass through
        // PassStatus. TellInputs makes up for it by reading the status from the source.
        node->instance->on_status = [this, self](const StatusReport& s) { PassStatus(*self, s); };
        for (auto& [pin, src] : node->sources) {
            if (src.audio) {
                // Collected once, so that filling a block needs no map lookup. The pointers hold
                // because every unwired input has its Source by now and changes merely append
                // segments to it.
                node->audio_sources.push_back({node->instance->buffer(pin), &src});
            }
        }
    }
    started_ = true;
}

// Takes the changes that fall in [first, first + frames). One exactly at the end waits for the
// next block.
void PatchRunner::ApplyChanges(int64_t first, int32_t frames) {
    const int64_t end = first + frames;
    while (next_change_ < changes_.size() && changes_[next_change_].frame < end) {
        const Change& ch = changes_[next_change_];
        const int64_t at = std::max(ch.frame, first);
        Source& src = ch.node->sources[ch.pin];
        // Appending keeps the segments in order, because the changes are sorted. The vector may
        // move its segments here, but audio_sources points at the Source and not into it.
        src.segments.push_back(Source::Segment{at, ch.value, SignalSource(ch.value, patch_.sample_rate)});
        SendValue(*ch.node, ch.pin, ch.value, se::PS_ONCE, static_cast<uint32_t>(at));
        ++next_change_;
    }
}

// Writes one block into each unwired audio input of the node. It must come after ApplyChanges,
// which adds the segments that begin in this block.
void PatchRunner::FillSources(Node& node, int64_t first, int32_t frames) {
    const int64_t end = first + frames;
    for (auto& [buf, source] : node.audio_sources) {
        Source& src = *source;
        const bool segment_ends = src.current + 1 < src.segments.size() && src.segments[src.current + 1].first < end;
        // The buffer still has the right value throughout, so a constant input costs nothing per
        // block.
        if (src.held && !segment_ends) {
            continue;
        }
        int64_t frame = first;
        // Writes the block piece by piece. With a block of frames 0 to 511 and a change at frame
        // 200, the first Fill writes 200 samples and the second writes 312 from buf + 200.
        while (frame < end) {
            // A loop and not a single step: when several segments start at the same frame, the
            // last of them is the one to play.
            while (src.current + 1 < src.segments.size() && src.segments[src.current + 1].first <= frame) {
                ++src.current;
            }
            int64_t stop = end;
            if (src.current + 1 < src.segments.size()) {
                stop = std::min(stop, src.segments[src.current + 1].first);
            }
            src.segments[src.current].samples.Fill(frame, buf + (frame - first), static_cast<int32_t>(stop - frame));
            frame = stop;
        }
        // Held when this block wrote the whole buffer from one steady segment.
        const Source::Segment& last = src.segments[src.current];
        // A short block leaves the rest of the buffer unwritten, and a segment that began inside
        // the block leaves older samples before it. In both cases the next block is written again.
        src.held = frames == patch_.block_size && last.first <= first && last.samples.SteadyFrom(first);
    }
}

// Inputs still without a status are seen to right before processing, when the sources earlier in
// the order have already run and may have reported.
void PatchRunner::ProcessNode(Node& node, int32_t frames, int32_t offset) {
    if (!node.untold.empty()) {
        TellInputs(node);
    }
    node.instance->Process(frames, offset);
    if (!node.instance->gui_error().empty()) {
        warnings_.push_back(node.instance->gui_error());
    }
}

// Returns its last clock reading, which the caller passes to the next stage as `since`.
double PatchRunner::RunStage(Stage& stage, int32_t frames, double since) {
    // One clock reading per module and block: each module's time runs
    // from the previous reading to its own.
    using Clock = std::chrono::steady_clock;
    auto seconds_now = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
    if (!stage.stepped) {
        Node& node = *stage.nodes.front();
        ProcessNode(node, frames, 0);
        const double now = seconds_now();
        node.seconds += now - since;
        return now;
    }
    // The three steps per frame must keep this order: hand out the previous sample, run the
    // modules, then store the delay's new input. If that input is x0 at frame 0, the consumer
    // reads 0 at frame 0 and x0 at frame 1.
    for (int32_t k = 0; k < frames; ++k) {
        for (auto& fb : stage.feedback) {
            fb->samples[static_cast<size_t>(k)] = fb->last;
        }
        for (Node* node : stage.nodes) {
            // One frame at offset k, so within the sample each module sees what those before it in
            // the stage have just written.
            ProcessNode(*node, 1, k);
        }
        for (auto& fb : stage.feedback) {
            fb->last = fb->delay->instance->reading(fb->delay_input)[k];
        }
    }
    // The steps of a cycle are timed together and shared out evenly.
    const double now = seconds_now();
    for (Node* node : stage.nodes) {
        // Three modules that took 0.3 ms together are booked 0.1 ms each.
        node->seconds += (now - since) / static_cast<double>(stage.nodes.size());
    }
    return now;
}

// Must run after all stages and before the next block, which overwrites the buffers read here.
void PatchRunner::Record(int32_t frames) {
    std::vector<const float*> channels;
    channels.reserve(recorders_.size());
    for (size_t r = 0; r < recorders_.size(); ++r) {
        const Recorder& rec = recorders_[r];
        Instance& inst = *rec.node->instance;
        const float* samples = inst.buffer(rec.pin);
        if (!rec.audio) {
            // A GUI value is read once, after the block has been processed, and stands for all of
            // the block's frames; changes within the block do not show.
            const float v = inst.pin(rec.pin).datatype == se::PT_FLOAT ? inst.gui_float(rec.pin)
                                                                      : static_cast<float>(inst.gui_int(rec.pin));
            std::fill(gui_blocks_[r].begin(), gui_blocks_[r].begin() + frames, v);
            samples = gui_blocks_[r].data();
        }
        if (sink_) {
            // The sink gets pointers into the live buffers. They hold this block only until the
            // next one is rendered, so a sink that wants to keep the samples has to copy them.
            channels.push_back(samples);
        } else {
            recorded_[r].insert(recorded_[r].end(), samples, samples + frames);
        }
    }
    if (sink_) {
        const auto start = std::chrono::steady_clock::now();
        sink_(channels, frames);
        // Timed apart so that host_share can leave the sink's work out.
        sink_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// Renders on from where the last call stopped. Start comes before the clock is read, so opening
// the modules does not count as run time.
void PatchRunner::RunFrames(int64_t frames) {
    Start();
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    while (frames > 0) {
        // The last block may be shorter: 1000 frames at a block_size of 512 run as 512 and 488.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, patch_.block_size));
        ApplyChanges(frames_done_, n);
        // The host's own sources depend on nothing the modules do.
        for (auto& node : nodes_) {
            FillSources(*node, frames_done_, n);
        }
        // Read after the sources are filled, so that work counts for the host and not for the
        // first module.
        double since = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        for (auto& stage : stages_) {
            since = RunStage(stage, n, since);
        }
        Record(n);
        // Advanced after Record, because the steps above take this as the block's first frame.
        frames_done_ += n;
        frames -= n;
    }
    run_seconds_ += std::chrono::duration<double>(Clock::now() - started).count();
}

// Renders what is left of the patch, so it also continues after earlier calls of RunFrames.
void PatchRunner::Run(const std::function<void(double)>& progress) {
    const int64_t total = total_frames();
    // About one second of audio between progress calls, but no less than one block. At 44100 Hz
    // with a block_size of 512, such a step is 86 full blocks and one of 68 frames.
    const int64_t step = std::max<int64_t>(patch_.block_size, static_cast<int64_t>(patch_.sample_rate));
    while (frames_done_ < total) {
        RunFrames(std::min(step, total - frames_done_));
        if (progress) {
            progress(static_cast<double>(frames_done_) / static_cast<double>(total));
        }
    }
    // Has an effect when the loop did not run at all, as for a patch of zero seconds: its modules
    // are still opened and connected.
    Start();
}

}  // namespace modhost
