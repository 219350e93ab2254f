// How modhost writes its outputs without ever losing a file: every output
// path is checked before any work starts, and each output is written to a
// temporary file beside it that takes the real name only when complete.
#pragma once

#include <string>
#include <vector>

namespace modhost {

// An output as the command line names it: the option ("-o", "--plot")
// and the path ("-" is stdout).
struct OutputPath {
    std::string option;
    std::string path;
};

// True when two names reach the same file: the same file by identity (a
// hard link, a symbolic link, another spelling of the path) when both
// exist, else the same normalised absolute path.
bool SameFile(const std::string& a, const std::string& b);

// Refuses, with a message, outputs that share a file with each other or
// with an input, and more than one output on stdout. Empty paths are
// outputs not asked for.
bool CheckDistinct(const std::vector<OutputPath>& outputs, const std::vector<std::string>& inputs, std::string* error);
// Refuses outputs that cannot be written: no such folder, a folder, a
// folder without write access.
bool CheckWritable(const std::vector<OutputPath>& outputs, std::string* error);

// A file being written under a temporary name beside its target, created
// with mkstemp in the target's folder (".NAME.modhost-XXXXXX"), so that a
// rename on the same file system puts it in place at once. Dropped
// without a commit, the temporary file is removed and the target stays as
// it was.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file; false with a message.
    bool Create(const std::string& target, std::string* error);
    int fd() const { return fd_; }
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }
    // Closes the descriptor (the caller's writer may already have).
    void CloseFd();
    // Gives the file its final permissions and name.
    bool Commit(std::string* error);
    // Removes the temporary file.
    void Discard();

private:
    int fd_ = -1;
    std::string target_, temp_;
};

// Writes a whole text to `path` ("-": stdout) through a PendingFile.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);

// Reads a whole file ("-": stdin); false with "no such file", "is a
// folder" or the system's reason.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);

}  // namespace modhost
