// Building a patch runner, stage by stage: the settings, the deliverables,
// the memory it will need, the instances, the wires, the values and
// changes, the order of running and the recordings.
#include "modhost/patch.h"
#include "modhost/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

#include "../platform/system_memory.h"
#include "patch_parts.h"
#include "registry.h"

namespace modhost {

namespace {

// Formats a byte count for the memory error: one decimal in GiB from 1 GiB up, otherwise whole
// MiB. 1.5 GiB gives "1.5 GiB", while 300 KiB rounds down to "0 MiB".
std::string Bytes(double bytes) {
    char text[64];
    if (bytes >= 1024.0 * 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

}  // namespace

// Decides which GUI pins count as plain values. Wire and ChooseRecords both ask it, so a change
// here alters what can be connected as well as what can be recorded. Direction is not looked at.
bool GuiValuePin(const PinDescription& p) {
    return (p.flags & se::PF_GUI) && (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT);
}

std::string Where(const std::string& module, const std::string& pin) {
    return "'" + module + "." + pin + "'";
}

// The stages are joined by &&, so the first one to fail skips the rest and its reason is left in
// `why`. Their order matters: CheckMemory and CreateInstances read the plug-ins that LoadPlugins
// lists, Wire needs the nodes, and SetValues must know which inputs are already wired. On failure
// the half-built runner is destroyed and null is returned.
std::unique_ptr<PatchRunner> PatchRunner::Build(const Patch& patch, const std::vector<std::string>& plugin_dirs,
                                                std::string* error, const RunnerOptions& options) {
    std::unique_ptr<PatchRunner> runner(new PatchRunner);
    runner->patch_ = patch;
    runner->sink_ = options.sink;
    runner->keep_status_reports_ = options.keep_status_reports;
    std::string why;
    try {
        if (runner->CheckSettings(&why) && runner->LoadPlugins(plugin_dirs, &why) &&
            runner->CheckMemory(options.memory_limit, &why) && runner->CreateInstances(&why) && runner->Wire(&why) &&
            runner->SetValues(&why) && runner->Schedule(&why) && runner->ChooseRecords(&why)) {
            return runner;
        }
    } catch (const std::bad_alloc&) {
        // An allocation that fails in one of the stages ends as an ordinary build error. Other
        // exceptions are not caught here and reach the caller.
        why = "patch: there is not enough memory to build it";
    }
    // The caller may pass null. The stages are always handed the address of `why`, so they write
    // their message without checking the pointer.
    if (error) {
        *error = why;
    }
    return nullptr;
}

bool PatchRunner::CheckSettings(std::string* error) const {
    // The test is written as a negated range so that NaN is refused too: each comparison with NaN
    // is false, and the negation turns that into an error. The seconds check below has the same
    // form.
    if (!(patch_.sample_rate >= kMinSampleRate && patch_.sample_rate <= kMaxSampleRate)) {
        *error = "patch: sample_rate " + NumberText(patch_.sample_rate) + " is not between " + NumberText(kMinSampleRate) +
                 " and " + NumberText(kMaxSampleRate) + " Hz";
        return false;
    }
    // CheckMemory multiplies by this number and ChooseRecords casts it to size_t for a buffer
    // length, so zero and negative values must stop here.
    if (patch_.block_size <= 0 || patch_.block_size > kMaxBlockSize) {
        *error = "patch: block_size " + std::to_string(patch_.block_size) + " is not between 1 and " +
                 std::to_string(kMaxBlockSize) + " frames";
        return false;
    }
    if (!(patch_.seconds >= 0.0 && patch_.seconds <= kMaxPatchSeconds)) {
        *error = "patch: seconds " + NumberText(patch_.seconds) + " is not between 0 and " + NumberText(kMaxPatchSeconds) +
                 " (24 hours)";
        return false;
    }
    return true;
}

// Adds one entry to module_plugins_ per module, in patch order, so index m means the same module
// in patch_.modules, in module_plugins_ and later in nodes_. Modules that resolve to the same path
// share one loaded Plugin, which plugins_ owns.
bool PatchRunner::LoadPlugins(const std::vector<std::string>& plugin_dirs, std::string* error) {
    std::map<std::string, const Plugin*> loaded;
    std::set<std::string> names;
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchModule& pm = patch_.modules[m];
        const std::string where = "module " + std::to_string(m + 1) + " ('" + pm.name + "')";
        if (pm.name.empty()) {
            *error = "module " + std::to_string(m + 1) + ": it has no name";
            return false;
        }
        // insert reports false in `second` when the name is already in the set. Names must be
        // unique because CreateInstances files each node under its name in by_name_, where a
        // repeat would replace the earlier node.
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
            // The plain pointer is taken before `p` is moved from. Moving hands over ownership but
            // leaves the Plugin where it is, so the pointers in `loaded` and module_plugins_ stay
            // good as plugins_ grows.
            it = loaded.emplace(path, p.get()).first;
            plugins_.push_back(std::move(p));
        }
        const Plugin* plugin = it->second;
        const int32_t described = static_cast<int32_t>(plugin->pins().size());
        // A negative pin_count means "as many as described" and passes. For a module that
        // describes 5 pins, -1, 5 and 8 are accepted and 3 is refused.
        if (pm.pin_count >= 0 && pm.pin_count < described) {
            *error = where + ": pin_count " + std::to_string(pm.pin_count) + " is below the " +
                     std::to_string(described) + " pins the module describes, which it relies on";
            return false;
        }
        module_plugins_.push_back(plugin);
    }
    return true;
}

// Estimates the need before any instance is made, so an oversized patch is refused early. The sums
// are kept in double, where large products cannot wrap round as integers would.
bool PatchRunner::CheckMemory(uint64_t limit, std::string* error) {
    // What the host allocates: every audio pin's buffer, and the recorded
    // samples when they are kept.
    double buffers = 0.0;
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const auto& pins = module_plugins_[m]->pins();
        const int32_t count = patch_.modules[m].pin_count < 0 ? static_cast<int32_t>(pins.size())
                                                              : patch_.modules[m].pin_count;
        double audio = 0.0;
        // Pins past the described ones count as copies of the last described pin: with 3 described
        // and a pin_count of 5, indexes 3 and 4 use the third description. The emptiness test
        // keeps back() from being called on an empty list.
        for (int32_t i = 0; i < count && !pins.empty(); ++i) {
            const PinDescription& p = i < static_cast<int32_t>(pins.size()) ? pins[i] : pins.back();
            audio += p.is_audio() ? 1.0 : 0.0;
        }
        // Each pin of whatever type adds a flat 256 bytes, and each audio pin adds one block of
        // floats. With 4 pins, 2 of them audio, and a block of 512, that is 2 * 512 * 4 + 4 * 256
        // = 5120 bytes.
        buffers += audio * patch_.block_size * sizeof(float) + count * 256.0;
    }
    // With a sink no samples are kept, so this part is zero. Otherwise two recordings of 48000
    // frames need 2 * 48000 * 4 = 384000 bytes.
    const double recorded =
        sink_ ? 0.0 : static_cast<double>(patch_.record.size()) * static_cast<double>(total_frames()) * sizeof(float);
    // The last term is the list of change indexes that LoadChanges fills, one 32-bit number per
    // change.
    const double need = buffers + recorded + patch_.changes.bytes() + patch_.changes.size() * sizeof(uint32_t);
    memory_estimate_ = static_cast<uint64_t>(need);
    // A limit of 0 asks for a default: half the physical memory, so 8 GiB on a 64-bit machine with
    // 16 GiB. A 32-bit process is capped at 1 GiB, and 1 GiB is also used when the memory size
    // comes back as 0.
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

// Makes one Node per module in patch order, which SetModuleValues relies on when it pairs
// nodes_[m] with patch_.modules[m].
bool PatchRunner::CreateInstances(std::string* error) {
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchModule& pm = patch_.modules[m];
        InstanceOptions options;
        options.sample_rate = patch_.sample_rate;
        options.block_size = patch_.block_size;
        options.pin_count = pm.pin_count;
        options.trace = false;
        options.keep_status_reports = keep_status_reports_;
        std::string why;
        auto node = std::make_unique<Node>();
        node->name = pm.name;
        node->plugin = module_plugins_[m];
        node->delay = se_facts::CarriesFeedback(node->plugin->description().id);
        node->instance = Instance::Create(*node->plugin, options, &why);
        if (!node->instance) {
            *error = "module " + std::to_string(m + 1) + " ('" + pm.name + "'): " + why;
            return false;
        }
        // by_name_ keeps a plain pointer, as do the wires, change targets and recorders made
        // later. Each Node has its own heap allocation, so these pointers survive the growth of
        // nodes_, which owns the nodes.
        by_name_[node->name] = node.get();
        nodes_.push_back(std::move(node));
    }
    return true;
}

