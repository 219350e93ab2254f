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
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ReadOnlyFile.h"
#include "FileVerdict.h"
#include "WaveFile.h"
#include "WaveImage.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "port_map.h"

namespace selv2 {

namespace {

// Block length when the host does not say how long its blocks get; longer
// runs are cut into pieces of this length.
constexpr int32_t kDefaultBlock = 4096;
// The wave player reads at most this many bytes of its file name; the
// names of images in memory are far shorter.
constexpr size_t kTextCapacity = 300;
// The longest path the adapter keeps (the paths themselves are handed to
// the player as images in memory, so they are not bound by its 300 bytes).
constexpr size_t kPathCapacity = 4096;
// Images the worker has yet to free, when the host's worker queue is full.
constexpr size_t kRetiredSlots = 16;

// Zero is not a valid URID in LV2, so the defaults mean unmapped. They stay that way without a
// urid:map, which Init accepts only for a bundle that has no file pin.
struct Urids {
    LV2_URID atom_path = 0, atom_string = 0, atom_sequence = 0;
    LV2_URID patch_set = 0, patch_get = 0, patch_property = 0, patch_value = 0;
    LV2_URID file = 0;
    LV2_URID max_block = 0, nominal_block = 0, atom_int = 0;
};

// A WAVE file read whole into memory on the worker, with the path it came
// from and the name under which the player finds it.
struct LoadedFile {
    std::vector<uint8_t> bytes;
    wave_player::WaveImage image;
    char name[wave_player::kImageNameBytes] = {};
    char path[kPathCapacity] = {};
};

// Reads the whole file at `path` and has the player's own reader judge it.
// Returns the finished file, or null when the player cannot open it; the
// reader's words for what the player does are in `verdict`.
std::unique_ptr<LoadedFile> LoadFile(const char* path, wave_player::FileVerdict* verdict) {
    const size_t length = std::strlen(path);
    auto loaded = std::make_unique<LoadedFile>();
    se::ReadOnlyFile file;
    if (length >= sizeof loaded->path || !file.Open(path)) {
        *verdict = wave_player::JudgeWaveFile(path);
        verdict->result = wave_player::WAVE_CANNOT_OPEN;
        return nullptr;
    }
    const int64_t size = file.Seek(0, se::ReadOnlyFile::Origin::End);
    // Sizes in a WAVE file are 32-bit; a larger file is read as far as that.
    const int64_t wanted = std::min<int64_t>(size, INT32_MAX);
    if (size < 0 || file.Seek(0, se::ReadOnlyFile::Origin::Begin) != 0) {
        *verdict = wave_player::JudgeWaveFile(path);
        verdict->result = wave_player::WAVE_CANNOT_OPEN;
        return nullptr;
    }
    loaded->bytes.resize(static_cast<size_t>(wanted));
    int64_t got = 0;
    while (got < wanted) {
        const int32_t n =
            file.Read(loaded->bytes.data() + got, static_cast<int32_t>(std::min<int64_t>(wanted - got, 1 << 24)));
        if (n <= 0) {
            break;
        }
        got += n;
    }
    loaded->bytes.resize(static_cast<size_t>(got));
    std::memcpy(loaded->path, path, length + 1);
    loaded->image.bytes = loaded->bytes.data();
    loaded->image.size = got;
    loaded->image.object_size = sizeof(wave_player::WaveFile);
    wave_player::ImageName(&loaded->image, loaded->name);
    *verdict = wave_player::JudgeWaveFile(loaded->name);
    if (verdict->result != wave_player::WAVE_OK) {
        return nullptr;
    }
    return loaded;
}

// What goes to the worker: a file to load, or one to free.
struct Job {
    enum Kind : uint32_t { LOAD, FREE } kind;
    LoadedFile* file;  // FREE
    // LOAD: the path follows, with its zero.
};
// What comes back: a loaded file, or word that the path was refused.
struct Reply {
    LoadedFile* file;  // null: refused
};

// A control port and the pin it sets.
struct Control {
    uint32_t port;
    int32_t pin;
    const PortSpec* port_spec;
    enum Kind { SAMPLES, ITEM, FLOAT, GUI } kind;
    float* buffer;      // SAMPLES: the pin's buffer
    uint32_t raw;       // the port's last value, as bits
    float value;        // what the module has heard of, clamped
    int32_t filled;     // SAMPLES: leading samples of the buffer that hold it
};

class Adapter {
public:
    Adapter(std::unique_ptr<modhost::Plugin> plugin, BundleSpec bundle, double rate)
        : plugin_(std::move(plugin)), spec_(std::move(bundle)), rate_(rate) {
        ports_.assign(spec_.ports.size(), nullptr);
        held_.assign(static_cast<size_t>(spec_.pin_count), 0.0f);
        text_.reserve(kTextCapacity + 1);
        empty_.image.object_size = sizeof(wave_player::WaveFile);
        wave_player::ImageName(&empty_.image, empty_.name);
        path_[0] = '\0';
        shown_path_[0] = '\0';
    }
    ~Adapter();

