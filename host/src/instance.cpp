/*
 * Runs one module object of a loaded plugin, from creating its record to closing it, and answers
 * the requests it makes on the way. Create builds pins, buffers and records; Open then tells the
 * module its rates and opens it, and Process works through one block at a time, with events queued
 * beforehand through the rules object for the plugin's variant. Requests come back through the
 * registered record address into HandleRequest, which splits them into audio side and GUI side.
 * Both sides share the pin list, but the audio side names pins by the module's own numbering and
 * the GUI side by the host's. GUI messages and pin changes are queued and delivered when no GUI
 * call is running, so the two sides do not call into each other halfway.
 */
#include "modhost/instance.h"
#include "modhost/names.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "AddressAnswer.h"
#include "FloatBits.h"
#include "host_callback.h"
#include "variant_rules.h"
#include "watch.h"

namespace modhost {

namespace {
float GuardValue() {
    return se::FloatOfBits(kGuardBits);
}
// Compares bits, not floats: float equality would take 0.0 and -0.0 as equal and a NaN as
// different from itself.
bool IsGuard(float f) {
    return se::BitsOf(f) == kGuardBits;
}

}  // namespace

// Calls made while Process runs the rules are stamped with stretch_clock_; all others carry
// clock_, which Process moves on after the run.
ModuleCall Instance::Call(ModuleCall::Kind kind, int32_t opcode, int32_t index) const {
    ModuleCall c;
    c.kind = kind;
    c.opcode = opcode;
    c.index = index;
    c.clock = in_process_ ? stretch_clock_ : clock_;
    return c;
}

Instance::Instance(const Plugin& plugin, const InstanceOptions& options)
    : plugin_(plugin), options_(options), rules_(Rules::For(*this)) {}

// When Build fails, the half-built instance is destroyed here, and its destructor closes a record
// that was already made, such as the audio object of a module whose GUI object could not be
// created.
std::unique_ptr<Instance> Instance::Create(const Plugin& plugin, const InstanceOptions& options,
                                           std::string* error) {
    if (options.block_size <= 0) {
        if (error) {
            *error = "block size must be at least 1";
        }
        return nullptr;
    }
    std::unique_ptr<Instance> instance(new Instance(plugin, options));
    if (!instance->Build(error)) {
        return nullptr;
    }
    return instance;
}

// Pins and buffers are laid out before the module object is made, and each record is registered
// right after its creation.
bool Instance::Build(std::string* error) {
    clock_ = options_.start_clock;
    // The unwrapped clock starts one wrap in, so that a late time stamp
    // just before a start at 0 stays before it.
    frame_ = (uint64_t{1} << 32) + clock_;
    block_start_ = clock_;
    stretch_clock_ = clock_;

    // The host's pins: the described ones, and repeats of the last one when
    // it auto-duplicates and more are asked for.
    const auto& described = plugin_.pins();
    // A negative pin_count takes the described pins as they are; a smaller count than described
    // leaves the last ones out.
    int32_t count = options_.pin_count < 0 ? static_cast<int32_t>(described.size()) : options_.pin_count;
    if (count > static_cast<int32_t>(described.size()) && !plugin_.autoduplicates()) {
        if (error) {
            *error = "module '" + plugin_.description().name + "' has " + std::to_string(described.size()) +
                     " pins and does not repeat its last one; " + std::to_string(count) + " were asked for";
        }
        return false;
    }
    pins_.resize(static_cast<size_t>(std::max(count, 0)));
    const size_t frames = static_cast<size_t>(options_.block_size);
    const size_t guard = static_cast<size_t>(std::max(options_.guard_samples, 0));
    int32_t dsp = 0;
    for (int32_t i = 0; i < count; ++i) {
        HostPin& p = pins_[i];
        // With 3 described pins, the last one repeating, and 5 asked for, pins 3 and 4 become
        // copies of described pin 2 with their own index. back() has an element here, since a
        // count above the described one got past the check only if autoduplicates() held, which
        // needs a pin.
        p.desc = i < static_cast<int32_t>(described.size()) ? described[i] : described.back();
        p.desc.index = i;
        // The rules turn the host's pin order into the module's; a negative number means the
        // module's audio side does not count this pin. If three host pins are numbered 0, -1 and
        // 1, dsp_to_host_ becomes {0, 2}. Entries skipped by a resize stay -1, which host_pin()
        // passes on as "no such pin".
        p.dsp_index = rules_->NumberPin(p.desc, dsp);
        if (p.dsp_index >= 0) {
            ++dsp;
            if (static_cast<int32_t>(dsp_to_host_.size()) <= p.dsp_index) {
                dsp_to_host_.resize(p.dsp_index + 1, -1);
            }
            dsp_to_host_[p.dsp_index] = i;
        }
        if (p.desc.is_audio()) {
            audio_pins_.push_back(i);
            // The samples lie between two guard zones. With a block size of 64 and 4 guard samples
            // the storage has 72 floats: 0 to 3 and 68 to 71 hold the guard value, and own points
            // at float 4. GuardsIntact relies on this layout.
            p.storage.assign(frames + 2 * guard, 0.0f);
            std::fill(p.storage.begin(), p.storage.begin() + guard, GuardValue());
            std::fill(p.storage.end() - guard, p.storage.end(), GuardValue());
            p.own = p.storage.data() + guard;
        }
        // An empty text still has its terminating null, so a request for the text of a pin nobody
        // set copies one byte.
        p.text.push_back('\0');
    }
    // The queues a running instance uses get their room now: a host that
    // sends every pin's value once per block and GUI changes that chain
    // through the pins never make them grow.
    rules_->Reserve(2 * pins_.size() + 8);
    gui_changes_.reserve(4 * pins_.size() + 16);
    // Planning the buffer addresses again after a move allocates nothing.
    address_writes_.reserve(audio_pins_.size());
    input_copies_.reserve(audio_pins_.size());

    // Create the object and read this instance's own member addresses.
    record_ = rules_->Make(error);
    if (!record_) {
        return false;
    }
    // The routine already in the record at creation counts as announced; later ones take effect
    // through HOST_PROCESS_ROUTINE_CHANGED.
    if (variant() != Variant::A) {
        announced_process_ = static_cast<se::ModuleRecordDsp*>(record_)->process;
    }
    const se::DispatcherFn dispatch = rules_->Dispatcher(record_);
    // Registered before the first dispatch, so that requests the module makes while answering it
    // reach this instance instead of getting the 0 of an unknown record.
    RegisterRecord(record_, this, false);
    // Repeated pins beyond the described list are not asked about, and a 0 answer ends the
    // questions early.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(described.size()); ++i) {
        se::PinInfo info;
        // Zeroed first, so a field the module leaves alone reads as null or 0 and not as stack
        // contents.
        std::memset(&info, 0, sizeof info);
        Watch watch(options_.observer, Call(ModuleCall::Kind::Dispatch, se::MOD_GET_PIN_INFO, i));
        if (dispatch(record_, se::MOD_GET_PIN_INFO, i, 0, &info, 0.0f) == 0) {
            break;
        }
        // This address decides how the pin is served later: with it, values and buffer addresses
        // are written into the module's member; without it, a wired audio input is copied into the
        // pin's own buffer.
        pins_[i].variable = info.variable;
    }
    if (variant() == Variant::C && options_.with_gui) {
        {
            Watch watch(options_.observer, Call(ModuleCall::Kind::Create, 2, 0));
            gui_record_ = plugin_.make_module()(0, 2, &HostCallbackEntry, this);
        }
        if (!gui_record_) {
            if (error) {
                *error = "makeModule(0, 2) returned null for a module with a GUI object";
            }
            return false;
        }
        RegisterRecord(gui_record_, this, true);
    }
    return true;
}

