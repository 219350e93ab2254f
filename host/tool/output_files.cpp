/*
 * Checks output paths, writes files by way of a temporary one, and reads whole texts. A command
 * can call CheckDistinct and CheckWritable before it starts work; neither creates anything.
 * Writing then goes through PendingFile: Create, write to its descriptor, Commit. Leaving out the
 * commit, on purpose or through an early return, discards the new content. Functions that can fail
 * return false and put the reason in *error.
 */
#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <fstream>

namespace modhost {

namespace fs = std::filesystem;

namespace {

// Resolves links in the part of the path that exists and tidies the rest as text, so it also works
// for a file not yet made. If resolving fails, the whole path is only tidied as text.
fs::path Absolute(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p).lexically_normal() : a;
}

// The folder a new file named `path` goes into.
fs::path FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "out.wav" has an empty parent, which means the current folder.
    return parent.empty() ? fs::path(".") : parent;
}

// Why `path` cannot be written, or "".
std::string WriteProblem(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return "it is a folder";
    const fs::path folder = FolderOf(path);
    if (!fs::exists(folder, ec))
        return "no such folder '" + folder.string() + "'";
    if (!fs::is_directory(folder, ec))
        return "'" + folder.string() + "' is not a folder";
    // The folder's permissions count, not those of an existing target, because a new file is
    // created there and renamed over the old one. Creating an entry needs both write and search
    // permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder '" + folder.string() + "' cannot be written";
    return std::string();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Identity can be asked only of files that exist. If one is missing, or the question itself
    // fails, the paths are compared instead.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec)
            return same;
    }
    return Absolute(a) == Absolute(b);
}

bool CheckDistinct(const std::vector<OutputPath>& outputs, const std::vector<std::string>& inputs, std::string* error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputPath& o = outputs[i];
        if (o.path.empty())
            continue;
        // Starting behind i compares each pair of outputs once.
        for (size_t k = i + 1; k < outputs.size(); ++k) {
            const OutputPath& other = outputs[k];
            if (other.path.empty())
                continue;
            const bool both_stdout = o.path == "-" && other.path == "-";
            // "-" is kept away from SameFile, which would take it for a file of that name.
            if (both_stdout || (o.path != "-" && other.path != "-" && SameFile(o.path, other.path))) {
                *error = o.option + " and " + other.option + " cannot both go to " +
                         (both_stdout ? std::string("stdout") : "'" + o.path + "'") + "; give each its own file";
                return false;
            }
        }
        // Reading stdin and writing stdout do not clash, so a "-" output is not compared with the
        // inputs.
        if (o.path == "-")
            continue;
        for (const std::string& in : inputs) {
            if (!in.empty() && in != "-" && SameFile(o.path, in)) {
                *error = o.option + " '" + o.path + "' is also an input ('" + in + "'); choose another output name";
                return false;
            }
        }
    }
    return true;
}

bool CheckWritable(const std::vector<OutputPath>& outputs, std::string* error) {
    for (const OutputPath& o : outputs) {
        if (o.path.empty() || o.path == "-")
            continue;
        const std::string why = WriteProblem(o.path);
        if (!why.empty()) {
            *error = "cannot write " + o.option + " '" + o.path + "': " + why;
            return false;
        }
    }
    return true;
}

PendingFile::~PendingFile() {
    Discard();
}

bool PendingFile::Create(const std::string& target, std::string* error) {
    // Lets an object be used again: a file left from an earlier Create is removed first.
    Discard();
    // A symbolic link keeps pointing at the file it names: that file is
    // the one replaced.
    std::error_code ec;
    target_ = fs::is_symlink(target, ec) ? fs::canonical(target, ec).string() : target;
    // When the link cannot be resolved, the name is used as given.
    if (ec)
        target_ = target;
    const fs::path t(target_);
    // For "out/a.wav" the pattern is "out/.a.wav.modhost-XXXXXX". mkstemp replaces the X's in this
    // very string, so afterwards it holds the real name.
    std::string pattern = (FolderOf(target_) / ("." + t.filename().string() + ".modhost-XXXXXX")).string();
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        *error = "cannot write '" + target + "': " + std::strerror(errno);
        return false;
    }
    // Set only once the file exists, so Discard never unlinks a name that was not created here.
    temp_ = pattern;
    return true;
}

void PendingFile::CloseFd() {
    if (fd_ >= 0)
        close(fd_);
    // -1 means no descriptor is held, so Commit, Discard and the destructor may each call this
    // without closing twice.
    fd_ = -1;
}

bool PendingFile::Commit(std::string* error) {
    CloseFd();
    // mkstemp makes a private file; an output gets what any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0666 & ~mask);
    // rename replaces an existing target in one step: a reader sees the old file or the complete
    // new one.
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        *error = "cannot put '" + target_ + "' in place: " + std::strerror(errno);
        // Comes after the message is built, since the calls inside can change errno.
        Discard();
        return false;
    }
    // With no temporary name left, the destructor has nothing to remove.
    temp_.clear();
    return true;
}

void PendingFile::Discard() {
    CloseFd();
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) {
            *error = "cannot write to stdout";
            return false;
        }
        return true;
    }
    // On each early return below, the destructor removes the unfinished file and the target stays
    // untouched.
    PendingFile file;
    if (!file.Create(path, error))
        return false;
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the data, so the loop goes on from the bytes already done.
        const ssize_t n = write(file.fd(), text.data() + done, text.size() - done);
        if (n <= 0) {
            *error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return file.Commit(error);
}

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
    std::ostringstream s;
    if (path == "-") {
        // stdin may be a pipe with no size to ask for, so it is collected until it ends.
        s << std::cin.rdbuf();
        *text = s.str();
        return true;
    }
    std::error_code ec;
    // On Linux a folder can be opened like a file and fails only when read, so it is ruled out
    // beforehand.
    if (fs::is_directory(path, ec)) {
        *error = "'" + path + "' is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read '" + path + "': " + (fs::exists(path, ec) ? std::strerror(errno) : "no such file");
        return false;
    }
    // Read in one piece, so that the text is held once (a patch may hold
    // very many changes).
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    text->clear();
    if (size > 0) {
        text->resize(static_cast<size_t>(size));
        in.read(&(*text)[0], size);
        // Cuts the text to the bytes really read, in case the file became shorter after its size
        // was taken.
        text->resize(static_cast<size_t>(in.gcount()));
    }
    return true;
}

}  // namespace modhost