    bool Init(const LV2_Feature* const* features);
    void Connect(uint32_t port, void* data) {
        if (port < ports_.size()) {
            ports_[port] = data;
            ports_moved_ = true;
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
    void ApplyControls(int32_t frames);
    bool ControlsSteady(int32_t frames);
    void ApplyControl(Control& c, int32_t frames);
    void Send(Control& c, int32_t status, int32_t frames);
    void ProcessPiece(uint32_t offset, int32_t frames);
    void WriteControlOutputs();
    void ReadMessages();
    void RequestFile(const char* path, size_t length);
    void ApplyFile();
    void FileApplied();
    void NotifyFile();
    void SetPath(const char* path);
    void ReadShownPath(char* out) const;
    void Retire(LoadedFile* file);
    void FreeRetired();
    bool HasFile() const { return spec_.file_pin >= 0; }
    void Refuse(const char* path, const char* why);
    void Tell(const char* path, const wave_player::FileVerdict& verdict, bool taken);

    std::unique_ptr<modhost::Plugin> plugin_;
    BundleSpec spec_;
    double rate_;
    int32_t block_ = kDefaultBlock;
    std::unique_ptr<modhost::Instance> instance_;
    std::vector<void*> ports_;
    std::vector<float> held_;     // per host pin: the last sample of each audio output
    std::vector<Control> controls_;
    // For the check of every run: where each control's value is read (its
    // port, or its default when unconnected), what it held at the last run,
    // and the fewest samples any audio pin's buffer holds the value on.
    std::vector<const uint32_t*> control_values_;
    std::vector<uint32_t> control_seen_;
    int32_t least_filled_ = 0;
    bool ports_moved_ = true;
    // An audio pin and the port it is copied from or to.
    struct Wire {
        uint32_t port;
        int32_t pin;
        float* buffer;   // the instance's buffer of the pin
        bool to_port;    // outputs: copied to an audio port (else read as a value)
        const float* reads = nullptr;  // inputs: where the instance was told to read
    };
    std::vector<Wire> inputs_, outputs_;
    std::vector<uint32_t> control_outputs_;
    // False from Activate until the first Run. While false, every control is sent whatever its
    // value, and events carry PS_STATIC instead of PS_ONCE.
    bool started_ = false;

    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    LV2_Log_Logger logger_{};
    Urids u_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame notify_frame_{};
    bool notifying_ = false;

    // The player's file. `current_` is the image the module holds, `pending_`
    // the one it gets at the next run; both belong to the adapter, which has
    // the worker free them once the module has let go.
    LoadedFile* current_ = nullptr;
    LoadedFile* pending_ = nullptr;
    // Until a file is set the module gets this image of no bytes, which it
    // finds silent without a file-system call.
    LoadedFile empty_;
    void Free(LoadedFile* file) {
        if (file != &empty_) {
            delete file;
        }
    }
    bool switched_ = false;          // pending_ went to the module in this run
    LoadedFile* retired_[kRetiredSlots] = {};
    // A file from restored state, taken by the next run: some hosts restore
    // (load a preset) while the plug-in runs.
    std::atomic<LoadedFile*> restored_{nullptr};
    char path_[kPathCapacity];       // the file the module plays (or will), for the host
    bool file_told_ = false;         // the host has been told of path_
    std::vector<char> text_;         // the name as handed to the instance
    // path_ for Save, which may run beside run(): written by run() between
    // two odd counts, read again when the count moved.
    char shown_path_[kPathCapacity];
    std::atomic<uint32_t> shown_count_{0};
};

Adapter::~Adapter() {
    instance_.reset();
    Free(restored_.exchange(nullptr));
    Free(pending_);
    Free(current_);
    FreeRetired();
}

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
    // A host keeps every URID any plug-in asks for, and some look them up by
    // walking a list, in run() too: the plug-in asks only for those it uses
    // with the features this host offers (log types for the host's log,
    // option keys for its options, messages, state and files where there is
    // a file).
    if (map_ && logger_.log) {
        lv2_log_logger_set_map(&logger_, map_);
    }
    if (map_ && options) {
        u_.atom_int = map_->map(map_->handle, LV2_ATOM__Int);
        u_.max_block = map_->map(map_->handle, LV2_BUF_SIZE__maxBlockLength);
        u_.nominal_block = map_->map(map_->handle, LV2_BUF_SIZE__nominalBlockLength);
    }
    if (map_ && HasFile()) {
        u_.atom_path = map_->map(map_->handle, LV2_ATOM__Path);
        u_.atom_string = map_->map(map_->handle, LV2_ATOM__String);
        u_.atom_sequence = map_->map(map_->handle, LV2_ATOM__Sequence);
        u_.patch_set = map_->map(map_->handle, LV2_PATCH__Set);
        u_.patch_get = map_->map(map_->handle, LV2_PATCH__Get);
        u_.patch_property = map_->map(map_->handle, LV2_PATCH__property);
        u_.patch_value = map_->map(map_->handle, LV2_PATCH__value);
        u_.file = map_->map(map_->handle, FileParameterUri(spec_.deliverable).c_str());
        lv2_atom_forge_init(&forge_, map_);
    } else if (!map_ && HasFile()) {
        lv2_log_error(&logger_, "%s: the host offers no urid:map\n", spec_.deliverable.c_str());
        return false;
    }
    if (HasFile() && !schedule_) {
        lv2_log_warning(&logger_,
                        "%s: the host offers no worker (work:schedule); files can be set only through saved "
                        "state and presets\n",
                        spec_.deliverable.c_str());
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
        // A new instance holds no file: it gets the newest one again.
        if (!pending_) {
            pending_ = current_;
        } else {
            Free(current_);
        }
        current_ = nullptr;
        if (!pending_) {
            pending_ = &empty_;
        }
        FreeRetired();
    }
    std::fill(held_.begin(), held_.end(), 0.0f);
    started_ = false;
    // The instance's buffers stay where they are for its whole life.
    inputs_.clear();
    outputs_.clear();
    controls_.clear();
    control_outputs_.clear();
    ports_moved_ = true;
    for (uint32_t i = 0; i < spec_.ports.size(); ++i) {
        const PortSpec& port = spec_.ports[i];
        const bool audio_out = port.kind == PortKind::AudioOut;
        if (port.kind == PortKind::AudioIn) {
            inputs_.push_back({i, port.pin, instance_->buffer(port.pin), true});
        } else if (audio_out || (port.kind == PortKind::ControlOut && port.volts)) {
            outputs_.push_back({i, port.pin, instance_->buffer(port.pin), audio_out});
        }
        if (port.kind == PortKind::ControlOut) {
            control_outputs_.push_back(i);
        }
        if (port.kind != PortKind::ControlIn) {
            continue;
        }
        const modhost::PinDescription& pin = instance_->pin(port.pin);
        Control c{i, port.pin, &port, Control::ITEM, nullptr, 0, 0.0f, 0};
        if ((pin.flags & se::PF_GUI) && instance_->variant() != modhost::Variant::A) {
            c.kind = Control::GUI;
        } else if (pin.datatype == se::PT_AUDIO) {
            c.kind = Control::SAMPLES;
            c.buffer = instance_->buffer(port.pin);
        } else if (pin.datatype == se::PT_FLOAT) {
            c.kind = Control::FLOAT;
        } else if (pin.datatype != se::PT_LIST && pin.datatype != se::PT_BOOL) {
            continue;
        }
        controls_.push_back(c);
    }
    // The checks of every run get their storage now.
    control_values_.clear();
    control_values_.reserve(controls_.size());
    control_seen_.assign(controls_.size(), 0);
}

// A control's value reaches the module as a pin event at the clock of the
// first frame of this run; an audio pin gets it on the samples this run
// reads (later runs extend that when they are longer).
void Adapter::Send(Control& c, int32_t status, int32_t frames) {
    modhost::Instance& inst = *instance_;
    const uint32_t now = inst.clock();
    switch (c.kind) {
    case Control::GUI:
        if (inst.pin(c.pin).datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(c.pin, c.value);
        } else {
            inst.SetGuiInt(c.pin, c.value != 0.0f ? 1 : 0);
        }
        break;
    case Control::SAMPLES:
        std::fill(c.buffer, c.buffer + frames, static_cast<float>(static_cast<double>(c.value) / 10.0));
        c.filled = frames;
        inst.SendPinEvent(c.pin, status, 0, now);
        break;
    case Control::ITEM:
        inst.SendPinEvent(c.pin, status, static_cast<int32_t>(c.value), now);
        break;
    case Control::FLOAT:
        inst.SendFloatEvent(c.pin, status, c.value, now);
        break;
    }
}

// Most runs change no control: one pass over the values tells, before any
// is looked at one by one.
bool Adapter::ControlsSteady(int32_t frames) {
    if (ports_moved_) {
        ports_moved_ = false;
        control_values_.clear();
        for (const Control& c : controls_) {
            const void* p = ports_[c.port] ? ports_[c.port] : &c.port_spec->default_value;
            control_values_.push_back(static_cast<const uint32_t*>(p));
        }
        return false;
    }
    uint32_t changed = 0;
    const size_t n = control_values_.size();
    for (size_t i = 0; i < n; ++i) {
        changed |= *control_values_[i] ^ control_seen_[i];
    }
    return changed == 0 && frames <= least_filled_;
}

void Adapter::ApplyControls(int32_t frames) {
    if (!started_) {
        // Audio ports stream.
        for (const Wire& w : inputs_) {
            instance_->SendPinEvent(w.pin, se::PS_STREAMING, 0, instance_->clock());
        }
    } else if (ControlsSteady(frames)) {
        return;
    }
    least_filled_ = INT32_MAX;
    for (size_t i = 0; i < controls_.size(); ++i) {
        ApplyControl(controls_[i], frames);
        std::memcpy(&control_seen_[i], &controls_[i].raw, sizeof(uint32_t));
        if (controls_[i].kind == Control::SAMPLES) {
            least_filled_ = std::min(least_filled_, controls_[i].filled);
        }
    }
}

void Adapter::ApplyControl(Control& c, int32_t frames) {
    const float* p = static_cast<const float*>(ports_[c.port]);
    const float shown = p ? *p : c.port_spec->default_value;
    uint32_t raw;
    std::memcpy(&raw, &shown, sizeof raw);
    if (started_ && raw == c.raw) {
        if (c.kind == Control::SAMPLES && c.filled < frames) {
            std::fill(c.buffer + c.filled, c.buffer + frames, static_cast<float>(static_cast<double>(c.value) / 10.0));
            c.filled = frames;
        }
        return;
    }
    c.raw = raw;
    const float value = ClampControl(*c.port_spec, shown);
    if (!started_ || std::memcmp(&value, &c.value, sizeof value) != 0) {
        c.value = value;
        Send(c, started_ ? se::PS_ONCE : se::PS_STATIC, frames);
    } else if (c.kind == Control::SAMPLES && c.filled < frames) {
        std::fill(c.buffer + c.filled, c.buffer + frames, static_cast<float>(static_cast<double>(value) / 10.0));
        c.filled = frames;
    }
}

// The module reads its inputs from the host's ports (the instance copies
// them for a pin that keeps the buffer it was given at open) and writes its
// outputs into the instance's buffers, which are copied to the host's ports
// after: a module may write its whole buffer (more than the run's frames),
// and a host may run a plug-in in place, an output in its input's buffer.
// An output the module may not write (asleep, or not streaming) first gets
// the last value it wrote, which it then holds; a streaming output of a
// module that is awake is written whole by the module.
void Adapter::ProcessPiece(uint32_t offset, int32_t frames) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (Wire& w : inputs_) {
        const float* in = static_cast<const float*>(ports_[w.port]);
        const float* from = in ? in + offset : nullptr;
        if (from != w.reads) {
            instance_->Connect(w.pin, from);
            w.reads = from;
        }
        if (!in) {
            std::fill(w.buffer, w.buffer + frames, 0.0f);
        }
    }
    const bool asleep = instance_->asleep();
    for (const Wire& w : outputs_) {
        if (asleep || instance_->reported_status(w.pin) != se::PS_STREAMING) {
            std::fill(w.buffer, w.buffer + frames, held_[w.pin]);
        }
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
    for (uint32_t i : control_outputs_) {
        const PortSpec& port = spec_.ports[i];
        float* out = static_cast<float*>(ports_[i]);
        if (!out) {
            continue;
        }
        if (port.volts) {
            *out = held_[port.pin] * 10.0f;
        } else if (instance_->pin(port.pin).datatype == se::PT_FLOAT) {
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
    }
    // A run of no frames processes nothing, so it hands the module nothing
    // either: the changes wait for the next run with frames, and nothing
    // piles up in the module's queue.
    if (frames > 0) {
        if (HasFile()) {
            ApplyFile();
        }
        ApplyControls(static_cast<int32_t>(std::min<uint32_t>(frames, static_cast<uint32_t>(block_))));
        started_ = true;
        for (uint32_t done = 0; done < frames;) {
            const int32_t piece =
                static_cast<int32_t>(std::min<uint32_t>(frames - done, static_cast<uint32_t>(block_)));
            ProcessPiece(done, piece);
            done += static_cast<uint32_t>(piece);
        }
        if (HasFile()) {
            FileApplied();
        }
        WriteControlOutputs();
    }
    if (notifying_) {
        if (!file_told_) {
            NotifyFile();
        }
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
        // A property missing from the message leaves its pointer null, which is why both are
        // tested below. The final 0 ends the list of pairs.
        lv2_atom_object_get(obj, u_.patch_property, &property, u_.patch_value, &value, 0);
        const bool ours = property && property->type == forge_.URID &&
                          reinterpret_cast<const LV2_Atom_URID*>(property)->body == u_.file;
        if (obj->body.otype == u_.patch_set && ours && value &&
            (value->type == u_.atom_path || value->type == u_.atom_string)) {
            const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
            // strnlen stays within the atom's body if the text has no terminator, and leaves the
            // terminator out of the length if it has one.
            RequestFile(text, strnlen(text, value->size));
        } else if (obj->body.otype == u_.patch_get && (!property || ours)) {
            // A Get that names no property asks for everything, so it is answered too. Clearing
            // the flag makes ApplyFile reply.
            file_told_ = false;
        }
    }
}

// The file is read on the worker. A host without one can set files only
// through saved state or presets (read outside the audio thread): run()
// never touches the file system.
void Adapter::RequestFile(const char* path, size_t length) {
    if (!schedule_) {
        file_told_ = false;  // the host hears which file stays
        return;
    }
    if (length >= kPathCapacity) {
        // Refused on the worker, where logging is safe.
        length = kPathCapacity;
    }
    alignas(Job) char message[sizeof(Job) + kPathCapacity + 1];
    Job job{Job::LOAD, nullptr};
    std::memcpy(message, &job, sizeof job);
    std::memcpy(message + sizeof job, path, length);
    message[sizeof job + length] = '\0';
    if (schedule_->schedule_work(schedule_->handle, static_cast<uint32_t>(sizeof job + length + 1), message) !=
        LV2_WORKER_SUCCESS) {
        file_told_ = false;
    }
}

void Adapter::SetPath(const char* path) {
    const size_t n = std::min(std::strlen(path), kPathCapacity - 1);
    std::memcpy(path_, path, n);
    path_[n] = '\0';
    shown_count_.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(shown_path_, path_, n + 1);
    shown_count_.fetch_add(1, std::memory_order_acq_rel);
    file_told_ = false;
}

// Hands the newest file to the module, by the name of its image.
void Adapter::ApplyFile() {
    if (LoadedFile* restored = restored_.exchange(nullptr, std::memory_order_acq_rel)) {
        Retire(pending_);  // never reached the module
        pending_ = restored;
        SetPath(restored->path);
    }
    if (!pending_) {
        return;
    }
    const size_t n = std::min(std::strlen(pending_->name), kTextCapacity - 1);
    text_.assign(pending_->name, pending_->name + n);
    text_.push_back('\0');
    instance_->SetPinTextBytes(spec_.file_pin, text_);
    instance_->SendPinEvent(spec_.file_pin, started_ ? se::PS_ONCE : se::PS_STATIC, 0, instance_->clock());
    switched_ = true;
}

// After the run that handed the module a new image: the module has let go
// of the one before, which the worker frees.
void Adapter::FileApplied() {
    if (!switched_) {
        return;
    }
    switched_ = false;
    Retire(current_);
    current_ = pending_;
    pending_ = nullptr;
}

void Adapter::Retire(LoadedFile* file) {
    if (!file || file == &empty_) {
        return;
    }
    for (LoadedFile*& slot : retired_) {
        if (!slot) {
            slot = file;
            break;
        }
    }
    if (!schedule_) {
        return;  // freed by the next call outside the audio thread
    }
    for (LoadedFile*& slot : retired_) {
        if (!slot) {
            continue;
        }
        Job job{Job::FREE, slot};
        if (schedule_->schedule_work(schedule_->handle, sizeof job, &job) == LV2_WORKER_SUCCESS) {
            slot = nullptr;
        }
    }
}

void Adapter::FreeRetired() {
    for (LoadedFile*& slot : retired_) {
        delete slot;
        slot = nullptr;
    }
}

void Adapter::NotifyFile() {
    LV2_Atom_Forge_Frame frame;
    // If the head of the event does not fit, file_told_ stays false and a later run tries again.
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

void Adapter::Refuse(const char* path, const char* why) {
    lv2_log_error(&logger_, "%s: the file '%s' %s; the player keeps the file it had, if any\n",
                  spec_.deliverable.c_str(), path, why);
}

// The reader's words for what the player does with a file: a refusal when
// it cannot open it, a note when it plays it otherwise than the file says
// (cut short, a loop that cannot play, silence).
void Adapter::Tell(const char* path, const wave_player::FileVerdict& verdict, bool taken) {
    if (!taken) {
        lv2_log_error(&logger_, "%s: the file '%s' is refused, since with it the player %s; the player keeps the file it "
                      "had, if any\n",
                      spec_.deliverable.c_str(), path, verdict.message.c_str());
    } else if (!verdict.as_written) {
        lv2_log_warning(&logger_, "%s: the file '%s': the player %s\n", spec_.deliverable.c_str(), path,
                        verdict.message.c_str());
    }
}

// On the worker thread: reads and checks a new file, or frees one the module
// has let go of.
LV2_Worker_Status Adapter::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                                const void* data) {
    Job job;
    if (size < sizeof job) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    std::memcpy(&job, data, sizeof job);
    if (job.kind == Job::FREE) {
        delete job.file;
        return LV2_WORKER_SUCCESS;
    }
    const char* path = static_cast<const char*>(data) + sizeof job;
    const size_t length = size - sizeof job;
    if (length == 0 || path[length - 1] != '\0') {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    Reply reply{nullptr};
    if (length > kPathCapacity) {
        Refuse("(a path)", "has a path longer than the 4095 bytes the adapter keeps");
    } else {
        wave_player::FileVerdict verdict;
        std::unique_ptr<LoadedFile> loaded = LoadFile(path, &verdict);
        Tell(path, verdict, loaded != nullptr);
        reply.file = loaded.release();
    }
    return respond(handle, sizeof reply, &reply);
}

// In the audio thread: the worker's answer waits for the next run.
LV2_Worker_Status Adapter::WorkResponse(uint32_t size, const void* data) {
    Reply reply;
    if (size != sizeof reply) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    std::memcpy(&reply, data, sizeof reply);
    if (!reply.file) {
        file_told_ = false;  // the host hears which file stays
        return LV2_WORKER_SUCCESS;
    }
    Retire(pending_);  // never reached the module
    pending_ = reply.file;
    SetPath(pending_->path);
    return LV2_WORKER_SUCCESS;
}

LV2_State_Map_Path* MapPathOf(const LV2_Feature* const* features) {
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_STATE__mapPath)) {
            return static_cast<LV2_State_Map_Path*>(features[i]->data);
        }
    }
    return nullptr;
}

// Frees a path the host's mapPath made, the way the host asks for.
void FreePath(const LV2_Feature* const* features, char* path) {
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_STATE__freePath)) {
            auto* f = static_cast<LV2_State_Free_Path*>(features[i]->data);
            f->free_path(f->handle, path);
            return;
        }
    }
    std::free(path);
}

