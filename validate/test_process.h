// The validator's platform layer: running a test in a process of its own
// (a fork on POSIX, a new process of this program on Windows), the names
// of the ways a process dies, and temporary folders.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "child.h"

namespace modhost::validate {

// Runs the job in a child process and kills it after `timeout_seconds`.
ChildOutcome RunInChild(const ChildJob& job, double timeout_seconds);

// On Windows, in a process started for a job: true, with the job's request
// and the descriptor of the channel to the parent (the breadcrumb is set
// up too). Always false on POSIX, where children are forks.
bool StartedForJob(nlohmann::json* request, int* channel_fd);

// How a child died: a signal (POSIX) or an exception code (Windows).
std::string SignalName(int code);

// A new, empty folder for temporary files, or "" when none can be made.
std::string MakeTempFolder(const std::string& prefix);
void RemoveFolder(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace modhost::validate
