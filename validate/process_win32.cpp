// Test processes on Windows: the validator starts itself again for each
// test ("modhost validate --child"), hands it the job in an environment
// variable and two inherited handles (the write end of a pipe for its
// findings, a shared mapping for its breadcrumb), and kills it after the
// time limit. A crash ends the child with the exception's code.
#include "test_process.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace modhost::validate {

namespace {

// Spawn sets this variable only around the start of a child, and StartedForJob reads it there;
// finding it set is how a process knows it was started for a single test.
const char kJobVariable[] = "MODHOST_VALIDATE_JOB";

// GetModuleFileNameA returns the full buffer size when the path was cut short, so only a smaller
// count is a whole path. Otherwise the bare name is left for CreateProcessA to search for.
std::string ProgramPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string("modhost.exe");
}

// The child's end of things: the job, and the two handles as numbers.
bool Spawn(const nlohmann::json& request, HANDLE pipe_write, HANDLE mapping, PROCESS_INFORMATION* pi) {
    // An inherited handle has the same value in the child as here, so passing the plain numbers is
    // enough. They mean something only because both handles were created inheritable and
    // CreateProcessA is told to inherit.
    nlohmann::json job = {{"request", request},
                          {"pipe", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pipe_write))},
                          {"breadcrumb", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mapping))}};
    SetEnvironmentVariableA(kJobVariable, job.dump().c_str());
    // The quotes keep a program path with spaces in one piece, since no separate application name
    // is given.
    std::string command = "\"" + ProgramPath() + "\" validate --child";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Whatever a module prints must not mix with the report.
    HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = null;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The null environment argument gives the child a copy of this process's environment, so the
    // job variable must be set before this call and can be removed straight after it.
    const BOOL ok = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    SetEnvironmentVariableA(kJobVariable, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
        CloseHandle(null);
    }
    return ok != 0;
}

// Reads what the child sends until it ends or time runs out; true when it
// ran out.
bool Pump(HANDLE pipe, HANDLE process, std::chrono::steady_clock::time_point start, double timeout,
          ChildOutcome* out) {
    std::string pending;
    char buffer[65536];
    // ReadFile on an empty pipe would block past the time limit, so the loop peeks first and reads
    // only when bytes are waiting.
    while (true) {
        DWORD available = 0;
        const bool readable = PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != 0;
        if (readable && available > 0) {
            DWORD n = 0;
            if (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                TakeLines(pending, buffer, n, out);
            }
            continue;
        }
        // The child can write its last lines and exit between the first peek and this check, so an
        // ended process is not enough to stop: the pipe is peeked once more and drained before
        // returning.
        if (!readable || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            // Ended (or the pipe broke): what is left in the pipe is read above.
            if (readable && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                continue;
            }
            return false;
        }
        if (SecondsSince(start) > timeout) {
            return true;
        }
        // Sleeps for at most 2 ms but wakes at once when the child ends.
        WaitForSingleObject(process, 2);
    }
}

// The killed flag is tested first because a child ended by RunInChild has exit code 1 and would
// otherwise count as Exited. Code 0 leaves the outcome's end as it was.
void Finish(HANDLE process, bool killed, ChildOutcome* out) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (killed) {
        out->end = ChildOutcome::End::TimedOut;
    } else if (code >= 0xC0000000u) {
        out->end = ChildOutcome::End::Crashed;
        out->signal = static_cast<int>(code);
    } else if (code != 0) {
        out->end = ChildOutcome::End::Exited;
        out->exit_status = static_cast<int>(code);
    }
}

// Makes the exception code the exit code of the process, which is where Finish looks for it.
LONG WINAPI EndOnException(EXCEPTION_POINTERS* e) {
    // No dialog and no debugger: the parent reads the code.
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildOutcome RunInChild(const ChildJob& job, double timeout_seconds) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // With no file handle the mapping is backed by the paging file. The parent's own view keeps
    // the breadcrumb readable after the child has died.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(Breadcrumb), nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Breadcrumb)) : nullptr;
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!view || !CreatePipe(&read_end, &write_end, &sa, 0)) {
        if (mapping) {
            CloseHandle(mapping);
        }
        return NotStarted("could not make the pipe and shared memory for the child");
    }
    // CreatePipe made both ends inheritable; the child must get only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    auto* crumb = static_cast<Breadcrumb*>(view);
    ZeroMemory(crumb, sizeof *crumb);
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    PROCESS_INFORMATION pi{};
    const bool started = Spawn(job.request, write_end, mapping, &pi);
    // The parent's copy has to go, or the pipe would never report as broken once the child's end
    // is closed.
    CloseHandle(write_end);
    ChildOutcome out;
    if (!started) {
        out = NotStarted("could not start a process for the test");
    } else {
        const bool killed = Pump(read_end, pi.hProcess, start, timeout_seconds, &out);
        if (killed) {
            TerminateProcess(pi.hProcess, 1);
        }
        // TerminateProcess returns before the process is gone. Waiting here ensures that the exit
        // code is final and that the breadcrumb no longer changes when they are read below.
        WaitForSingleObject(pi.hProcess, INFINITE);
        out.seconds = SecondsSince(start);
        ReadBreadcrumb(*crumb, &out);
        Finish(pi.hProcess, killed, &out);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(read_end);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return out;
}

// Returns false in an ordinary run, where the variable is not set. On true, the request is filled
// in, the breadcrumb is set and the channel descriptor is open for writing.
bool StartedForJob(nlohmann::json* request, int* channel_fd) {
    const char* text = std::getenv(kJobVariable);
    if (!text) {
        return false;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // fails the next check.
    const nlohmann::json job = nlohmann::json::parse(text, nullptr, false);
    if (!job.is_object()) {
        return false;
    }
    // Keeps Windows from showing an error box, which would hold a crashed child open until the
    // time limit.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnException);
    // A missing key gives 0, hence a null handle.
    auto handle = [&](const char* key) {
        return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(job.value(key, static_cast<uint64_t>(0))));
    };
    void* view = MapViewOfFile(handle("breadcrumb"), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Breadcrumb));
    SetBreadcrumb(static_cast<Breadcrumb*>(view));
    *channel_fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle("pipe")), _O_WRONLY | _O_BINARY);
    *request = job["request"];
    // The descriptor is -1 if the pipe handle could not be wrapped.
    return *channel_fd >= 0;
}

std::string SignalName(int code) {
    // Finish stored the code as an int, so 0xC0000005 arrives as a negative number; the cast
    // restores the value that the constants have.
    switch (static_cast<DWORD>(code)) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "an access violation";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "an integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "an illegal instruction";
    case EXCEPTION_STACK_OVERFLOW:
        return "a stack overflow";
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    }
}

// Returns an empty string on failure. GetTempPathA ends its path with a backslash, so the prefix
// follows directly.
std::string MakeTempFolder(const std::string& prefix) {
    char base[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n >= sizeof base) {
        return "";
    }
    // _mkdir fails if the folder exists, so success means this call created it. A name that is
    // taken moves on to a higher number: with process 1234 and tick count 5000, "-1234-5000" is
    // followed by "-1234-5001" or later.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(base) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount() + attempt);
        if (_mkdir(path.c_str()) == 0) {
            return path;
        }
    }
    return "";
}

// Removes only an empty folder; one with files in it stays, and the caller is not told.
void RemoveFolder(const std::string& path) {
    _rmdir(path.c_str());
}

// A path that does not exist gives false, just as a plain file does.
bool IsFolder(const std::string& path) {
    struct _stat st;
    return _stat(path.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

}  // namespace modhost::validate