// Turns the names in each wire into node pointers and pin indexes, then notes the connection at
// both ends: fed_by on the input side, feeds on the output side.
bool PatchRunner::Wire(std::string* error) {
    for (size_t w = 0; w < patch_.wires.size(); ++w) {
        const PatchWire& wire = patch_.wires[w];
        const std::string where = "wire " + std::to_string(w + 1) + " (" + Where(wire.from_module, wire.from_pin) +
                                  " -> " + Where(wire.to_module, wire.to_pin) + ")";
        // Returns false so that a check can fill in the message and leave the stage in one
        // statement.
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
        // Both ends must be of the same kind. A GUI boolean may feed a GUI float, but an audio
        // output cannot feed a GUI float, nor the reverse.
        const bool audio = po.is_audio() && pi.is_audio();
        const bool gui = GuiValuePin(po) && GuiValuePin(pi);
        if (!audio && !gui) {
            return fail(std::string("wrong type: a ") + DatatypeName(po.datatype) + " output cannot feed a " +
                        DatatypeName(pi.datatype) +
                        " input (audio feeds audio; GUI boolean and float pins feed each other)");
        }
        // An output may feed many inputs, but an input has a single source. Without this check a
        // second wire would overwrite fed_by while the first stayed listed in the other output's
        // feeds.
        if (to->fed_by.count(in)) {
            return fail("the input is already fed by another wire");
        }
        to->fed_by[in] = {from, out};
        from->feeds[out].push_back({to, in});
    }
    return true;
}

