/*
 * Carries what a test's child process knows over to its parent. In the child, the note functions
 * write the current step, instance and due events into the shared breadcrumb set by SetBreadcrumb,
 * and do nothing on a thread that has none. The parent collects JSON lines with TakeLines, which
 * may get them in pieces, and turns the breadcrumb into words and numbers with ReadBreadcrumb.
 * Since a child can die at any moment, the reading side expects torn lines and text without an
 * end.
 */
#include "child.h"

#include "modhost/instance.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace modhost::validate {

namespace {
// Only the child's main thread leaves breadcrumbs; rigs on other threads
// see none, so that they never write the shared note at the same time.
thread_local Breadcrumb* g_breadcrumb = nullptr;
}

Breadcrumb* CurrentBreadcrumb() {
    return g_breadcrumb;
}

void SetBreadcrumb(Breadcrumb* b) {
    g_breadcrumb = b;
}

// Text longer than the 256 bytes of the field is cut, with the terminator kept, since vsnprintf
// gets the field's size.
void NoteStep(const char* format, ...) {
    if (!g_breadcrumb) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_breadcrumb->doing, sizeof g_breadcrumb->doing, format, args);
    va_end(args);
}

void NoteInstance(const std::string& label) {
    if (g_breadcrumb) {
        std::snprintf(g_breadcrumb->instance, sizeof g_breadcrumb->instance, "%s", label.c_str());
    }
}

void NoteDue(const std::vector<std::pair<int32_t, uint32_t>>& due) {
    if (!g_breadcrumb) {
        return;
    }
    // The arrays hold eight pairs. With ten events due, the loop stops at n = 8 and the last two
    // are dropped.
    int32_t n = 0;
    for (const auto& [pin, clock] : due) {
        if (n == 8) {
            break;
        }
        g_breadcrumb->due_pin[n] = pin;
        g_breadcrumb->due_clock[n] = clock;
        ++n;
    }
    g_breadcrumb->due_count = n;
}

// The depth decides whether a call is in progress; the other call fields may still hold an earlier
// call. A block call of 64 frames at clock 128 gives "block function (64 frames) at clock 128".
std::string DescribeCall(const Breadcrumb& b) {
    if (b.depth <= 0) {
        return "";
    }
    std::string text;
    const std::string at = " at clock " + std::to_string(b.call_clock);
    switch (static_cast<ModuleCall::Kind>(b.call_kind)) {
    case ModuleCall::Kind::Create:
        text = "creating the object";
        break;
    case ModuleCall::Kind::Dispatch:
        text = "dispatcher opcode " + std::to_string(b.call_opcode) + at;
        break;
    case ModuleCall::Kind::GuiDispatch:
        text = "GUI opcode " + std::to_string(b.call_opcode) + at;
        break;
    case ModuleCall::Kind::Block:
        text = "block function (" + std::to_string(b.call_index) + " frames)" + at;
        break;
    case ModuleCall::Kind::Process:
        text = "process function (" + std::to_string(b.call_index) + " frames)" + at;
        break;
    case ModuleCall::Kind::Event:
        text = "event function (pin " + std::to_string(b.call_pin) + ")" + at;
        break;
    default:
        text = "a call" + at;
        break;
    }
    if (b.request_active) {
        text += ", inside request " + std::to_string(b.request_opcode) + " (index " + std::to_string(b.request_index) +
                ")";
    }
    return text;
}

// The reason travels in the field for the step, so the finding made from this outcome shows it
// after "the test was at".
ChildOutcome NotStarted(const char* why) {
    ChildOutcome out;
    out.end = ChildOutcome::End::Exited;
    out.exit_status = -1;
    out.doing = why;
    return out;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What follows the last newline stays in pending for the next call, so the caller must pass the
// same string for the whole life of a child.
void TakeLines(std::string& pending, const char* data, size_t n, ChildOutcome* out) {
    pending.append(data, n);
    size_t line_end;
    while ((line_end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, line_end);
        pending.erase(0, line_end + 1);
        try {
            out->messages.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception&) {
            // A torn line from a child killed mid-write.
        }
    }
}

// The lengths are bounded because a child that died while writing may have left a field without
// its terminator. The call fields are copied only while a call was open; otherwise call_kind keeps
// its -1, which means no call.
void ReadBreadcrumb(const Breadcrumb& crumb, ChildOutcome* out) {
    out->doing = std::string(crumb.doing, strnlen(crumb.doing, sizeof crumb.doing));
    out->call = DescribeCall(crumb);
    out->instance = std::string(crumb.instance, strnlen(crumb.instance, sizeof crumb.instance));
    for (int32_t k = 0; k < crumb.due_count && k < 8; ++k) {
        out->due.push_back({crumb.due_pin[k], crumb.due_clock[k]});
    }
    if (crumb.depth > 0) {
        out->call_kind = crumb.call_kind;
        out->call_index = crumb.call_index;
        out->call_clock = crumb.call_clock;
        out->call_pin = crumb.call_pin;
    }
}

}  // namespace modhost::validate