// The path run() last showed; read again when run() changed it meanwhile.
void Adapter::ReadShownPath(char* out) const {
    for (;;) {
        const uint32_t before = shown_count_.load(std::memory_order_acquire);
        if (before & 1) {
            continue;
        }
        std::memcpy(out, shown_path_, kPathCapacity);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shown_count_.load(std::memory_order_acquire) == before) {
            return;
        }
    }
}

// Save may run beside run(), so it reads what run() shows (or a file
// restored and not yet taken).
LV2_State_Status Adapter::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                               const LV2_Feature* const* features) {
    if (!HasFile()) {
        return LV2_STATE_SUCCESS;
    }
    std::vector<char> path(kPathCapacity);
    if (const LoadedFile* restored = restored_.load(std::memory_order_acquire)) {
        std::memcpy(path.data(), restored->path, kPathCapacity);
    } else {
        ReadShownPath(path.data());
    }
    path.back() = '\0';
    if (path[0] == '\0') {
        return LV2_STATE_SUCCESS;
    }
    LV2_State_Map_Path* map_path = MapPathOf(features);
    char* abstract = map_path ? map_path->abstract_path(map_path->handle, path.data()) : nullptr;
    const char* stored = abstract ? abstract : path.data();
    const LV2_State_Status status = store(handle, u_.file, stored, std::strlen(stored) + 1, u_.atom_path,
                                          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (abstract) {
        FreePath(features, abstract);
    }
    return status;
}

// Restore reads the file itself (it is never called in the audio thread)
// and leaves it for the next run.
LV2_State_Status Adapter::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                  const LV2_Feature* const* features) {
    if (!HasFile()) {
        return LV2_STATE_SUCCESS;
    }
    if (!schedule_) {
        FreeRetired();  // no worker frees them; such hosts restore between runs
    }
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const char* value = static_cast<const char*>(retrieve(handle, u_.file, &size, &type, &flags));
    if (!value || (type != u_.atom_path && type != u_.atom_string) || size == 0) {
        return LV2_STATE_SUCCESS;
    }
    const std::string stored(value, strnlen(value, size));
    LV2_State_Map_Path* map_path = MapPathOf(features);
    char* absolute = map_path ? map_path->absolute_path(map_path->handle, stored.c_str()) : nullptr;
    const std::string path = absolute ? absolute : stored;
    if (absolute) {
        FreePath(features, absolute);
    }
    if (path.size() >= kPathCapacity) {
        Refuse(path.c_str(), "has a path longer than the 4095 bytes the adapter keeps");
        return LV2_STATE_SUCCESS;
    }
    wave_player::FileVerdict verdict;
    std::unique_ptr<LoadedFile> loaded = LoadFile(path.c_str(), &verdict);
    Tell(path.c_str(), verdict, loaded != nullptr);
    if (!loaded) {
        return LV2_STATE_SUCCESS;
    }
    Free(restored_.exchange(loaded.release(), std::memory_order_acq_rel));  // never taken
    return LV2_STATE_SUCCESS;
}

// ---------------------------------------------------------------------------
// The LV2 entry points

Adapter* Of(LV2_Handle h) { return static_cast<Adapter*>(h); }

// Relies on PluginUri putting the name after a fixed prefix: it skips the length of that prefix
// and returns a pointer into the descriptor's own URI.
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

// The tables are static because the host keeps the pointers. They are offered for every bundle;
// without a file pin, Save and Restore return success at once.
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

// uri has to be built before descriptor, which points into its text. Both are static, so the
// pointers stay valid after the call.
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