// Must run after Wire, since its steps skip or refuse inputs found in fed_by. Given values go in
// before the defaults, which fill only the inputs that still have no source.
bool PatchRunner::SetValues(std::string* error) {
    if (!SetModuleValues(error) || !LoadChanges(error)) {
        return false;
    }
    HoldDefaults();
    // Each target's input now holds a source of its own.
    for (auto& t : change_targets_) {
        // A target that no change uses was never resolved, so its node is still null and it is
        // passed over.
        if (t.node) {
            t.source = &t.node->sources[t.pin];
        }
    }
    return true;
}

bool PatchRunner::SetModuleValues(std::string* error) {
    const double rate = patch_.sample_rate;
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
            // A wired input takes its data from the wire, so a fixed value for it is an error and
            // is not silently dropped.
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
            // If the same pin is given a value twice, the last one wins. Without the erase, Hold
            // would append a second segment starting at frame 0 to an audio input.
            node.sources.erase(pin);
            Hold(node, pin, 0, value);
        }
    }
    return true;
}

// The module and input that the changes of one target go to, checked once.
bool PatchRunner::ChangeTargetFits(uint32_t target, const std::string& where, std::string* error) {
    const PatchChanges::Target& t = patch_.changes.targets()[target];
    Node* node = FindNode(t.module);
    if (!node) {
        *error = where + ": unknown module '" + t.module + "'";
        return false;
    }
    const int32_t pin = node->instance->FindPin(t.pin, se::DIR_IN);
    if (pin < 0) {
        *error = where + ": unknown input pin" + DidYouMean(t.pin, node->instance->PinNames(se::DIR_IN));
        return false;
    }
    if (node->fed_by.count(pin)) {
        *error = where + ": the input is wired and cannot also take a value";
        return false;
    }
    // Filled in only once the checks have passed, so a non-null node marks the target as resolved
    // and LoadChanges does not look it up again.
    ChangeTarget& ct = change_targets_[target];
    ct.node = node;
    ct.pin = pin;
    // Kept per target so that LoadChanges can test each plain number against the pin cheaply.
    ct.numbers = NumberRule::Of(node->instance->pin(pin));
    return true;
}