Instance::~Instance() {
    Close();
}

// The place of an entry depends on its kind: dispatches and requests are traced after they return,
// events, blocks and process calls before they are made. So a request made inside a dispatch
// stands before that dispatch, and one made inside a block stands after it.
void Instance::KeepTrace(TraceEntry::Kind kind, int32_t opcode, int32_t index, int32_t value, intptr_t ptr, float opt,
                         int32_t result) {
    TraceEntry t;
    t.kind = kind;
    t.opcode = opcode;
    t.index = index;
    t.value = value;
    t.ptr = ptr;
    t.opt = opt;
    t.clock = in_process_ ? stretch_clock_ : clock_;
    t.result = result;
    trace_.push_back(t);
}

// Audio-side requests with this opcode, oldest first; those of the GUI object have their own kind
// and are left out.
std::vector<TraceEntry> Instance::Requests(int32_t opcode) const {
    std::vector<TraceEntry> out;
    for (const auto& t : trace_) {
        if (t.kind == TraceEntry::Kind::HostRequest && t.opcode == opcode) {
            out.push_back(t);
        }
    }
    return out;
}

// Returns 0 without a call once the module is closed. The dispatcher and the record's address are
// fetched before the call, because record_ is cleared ahead of a close.
int32_t Instance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!record_) {
        return 0;
    }
    const se::DispatcherFn dispatch = rules_->Dispatcher(record_);
    void* record = record_;
    if (opcode == se::MOD_CLOSE) {
        // The record is gone once close returns.
        record_ = nullptr;
    }
    int32_t result;
    {
        Watch watch(options_.observer, Call(ModuleCall::Kind::Dispatch, opcode, index));
        result = dispatch(record, opcode, index, value, ptr, opt);
    }
    Trace(TraceEntry::Kind::Dispatch, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt, result);
    if (opcode == se::MOD_CLOSE) {
        // Unregistered after the call, not before, so that requests made during the close still
        // find this instance.
        UnregisterRecord(record, this);
    }
    // Messages the module sent to its GUI object during the call are delivered now that it has
    // returned.
    FlushGuiMessages();
    return result;
}

