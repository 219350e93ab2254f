/*
 * Keeps one constant row for each check, with its name, family, level, usual severity and
 * description, and answers every lookup from those rows. A row sits at the index given by its
 * CheckId, which is verified while compiling, so Check can index the array directly, while
 * FindCheck walks it to turn a name back into a row. ChecksMarkdown prints the same rows as a
 * table, taking its words from FamilyName and SeverityName. Nothing here changes at run time, so
 * the calls need no order, and the references and pointers handed out stay valid for the whole
 * run.
 */
#include "checks.h"

#include <array>

namespace modhost::validate {

namespace {

using F = Family;
using S = Severity;

// In the order of CheckId (the compiler checks that every row sits at its id).
constexpr std::array<CheckInfo, static_cast<size_t>(CheckId::Count)> kChecks = {{
    {CheckId::Guard, "guard", F::Buffers, 1, S::Fail, "wrote into the guard samples before or after a buffer"},
    {CheckId::PastFrames, "past-frames", F::Buffers, 1, S::Fail, "wrote past the frames handed over in this call"},
    {CheckId::Unwritten, "unwritten", F::Buffers, 1, S::Fail,
     "left samples of an output it reports as streaming unwritten (they are pre-filled with a marked NaN)"},
    {CheckId::InputWritten, "input-written", F::Buffers, 1, S::Fail, "wrote into the buffer of an input"},
    {CheckId::ReadPastInput, "read-past-input", F::Buffers, 1, S::Fail,
     "an output carries the validator's own input guard pattern: the module read past its input buffer"},
    {CheckId::NonFinite, "non-finite", F::Values, 1, S::Fail,
     "an output is NaN or infinite while every input is finite (NOTE when documented or after inputs of 1e20 or "
     "more)"},
    {CheckId::LatchUp, "latch-up", F::Values, 1, S::Fail,
     "an output stays NaN or infinite after every input is finite (and below 1e20) again"},
    {CheckId::Subnormal, "subnormal", F::Values, 1, S::Warn,
     "an output is subnormal while no input is (FAIL from level 8)"},
    {CheckId::StatusInput, "status-input", F::Status, 1, S::Fail, "reported a status for an input pin"},
    {CheckId::StatusCode, "status-code", F::Status, 1, S::Fail, "reported a status code that does not exist"},
    {CheckId::StatusPin, "status-pin", F::Status, 1, S::Fail, "reported a status for a pin index it does not have"},
    {CheckId::StatusPast, "status-past", F::Status, 1, S::Fail, "stamped a status before its current clock"},
    {CheckId::StatusFuture, "status-future", F::Status, 1, S::Warn,
     "stamped a status more than four blocks ahead of its clock"},
    {CheckId::StatusLie, "status-lie", F::Status, 1, S::Fail,
     "an output changed while its last reported status was PS_STATIC or PS_ONCE, or the module wrote an output "
     "it never reported a status for"},
    {CheckId::SleepStreaming, "sleep-streaming", F::Status, 1, S::Warn,
     "asked to sleep while it reported an output as streaming"},
    {CheckId::SleepRunOn, "sleep-run-on", F::Status, 1, S::Fail,
     "asked to sleep leaving a block that does not hold one value on an output that is not streaming (the host "
     "repeats that block while the module sleeps)"},
    {CheckId::EventStuck, "event-stuck", F::Queue, 1, S::Fail,
     "an event stays in its queue after every event it was given was due, with the cause where it shows (a clock "
     "not re-read after MOD_RESUME)"},
    {CheckId::RequestRecord, "request-record", F::Calls, 1, S::Fail,
     "made a request with a record that is not its own (the host answers it with 0)"},
    {CheckId::RoutineUnannounced, "routine-unannounced", F::Calls, 1, S::Fail,
     "changed the process routine at record offset 24 without request 22 (the host keeps calling the routine it "
     "was told about)"},
    {CheckId::FpState, "fp-state", F::Calls, 1, S::Fail,
     "returned from a call with the MXCSR or the x87 control word changed (rounding mode, exception masks); the "
     "host restores them"},
    {CheckId::UnknownRequest, "unknown-request", F::Calls, 1, S::Warn, "made a request that is not part of the interface"},
    {CheckId::RequestPin, "request-pin", F::Calls, 1, S::Warn,
     "made a request for a pin it does not have, or asked for the buffer of a pin that has none"},
    {CheckId::GuiSettle, "gui-settle", F::Gui, 1, S::Fail,
     "a chain of GUI pin changes did not settle (WARN after a value that is not a number)"},
    {CheckId::Exports, "exports", F::Lint, 1, S::Fail,
     "the entry exports do not make one variant (one of the pair, or both sets, also when loading fails)"},
    {CheckId::ExportsExtra, "exports-extra", F::Lint, 1, S::Fail,
     "exports a symbol, function or data, beyond its variant's entries"},
    {CheckId::Texts, "texts", F::Lint, 1, S::Fail,
     "the module's name, identifier or about text is missing, or a description text changed after its object "
     "closed"},
    {CheckId::PinCount, "pin-count", F::Lint, 1, S::Fail,
     "the pin list does not end, or a pin is described for an index outside it"},
    {CheckId::PinName, "pin-name", F::Lint, 1, S::Fail, "a pin has no name (WARN: control characters in it)"},
    {CheckId::PinDirection, "pin-direction", F::Lint, 1, S::Fail, "a pin has an unknown direction"},
    {CheckId::PinType, "pin-type", F::Lint, 1, S::Fail, "a pin has a data type no host gives storage"},
    {CheckId::PinFlags, "pin-flags", F::Lint, 1, S::Fail, "a pin sets unknown flag bits or flags that contradict it"},
    {CheckId::PinReserved, "pin-reserved", F::Lint, 1, S::Warn, "a pin description writes its reserved word"},
    {CheckId::Autoduplicate, "autoduplicate", F::Lint, 1, S::Fail, "a pin repeats but is not the last one described"},
    {CheckId::PinExtra, "pin-extra", F::Lint, 1, S::Fail, "a list pin has no items, or a file-name pin no extension"},
    {CheckId::PinDefault, "pin-default", F::Lint, 1, S::Fail,
     "a default does not parse for its pin's type or lies outside its list or range"},
    {CheckId::PinRange, "pin-range", F::Lint, 1, S::Fail, "a range text is not four numbers, upper bound first"},
    {CheckId::Record, "record", F::Lint, 1, S::Fail, "a record lacks a field it must hold, or sets reserved words"},
    {CheckId::Entry, "entry", F::Lint, 1, S::Fail,
     "getModuleProperties or makeModule answer for an index or kind they must refuse"},
    {CheckId::PinStable, "pin-stable", F::Lint, 1, S::Fail, "a pin is described differently when asked again"},
    {CheckId::Load, "load", F::Run, 1, S::Fail, "the file does not load as a deliverable of the interface"},
    {CheckId::Create, "create", F::Run, 1, S::Fail, "an instance could not be created"},
    {CheckId::Crash, "crash", F::Run, 1, S::Fail,
     "the process died inside a module call; names the event being handled when there was one"},
    {CheckId::Exit, "exit", F::Run, 1, S::Fail, "the test's process ended outside a module call"},
    {CheckId::Timeout, "timeout", F::Run, 1, S::Fail, "a test did not finish within its time limit"},
    {CheckId::Skipped, "skipped", F::Run, 1, S::Note, "a test was not run after three ran out of time"},
    {CheckId::Validator, "validator", F::Run, 1, S::Fail, "a test stopped with an exception of the validator's own"},
    {CheckId::Fuzz, "fuzz", F::Run, 1, S::Note, "the module has no input to send events to"},
    {CheckId::Sleep, "sleep", F::Run, 1, S::Note, "the module never sleeps with its inputs at their defaults"},
    {CheckId::Wake, "wake", F::Run, 1, S::Fail, "an input event did not bring a sleeping module back"},
    {CheckId::Determinism, "determinism", F::Run, 1, S::Fail,
     "the same seed gave other output bits, in one process or in two"},
    {CheckId::Interference, "interference", F::Run, 1, S::Fail,
     "instances given the same input differ while many are alive"},
    {CheckId::Rates, "rates", F::Run, 1, S::Fail,
     "an instance differs from a lone one at its rate while instances at other rates are open"},
    {CheckId::Leak, "leak", F::Run, 1, S::Warn,
     "heap blocks its code allocated stay after its instances closed (also what LeakSanitizer finds)"},
    {CheckId::LeakGrowing, "leak-growing", F::Run, 1, S::Fail,
     "the heap blocks left after close grow with the number of blocks or events it was given"},
    {CheckId::Allocation, "allocation", F::Run, 1, S::Fail,
     "allocated heap memory inside block or process calls (WARN where its documented behaviour allows it)"},
    {CheckId::Realtime, "realtime", F::Run, 1, S::Note, "heap and file use inside process calls are not measured"},
    {CheckId::RealtimeHeap, "realtime-heap", F::Run, 1, S::Note,
     "the heap allocations, reallocations and frees made inside process calls"},
    {CheckId::RealtimeFiles, "realtime-files", F::Run, 1, S::Note, "the file reads and opens made inside process calls"},
    {CheckId::Threads, "threads", F::Run, 1, S::Fail,
     "instances on threads of their own, created, run and closed side by side, differ from the same instances run "
     "alone, or the host's checks find more in them"},
    {CheckId::Race, "race", F::Run, 1, S::Fail, "ThreadSanitizer reported a data race during the threads test"},
}};

// Compares the id of each row with its index. The array's size comes from CheckId::Count, so a new
// enumerator without a row leaves a value-initialised row at the end. Its id is 0, which is Guard
// and not its index, so a missing row is caught as well as two exchanged ones.
constexpr bool InOrder() {
    for (size_t i = 0; i < kChecks.size(); ++i) {
        // With the rows of NonFinite and LatchUp exchanged, index 5 would hold id 6, and the walk
        // would end there with false.
        if (kChecks[i].id != static_cast<CheckId>(i)) {
            return false;
        }
    }
    return true;
}
// Fails the build instead of a run: with a row out of place, Check would hand out another check's
// name and severity, and nothing at run time would show it. A new check needs its enumerator
// before Count and its row at the same position in the table.
static_assert(InOrder(), "the rows of the check table must follow the order of CheckId");

}  // namespace

// The numeric value of the family is the index, so the words must keep the order of the Family
// enum: Buffers is 0 and gives "buffers", Run is 7 and gives "run". A family added to the enum
// needs its word at the same position. The array is static and holds literals, so the returned
// pointer stays valid.
const char* FamilyName(Family f) {
    static const char* const names[] = {"buffers", "values", "status", "queue", "calls", "GUI", "lint", "run"};
    return names[static_cast<int>(f)];
}

// Indexes without a search, which is right only because InOrder holds. The id must be that of a
// real check: Count equals the size of the array, so it would point one past the last row, and
// this operator does no range check that callers could count on.
const CheckInfo& Check(CheckId id) {
    return kChecks[static_cast<size_t>(id)];
}

// Goes through the table from the start and gives the first row whose name is equal, so two rows
// must not share a name, or the later one could not be found. Only the whole name matches, case
// included: "leak" finds its own row and not that of "leak-growing".
const CheckInfo* FindCheck(const std::string& name) {
    for (const CheckInfo& c : kChecks) {
        // The string on the left makes this a comparison of characters; two plain char pointers
        // would be compared by address.
        if (name == c.name) {
            // Points into the static table, so the caller neither owns nor frees it.
            return &c;
        }
    }
    return nullptr;
}

// Writes the header and the separator line, then one line per check in the order of CheckId, so
// moving, adding or rewording a row changes this text too. The descriptions go in as they stand; a
// vertical bar in one of them would split its cell in two.
std::string ChecksMarkdown() {
    std::string out = "| Check | Family | From level | Severity | What it shows |\n|---|---|---|---|---|\n";
    for (const CheckInfo& c : kChecks) {
        // The first literal is made a std::string because two char pointers cannot be added; from
        // there on every + appends to a string. The row of Guard starts with the cells guard,
        // buffers and 1.
        out += std::string("| `") + c.name + "` | " + FamilyName(c.family) + " | " + std::to_string(c.level) + " | " +
               SeverityName(c.severity) + " | " + c.shows + " |\n";
    }
    return out;
}

}  // namespace modhost::validate
