// Finding a deliverable given by name or by path, with the names close to
// a misspelt one: shared by the commands and the Python package.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_lookup.h"
#include "audio_file.h"
#include "modhost/dynamic_library.h"
#include "modhost/names.h"
#include "modhost/plugin.h"

namespace modhost {

static bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

static std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

static std::vector<std::string> DeliverableNames(const std::vector<std::string>& dirs) {
    std::vector<std::string> names;
    for (const auto& dir : dirs) {
        for (const auto& file : FilesIn(dir)) {
            for (const char* suffix : {".so", ".dll"}) {
                if (EndsWith(file, suffix))
                    names.push_back(file.substr(0, file.size() - std::string(suffix).size()));
            }
        }
    }
    return names;
}

std::string ResolvePlugin(const std::string& name_or_path, const std::vector<std::string>& dirs, std::string* error) {
    const std::string& s = name_or_path;
    if (s.find('/') != std::string::npos) {
        const std::string why = FileProblem(s);
        if (why.empty()) return s;
        if (error) *error = "no deliverable '" + s + "': " + why;
        return std::string();
    }
    // A file here is meant as that file (the loader would otherwise look
    // for a bare name in the system's library folders).
    if (std::ifstream(s, std::ios::binary).good())
        return "./" + s;
    std::string name = s;
    for (const char* suffix : {".so", ".dll"}) {
        if (EndsWith(name, suffix))
            name.resize(name.size() - std::string(suffix).size());
    }
    const std::string path = FindDeliverable(name, dirs);
    if (!path.empty())
        return path;
    if (error) {
        std::string searched;
        for (const auto& d : dirs)
            searched += "\n  " + std::filesystem::path(d).lexically_normal().string();
        *error = "no deliverable '" + s + "'" + DidYouMean(name, DeliverableNames(dirs)) + "\nlooked for " +
                 DeliverableFileName(name) + " in:" + searched;
    }
    return std::string();
}

}  // namespace modhost
