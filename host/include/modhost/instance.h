// One instance of a module, driven the way any host must drive it.
//
// The instance owns every audio buffer of its pins and writes their
// addresses into the module's members before each process call; it
// answers every host request, keeps the sample clock, queues and delivers
// events (variant A through the module's own queue, variants B and C by
// cutting the block itself), honours sleep and wakes the module with
// MOD_RESUME, and keeps a trace of every request and call.
//
// What differs between the variants (pin numbering, queuing, block
// cutting, resuming, which events are still pending) sits behind one
// boundary inside the library, with one implementation for variant A and
// one for variants B and C; the queries below show its state read-only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modhost/plugin.h"
#include "se_types.h"

namespace modhost {

// Every call the host makes into a module's code, and every request the
// module makes back, can be watched: a tool that measures what a module
// does inside its calls (heap use, file access) or that must know where a
// module failed hooks in here.
struct ModuleCall {
    enum class Kind {
        Create,       // main or makeModule
        Dispatch,     // audio-side dispatcher
        GuiDispatch,  // GUI-side dispatcher
        Block,        // variant A block function
        Process,      // variant B/C process function
        Event,        // variant B/C event function
        Request,      // module -> host, audio side (inside the module's call)
        GuiRequest,   // GUI object -> host
    };
    Kind kind;
    int32_t opcode = 0;  // dispatcher or request opcode; event type for Event
    int32_t index = 0;   // pin as the module numbers it (events, requests), frames (Block, Process)
    uint32_t clock = 0;  // the host's clock
};

class CallObserver {
public:
    virtual ~CallObserver() = default;
    // Called just before and just after the call; Leave sees the same
    // record as Enter. Calls nest: requests happen inside module calls.
    virtual void Enter(const ModuleCall& call) = 0;
    virtual void Leave(const ModuleCall& call) = 0;
};

struct InstanceOptions {
    float sample_rate = 44100.0f;
    int32_t block_size = 1024;
    // Pins the host reports: -1 means the described pins; more repeat the
    // last described pin when it auto-duplicates.
    int32_t pin_count = -1;
    uint32_t start_clock = 0;
    // Floats kept before and after every buffer, filled with a known
    // pattern, so that writes outside a buffer can be seen.
    int32_t guard_samples = 0;
    bool trace = true;
    // Keep every status report in status_reports(), and every message the
    // audio side sent to the GUI side in gui_messages(). A host that runs
    // for ever (a plug-in adapter, a long render) turns this off so that
    // memory stays bounded.
    bool keep_status_reports = true;
    // Variant C: also make, open and drive the GUI-side object.
    bool with_gui = true;
    // Told of every call into the module and of every request (not owned;
    // must outlive the instance).
    CallObserver* observer = nullptr;
};

struct TraceEntry {
    enum class Kind {
        HostRequest,  // module -> host, audio side
        GuiRequest,   // GUI object -> host
        Dispatch,     // host -> audio-side dispatcher
        GuiDispatch,  // host -> GUI dispatcher
        Block,        // variant A block function
        Process,      // variant B/C process function
        Event,        // variant B/C event function, or variant A opcode 7
    };
    Kind kind;
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    intptr_t ptr = 0;
    float opt = 0.0f;
    uint32_t clock = 0;  // the host's clock when it happened
    int32_t result = 0;
};

struct StatusReport {
    int32_t pin = 0;     // host pin index
    int32_t status = 0;
    uint32_t clock = 0;  // the clock from which the status holds
    uint32_t reported_at = 0;  // the host's clock when it was reported
};

// The constant a guard sample holds.
constexpr uint32_t kGuardBits = 0x7FC0DEADu;

class Instance {
public:
    static std::unique_ptr<Instance> Create(const Plugin& plugin, const InstanceOptions& options,
                                            std::string* error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const Plugin& plugin() const { return plugin_; }
    Variant variant() const { return plugin_.variant(); }
    const InstanceOptions& options() const { return options_; }

    // Host pins: the described ones, then the repeats of the last.
    int32_t pin_count() const { return static_cast<int32_t>(pins_.size()); }
    const PinDescription& pin(int32_t index) const { return pins_.at(index).desc; }
    // Finds a pin by name, "#index" or "name#k" (the k-th pin of that
    // name, from 1); `want` is DIR_IN for inputs and settings, DIR_OUT for
    // outputs, or -1 for any. Returns -1 when there is none.
    // A name matches a pin's text with its surrounding blanks trimmed when
    // that is unambiguous.
    int32_t FindPin(const std::string& pin_name, int32_t want = -1) const;
    // The pins' names (trimmed) in that direction, for suggestions.
    std::vector<std::string> PinNames(int32_t want = -1) const;

    void* record() const { return record_; }
    void* gui_record() const { return gui_record_; }

    // Raw calls through the records, traced.
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
    int32_t GuiDispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                        float opt = 0.0f);

