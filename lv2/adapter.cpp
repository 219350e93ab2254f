#include "adapter.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "port_map.h"

namespace selv2 {

namespace {

// Block length when the host does not say how long its blocks get; longer
// runs are cut into pieces of this length.
constexpr int32_t kDefaultBlock = 4096;
// The wave player reads at most this many bytes of its file name.
constexpr size_t kTextCapacity = 300;
// How much of a new file the worker reads ahead, so that the module's own
// reads in its process calls find it in memory.
constexpr long kReadAheadBytes = 256L << 20;

struct Urids {
    LV2_URID atom_path = 0, atom_string = 0, atom_sequence = 0;
    LV2_URID patch_set = 0, patch_get = 0, patch_property = 0, patch_value = 0;
    LV2_URID file = 0;
    LV2_URID max_block = 0, nominal_block = 0, atom_int = 0;
};

class Adapter {
public:
    Adapter(std::unique_ptr<modhost::Plugin> plugin, BundleSpec bundle, double rate)
        : plugin_(std::move(plugin)), spec_(std::move(bundle)), rate_(rate) {
        ports_.assign(spec_.ports.size(), nullptr);
        applied_.assign(spec_.ports.size(), 0.0f);
        held_.assign(static_cast<size_t>(spec_.pin_count), 0.0f);
        text_.reserve(kTextCapacity + 1);
        path_[0] = '\0';
    }

    bool Init(const LV2_Feature* const* features);
    void Connect(uint32_t port, void* data) {
        if (port < ports_.size()) {
            ports_[port] = data;
        }
    }
    void Activate();
    void Deactivate() { instance_.reset(); }
    void Run(uint32_t frames);

    // Worker and state.
    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data);
    LV2_Worker_Status WorkResponse(uint32_t size, const void* data);
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);

private:
    void ApplyControls();
    void SendControl(const PortSpec& port, float value, int32_t status);
    void ProcessPiece(uint32_t offset, int32_t frames);
    void WriteControlOutputs();
    void ReadMessages();
    void RequestFile(const char* path, size_t length);
    void TakeFile(const char* path, size_t length);
    void ApplyFile();
    void NotifyFile();
    bool HasFile() const { return spec_.file_pin >= 0; }

    std::unique_ptr<modhost::Plugin> plugin_;
    BundleSpec spec_;
    double rate_;
    int32_t block_ = kDefaultBlock;
    std::unique_ptr<modhost::Instance> instance_;
    std::vector<void*> ports_;
    std::vector<float> applied_;  // the control values the module has heard of
    std::vector<float> held_;     // per host pin: the last sample of each audio output
    // An audio pin and the port it is copied from or to.
    struct Wire {
        uint32_t port;
        int32_t pin;
        float* buffer;   // the instance's buffer of the pin
        bool to_port;    // outputs: copied to an audio port (else read as a value)
    };
    std::vector<Wire> inputs_, outputs_;
    bool started_ = false;

    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    LV2_Log_Logger logger_{};
    Urids u_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame notify_frame_{};
    bool notifying_ = false;
    char path_[kTextCapacity];     // the file the module plays (or will)
    bool file_pending_ = false;    // path_ has not reached the module yet
    bool file_told_ = false;       // the host has been told of path_
    std::vector<char> text_;       // path_ as handed to the instance
};

bool Adapter::Init(const LV2_Feature* const* features) {
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!std::strcmp(uri, LV2_URID__map)) {
            map_ = static_cast<LV2_URID_Map*>(features[i]->data);
        } else if (!std::strcmp(uri, LV2_WORKER__schedule)) {
            schedule_ = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        } else if (!std::strcmp(uri, LV2_LOG__log)) {
            logger_.log = static_cast<LV2_Log_Log*>(features[i]->data);
        } else if (!std::strcmp(uri, LV2_OPTIONS__options)) {
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
        }
    }
    if (map_) {
        lv2_log_logger_set_map(&logger_, map_);
        u_.atom_path = map_->map(map_->handle, LV2_ATOM__Path);
        u_.atom_string = map_->map(map_->handle, LV2_ATOM__String);
        u_.atom_sequence = map_->map(map_->handle, LV2_ATOM__Sequence);
        u_.atom_int = map_->map(map_->handle, LV2_ATOM__Int);
        u_.patch_set = map_->map(map_->handle, LV2_PATCH__Set);
        u_.patch_get = map_->map(map_->handle, LV2_PATCH__Get);
        u_.patch_property = map_->map(map_->handle, LV2_PATCH__property);
        u_.patch_value = map_->map(map_->handle, LV2_PATCH__value);
        u_.file = map_->map(map_->handle, FileParameterUri(spec_.deliverable).c_str());
        u_.max_block = map_->map(map_->handle, LV2_BUF_SIZE__maxBlockLength);
        u_.nominal_block = map_->map(map_->handle, LV2_BUF_SIZE__nominalBlockLength);
        lv2_atom_forge_init(&forge_, map_);
    } else if (HasFile()) {
        lv2_log_error(&logger_, "%s: the host offers no urid:map\n", spec_.deliverable.c_str());
        return false;
    }
    // The instance's buffers are as long as the longest block the host
    // will give; without that promise, longer runs are cut into pieces.
    for (int i = 0; map_ && options && options[i].key; ++i) {
        if (options[i].key == u_.max_block && options[i].type == u_.atom_int && options[i].value) {
            const int32_t v = *static_cast<const int32_t*>(options[i].value);
            if (v > 0) {
                block_ = v;
            }
        }
    }
    return true;
}

