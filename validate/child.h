// What a validator test leaves for its parent: it runs in a child process
// (test_process.h), so that a module that crashes or hangs fails that test
// only. The child sends its findings through a pipe and leaves a note in
// shared memory of what it was doing, which the parent reads when the
// child dies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "findings.h"

namespace modhost::validate {

// Shared between the child and the parent; written only by the child.
struct Breadcrumb {
    char doing[256];  // the step of the test (set by the test)
    // The outermost module call in progress, if any (set by the rig's call
    // observer), and a request the module is making inside it.
    int32_t depth;
    int32_t call_kind, call_opcode, call_index;
    uint32_t call_clock;
    int32_t call_pin;  // host pin of an event being delivered
    int32_t request_active, request_opcode, request_index;
    // The instance the test was working on, and the events due in the
    // block the host is running (or the event being delivered).
    char instance[160];
    int32_t due_count;
    int32_t due_pin[8];
    uint32_t due_clock[8];
};

// The child's breadcrumb, null in the parent.
Breadcrumb* CurrentBreadcrumb();
// Notes the step a test is at (printf-style).
#ifdef _WIN32
void NoteStep(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
void NoteStep(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
void NoteInstance(const std::string& label);
// The events due in the block about to run (at most 8 are kept).
void NoteDue(const std::vector<std::pair<int32_t, uint32_t>>& due);

struct ChildOutcome {
    enum class End { Normal, Crashed, TimedOut, Exited };
    End end = End::Normal;
    int signal = 0;
    int exit_status = 0;
    double seconds = 0.0;
    std::vector<nlohmann::json> messages;  // what the child sent, in order
    std::string doing;                     // the breadcrumb when it ended
    std::string call;
    std::string instance;
    std::vector<std::pair<int32_t, uint32_t>> due;  // (host pin, clock) of events due
    int32_t call_kind = -1;                // the module call in progress, -1 for none
    int32_t call_index = 0;
    uint32_t call_clock = 0;
    int32_t call_pin = -1;
};

// What a child process runs: `body` in a forked copy of this process
// (POSIX), or `request` in a new process of this program (Windows), which
// reads it back and runs the same test.
struct ChildJob {
    std::function<void(Channel&)> body;
    nlohmann::json request;
};

// The outcome of a child that could not be started, and the time since.
ChildOutcome NotStarted(const char* why);
double SecondsSince(std::chrono::steady_clock::time_point start);

// The child's breadcrumb, once it has one.
void SetBreadcrumb(Breadcrumb* b);
// Lines of JSON from the child: whole ones become messages.
void TakeLines(std::string& pending, const char* data, size_t n, ChildOutcome* out);
// What the breadcrumb shows when the child ended.
void ReadBreadcrumb(const Breadcrumb& crumb, ChildOutcome* out);
// The module call a breadcrumb shows, in words ("" when none).
std::string DescribeCall(const Breadcrumb& b);

}  // namespace modhost::validate