// gui_depth_ is above 0 while the GUI object is in a call. DrainGui and FlushGuiMessages return at
// once in that state, so pin changes the module makes inside the call wait in the queue until the
// DrainGui at the end.
int32_t Instance::GuiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!gui_record_) {
        return 0;
    }
    void* record = gui_record_;
    se::DispatcherFn dispatch = static_cast<se::ModuleRecordGui*>(record)->dispatcher;
    if (opcode == se::GUI_CLOSE) {
        gui_record_ = nullptr;
        // Cleared before the call, so changes queued during the close are not sent to the closed
        // object by the DrainGui below.
        gui_open_ = false;
    }
    ++gui_depth_;
    int32_t result;
    {
        Watch watch(options_.observer, Call(ModuleCall::Kind::GuiDispatch, opcode, index));
        result = dispatch(record, opcode, index, value, ptr, opt);
    }
    --gui_depth_;
    Trace(TraceEntry::Kind::GuiDispatch, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt, result);
    if (opcode == se::GUI_CLOSE) {
        UnregisterRecord(record, this);
    }
    DrainGui();
    return result;
}

// The sample rate and block size go out before MOD_OPEN, so the module knows both when it opens. A
// second call does nothing, and after Close there is no record left to open again.
void Instance::Open() {
    if (open_ || !record_) {
        return;
    }
    Dispatch(se::MOD_SET_SAMPLE_RATE, 0, 0, nullptr, options_.sample_rate);
    Dispatch(se::MOD_SET_BLOCK_SIZE, 0, options_.block_size, nullptr, 0.0f);
    Dispatch(se::MOD_OPEN);
    open_ = true;
    if (gui_record_) {
        // The flag of GUI_OPEN is true for index 1: this host's GUI objects
        // are live ones.
        GuiDispatch(se::GUI_OPEN, 1);
        // Set after GUI_OPEN has returned: messages the audio side sent while opening stay in the
        // outbox until then and go out with the flush below.
        gui_open_ = true;
        FlushGuiMessages();
    }
}

// The GUI object goes first, while the audio object still exists. Works without an Open before it,
// and a repeated call finds both records null, so the destructor may follow an explicit Close.
void Instance::Close() {
    if (gui_record_) {
        GuiDispatch(se::GUI_CLOSE);
    }
    if (record_) {
        Dispatch(se::MOD_CLOSE);
    }
    open_ = false;
}