void Adapter::Activate() {
    modhost::InstanceOptions o;
    o.sample_rate = static_cast<float>(rate_);
    o.block_size = block_;
    o.pin_count = spec_.pin_count;
    o.trace = false;
    o.keep_status_reports = false;
    std::string error;
    instance_ = modhost::Instance::Create(*plugin_, o, &error);
    if (!instance_) {
        lv2_log_error(&logger_, "%s: %s\n", spec_.deliverable.c_str(), error.c_str());
        return;
    }
    instance_->Open();
    if (HasFile()) {
        // Give the pin's text its full size once, so that later names are
        // copied into it without allocating.
        instance_->SetPinTextBytes(spec_.file_pin, std::vector<char>(kTextCapacity + 1, '\0'));
        file_pending_ = true;
    }
    std::fill(held_.begin(), held_.end(), 0.0f);
    started_ = false;
    // The instance's buffers stay where they are for its whole life.
    inputs_.clear();
    outputs_.clear();
    for (uint32_t i = 0; i < spec_.ports.size(); ++i) {
        const PortSpec& port = spec_.ports[i];
        const bool audio_out = port.kind == PortKind::AudioOut;
        if (port.kind == PortKind::AudioIn) {
            inputs_.push_back({i, port.pin, instance_->buffer(port.pin), true});
        } else if (audio_out || (port.kind == PortKind::ControlOut && port.volts)) {
            outputs_.push_back({i, port.pin, instance_->buffer(port.pin), audio_out});
        }
    }
}

// A control's value reaches the module as a pin event at the clock of the
// first frame of this run.
void Adapter::SendControl(const PortSpec& port, float value, int32_t status) {
    modhost::Instance& inst = *instance_;
    const modhost::PinDescription& pin = inst.pin(port.pin);
    const uint32_t now = inst.clock();
    if ((pin.flags & se::PF_GUI) && inst.variant() != modhost::Variant::A) {
        if (pin.datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(port.pin, value);
        } else {
            inst.SetGuiInt(port.pin, value != 0.0f ? 1 : 0);
        }
        return;
    }
    switch (pin.datatype) {
    case se::PT_AUDIO: {
        float* buf = inst.buffer(port.pin);
        std::fill(buf, buf + block_, static_cast<float>(static_cast<double>(value) / 10.0));
        inst.SendPinEvent(port.pin, status, 0, now);
        break;
    }
    case se::PT_LIST:
    case se::PT_BOOL:
        inst.SendPinEvent(port.pin, status, static_cast<int32_t>(value), now);
        break;
    case se::PT_FLOAT:
        inst.SendFloatEvent(port.pin, status, value, now);
        break;
    default:
        break;
    }
}

void Adapter::ApplyControls() {
    for (size_t i = 0; i < spec_.ports.size(); ++i) {
        const PortSpec& port = spec_.ports[i];
        if (port.kind == PortKind::AudioIn && !started_) {
            // Audio ports stream.
            instance_->SendPinEvent(port.pin, se::PS_STREAMING, 0, instance_->clock());
            continue;
        }
        if (port.kind != PortKind::ControlIn) {
            continue;
        }
        const float* p = static_cast<const float*>(ports_[i]);
        const float value = ClampControl(port, p ? *p : port.default_value);
        if (!started_ || std::memcmp(&value, &applied_[i], sizeof value) != 0) {
            SendControl(port, value, started_ ? se::PS_ONCE : se::PS_STATIC);
            applied_[i] = value;
        }
    }
}

void Adapter::ProcessPiece(uint32_t offset, int32_t frames) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (const Wire& w : inputs_) {
        const float* in = static_cast<const float*>(ports_[w.port]);
        if (in) {
            std::memcpy(w.buffer, in + offset, bytes);
        } else {
            std::fill(w.buffer, w.buffer + frames, 0.0f);
        }
    }
    // An output the module does not write (asleep, or constant) holds the
    // last value it wrote.
    for (const Wire& w : outputs_) {
        std::fill(w.buffer, w.buffer + frames, held_[w.pin]);
    }
    instance_->Process(frames);
    for (const Wire& w : outputs_) {
        held_[w.pin] = w.buffer[frames - 1];
        float* out = static_cast<float*>(ports_[w.port]);
        if (w.to_port && out) {
            std::memcpy(out + offset, w.buffer, bytes);
        }
    }
}

