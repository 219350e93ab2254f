// Checks around every call into the module and every request it makes:
// the floating-point control state it returns with, requests made with a
// record that is not its own, requests outside the interface or for pins
// it does not have, and process routines changed without telling.
#include "child.h"
#include "rig.h"
#include "rig_util.h"

namespace modhost::validate {

namespace {

// Lists the requests that AuditRequest accepts from the audio side. An opcode without a case here
// is reported as unknown, so a new request must be added.
bool KnownRequest(int32_t opcode) {
    switch (opcode) {
    case se::HOST_SET_PIN_STATUS:
    case se::HOST_FETCH_TEXT:
    case se::HOST_GET_SAMPLE_CLOCK:
    case se::HOST_GET_PIN_BUFFER:
    case se::HOST_GET_BLOCK_START_CLOCK:
    case se::HOST_SLEEP:
    case se::HOST_GET_PIN_COUNT:
    case se::HOST_GET_PIN_TEXT:
    case se::HOST_SEND_TO_GUI:
    case se::HOST_PROCESS_ROUTINE_CHANGED:
        return true;
    default:
        return false;
    }
}

// Gives the words for a finding's text. Requests would fall to the default, but LeaveCall returns
// before it names one.
const char* CallName(ModuleCall::Kind kind) {
    switch (kind) {
    case ModuleCall::Kind::Create:
        return "creation";
    case ModuleCall::Kind::Dispatch:
        return "dispatcher";
    case ModuleCall::Kind::GuiDispatch:
        return "GUI dispatcher";
    case ModuleCall::Kind::Block:
        return "block function";
    case ModuleCall::Kind::Process:
        return "process function";
    case ModuleCall::Kind::Event:
        return "event function";
    default:
        return "call";
    }
}

bool IsRequest(ModuleCall::Kind kind) {
    return kind == ModuleCall::Kind::Request || kind == ModuleCall::Kind::GuiRequest;
}

}  // namespace

// The outermost module call in progress and the request it makes, for
// the parent to read when the process dies.
static void NoteCall(const ModuleCall& call, size_t depth, const Instance* instance) {
    Breadcrumb* b = CurrentBreadcrumb();
    if (!b) {
        return;
    }
    b->depth = static_cast<int32_t>(depth);
    // A request fills only its own fields, so the call it was made from stays readable beside it.
    if (IsRequest(call.kind)) {
        b->request_active = 1;
        b->request_opcode = call.opcode;
        b->request_index = call.index;
        return;
    }
    // Deeper calls leave the record alone: if a process call makes a request and that leads to a
    // dispatcher call, the record still names the process call.
    if (depth != 1) {
        return;
    }
    b->call_kind = static_cast<int32_t>(call.kind);
    b->call_opcode = call.opcode;
    b->call_index = call.index;
    b->call_clock = call.clock;
    b->call_pin = -1;
    if (call.kind == ModuleCall::Kind::Event && instance) {
        b->call_pin = instance->host_pin(call.index);
    }
    // A request noted during an earlier call must not be taken for one of this call.
    b->request_active = 0;
}

// Takes the readings that LeaveCall compares with. The call is already on the stack here, so a
// size of 1 means the outermost one; nested calls must not replace its readings.
void Rig::EnterCall(const ModuleCall& call) {
    // No instance yet while it is being created.
    NoteCall(call, calls_.size(), instance_.get());
    if (call.kind == ModuleCall::Kind::Request && call.opcode == se::HOST_GET_SAMPLE_CLOCK) {
        clock_read_ = true;
    }
    if (calls_.size() == 1 && !IsRequest(call.kind)) {
        fp_before_ = ReadFpState();
        process_before_ = Counts(kBucketProcess);
        const bool processing = call.kind == ModuleCall::Kind::Block || call.kind == ModuleCall::Kind::Process;
        // A block or process call counts as a possible file load only while a load is expected,
        // which LeaveCall decides.
        load_call_ = processing && load_next_;
        stray_before_ = StrayRequestCount().count;
        clock_read_ = false;
    }
}

// Called once the outermost call has returned and counting has stopped.
void Rig::LeaveCall(const ModuleCall& call) {
    // The stack is empty only after the outermost call, which is the one whose readings EnterCall
    // took.
    if (!calls_.empty() || IsRequest(call.kind)) {
        return;
    }
    const FpState after = ReadFpState();
    if (load_call_) {
        // The load is the first process call after the new name that allocates.
        const uint64_t allocated = Counts(kBucketProcess).allocations - process_before_.allocations;
        NoteLoadAllocations(allocated);
        // Stays set until a call allocates. If the first process call after a new text allocates
        // nothing and the second makes 3 allocations, those 3 are noted as the load and the flag
        // clears.
        load_next_ = allocated == 0;
        load_call_ = false;
    }
    if (call.kind == ModuleCall::Kind::Event && instance_) {
        const int32_t p = instance_->host_pin(call.index);
        // An event on a text pin makes the next block or process call a candidate for the load;
        // other events leave the flag as it was.
        load_next_ = load_next_ || (p >= 0 && ways_[p] == PinWay::Text);
    }
    if (after != fp_before_) {
        // Restored before the report is built, so that the validator's own code does not run with
        // the module's rounding mode or exception masks.
        WriteFpState(fp_before_);
        Report(Severity::Fail, CheckId::FpState, -1, call.clock,
               std::string("returned from its ") + CallName(call.kind) + " with " + DescribeFpChange(fp_before_, after) +
                   "; the host restored it");
    }
    const StrayRequests stray = StrayRequestCount();
    // The count is a running total, so the difference belongs to this call: 2 before and 5 after
    // means 3 requests.
    if (stray.count > stray_before_) {
        stray_seen_ = true;
        Report(Severity::Fail, CheckId::RequestRecord, -1, call.clock,
               Printf("made %lld request(s) in its %s with a record that is not its own (the last was request %d); "
                      "the host cannot tell whose they are and answers them with 0",
                      static_cast<long long>(stray.count - stray_before_), CallName(call.kind), stray.last_opcode));
    }
    if (call.kind == ModuleCall::Kind::Dispatch && call.opcode == se::MOD_RESUME) {
        // EnterCall cleared the flag at the start of this call and sets it on a clock request at
        // any depth, so it tells whether the clock was read during the resume.
        resume_without_clock_ = !clock_read_;
    }
}

// Takes the status reports first, then judges the trace and clears it, so that no entry is
// reported twice by the next audit.
void Rig::Audit() {
    if (!instance_) {
        return;
    }
    TakeStatusReports();
    for (const TraceEntry& t : instance_->trace()) {
        AuditRequest(t);
    }
    instance_->ClearTrace();
    // The instance keeps a running total. Only a rise since the last finding is reported, which
    // keeps later audits quiet while the total stands still.
    if (instance_->unannounced_routines() > unannounced_seen_) {
        Report(Severity::Fail, CheckId::RoutineUnannounced, -1, instance_->clock(),
               Printf("stored another process routine at record offset 24 without request 22 (%d process calls "
                      "so far); the host calls the routine it was told about",
                      instance_->unannounced_routines()));
        unannounced_seen_ = instance_->unannounced_routines();
    }
}

// Gives at most one finding per trace entry, as the tests exclude each other. GUI requests are
// held against the host's pin count directly; audio requests first go through the module's own
// numbering.
void Rig::AuditRequest(const TraceEntry& t) {
    const int32_t pins = instance_->pin_count();
    if (t.kind == TraceEntry::Kind::GuiRequest) {
        if (t.opcode != se::GUI_GET_PIN_COUNT && t.opcode != se::GUI_GET_PIN_VALUE && t.opcode != se::GUI_SET_PIN_VALUE) {
            Report(Severity::Warn, CheckId::UnknownRequest, -1, t.clock,
                   Printf("its GUI object made request %d, which is not part of the interface", t.opcode));
        } else if (t.opcode != se::GUI_GET_PIN_COUNT && (t.index < 0 || t.index >= pins)) {
            Report(Severity::Warn, CheckId::RequestPin, -1, t.clock,
                   Printf("its GUI object made request %d for pin index %d, which it does not have", t.opcode, t.index));
        }
        return;
    }
    if (t.kind != TraceEntry::Kind::HostRequest) {
        return;
    }
    // The host's numbering of the audio side, not a copy of its rules.
    const bool pin_ok = t.index >= 0 && t.index < instance_->module_pin_count();
    // The index is translated only when it is in range; -1 then stands for a pin that does not
    // exist in all the tests below.
    const int32_t host = pin_ok ? instance_->host_pin(t.index) : -1;
    if (!KnownRequest(t.opcode)) {
        Report(Severity::Warn, CheckId::UnknownRequest, -1, t.clock,
               Printf("made request %d, which is not part of the interface", t.opcode));
    } else if (t.opcode == se::HOST_SET_PIN_STATUS && host < 0) {
        // A status for a missing pin is a failure, while the other requests with a wrong pin are
        // warnings.
        Report(Severity::Fail, CheckId::StatusPin, -1, t.clock,
               Printf("reported a status for pin index %d, which it does not have", t.index));
    } else if ((t.opcode == se::HOST_GET_PIN_BUFFER || t.opcode == se::HOST_GET_BLOCK_START_CLOCK) &&
               (host < 0 || !instance_->pin(host).is_audio())) {
        Report(Severity::Warn, CheckId::RequestPin, host, t.clock,
               Printf("made request %d for pin index %d, which has no audio buffer", t.opcode, t.index));
    } else if (t.opcode == se::HOST_GET_PIN_TEXT && host < 0) {
        Report(Severity::Warn, CheckId::RequestPin, -1, t.clock,
               Printf("asked for the text of pin index %d, which it does not have", t.index));
    }
}

}  // namespace modhost::validate
