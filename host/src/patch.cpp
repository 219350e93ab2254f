#include "modhost/patch.h"
#include "modhost/names.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace modhost {

namespace {

bool GuiValuePin(const PinDescription& p) {
    return (p.flags & se::PF_GUI) && (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT);
}

std::string Where(const std::string& module, const std::string& pin) {
    return "'" + module + "." + pin + "'";
}

int32_t FloatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Samples read from a file play at the rate they were recorded at only.
bool RateFits(const PinValue& value, float sample_rate, std::string* why) {
    if (value.kind != PinValue::Kind::Samples || value.samples_rate == static_cast<double>(sample_rate)) {
        return true;
    }
    char text[120];
    std::snprintf(text, sizeof text, "' is at %g Hz, the patch runs at %g Hz (resample the file or set the rate)",
                  value.samples_rate, static_cast<double>(sample_rate));
    *why = "'" + value.text + text;
    return false;
}

}  // namespace

PinValue PinValue::Of(double shown) {
    PinValue v;
    v.kind = Kind::Number;
    v.number = shown;
    return v;
}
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
PinValue PinValue::ImpulseOf(double amplitude, double at) {
    PinValue v;
    v.kind = Kind::Impulse;
    v.amplitude = amplitude;
    v.at = at;
    return v;
}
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

std::string PatchFilePath(const std::string& base_dir, const std::string& name) {
    const bool relative = !name.empty() && name[0] != '/' && name.find(':') == std::string::npos;
    return relative && !base_dir.empty() ? base_dir + "/" + name : name;
}

bool ValueFits(const PinDescription& pin, const PinValue& value, std::string* why) {
    auto no = [&](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    switch (pin.datatype) {
    case se::PT_AUDIO:
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            return no("an audio pin takes a number, a ramp, a sine, an impulse or a file");
        }
        return true;
    case se::PT_LIST:
        if (value.kind == PinValue::Kind::Samples) {
            return no("only an audio pin takes samples from a file");
        }
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            const auto items = pin.list_items();
            if (std::find(items.begin(), items.end(), value.text) == items.end()) {
                return no("'" + value.text + "' is not one of its items (" + pin.extra.value_or("") + ")");
            }
            return true;
        }
        if (value.kind == PinValue::Kind::Number) {
            return true;
        }
        return no("a list pin takes an item name or an index");
    case se::PT_TEXT:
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

struct PatchRunner::Source {
    // Segments of the value an unwired input holds: from frame `start` on.
    std::vector<std::pair<int64_t, PinValue>> segments;
    size_t current = 0;
};

struct PatchRunner::Node {
    std::string name;
    const Plugin* plugin = nullptr;
    std::unique_ptr<Instance> instance;
    std::map<int32_t, Source> sources;  // unwired inputs
    std::map<int32_t, std::pair<Node*, int32_t>> fed_by;
    std::map<int32_t, std::vector<std::pair<Node*, int32_t>>> feeds;
    double seconds = 0.0;
    size_t order = 0;
};

struct PatchRunner::Recorder {
    Node* node;
    int32_t pin;
    std::string name;
};

PatchRunner::~PatchRunner() {
    // Close in reverse order of opening.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        (*it)->instance.reset();
    }
}

int64_t PatchRunner::total_frames() const {
    return static_cast<int64_t>(std::llround(patch_.seconds * patch_.sample_rate));
}

Instance* PatchRunner::instance(const std::string& name) {
    for (auto& n : nodes_) {
        if (n->name == name) {
            return n->instance.get();
        }
    }
    return nullptr;
}

std::vector<std::string> PatchRunner::recorded_names() const {
    std::vector<std::string> names;
    for (const auto& r : recorders_) {
        names.push_back(r.name);
    }
    return names;
}

bool PatchRunner::recorded_is_audio(size_t r) const {
    return recorders_.at(r).node->instance->pin(recorders_[r].pin).is_audio();
}