    // Sample rate, block size, open; for variant C also the GUI object.
    void Open();
    // Closes both objects; the records are gone afterwards.
    void Close();
    bool is_open() const { return open_; }

    // The clock of the next frame the instance will process.
    uint32_t clock() const { return clock_; }
    // Moves the host's clock without processing (a pause).
    void AdvanceClock(uint32_t frames) {
        clock_ += frames;
        frame_ += frames;
    }

    // Events. Values: a list index, a boolean, or a float's bits.
    void SendPinEvent(int32_t pin, int32_t status, int32_t value, uint32_t time);
    void SendFloatEvent(int32_t pin, int32_t status, float value, uint32_t time);
    void SendEvent(const se::SeEvent& event);
    // The text the host holds for a text pin (read with HOST_GET_PIN_TEXT).
    void SetPinText(int32_t pin, const std::string& text);
    // Raw bytes for a text pin, which need not end in a zero.
    void SetPinTextBytes(int32_t pin, const std::vector<char>& bytes);

    // One host block of `frames` frames at clock(), written at
    // `buffer_offset` in every buffer (a host that runs a feedback cycle
    // sample by sample steps through the buffers this way). A sleeping
    // module is not called until an event is due; it is then resumed
    // first. Returns false when the frames do not fit the block size.
    bool Process(int32_t frames, int32_t buffer_offset = 0);
    void Resume();
    bool asleep() const { return asleep_; }
    int32_t sleep_requests() const { return sleep_requests_; }
    int32_t blocks_slept() const { return blocks_slept_; }
    int32_t blocks_processed() const { return blocks_processed_; }

    // The current buffer of an audio pin (the pin's own buffer; an input
    // wired elsewhere reads its source instead).
    float* buffer(int32_t pin);
    // What an audio input reads now: its source, or its own buffer.
    const float* reading(int32_t pin) const;
    // Makes an audio input read `source` (another pin's buffer); null
    // returns it to its own buffer.
    void Connect(int32_t input_pin, const float* source);
    // The whole storage of a pin's buffer, guards included.
    std::vector<float>& storage(int32_t pin) { return pins_.at(pin).storage; }
    // True when every guard sample of every buffer is intact.
    bool GuardsIntact(int32_t* bad_pin = nullptr, int32_t* bad_offset = nullptr) const;

    // Pin numbering: the module numbers its audio-side pins itself (in
    // variant B a GUI-only pin has none); -1 when there is no such pin.
    int32_t module_pin(int32_t host_pin) const;
    int32_t host_pin(int32_t module_pin) const;
    // How many pins the audio side numbers.
    int32_t module_pin_count() const { return static_cast<int32_t>(dsp_to_host_.size()); }
    // Events handed over and not yet due in a processed block: in variant
    // A those the module's own queue still holds, in variants B and C those
    // the host still holds. Times in delivery order.
    size_t pending_events() const;
    std::vector<uint32_t> pending_event_times() const;

    // What the module reported.
    const std::vector<StatusReport>& status_reports() const { return statuses_; }
    // How many status reports the module made, whether kept or not.
    int64_t status_report_count() const { return status_report_count_; }
    int32_t reported_status(int32_t pin) const { return pins_.at(pin).reported_status; }
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void ClearTrace() { trace_.clear(); }
    std::vector<TraceEntry> Requests(int32_t opcode) const;
    int32_t routine_changes() const { return routine_changes_; }
    // Variants B and C: process calls for which record offset 24 held
    // another routine than the one announced with request 22 (the host
    // calls the announced one).
    int32_t unannounced_routines() const { return unannounced_routines_; }

    // Called for every status report (a patch passes it on along wires).
    std::function<void(const StatusReport&)> on_status;

    // GUI-side pin values (variant C and PF_GUI pins).
    int32_t gui_int(int32_t pin) const { return pins_.at(pin).int_value; }
    float gui_float(int32_t pin) const { return pins_.at(pin).float_value; }
    // Sets a GUI pin's value as the host does (from a wire or the user):
    // when it changes, the GUI object hears of it with GUI_PIN_CHANGED.
    void SetGuiInt(int32_t pin, int32_t value);
    void SetGuiFloat(int32_t pin, float value);
    // Called whenever a GUI pin's value changed (a patch passes it on).
    std::function<void(int32_t pin)> on_gui_change;
    // Bytes the audio side sent to the GUI side, in order.
    const std::vector<std::vector<char>>& gui_messages() const { return gui_messages_; }
    // Set when a chain of GUI pin changes did not settle.
    const std::string& gui_error() const { return gui_error_; }
    // Bound on GUI pin-change notifications handled for one change.
    static constexpr int32_t kMaxGuiRounds = 10000;

