// The one table of what the validator checks: every finding names one of
// these, and `modhost validate --list-checks` prints the table.
#pragma once

#include <string>

#include "findings.h"

namespace modhost::validate {

// Where a check is made: in the rig around each block (buffers, values,
// status, queue and calls, GUI), in the description lint, or by a test or
// the parent process as a whole (run).
enum class Family { Buffers, Values, Status, Queue, Calls, Gui, Lint, Run };
const char* FamilyName(Family f);

enum class CheckId {
    // buffers
    Guard, PastFrames, Unwritten, InputWritten, ReadPastInput,
    // values
    NonFinite, LatchUp, Subnormal,
    // status
    StatusInput, StatusCode, StatusPin, StatusPast, StatusFuture, StatusLie, SleepStreaming, SleepRunOn,
    // queue
    EventStuck,
    // calls
    RequestRecord, RoutineUnannounced, FpState, UnknownRequest, RequestPin,
    // GUI
    GuiSettle,
    // lint
    Exports, ExportsExtra, Texts, PinCount, PinName, PinDirection, PinType, PinFlags, PinReserved, Autoduplicate,
    PinExtra, PinDefault, PinRange, Record, Entry, PinStable,
    // run
    Load, Create, Crash, Exit, Timeout, Skipped, Validator, Fuzz, Sleep, Wake, Determinism, Interference, Rates,
    Leak, LeakGrowing, Allocation, Realtime, RealtimeHeap, RealtimeFiles, Threads, Race,
    Count  // not a check: the size of the table
};

struct CheckInfo {
    CheckId id;
    const char* name;   // the id a finding carries
    Family family;
    int level;          // the lowest level at which it is checked
    Severity severity;  // what it usually reports (some findings are milder, see `shows`)
    const char* shows;  // what a finding of it shows
};

const CheckInfo& Check(CheckId id);
// Null for a name that is no check.
const CheckInfo* FindCheck(const std::string& name);
// The table as Markdown rows (the documentation carries exactly these).
std::string ChecksMarkdown();

}  // namespace modhost::validate