std::vector<ModuleStats> PatchRunner::stats() const {
    std::vector<ModuleStats> out;
    for (const auto& n : nodes_) {
        ModuleStats s;
        s.name = n->name;
        s.seconds = n->seconds;
        s.blocks_processed = n->instance->blocks_processed();
        s.blocks_slept = n->instance->blocks_slept();
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<PatchRunner> PatchRunner::Build(const Patch& patch, const std::vector<std::string>& plugin_dirs,
                                                std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<PatchRunner> {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    if (!(patch.sample_rate > 0.0f) || patch.sample_rate > 1.0e7f) {
        return fail("patch: the sample rate must be a positive number of Hz");
    }
    if (patch.block_size <= 0 || patch.block_size > 1 << 20) {
        return fail("patch: the block size must be between 1 and 1048576 frames");
    }
    if (!(patch.seconds >= 0.0) || patch.seconds > 24.0 * 3600.0) {
        return fail("patch: the length must be between 0 and 24 hours");
    }
    std::unique_ptr<PatchRunner> runner(new PatchRunner);
    runner->patch_ = patch;

    std::map<std::string, const Plugin*> loaded;
    std::set<std::string> names;
    std::vector<std::unique_ptr<Node>> nodes;
    for (size_t m = 0; m < patch.modules.size(); ++m) {
        const PatchModule& pm = patch.modules[m];
        const std::string where = "module " + std::to_string(m + 1) + " ('" + pm.name + "')";
        if (pm.name.empty()) {
            return fail("module " + std::to_string(m + 1) + ": it has no name");
        }
        if (!names.insert(pm.name).second) {
            return fail(where + ": the name is used twice");
        }
        const std::string path = FindDeliverable(pm.plugin, plugin_dirs);
        if (path.empty()) {
            return fail(where + ": unknown module '" + pm.plugin + "' (no " + DeliverableFileName(pm.plugin) +
                        " in the plug-in folders)");
        }
        const Plugin* plugin = nullptr;
        auto it = loaded.find(path);
        if (it != loaded.end()) {
            plugin = it->second;
        } else {
            std::string why;
            auto p = Plugin::Load(path, &why);
            if (!p) {
                return fail(where + ": " + why);
            }
            plugin = p.get();
            loaded[path] = plugin;
            runner->plugins_.push_back(std::move(p));
        }
        InstanceOptions options;
        options.sample_rate = patch.sample_rate;
        options.block_size = patch.block_size;
        options.pin_count = pm.pin_count;
        options.trace = false;
        std::string why;
        auto node = std::make_unique<Node>();
        node->name = pm.name;
        node->plugin = plugin;
        node->instance = Instance::Create(*plugin, options, &why);
        if (!node->instance) {
            return fail(where + ": " + why);
        }
        nodes.push_back(std::move(node));
    }
    auto find_node = [&](const std::string& name) -> Node* {
        for (auto& n : nodes) {
            if (n->name == name) {
                return n.get();
            }
        }
        return nullptr;
    };

    // Wires.
    for (size_t w = 0; w < patch.wires.size(); ++w) {
        const PatchWire& wire = patch.wires[w];
        const std::string where = "wire " + std::to_string(w + 1) + " (" + Where(wire.from_module, wire.from_pin) +
                                  " -> " + Where(wire.to_module, wire.to_pin) + ")";
        Node* from = find_node(wire.from_module);
        Node* to = find_node(wire.to_module);
        if (!from) {
            return fail(where + ": unknown module '" + wire.from_module + "'");
        }
        if (!to) {
            return fail(where + ": unknown module '" + wire.to_module + "'");
        }
        const int32_t out = from->instance->FindPin(wire.from_pin, se::DIR_OUT);
        const int32_t in = to->instance->FindPin(wire.to_pin, se::DIR_IN);
        if (out < 0) {
            return fail(where + ": module '" + wire.from_module + "' has no output pin '" + wire.from_pin + "'" +
                        DidYouMean(wire.from_pin, from->instance->PinNames(se::DIR_OUT)));
        }
        if (in < 0) {
            return fail(where + ": module '" + wire.to_module + "' has no input pin '" + wire.to_pin + "'" +
                        DidYouMean(wire.to_pin, to->instance->PinNames(se::DIR_IN)));
        }
        const PinDescription& po = from->instance->pin(out);
        const PinDescription& pi = to->instance->pin(in);
        const bool audio = po.is_audio() && pi.is_audio();
        const bool gui = GuiValuePin(po) && GuiValuePin(pi);
        if (!audio && !gui) {
            return fail(where + ": wrong type: a " + DatatypeName(po.datatype) + " output cannot feed a " +
                        DatatypeName(pi.datatype) + " input (audio feeds audio; GUI boolean and float pins feed each other)");
        }
        if (to->fed_by.count(in)) {
            return fail(where + ": the input is already fed by another wire");
        }
        to->fed_by[in] = {from, out};
        from->feeds[out].push_back({to, in});
    }

    // Values of unwired inputs, then the timed changes.
    for (size_t m = 0; m < patch.modules.size(); ++m) {
        const PatchModule& pm = patch.modules[m];
        Node* node = nodes[m].get();
        for (const auto& [pin_name, value] : pm.values) {
            const std::string where = Where(pm.name, pin_name);
            const int32_t pin = node->instance->FindPin(pin_name, se::DIR_IN);
            if (pin < 0) {
                return fail(where + ": unknown input pin '" + pin_name + "' of module '" + pm.name + "'" +
                            DidYouMean(pin_name, node->instance->PinNames(se::DIR_IN)));
            }
            if (node->fed_by.count(pin)) {
                return fail(where + ": the input is wired and cannot also take a value");
            }
            std::string why;
            if (!ValueFits(node->instance->pin(pin), value, &why)) {
                return fail(where + ": wrong type: " + why);
            }
            if (!RateFits(value, patch.sample_rate, &why)) {
                return fail(where + ": " + why);
            }
            node->sources[pin].segments = {{0, value}};
        }
    }
    for (size_t c = 0; c < patch.changes.size(); ++c) {
        const PatchChange& ch = patch.changes[c];
        const std::string where = "change " + std::to_string(c + 1) + " (" + Where(ch.module, ch.pin) + ")";
        Node* node = find_node(ch.module);
        if (!node) {
            return fail(where + ": unknown module '" + ch.module + "'");
        }
        const int32_t pin = node->instance->FindPin(ch.pin, se::DIR_IN);
        if (pin < 0) {
            return fail(where + ": unknown input pin" + DidYouMean(ch.pin, node->instance->PinNames(se::DIR_IN)));
        }
        if (node->fed_by.count(pin)) {
            return fail(where + ": the input is wired and cannot also take a value");
        }
        if (!(ch.time >= 0.0) || !std::isfinite(ch.time)) {
            return fail(where + ": the time must be a number of seconds from 0");
        }
        std::string why;
        if (!ValueFits(node->instance->pin(pin), ch.value, &why)) {
            return fail(where + ": wrong type: " + why);
        }
        if (!RateFits(ch.value, patch.sample_rate, &why)) {
            return fail(where + ": " + why);
        }
        runner->changes_.push_back(ch);
    }
    std::stable_sort(runner->changes_.begin(), runner->changes_.end(),
                     [](const PatchChange& a, const PatchChange& b) { return a.time < b.time; });

    // Every other input holds its pin's default.
    for (auto& node : nodes) {
        for (int32_t i = 0; i < node->instance->pin_count(); ++i) {
            const PinDescription& p = node->instance->pin(i);
            if (!p.is_input() || node->fed_by.count(i) || node->sources.count(i)) {
                continue;
            }
            PinValue v;
            if (p.datatype == se::PT_TEXT) {
                v = PinValue::TextOf(p.default_value.value_or(""));
            } else {
                v = PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0);
            }
            node->sources[i].segments = {{0, v}};
        }
    }

    // Processing order: every module after the modules that feed its audio
    // inputs; a cycle of audio wires cannot be run.
    {
        std::map<Node*, int> pending;
        for (auto& n : nodes) {
            pending[n.get()] = 0;
        }
        for (auto& n : nodes) {
            for (auto& [pin, src] : n->fed_by) {
                if (n->instance->pin(pin).is_audio()) {
                    ++pending[n.get()];
                }
            }
        }
        std::vector<Node*> order;
        std::vector<Node*> ready;
        for (auto& n : nodes) {
            if (pending[n.get()] == 0) {
                ready.push_back(n.get());
            }
        }
        while (!ready.empty()) {
            Node* n = ready.front();
            ready.erase(ready.begin());
            order.push_back(n);
            for (auto& [pin, dests] : n->feeds) {
                if (!n->instance->pin(pin).is_audio()) {
                    continue;
                }
                for (auto& [dest, dpin] : dests) {
                    (void)dpin;
                    if (--pending[dest] == 0) {
                        ready.push_back(dest);
                    }
                }
            }
        }
        if (order.size() != nodes.size()) {
            std::string members;
            for (auto& n : nodes) {
                if (pending[n.get()] > 0) {
                    members += (members.empty() ? "'" : ", '") + n->name + "'";
                }
            }
            return fail("a cycle of wires runs through " + members + "; wire a unit delay's feedback path outside the cycle or break it");
        }
        std::vector<std::unique_ptr<Node>> sorted;
        for (Node* n : order) {
            for (auto& owned : nodes) {
                if (owned.get() == n) {
                    sorted.push_back(std::move(owned));
                    break;
                }
            }
        }
        runner->nodes_ = std::move(sorted);
    }

    // What to record.
    for (size_t r = 0; r < patch.record.size(); ++r) {
        const PatchEndpoint& e = patch.record[r];
        const std::string where = "record " + std::to_string(r + 1) + " (" + Where(e.module, e.pin) + ")";
        Node* node = nullptr;
        for (auto& n : runner->nodes_) {
            if (n->name == e.module) {
                node = n.get();
            }
        }
        if (!node) {
            return fail(where + ": unknown module '" + e.module + "'");
        }
        int32_t pin = node->instance->FindPin(e.pin, se::DIR_OUT);
        if (pin < 0) {
            pin = node->instance->FindPin(e.pin, -1);
        }
        if (pin < 0) {
            return fail(where + ": unknown pin" + DidYouMean(e.pin, node->instance->PinNames()));
        }
        const PinDescription& p = node->instance->pin(pin);
        if (!p.is_audio() && !GuiValuePin(p)) {
            return fail(where + ": only audio pins and GUI boolean or float pins can be recorded");
        }
        runner->recorders_.push_back(Recorder{node, pin, e.module + "." + e.pin});
    }
    runner->recorded_.resize(runner->recorders_.size());
    return runner;
}

int32_t PatchRunner::Sample(const PinValue& v, int64_t frame) const {
    double shown = 0.0;
    switch (v.kind) {
    case PinValue::Kind::Number:
        shown = v.number;
        break;
    case PinValue::Kind::Ramp: {
        const double t = static_cast<double>(frame) / patch_.sample_rate;
        shown = (v.seconds <= 0.0 || t >= v.seconds) ? v.to : v.from + (v.to - v.from) * (t / v.seconds);
        break;
    }
    case PinValue::Kind::Sine: {
        const double t = static_cast<double>(frame) / patch_.sample_rate;
        shown = v.offset + v.amplitude * std::sin(2.0 * 3.14159265358979323846 * v.frequency * t);
        break;
    }
    case PinValue::Kind::Impulse:
        shown = frame == std::llround(v.at * patch_.sample_rate) ? v.amplitude : 0.0;
        break;
    case PinValue::Kind::Samples: {
        const float sample = frame < static_cast<int64_t>(v.samples->size()) ? (*v.samples)[frame] : 0.0f;
        return FloatBits(sample);
    }
    default:
        break;
    }
    return FloatBits(static_cast<float>(shown / 10.0));
}

void PatchRunner::SendValue(Node& node, int32_t pin, const PinValue& value, int32_t status, uint32_t time) {
    Instance& inst = *node.instance;
    const PinDescription& p = inst.pin(pin);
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
        inst.SendPinEvent(pin, value.streams() ? se::PS_STREAMING : status, 0, time);
        break;
    }
    case se::PT_LIST: {
        int32_t index = static_cast<int32_t>(value.number);
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            const auto items = p.list_items();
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
        inst.SetPinText(pin, PatchFilePath(patch_.base_dir, value.text));
        inst.SendPinEvent(pin, status, 0, time);
        break;
    }
    default:
        break;
    }
}

