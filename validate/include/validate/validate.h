// The validator as a library: `modhost validate` on Linux and the
// validating modhost.exe on Windows read their command lines their own way
// and hand the validator the names and values, and the way to find a
// deliverable named without a path.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace modhost {

// Options every modhost command takes.
struct CommonOptions {
    std::vector<std::string> plugin_dirs;  // --plugins DIR, in order
    bool quiet = false;                    // -q: errors and warnings only
    int verbose = 0;                       // -v, repeatable
};

// The validator's command line as names and values.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // --name value
    std::vector<std::string> flags;                             // --name
    CommonOptions common;
    // The path of a deliverable given by name or by path; empty, with a
    // message in `error`, when nothing is found. The program fills it in
    // with its own plug-in search path.
    std::function<std::string(const std::string& name_or_path, std::string* error)> resolve;
    // Writes the --json report to a file; false with a message. The
    // program fills it in with its own writer (one that leaves an old file
    // as it was on failure); without one the report is written directly.
    std::function<bool(const std::string& path, const std::string& text, std::string* error)> write_file;

    bool Has(const std::string& flag) const;
    // The value of an option, or `fallback`.
    std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// Runs the validator; the exit status of `modhost validate`.
int CommandValidate(const Args& args);

}  // namespace modhost