// Finds a pin by index ("#3"), by name ("Input") or by name and occurrence ("Input#2" is the
// second pin called Input). A negative `want` takes pins of any direction, DIR_OUT outputs, and
// other values inputs, settings included. Gives -1 when nothing fits.
int32_t Instance::FindPin(const std::string& pin_name, int32_t want) const {
    auto direction_ok = [&](const HostPin& p) {
        if (want < 0) {
            return true;
        }
        return want == se::DIR_OUT ? p.desc.is_output() : p.desc.is_input();
    };
    if (!pin_name.empty() && pin_name[0] == '#') {
        char* end = nullptr;
        const long index = std::strtol(pin_name.c_str() + 1, &end, 10);
        if (end && *end == '\0' && index >= 0 && index < pin_count() && direction_ok(pins_[index])) {
            return static_cast<int32_t>(index);
        }
        // A text that starts with '#' is not tried as a name after it fails as an index.
        return -1;
    }
    std::string name = pin_name;
    long occurrence = 1;
    // The last '#' splits the text, so "A#1#2" means the second pin called "A#1". If what follows
    // is not a whole number of at least 1, as in "Mode#x" or "Mode#0", the '#' stays part of the
    // name.
    const size_t hash = pin_name.rfind('#');
    if (hash != std::string::npos && hash + 1 < pin_name.size()) {
        char* end = nullptr;
        const long k = std::strtol(pin_name.c_str() + hash + 1, &end, 10);
        if (end && *end == '\0' && k >= 1) {
            name = pin_name.substr(0, hash);
            occurrence = k;
        }
    }
    // The exact search counts down its own copy, because the search without blanks below needs the
    // full occurrence again. For "Input#2", wanted goes from 2 to 1 at the first Input and to 0 at
    // the second, which is returned.
    long wanted = occurrence;
    for (int32_t i = 0; i < pin_count(); ++i) {
        if (pins_[i].desc.name == name && direction_ok(pins_[i]) && --wanted == 0) {
            return i;
        }
    }
    // Some pin texts carry blanks around the name ("  Output"): the name
    // without them is taken when every pin it could mean has one text.
    const std::string bare = TrimBlanks(name);
    const std::string* text = nullptr;
    int32_t found = -1;
    for (int32_t i = 0; i < pin_count(); ++i) {
        if (!direction_ok(pins_[i]) || TrimBlanks(pins_[i].desc.name) != bare) {
            continue;
        }
        // The loop goes on after a match to catch this case: with pins " Out" and "Out ", a search
        // for "Out" could mean either and gives -1, while two pins that both read " Out" are told
        // apart by occurrence.
        if (text && *text != pins_[i].desc.name) {
            return -1;
        }
        text = &pins_[i].desc.name;
        if (--occurrence == 0 && found < 0) {
            found = i;
        }
    }
    return found;
}

// Uses FindPin's direction rule. Names come without the blanks around them, in host order, and a
// name that several pins share is listed once for each.
std::vector<std::string> Instance::PinNames(int32_t want) const {
    std::vector<std::string> names;
    for (const auto& p : pins_) {
        if (want < 0 || (want == se::DIR_OUT ? p.desc.is_output() : p.desc.is_input())) {
            names.push_back(TrimBlanks(p.desc.name));
        }
    }
    return names;
}

// Module index to host index; -1 for an index out of range or a number no host pin received.
int32_t Instance::host_pin(int32_t module_pin) const {
    if (module_pin < 0 || module_pin >= static_cast<int32_t>(dsp_to_host_.size())) {
        return -1;
    }
    return dsp_to_host_[module_pin];
}

// The way back from host_pin(): -1 also for a host pin the rules gave no module number.
int32_t Instance::module_pin(int32_t host_pin) const {
    return host_pin >= 0 && host_pin < pin_count() ? pins_[host_pin].dsp_index : -1;
}

size_t Instance::pending_events() const {
    return rules_->Pending();
}

std::vector<uint32_t> Instance::pending_event_times() const {
    return rules_->PendingTimes();
}

// ---------------------------------------------------------------------------
// Events

void Instance::SendPinEvent(int32_t pin, int32_t status, int32_t value, uint32_t time) {
    if (pin < 0 || pin >= pin_count()) {
        return;
    }
    HostPin& p = pins_[pin];
    // Both views of the value are set when the event is queued, not when it is delivered. The
    // float takes the same 32 bits, not a converted number: 1065353216 as an int is 1.0f.
    p.int_value = value;
    std::memcpy(&p.float_value, &value, sizeof value);
    se::SeEvent e;
    std::memset(&e, 0, sizeof e);
    e.time_stamp = time;
    e.type = se::EV_PIN;
    // The status travels in int_value and the value in int_value2, where DeliverEvent looks for
    // it.
    e.int_value = status;
    e.int_value2 = value;
    // The event names the pin by the module's number; DeliverEvent turns it back into a host pin
    // with host_pin().
    e.ptr_value = se::PinIndexAsPointer(p.dsp_index);
    SendEvent(e);
}

void Instance::SendFloatEvent(int32_t pin, int32_t status, float value, uint32_t time) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SendPinEvent(pin, status, bits, time);
}

// The event is only queued here; a sleeping module is woken by Process when one is due before the
// end of the block.
void Instance::SendEvent(const se::SeEvent& event) {
    rules_->Queue(event);
}

// Appends the terminating null that SetPinTextBytes leaves to its caller. No event is sent; the
// module gets the text when it asks with HOST_GET_PIN_TEXT.
void Instance::SetPinText(int32_t pin, const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    SetPinTextBytes(pin, bytes);
}

void Instance::SetPinTextBytes(int32_t pin, const std::vector<char>& bytes) {
    if (pin >= 0 && pin < pin_count()) {
        pins_[pin].text = bytes;
    }
}