void PatchRunner::Start() {
    if (started_) {
        return;
    }
    for (auto& node : nodes_) {
        node->instance->Open();
    }
    // GUI-side wires pass every change on.
    for (auto& node : nodes_) {
        Node* self = node.get();
        node->instance->on_gui_change = [this, self](int32_t pin) {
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
    // Initial events: every input learns its value and status at the start.
    for (auto& node : nodes_) {
        const uint32_t t = node->instance->clock();
        for (int32_t i = 0; i < node->instance->pin_count(); ++i) {
            const PinDescription& p = node->instance->pin(i);
            if (!p.is_input()) {
                continue;
            }
            auto fed = node->fed_by.find(i);
            if (fed != node->fed_by.end()) {
                Node* src = fed->second.first;
                const int32_t spin = fed->second.second;
                if (p.is_audio()) {
                    node->instance->Connect(i, src->instance->buffer(spin));
                    node->instance->SendPinEvent(i, src->instance->reported_status(spin), 0, t);
                } else if (src->instance->pin(spin).datatype == se::PT_FLOAT) {
                    // The source's own type says where its value is kept; a
                    // boolean input fed by a float output takes it as on/off.
                    node->instance->SetGuiFloat(i, src->instance->gui_float(spin));
                } else {
                    node->instance->SetGuiInt(i, src->instance->gui_int(spin));
                }
                continue;
            }
            auto s = node->sources.find(i);
            if (s != node->sources.end() && !s->second.segments.empty()) {
                SendValue(*node, i, s->second.segments.front().second, se::PS_STATIC, t);
            }
        }
    }
    // From now on, statuses reported by outputs reach what they feed.
    for (auto& node : nodes_) {
        Node* self = node.get();
        node->instance->on_status = [this, self](const StatusReport& s) {
            auto it = self->feeds.find(s.pin);
            if (it == self->feeds.end()) {
                return;
            }
            for (auto& [dest, dpin] : it->second) {
                uint32_t time = s.clock;
                if (time < dest->instance->clock()) {
                    warnings_.push_back("module '" + self->name + "' reported a status for clock " +
                                        std::to_string(s.clock) + ", before the clock " +
                                        std::to_string(dest->instance->clock()) + " of '" + dest->name + "'");
                    time = dest->instance->clock();
                }
                dest->instance->SendPinEvent(dpin, s.status, 0, time);
            }
        };
    }
    started_ = true;
}

void PatchRunner::ApplyChanges(uint32_t clock, int32_t frames) {
    const int64_t end = static_cast<int64_t>(clock) + frames;
    while (next_change_ < changes_.size()) {
        const PatchChange& ch = changes_[next_change_];
        int64_t at = static_cast<int64_t>(std::llround(ch.time * patch_.sample_rate));
        if (at >= end) {
            break;
        }
        if (at < clock) {
            at = clock;
        }
        for (auto& node : nodes_) {
            if (node->name != ch.module) {
                continue;
            }
            const int32_t pin = node->instance->FindPin(ch.pin, se::DIR_IN);
            auto& src = node->sources[pin];
            src.segments.push_back({at, ch.value});
            SendValue(*node, pin, ch.value, se::PS_ONCE, static_cast<uint32_t>(at));
        }
        ++next_change_;
    }
}

void PatchRunner::FillSources(Node& node, uint32_t clock, int32_t frames) {
    for (auto& [pin, src] : node.sources) {
        if (!node.instance->pin(pin).is_audio()) {
            continue;
        }
        float* buf = node.instance->buffer(pin);
        for (int32_t k = 0; k < frames; ++k) {
            const int64_t frame = static_cast<int64_t>(clock) + k;
            while (src.current + 1 < src.segments.size() && src.segments[src.current + 1].first <= frame) {
                ++src.current;
            }
            const int32_t bits = Sample(src.segments[src.current].second, frame);
            std::memcpy(&buf[k], &bits, sizeof bits);
        }
    }
}

void PatchRunner::Record(int32_t frames) {
    std::vector<const float*> channels(recorders_.size());
    block_.resize(recorders_.size());
    for (size_t r = 0; r < recorders_.size(); ++r) {
        Instance& inst = *recorders_[r].node->instance;
        const int32_t pin = recorders_[r].pin;
        if (inst.pin(pin).is_audio()) {
            channels[r] = inst.buffer(pin);
        } else {
            const float v = inst.pin(pin).datatype == se::PT_FLOAT ? inst.gui_float(pin)
                                                                    : static_cast<float>(inst.gui_int(pin));
            block_[r].assign(static_cast<size_t>(frames), v);
            channels[r] = block_[r].data();
        }
    }
    if (sink_) {
        sink_(channels, frames);
        return;
    }
    for (size_t r = 0; r < recorders_.size(); ++r) {
        recorded_[r].insert(recorded_[r].end(), channels[r], channels[r] + frames);
    }
}

void PatchRunner::RunFrames(int64_t frames) {
    Start();
    while (frames > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, patch_.block_size));
        const uint32_t clock = static_cast<uint32_t>(frames_done_);
        ApplyChanges(clock, n);
        for (auto& node : nodes_) {
            FillSources(*node, clock, n);
            const auto start = std::chrono::steady_clock::now();
            node->instance->Process(n);
            node->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!node->instance->gui_error().empty()) {
                warnings_.push_back(node->instance->gui_error());
            }
        }
        Record(n);
        frames_done_ += n;
        frames -= n;
    }
}

void PatchRunner::Run(const std::function<void(double)>& progress) {
    const int64_t total = total_frames();
    const int64_t step = std::max<int64_t>(patch_.block_size, static_cast<int64_t>(patch_.sample_rate));
    while (frames_done_ < total) {
        RunFrames(std::min(step, total - frames_done_));
        if (progress) {
            progress(static_cast<double>(frames_done_) / static_cast<double>(total));
        }
    }
    Start();
}

}  // namespace modhost