void Adapter::WriteControlOutputs() {
    for (size_t i = 0; i < spec_.ports.size(); ++i) {
        const PortSpec& port = spec_.ports[i];
        float* out = static_cast<float*>(ports_[i]);
        if (port.kind != PortKind::ControlOut || !out) {
            continue;
        }
        const modhost::PinDescription& pin = instance_->pin(port.pin);
        if (port.volts) {
            *out = held_[port.pin] * 10.0f;
        } else if (pin.datatype == se::PT_FLOAT) {
            *out = instance_->gui_float(port.pin);
        } else {
            *out = static_cast<float>(instance_->gui_int(port.pin));
        }
    }
}

void Adapter::Run(uint32_t frames) {
    if (!instance_) {
        return;
    }
    if (HasFile()) {
        LV2_Atom_Sequence* notify = static_cast<LV2_Atom_Sequence*>(ports_[spec_.ports.size() - 1]);
        notifying_ = notify != nullptr;
        if (notifying_) {
            lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify), notify->atom.size);
            lv2_atom_forge_sequence_head(&forge_, &notify_frame_, 0);
        }
        ReadMessages();
        ApplyFile();
    }
    ApplyControls();
    started_ = true;
    for (uint32_t done = 0; done < frames;) {
        const int32_t piece = static_cast<int32_t>(std::min<uint32_t>(frames - done, static_cast<uint32_t>(block_)));
        ProcessPiece(done, piece);
        done += static_cast<uint32_t>(piece);
    }
    WriteControlOutputs();
    if (notifying_) {
        lv2_atom_forge_pop(&forge_, &notify_frame_);
    }
}

// ---------------------------------------------------------------------------
// The file parameter

void Adapter::ReadMessages() {
    const auto* control = static_cast<const LV2_Atom_Sequence*>(ports_[spec_.ports.size() - 2]);
    if (!control) {
        return;
    }
    LV2_ATOM_SEQUENCE_FOREACH(control, ev) {
        if (!lv2_atom_forge_is_object_type(&forge_, ev->body.type)) {
            continue;
        }
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(obj, u_.patch_property, &property, u_.patch_value, &value, 0);
        const bool ours = property && property->type == forge_.URID &&
                          reinterpret_cast<const LV2_Atom_URID*>(property)->body == u_.file;
        if (obj->body.otype == u_.patch_set && ours && value &&
            (value->type == u_.atom_path || value->type == u_.atom_string)) {
            const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
            RequestFile(text, strnlen(text, value->size));
        } else if (obj->body.otype == u_.patch_get && (!property || ours)) {
            file_told_ = false;
        }
    }
}

void Adapter::RequestFile(const char* path, size_t length) {
    if (length >= kTextCapacity) {
        lv2_log_warning(&logger_, "%s: file names are limited to %zu bytes\n", spec_.deliverable.c_str(),
                        kTextCapacity - 1);
        return;
    }
    if (!schedule_) {
        TakeFile(path, length);
        return;
    }
    char message[kTextCapacity];
    std::memcpy(message, path, length);
    message[length] = '\0';
    schedule_->schedule_work(schedule_->handle, static_cast<uint32_t>(length + 1), message);
}

void Adapter::TakeFile(const char* path, size_t length) {
    length = std::min(length, kTextCapacity - 1);
    std::memcpy(path_, path, length);
    path_[length] = '\0';
    file_pending_ = true;
    file_told_ = false;
}

// Hands a new name to the module, which opens and reads the file itself in
// its next process call.
void Adapter::ApplyFile() {
    if (file_pending_ && instance_) {
        const size_t n = std::strlen(path_);
        text_.assign(path_, path_ + n + 1);
        instance_->SetPinTextBytes(spec_.file_pin, text_);
        instance_->SendPinEvent(spec_.file_pin, started_ ? se::PS_ONCE : se::PS_STATIC, 0, instance_->clock());
        file_pending_ = false;
    }
    if (!file_told_ && notifying_) {
        NotifyFile();
    }
}

void Adapter::NotifyFile() {
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_frame_time(&forge_, 0) || !lv2_atom_forge_object(&forge_, &frame, 0, u_.patch_set)) {
        return;
    }
    lv2_atom_forge_key(&forge_, u_.patch_property);
    lv2_atom_forge_urid(&forge_, u_.file);
    lv2_atom_forge_key(&forge_, u_.patch_value);
    lv2_atom_forge_path(&forge_, path_, static_cast<uint32_t>(std::strlen(path_)));
    lv2_atom_forge_pop(&forge_, &frame);
    file_told_ = true;
}