void Instance::DeliverEvent(se::SeEvent& e) {
    // Variants B and C: the host writes the value into the pin's member
    // before it calls the event function.
    if (e.type == se::EV_PIN) {
        const int32_t host = host_pin(se::PinIndexOf(e));
        if (host >= 0 && pins_[host].variable) {
            HostPin& p = pins_[host];
            switch (p.desc.datatype) {
            case se::PT_LIST: {
                // The width of each write must match the module's member: 16 bits for a list item,
                // one byte for a bool, four for a float. A wider write would run into whatever
                // lies next to the member.
                const int16_t item = static_cast<int16_t>(e.int_value2);
                std::memcpy(p.variable, &item, sizeof item);
                break;
            }
            case se::PT_BOOL:
                *static_cast<uint8_t*>(p.variable) = e.int_value2 != 0 ? 1 : 0;
                break;
            case se::PT_FLOAT:
                std::memcpy(p.variable, &e.int_value2, sizeof(float));
                break;
            // An audio pin's member holds a buffer address that PlanBufferAddresses wrote, so an
            // event value must not be stored over it.
            default:
                break;
            }
        }
    }
    auto* r = static_cast<se::ModuleRecordDsp*>(record_);
    Trace(TraceEntry::Kind::Event, e.type, se::PinIndexOf(e), e.int_value, static_cast<intptr_t>(e.int_value2), 0.0f,
          0);
    if (r && r->event) {
        Watch watch(options_.observer, Call(ModuleCall::Kind::Event, e.type, se::PinIndexOf(e)));
        r->event(r->object, &e);
    }
}

// ---------------------------------------------------------------------------
// Processing

// Sorts the audio pins into members to point at a buffer and inputs to
// copy, and writes the addresses; run before the first block and after any
// input was connected elsewhere.
void Instance::PlanBufferAddresses() {
    // Both lists are built afresh from the current wiring, and clearing them keeps the room
    // reserved in Build.
    addresses_moved_ = false;
    address_writes_.clear();
    input_copies_.clear();
    for (int32_t pin : audio_pins_) {
        HostPin& p = pins_[static_cast<size_t>(pin)];
        // A wired input reads its source, any other pin its own buffer.
        const float* current = p.source ? p.source : p.own;
        if (p.variable) {
            // The module member is a float*; the host writes the address.
            address_writes_.push_back(AddressWrite{p.variable, const_cast<float*>(current)});
        } else if (p.source && p.own) {
            // A pin without a member reads the buffer it was handed at open,
            // so a wired input's samples are copied into it.
            input_copies_.push_back(InputCopy{p.own, p.source});
        }
    }
    for (const AddressWrite& w : address_writes_) {
        std::memcpy(w.member, &w.address, sizeof w.address);
    }
}

// A module's audio members hold the buffer addresses from the block in
// which they last moved on (nothing else writes them), so a block in which
// no input was connected elsewhere copies only the inputs of pins without a
// member.
void Instance::WriteBufferAddresses(int32_t offset, int32_t frames) {
    if (addresses_moved_) {
        PlanBufferAddresses();
    }
    // The same offset applies on both sides: offset 16 with 32 frames copies samples 16 to 47. The
    // source must be filled before Process is called, since the copy is made ahead of the run.
    for (const InputCopy& c : input_copies_) {
        std::memcpy(c.own + offset, c.source + offset, sizeof(float) * static_cast<size_t>(frames));
    }
}

void Instance::CallBlockWatched(int32_t offset, int32_t frames) {
    auto* r = static_cast<se::ModuleRecordA*>(record_);
    Trace(TraceEntry::Kind::Block, 0, offset, frames, 0, 0.0f, 0);
    Watch watch(options_.observer, Call(ModuleCall::Kind::Block, 0, frames));
    // The block function takes the record itself, unlike the event and process functions, which
    // take the record's object.
    r->block(record_, offset, frames);
}

void Instance::CallProcess(int32_t offset, int32_t frames) {
    auto* r = static_cast<se::ModuleRecordDsp*>(record_);
    // The routine the module announced last (request 22); one it stored
    // without telling is not called, but counted.
    se::ProcessFn fn = announced_process_;
    // Counted at each call for as long as the stored and the announced routine differ.
    if (r->process != announced_process_) {
        ++unannounced_routines_;
    }
    Trace(TraceEntry::Kind::Process, 0, offset, frames, 0, 0.0f, 0);
    if (fn) {
        Watch watch(options_.observer, Call(ModuleCall::Kind::Process, 0, frames));
        fn(r->object, offset, frames);
    }
}

