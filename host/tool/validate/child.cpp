/*
 * Runs a function in a forked child process and gathers what came of it: the messages it sent, how
 * it ended and what it was doing at the time. Messages travel up a pipe as lines of JSON, while a
 * Breadcrumb in shared memory holds notes that outlive a crash. RunInChild sets the breadcrumb
 * pointer in the child before the body runs; where the pointer is null, the Note functions do
 * nothing. Once the wait for the child is over, the parent copies the breadcrumb into the outcome
 * and unmaps it.
 */
#include "child.h"

#include "modhost/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace modhost::validate {

namespace {
// Only the child's main thread leaves breadcrumbs; rigs on other threads
// see none, so that they never write the shared note at the same time.
thread_local Breadcrumb* g_breadcrumb = nullptr;
}

// Null in the parent and on the child's other threads, so a caller has to test the result.
Breadcrumb* CurrentBreadcrumb() {
    return g_breadcrumb;
}

// Formats straight into the shared memory, so the text is already there for the parent if the next
// step crashes. Each call overwrites the one before, and text too long for the field is cut.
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

// Keeps the first eight events and drops the rest. RunInChild reads them back with the same bound
// of eight, so the two must change together.
void NoteDue(const std::vector<std::pair<int32_t, uint32_t>>& due) {
    if (!g_breadcrumb) {
        return;
    }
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

// Empty when the child was in no module call. Otherwise an opcode 5 sent to the dispatcher at
// clock 1000 reads "dispatcher opcode 5 at clock 1000", with ", inside request 7 (index 0)" added
// if a request was open. For block and process calls, call_index holds the number of frames.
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

std::string SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGKILL:
        return "SIGKILL";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal " + std::to_string(signal);
    }
}

ChildOutcome RunInChild(const std::function<void(Channel&)>& body, double timeout_seconds) {
    ChildOutcome out;
    // MAP_SHARED lets the parent see what the child writes after the fork; a private mapping would
    // leave the parent's copy at zero.
    void* shared = mmap(nullptr, sizeof(Breadcrumb), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        out.end = ChildOutcome::End::Exited;
        out.exit_status = -1;
        out.doing = "could not map memory for the child";
        return out;
    }
    auto* crumb = static_cast<Breadcrumb*>(shared);
    std::memset(crumb, 0, sizeof *crumb);
    int fds[2];
    if (pipe(fds) != 0) {
        munmap(shared, sizeof(Breadcrumb));
        out.end = ChildOutcome::End::Exited;
        out.exit_status = -1;
        out.doing = "could not make a pipe";
        return out;
    }
    // Text still buffered here would be copied into the child by the fork and could then come out
    // twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Whatever a module prints must not mix with the report.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        // Set after the fork, so only the child's copy of the pointer changes.
        g_breadcrumb = crumb;
        Channel channel(fds[1]);
        body(channel);
        close(fds[1]);
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // parent.
        _exit(0);
    }
    // The parent must drop its own write end, or the read below would never see the end of the
    // pipe.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        munmap(shared, sizeof(Breadcrumb));
        out.end = ChildOutcome::End::Exited;
        out.exit_status = -1;
        out.doing = "could not fork";
        return out;
    }

    std::string pending;
    bool open_pipe = true;
    bool killed = false;
    while (open_pipe) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double left = timeout_seconds - elapsed;
        if (left <= 0.0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // The added millisecond rounds up: with 0.0004 s left the cast gives 0, and poll would
        // return at once and spin.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Nothing to read yet; the top of the loop checks the time limit again.
        if (ready <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            open_pipe = false;
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t line_end;
        // A read may stop in the middle of a message, so only whole lines are parsed and the
        // remainder waits for the next read.
        while ((line_end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, line_end);
            pending.erase(0, line_end + 1);
            try {
                out.messages.push_back(nlohmann::json::parse(line));
            } catch (const nlohmann::json::exception&) {
                // A torn line from a child killed mid-write.
            }
        }
    }
    close(fds[0]);
    int status = 0;
    // The pipe closes just before the child exits; a child that closed it
    // and then hangs is still bounded by the time limit.
    while (true) {
        // After SIGKILL the wait may block, since that signal cannot be caught. Before it, WNOHANG
        // returns 0 while the child lives, so the limit is checked about once a millisecond.
        const pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (r == pid) {
            break;
        }
        if (r < 0 && errno != EINTR) {
            break;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!killed && elapsed > timeout_seconds) {
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        if (!killed) {
            usleep(1000);
        }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The child may have died while writing, so the length is bounded by the field instead of
    // relying on a terminator.
    out.doing = std::string(crumb->doing, strnlen(crumb->doing, sizeof crumb->doing));
    out.call = DescribeCall(*crumb);
    out.instance = std::string(crumb->instance, strnlen(crumb->instance, sizeof crumb->instance));
    for (int32_t k = 0; k < crumb->due_count && k < 8; ++k) {
        out.due.push_back({crumb->due_pin[k], crumb->due_clock[k]});
    }
    // Outside a call these fields keep their initial values, by which EndFinding tells that no
    // call was open.
    if (crumb->depth > 0) {
        out.call_kind = crumb->call_kind;
        out.call_index = crumb->call_index;
        out.call_clock = crumb->call_clock;
        out.call_pin = crumb->call_pin;
    }
    munmap(shared, sizeof(Breadcrumb));
    // Tested first, because a child killed for running too long would otherwise count as crashed
    // with SIGKILL.
    if (killed) {
        out.end = ChildOutcome::End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        out.end = ChildOutcome::End::Crashed;
        out.signal = WTERMSIG(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        out.end = ChildOutcome::End::Exited;
        out.exit_status = WEXITSTATUS(status);
    }
    return out;
}

}  // namespace modhost::validate