// The worker thread reads the new file through once, so that the module's
// reads in the audio thread come from memory, then hands the name back.
LV2_Worker_Status Adapter::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                                const void* data) {
    const char* path = static_cast<const char*>(data);
    if (size == 0 || path[size - 1] != '\0') {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    if (FILE* f = std::fopen(path, "rb")) {
        char chunk[1 << 16];
        long total = 0;
        size_t got;
        while (total < kReadAheadBytes && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            total += static_cast<long>(got);
        }
        std::fclose(f);
    } else {
        lv2_log_warning(&logger_, "%s: cannot open '%s'; the player stays silent\n", spec_.deliverable.c_str(), path);
    }
    return respond(handle, size, data);
}

LV2_Worker_Status Adapter::WorkResponse(uint32_t size, const void* data) {
    const char* path = static_cast<const char*>(data);
    TakeFile(path, strnlen(path, size));
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status Adapter::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                               const LV2_Feature* const* features) {
    if (!HasFile() || path_[0] == '\0') {
        return LV2_STATE_SUCCESS;
    }
    LV2_State_Map_Path* map_path = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_STATE__mapPath)) {
            map_path = static_cast<LV2_State_Map_Path*>(features[i]->data);
        }
    }
    char* abstract = map_path ? map_path->abstract_path(map_path->handle, path_) : nullptr;
    const char* stored = abstract ? abstract : path_;
    const LV2_State_Status status = store(handle, u_.file, stored, std::strlen(stored) + 1, u_.atom_path,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    std::free(abstract);
    return status;
}

LV2_State_Status Adapter::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    if (!HasFile()) {
        return LV2_STATE_SUCCESS;
    }
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const char* value = static_cast<const char*>(retrieve(handle, u_.file, &size, &type, &flags));
    if (!value || type != u_.atom_path) {
        return LV2_STATE_SUCCESS;
    }
    LV2_State_Map_Path* map_path = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_STATE__mapPath)) {
            map_path = static_cast<LV2_State_Map_Path*>(features[i]->data);
        }
    }
    char* absolute = map_path ? map_path->absolute_path(map_path->handle, value) : nullptr;
    const char* path = absolute ? absolute : value;
    TakeFile(path, std::strlen(path));
    std::free(absolute);
    return LV2_STATE_SUCCESS;
}

// ---------------------------------------------------------------------------
// The LV2 entry points

Adapter* Of(LV2_Handle h) { return static_cast<Adapter*>(h); }

const char* DeliverableOf(const LV2_Descriptor* d) {
    return d->URI + PluginUri("").size();
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle_path,
                       const LV2_Feature* const* features) {
    const std::string name = DeliverableOf(descriptor);
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath(bundle_path, name), &error);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return nullptr;
    }
    BundleSpec bundle = DescribeBundle(name, *plugin, rate);
    auto adapter = std::make_unique<Adapter>(std::move(plugin), std::move(bundle), rate);
    if (!adapter->Init(features)) {
        return nullptr;
    }
    return adapter.release();
}

LV2_Worker_Status WorkEntry(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                            uint32_t size, const void* data) {
    return Of(h)->Work(respond, handle, size, data);
}
LV2_Worker_Status WorkResponseEntry(LV2_Handle h, uint32_t size, const void* data) {
    return Of(h)->WorkResponse(size, data);
}
LV2_State_Status SaveEntry(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                           const LV2_Feature* const* features) {
    return Of(h)->Save(store, handle, features);
}
LV2_State_Status RestoreEntry(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                              const LV2_Feature* const* features) {
    return Of(h)->Restore(retrieve, handle, features);
}

const void* ExtensionData(const char* uri) {
    static const LV2_Worker_Interface worker = {WorkEntry, WorkResponseEntry, nullptr};
    static const LV2_State_Interface state = {SaveEntry, RestoreEntry};
    if (!std::strcmp(uri, LV2_WORKER__interface)) {
        return &worker;
    }
    if (!std::strcmp(uri, LV2_STATE__interface)) {
        return &state;
    }
    return nullptr;
}

}  // namespace

const LV2_Descriptor* Descriptor(const char* deliverable) {
    static const std::string uri = PluginUri(deliverable);
    static const LV2_Descriptor descriptor = {
        uri.c_str(),
        Instantiate,
        [](LV2_Handle h, uint32_t port, void* data) { Of(h)->Connect(port, data); },
        [](LV2_Handle h) { Of(h)->Activate(); },
        [](LV2_Handle h, uint32_t frames) { Of(h)->Run(frames); },
        [](LV2_Handle h) { Of(h)->Deactivate(); },
        [](LV2_Handle h) { delete Of(h); },
        ExtensionData,
    };
    return &descriptor;
}

}  // namespace selv2