// Runs the module for `frames` samples starting at `buffer_offset` in the buffers. False means
// nothing was run and the clock stands still; a block slept through returns true.
bool Instance::Process(int32_t frames, int32_t buffer_offset) {
    // Subtracting the offset avoids the overflow that adding two large ints could cause. With a
    // block size of 64 and an offset of 48, up to 16 frames pass.
    if (frames <= 0 || buffer_offset < 0 || frames > options_.block_size - buffer_offset || !open_ || !record_) {
        return false;
    }
    const uint32_t end = clock_ + static_cast<uint32_t>(frames);
    if (asleep_) {
        // With no event due before the end of the block the module is not called: the clock moves
        // on and the buffers keep what they held. Otherwise it gets MOD_RESUME before it processes
        // again.
        if (!rules_->DueBefore(end)) {
            AdvanceClock(static_cast<uint32_t>(frames));
            ++blocks_slept_;
            return true;
        }
        asleep_ = false;
        Resume();
    }
    // The clock of sample 0 of the buffer, not of this call: clock 1000 with offset 16 gives 984.
    block_start_ = clock_ - static_cast<uint32_t>(buffer_offset);
    stretch_clock_ = clock_;
    if (addresses_moved_ || !input_copies_.empty()) {
        WriteBufferAddresses(buffer_offset, frames);
    }
    // Cleared right before the run, so a sleep request made between blocks or during the resume
    // above does not put the module to sleep.
    sleep_requested_ = false;
    in_process_ = true;
    ++blocks_processed_;
    rules_->Run(buffer_offset, frames);
    in_process_ = false;
    // The clock moves after the run, so that requests during it see the block's own times;
    // stretch_clock_ then catches up with the end.
    AdvanceClock(static_cast<uint32_t>(frames));
    stretch_clock_ = end;
    if (sleep_requested_) {
        asleep_ = true;
    }
    if (gui_open_) {
        FlushGuiMessages();
    }
    return true;
}

void Instance::Resume() {
    Dispatch(se::MOD_RESUME);
}

// The pin's own samples, past the leading guard zone. For a wired input the module may be reading
// another buffer, which reading() gives.
float* Instance::buffer(int32_t pin) {
    if (pin < 0 || pin >= pin_count()) {
        return nullptr;
    }
    return pins_[pin].own;
}

const float* Instance::reading(int32_t pin) const {
    if (pin < 0 || pin >= pin_count()) {
        return nullptr;
    }
    const HostPin& p = pins_[pin];
    return p.source ? p.source : p.own;
}

// Keeps the pointer, not the samples, so the source must stay alive while it is connected; null
// returns the pin to its own buffer. The module's member changes at the next block that is run,
// and connecting the same source again costs nothing.
void Instance::Connect(int32_t input_pin, const float* source) {
    if (input_pin >= 0 && input_pin < pin_count() && pins_[input_pin].source != source) {
        pins_[input_pin].source = source;
        addresses_moved_ = true;
    }
}

