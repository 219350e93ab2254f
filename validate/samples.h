// Files the validator hands to text pins: playable ones of the kinds a
// file-name pin asks for, and hostile ones (missing, empty, truncated,
// garbage, a folder). They are written into a temporary folder for the
// run and removed afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace modhost::validate {

class SampleFiles {
public:
    // Writes the files; empty lists when the folder cannot be made.
    SampleFiles();
    ~SampleFiles();
    SampleFiles(const SampleFiles&) = delete;
    SampleFiles& operator=(const SampleFiles&) = delete;

    const std::vector<std::pair<std::string, std::string>>& good() const { return good_; }
    const std::vector<std::string>& bad() const { return bad_; }

private:
    std::string dir_;
    std::vector<std::string> written_;
    std::vector<std::pair<std::string, std::string>> good_;
    std::vector<std::string> bad_;
};

}  // namespace modhost::validate