// Checks each change and leaves in changes_ the indexes of the patch's changes, ordered by the
// frame they fall on. The values themselves stay in patch_.changes.
bool PatchRunner::LoadChanges(std::string* error) {
    const PatchChanges& changes = patch_.changes;
    const double rate = patch_.sample_rate;
    change_targets_.assign(changes.targets().size(), ChangeTarget{});
    changes_.reserve(changes.size());
    // The message's place is worded only when a change is refused.
    auto where = [&](size_t c) {
        const auto& t = changes.targets()[changes.target(c)];
        return "change " + std::to_string(c + 1) + " (" + Where(t.module, t.pin) + ")";
    };
    bool sorted = true;
    int64_t last = 0;
    for (size_t c = 0; c < changes.size(); ++c) {
        ChangeTarget& target = change_targets_[changes.target(c)];
        if (!target.node && !ChangeTargetFits(changes.target(c), where(c), error)) {
            return false;
        }
        const double time = changes.time(c);
        // NaN fails this as well. The bound also keeps FrameAt within the range it is written for,
        // so it must come before ChangeFrame is used.
        if (!(time >= 0.0 && time <= kMaxPatchSeconds)) {
            *error = where(c) + ": time " + NumberText(time) + " is not between 0 and " +
                     NumberText(kMaxPatchSeconds) + " seconds";
            return false;
        }
        // A plain number that the pin takes needs no PinValue made.
        if (!changes.is_number(c) || !target.numbers.Takes(changes.number(c))) {
            // Reached by changes that are not plain numbers and by numbers the pin's rule does not
            // take. ValueFits and RateFits then decide, and supply the wording if they refuse.
            const PinValue value = changes.value(c);
            std::string why;
            if (!ValueFits(target.node->instance->pin(target.pin), value, &why)) {
                *error = where(c) + ": wrong type: " + why;
                return false;
            }
            if (!RateFits(value, rate, &why)) {
                *error = where(c) + ": " + why;
                return false;
            }
        }
        const int64_t frame = ChangeFrame(c);
        // Equal frames still count as sorted. Frames 0, 10, 10 keep the flag set; 0, 10, 5 clear
        // it, and once cleared it stays so.
        sorted = sorted && frame >= last;
        last = frame;
        changes_.push_back(static_cast<uint32_t>(c));
    }
    // A patch whose changes are already in time order skips the sort and its extra list. Otherwise
    // each frame is worked out once into a pair, not again in every comparison.
    if (!sorted) {
        // Changes at the same frame keep the patch's order.
        std::vector<std::pair<int64_t, uint32_t>> by_frame;
        by_frame.reserve(changes_.size());
        for (uint32_t c : changes_) {
            by_frame.push_back({ChangeFrame(c), c});
        }
        // Changes 0 to 3 at frames 10, 5, 10, 5 come out as 1, 3, 0, 2. An unstable sort could
        // swap 0 and 2, and so alter which of two changes to one input comes last.
        std::stable_sort(by_frame.begin(), by_frame.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < by_frame.size(); ++k) {
            changes_[k] = by_frame[k].second;
        }
    }
    return true;
}

int64_t PatchRunner::FrameAt(double seconds) const {
    // llround for the times a change may have (0 to 24 hours): the part
    // after the point is taken off exactly, and a half rounds up.
    const double x = seconds * static_cast<double>(patch_.sample_rate);
    // The cast drops the fraction, which equals rounding down only because seconds is not
    // negative. At 44100 Hz, 0.125 s is 5512.5 and gives frame 5513, while 0.0001 s is 4.41 and
    // gives frame 4.
    const int64_t whole = static_cast<int64_t>(x);
    return x - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// Every other input holds its pin's default.
void PatchRunner::HoldDefaults() {
    for (auto& node : nodes_) {
        for (int32_t i = 0; i < node->instance->pin_count(); ++i) {
            const PinDescription& p = node->instance->pin(i);
            // Outputs, wired inputs and inputs already given a value are left alone. An input that
            // only has changes still gets its default here, as its starting value.
            if (!p.is_input() || node->fed_by.count(i) || node->sources.count(i)) {
                continue;
            }
            if (p.datatype == se::PT_TEXT) {
                Hold(*node, i, 0, PinValue::TextOf(p.default_value.value_or("")));
            } else {
                // atof gives 0 for text that does not begin with a number, the same result as for
                // a pin without a default.
                Hold(*node, i, 0, PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0));
            }
        }
    }
}

// An unwired input holds `v` from frame `first` on.
void PatchRunner::Hold(Node& node, int32_t pin, int64_t first, const PinValue& v) {
    // Indexing creates the source on first use, and that entry is what HoldDefaults later finds
    // when it decides whether an input already has a value.
    Source& s = node.sources[pin];
    s.audio = node.instance->pin(pin).is_audio();
    if (first == 0) {
        s.initial = v;
    }
    // Only audio inputs get a segment. For other pins the value is kept in `initial` alone, and
    // only when `first` is 0.
    if (s.audio) {
        s.segments.emplace_back(first, v, patch_.sample_rate);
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
        // Outputs are searched first, so when an input and an output share a name the output is
        // recorded. The second search, with -1 in place of a direction, lets inputs be recorded
        // too.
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
        // recorders_ and gui_blocks_ grow together, so one index serves both. An audio pin gets an
        // empty block, a GUI pin one zeroed float per frame of a block.
        recorders_.push_back(Recorder{node, pin, e.module + "." + e.pin, p.is_audio()});
        gui_blocks_.emplace_back(p.is_audio() ? 0 : static_cast<size_t>(patch_.block_size), 0.0f);
    }
    if (!sink_) {
        // Room for the whole render at once (the memory check counted it).
        recorded_.resize(recorders_.size());
        for (auto& channel : recorded_) {
            // Reserves capacity only; each channel still has length zero. Samples appended up to
            // total_frames() then cause no reallocation during the render.
            channel.reserve(static_cast<size_t>(total_frames()));
        }
    }
    return true;
}

}  // namespace modhost