// Reports the first broken guard sample, and leaves both outputs untouched when all hold. Offsets
// count from the start of the pin's buffer: with a block size of 64 and 4 guard samples, the last
// one in front is -1 and the first one behind is 64.
bool Instance::GuardsIntact(int32_t* bad_pin, int32_t* bad_offset) const {
    const size_t guard = static_cast<size_t>(std::max(options_.guard_samples, 0));
    for (int32_t i = 0; i < pin_count(); ++i) {
        const auto& s = pins_[i].storage;
        if (s.empty()) {
            continue;
        }
        for (size_t k = 0; k < guard; ++k) {
            const size_t tail = s.size() - guard + k;
            if (!IsGuard(s[k]) || !IsGuard(s[tail])) {
                if (bad_pin) {
                    *bad_pin = i;
                }
                if (bad_offset) {
                    *bad_offset = IsGuard(s[k]) ? static_cast<int32_t>(options_.block_size + k)
                                                : static_cast<int32_t>(k) - static_cast<int32_t>(guard);
                }
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// GUI side

void Instance::FlushGuiMessages() {
    if (!gui_open_ || gui_depth_ > 0) {
        return;
    }
    // Messages added during a delivery are sent by the same loop. The bytes live in this local
    // until the call returns, so the GUI object has to copy what it wants to keep.
    while (!gui_outbox_.empty()) {
        std::vector<char> bytes = std::move(gui_outbox_.front());
        gui_outbox_.pop_front();
        GuiDispatch(se::GUI_MESSAGE, static_cast<int32_t>(bytes.size()), 0, bytes.data(), 0.0f);
    }
}

// The host's listener hears of the change before the module does; the caller follows with
// DrainGui.
void Instance::QueueGuiChange(int32_t pin) {
    gui_changes_.push_back(pin);
    if (on_gui_change) {
        on_gui_change(pin);
    }
}

// Tells the GUI object of queued pin changes one by one. A change it makes in reply is added to
// the same queue: if it sets pin 3 when told of pin 2, the queue is {2, 3} and the next round
// sends 3. The round limit ends chains in which pins keep changing each other, and what is left in
// the queue is then dropped.
void Instance::DrainGui() {
    if (gui_depth_ > 0 || !gui_open_) {
        return;
    }
    int32_t rounds = 0;
    while (gui_next_ < gui_changes_.size()) {
        if (++rounds > kMaxGuiRounds) {
            gui_error_ = "GUI pin changes of module '" + plugin_.description().name + "' did not settle after " +
                         std::to_string(kMaxGuiRounds) + " rounds (last pin " +
                         std::to_string(gui_changes_[gui_next_]) + "); the chain was stopped";
            break;
        }
        const int32_t pin = gui_changes_[gui_next_++];
        // Raised so that a SetGuiInt or SetGuiFloat made inside the call queues its change and
        // returns, instead of starting a second loop in here.
        ++gui_depth_;
        auto* r = static_cast<se::ModuleRecordGui*>(gui_record_);
        int32_t result = 0;
        if (r) {
            Watch watch(options_.observer, Call(ModuleCall::Kind::GuiDispatch, se::GUI_PIN_CHANGED, pin));
            result = r->dispatcher(gui_record_, se::GUI_PIN_CHANGED, pin, 0, nullptr, 0.0f);
        }
        --gui_depth_;
        Trace(TraceEntry::Kind::GuiDispatch, se::GUI_PIN_CHANGED, pin, 0, 0, 0.0f, result);
    }
    gui_changes_.clear();
    gui_next_ = 0;
}

// Sets the host's value and tells the GUI object; it queues no event for the audio side. An
// unchanged value is not reported, which ends the echo when a module writes back what it was just
// told.
void Instance::SetGuiInt(int32_t pin, int32_t value) {
    if (pin < 0 || pin >= pin_count()) {
        return;
    }
    HostPin& p = pins_[pin];
    if (p.desc.datatype == se::PT_BOOL) {
        // Done before the comparison, so 5 on a bool pin that already holds 1 is no change.
        value = value != 0 ? 1 : 0;
    }
    if (p.desc.datatype == se::PT_FLOAT) {
        SetGuiFloat(pin, static_cast<float>(value));
        return;
    }
    if (p.int_value == value) {
        return;
    }
    p.int_value = value;
    QueueGuiChange(pin);
    DrainGui();
}

void Instance::SetGuiFloat(int32_t pin, float value) {
    if (pin < 0 || pin >= pin_count()) {
        return;
    }
    HostPin& p = pins_[pin];
    // A pin of another type gets 0 or 1, so 0.7 on a list pin selects item 1. The two setters
    // cannot pass a value back and forth, as each hands over just the pins the other one keeps.
    if (p.desc.datatype != se::PT_FLOAT) {
        SetGuiInt(pin, value != 0.0f ? 1 : 0);
        return;
    }
    // Only a real change is reported: the same bits are no change, even
    // for a value that is not a number. Otherwise a module that passes on
    // whatever does not equal its last value would echo a NaN for ever.
    if (std::memcmp(&p.float_value, &value, sizeof value) == 0) {
        return;
    }
    p.float_value = value;
    QueueGuiChange(pin);
    DrainGui();
}

// ---------------------------------------------------------------------------
// Requests

int32_t Instance::HandleRequest(bool gui, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    // `gui` comes from the registration of the record, so the same opcode number can mean
    // different things on the two sides.
    Watch watch(options_.observer, Call(gui ? ModuleCall::Kind::GuiRequest : ModuleCall::Kind::Request, opcode, index));
    const int32_t result = gui ? GuiRequest(opcode, index, value, ptr, opt) : HostRequest(opcode, index, value, ptr);
    Trace(gui ? TraceEntry::Kind::GuiRequest : TraceEntry::Kind::HostRequest, opcode, index, value,
          reinterpret_cast<intptr_t>(ptr), opt, result);
    return result;
}

// A request of the GUI-side object; pins are the host's own indices.
int32_t Instance::GuiRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    const bool valid = index >= 0 && index < pin_count();
    switch (opcode) {
    case se::GUI_GET_PIN_COUNT:
        return pin_count();
    case se::GUI_GET_PIN_VALUE:
        if (valid && ptr) {
            const HostPin& p = pins_[index];
            // Four raw bytes are copied, so the module must read them as the pin's own type.
            if (p.desc.datatype == se::PT_FLOAT) {
                std::memcpy(ptr, &p.float_value, 4);
            } else {
                std::memcpy(ptr, &p.int_value, 4);
            }
            return 1;
        }
        return 0;
    case se::GUI_SET_PIN_VALUE:
        if (valid) {
            // A float pin takes its value from `opt`, the others from `value`. The answer is 1
            // even when the value was already set.
            if (pins_[index].desc.datatype == se::PT_FLOAT) {
                SetGuiFloat(index, opt);
            } else {
                SetGuiInt(index, value);
            }
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// A request of the audio side. Requests about pins name the module's own
// (audio-side) pin index.
int32_t Instance::HostRequest(int32_t opcode, int32_t index, int32_t value, void* ptr) {
    // Worked out for every request, though `index` is not a pin in some of them; HOST_SEND_TO_GUI
    // uses it as a byte count, and such cases do not look at `valid`.
    const int32_t host = host_pin(index);
    const bool valid = host >= 0;
    switch (opcode) {
    case se::HOST_SET_PIN_STATUS:
        if (valid) {
            // The pointer argument carries a clock here, not an address; its low 32 bits are
            // taken.
            ReportStatus(host, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr)));
        }
        return 0;
    case se::HOST_GET_SAMPLE_CLOCK:
        return static_cast<int32_t>(in_process_ ? stretch_clock_ : clock_);
    case se::HOST_GET_PIN_BUFFER:
        // The pin's own buffer is given even when the input is wired, because the copy for pins
        // without a member goes there and the address stays good through later connections.
        return valid && pins_[host].own ? se::AnswerAddress(pins_[host].own, ptr) : 0;
    case se::HOST_GET_BLOCK_START_CLOCK:
        return valid ? static_cast<int32_t>(block_start_) : 0;
    case se::HOST_SLEEP:
        // Only noted here; the module keeps running to the end of the block, and Process puts it
        // to sleep afterwards.
        sleep_requested_ = true;
        ++sleep_requests_;
        return 1;
    case se::HOST_GET_PIN_COUNT:
        return pin_count();
    case se::HOST_GET_PIN_TEXT:
        if (valid && ptr && value > 0) {
            const auto& text = pins_[host].text;
            // Counts the terminating null: "Sine" needs room for 5 bytes to arrive whole.
            const size_t n = std::min(text.size(), static_cast<size_t>(value));
            std::memcpy(ptr, text.data(), n);
            return 1;
        }
        return 0;
    case se::HOST_SEND_TO_GUI:
        if (ptr && index > 0) {
            SendToGui(static_cast<const char*>(ptr), index);
            return 1;
        }
        return 0;
    case se::HOST_PROCESS_ROUTINE_CHANGED:
        ++routine_changes_;
        // record_ is null while the module is closing, and a variant A record is run through its
        // block function instead.
        if (variant() != Variant::A && record_) {
            announced_process_ = static_cast<se::ModuleRecordDsp*>(record_)->process;
        }
        return 1;
    default:
        // HOST_FETCH_TEXT and codes no module issues: nothing to do.
        return 0;
    }
}

// `clock` is the time the module gave for the change, `reported_at` the time it said so. The
// counter, the pin's last status and the listener are served even when the reports themselves are
// not kept.
void Instance::ReportStatus(int32_t host, int32_t status, uint32_t from_clock) {
    StatusReport s;
    s.pin = host;
    s.status = status;
    s.clock = from_clock;
    s.reported_at = in_process_ ? stretch_clock_ : clock_;
    pins_[host].reported_status = status;
    ++status_report_count_;
    if (options_.keep_status_reports) {
        statuses_.push_back(s);
    }
    if (on_status) {
        on_status(s);
    }
}

// Copies the bytes at once, since delivery waits for FlushGuiMessages and the module may reuse its
// memory by then. Without a GUI object nothing would empty the outbox, so it is not filled.
void Instance::SendToGui(const char* bytes, int32_t count) {
    std::vector<char> copy(bytes, bytes + count);
    if (options_.keep_status_reports) {
        gui_messages_.push_back(copy);
    }
    if (gui_record_) {
        gui_outbox_.push_back(std::move(copy));
    }
}

}  // namespace modhost
