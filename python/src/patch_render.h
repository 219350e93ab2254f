// A patch rendered the way `modhost render` renders it: the same file
// reader, the same deliverable lookup, the same runner, the same warnings
// before and after; what it records comes back as arrays instead of a file.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modhost/patch.h"

namespace modhost::python {

struct RenderRequest {
    std::string path;              // a patch file, or
    std::string text;              // the patch's JSON text
    std::string origin = "patch";  // names a patch given as text in messages
    // modhost render's --seconds, --rate and --block (NaN, 0: the patch's).
    double seconds = NAN;
    double rate = NAN;
    int32_t block = 0;
    std::vector<std::string> plugin_dirs;
};

class PatchRender {
public:
    // Reads, checks and builds the patch; a HostError with modhost's
    // message when it is refused.
    explicit PatchRender(const RenderRequest& request);
    ~PatchRender();

    const std::vector<std::string>& names() const { return names_; }
    int64_t frames() const;
    double sample_rate() const;
    // Warnings found before the render, then those of the render itself.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Runs the whole patch, writing entry r of the record list to
    // channels[r] (frames() samples each). Needs no interpreter lock.
    void Run(const std::vector<float*>& channels);

private:
    void CheckFiles();

    std::unique_ptr<PatchRunner> runner_;
    std::vector<std::string> names_;
    std::vector<std::string> warnings_;
    std::vector<float*> channels_;
    int64_t written_ = 0;
};

}  // namespace modhost::python