    // The answer to a request (used by the host callback).
    int32_t HandleRequest(bool gui, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);

private:
    struct HostPin {
        PinDescription desc;
        int32_t dsp_index = -1;     // index on the audio side, -1 for GUI-only pins
        void* variable = nullptr;   // the module member, from this instance's description
        std::vector<float> storage; // guard + block + guard
        float* own = nullptr;
        const float* source = nullptr;
        int32_t int_value = 0;
        float float_value = 0.0f;
        std::vector<char> text;     // as the host holds it, with its zero when it has one
        int32_t reported_status = se::PS_STATIC;
    };
    // The variant rules (variant_rules.h); nested so that they may drive
    // the instance's private calls.
    class Rules;
    class ModuleQueued;
    class HostScheduled;

    Instance(const Plugin& plugin, const InstanceOptions& options);
    bool Build(std::string* error);
    void WriteBufferAddresses(int32_t offset, int32_t frames);
    void PlanBufferAddresses();
    // The block call of variant A; when nothing traces or watches it, the
    // commonest call of all goes straight to the module, from the caller.
    void CallBlock(int32_t offset, int32_t frames) {
        if (!options_.trace && !options_.observer) {
            static_cast<se::ModuleRecordA*>(record_)->block(record_, offset, frames);
            return;
        }
        CallBlockWatched(offset, frames);
    }
    void CallBlockWatched(int32_t offset, int32_t frames);
    void CallProcess(int32_t offset, int32_t frames);
    void DeliverEvent(se::SeEvent& e);
    void FlushGuiMessages();
    void QueueGuiChange(int32_t pin);
    void DrainGui();
    // Keeps a trace entry when the options ask for a trace; the test is
    // here, so that an untraced call costs nothing more.
    void Trace(TraceEntry::Kind kind, int32_t opcode, int32_t index, int32_t value, intptr_t ptr, float opt,
               int32_t result) {
        if (options_.trace) {
            KeepTrace(kind, opcode, index, value, ptr, opt, result);
        }
    }
    void KeepTrace(TraceEntry::Kind kind, int32_t opcode, int32_t index, int32_t value, intptr_t ptr, float opt,
                   int32_t result);
    // A time stamp on the unwrapped clock: events lie less than half the
    // clock's range from now.
    uint64_t Unwrapped(uint32_t time) const {
        return frame_ + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(time - clock_)));
    }
    ModuleCall Call(ModuleCall::Kind kind, int32_t opcode, int32_t index) const;
    // The requests, by side, and their parts.
    int32_t GuiRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    int32_t HostRequest(int32_t opcode, int32_t index, int32_t value, void* ptr);
    void ReportStatus(int32_t host_pin, int32_t status, uint32_t from_clock);
    void SendToGui(const char* bytes, int32_t count);

    const Plugin& plugin_;
    InstanceOptions options_;
    void* record_ = nullptr;
    void* gui_record_ = nullptr;
    std::vector<HostPin> pins_;
    std::vector<int32_t> audio_pins_;  // the audio ones, in order
    // The per-block side of the audio pins, worked out again only when an
    // input is connected elsewhere: the member addresses to write (written
    // once after each such move, as the buffers stay where they are in
    // between) and the wired inputs of pins without a member, whose samples
    // are copied into the pin's own buffer every block.
    struct AddressWrite {
        void* member;
        float* address;
    };
    struct InputCopy {
        float* own;
        const float* source;
    };
    std::vector<AddressWrite> address_writes_;
    std::vector<InputCopy> input_copies_;
    bool addresses_moved_ = true;
    std::vector<int32_t> dsp_to_host_;
    bool open_ = false;
    bool gui_open_ = false;
    uint32_t clock_ = 0;
    uint64_t frame_ = 0;  // the same clock, not wrapped
    uint32_t block_start_ = 0;
    uint32_t stretch_clock_ = 0;
    bool in_process_ = false;
    bool sleep_requested_ = false;
    bool asleep_ = false;
    int32_t sleep_requests_ = 0;
    int32_t blocks_slept_ = 0;
    int32_t blocks_processed_ = 0;
    int32_t routine_changes_ = 0;
    int32_t unannounced_routines_ = 0;
    se::ProcessFn announced_process_ = nullptr;  // variants B and C
    std::unique_ptr<Rules> rules_;
    std::vector<StatusReport> statuses_;
    int64_t status_report_count_ = 0;
    std::vector<TraceEntry> trace_;
    std::vector<std::vector<char>> gui_messages_;
    std::deque<std::vector<char>> gui_outbox_;
    // Pin changes the GUI object has yet to hear of, from gui_next_ on; it
    // keeps its storage, so that draining it allocates nothing.
    std::vector<int32_t> gui_changes_;
    size_t gui_next_ = 0;
    int32_t gui_depth_ = 0;
    std::string gui_error_;
};

// Requests that reached the host callback with a record the host does not
// know (a module passing a wrong address), on the calling thread; each is
// answered with 0.
struct StrayRequests {
    int64_t count = 0;
    int32_t last_opcode = 0;
};
StrayRequests StrayRequestCount();

}  // namespace modhost
