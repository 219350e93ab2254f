// Test processes on POSIX: a forked copy of the validator runs the test,
// with a pipe for its findings and shared memory for its breadcrumb.
#include "test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modhost::validate {

namespace {

[[noreturn]] void BecomeChild(const ChildJob& job, Breadcrumb* crumb, int read_fd, int write_fd) {
    close(read_fd);
    // Whatever a module prints must not mix with the report.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    SetBreadcrumb(crumb);
    Channel channel(write_fd);
    job.body(channel);
    close(write_fd);
    _exit(0);
}

// Reads what the child sends until it closes the pipe or time runs out;
// true when it ran out.
bool Pump(int fd, std::chrono::steady_clock::time_point start, double timeout, ChildOutcome* out) {
    std::string pending;
    while (true) {
        const double left = timeout - SecondsSince(start);
        if (left <= 0.0) {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
        if (ready <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        TakeLines(pending, buffer, static_cast<size_t>(n), out);
    }
}

// Waits for the child; the pipe closes just before it exits, and a child
// that closed it and then hangs is still bounded by the time limit.
int Reap(pid_t pid, bool* killed, std::chrono::steady_clock::time_point start, double timeout) {
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, *killed ? 0 : WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            return status;
        }
        if (!*killed && SecondsSince(start) > timeout) {
            kill(pid, SIGKILL);
            *killed = true;
        } else if (!*killed) {
            usleep(1000);
        }
    }
}

}  // namespace

ChildOutcome RunInChild(const ChildJob& job, double timeout_seconds) {
    void* shared = mmap(nullptr, sizeof(Breadcrumb), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return NotStarted("could not map memory for the child");
    }
    auto* crumb = static_cast<Breadcrumb*>(shared);
    std::memset(crumb, 0, sizeof *crumb);
    int fds[2];
    if (pipe(fds) != 0) {
        munmap(shared, sizeof(Breadcrumb));
        return NotStarted("could not make a pipe");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        BecomeChild(job, crumb, fds[0], fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        munmap(shared, sizeof(Breadcrumb));
        return NotStarted("could not fork");
    }
    ChildOutcome out;
    bool killed = Pump(fds[0], start, timeout_seconds, &out);
    if (killed) {
        kill(pid, SIGKILL);
    }
    close(fds[0]);
    const int status = Reap(pid, &killed, start, timeout_seconds);
    out.seconds = SecondsSince(start);
    ReadBreadcrumb(*crumb, &out);
    munmap(shared, sizeof(Breadcrumb));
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

bool StartedForJob(nlohmann::json*, int*) {
    return false;  // children are forks here: they never start afresh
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

std::string MakeTempFolder(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    return mkdtemp(&name[0]) ? name : std::string();
}

void RemoveFolder(const std::string& path) {
    rmdir(path.c_str());
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace modhost::validate
