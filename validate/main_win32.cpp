// modhost for Windows: the validating part only (rendering needs
// libsndfile, which this build has not). "modhost validate ..." takes the
// same arguments as on Linux, and the validator starts itself again as
// "modhost validate --child" for each test.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "modhost/dynamic_library.h"
#include "modhost/plugin.h"
#include "validate/validate.h"

namespace modhost {
namespace {

// --plugins, then MODHOST_PLUGIN_PATH (separated by ';'), then the plugins
// folder beside the folder of modhost.exe.
std::vector<std::string> PluginDirs(const CommonOptions& options) {
    std::vector<std::string> dirs = options.plugin_dirs;
    if (const char* env = std::getenv("MODHOST_PLUGIN_PATH")) {
        std::string rest = env;
        for (size_t semi; !rest.empty(); rest = semi == std::string::npos ? "" : rest.substr(semi + 1)) {
            semi = rest.find(';');
            if (semi != 0) dirs.push_back(rest.substr(0, semi));
        }
    }
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path, n < sizeof path ? n : 0);
    const size_t slash = program.find_last_of("/\\");
    dirs.push_back((slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/../plugins");
    return dirs;
}

// A path (with a folder part, or a file that exists) as it is; a name
// looked for in `dirs`.
std::string ResolvePlugin(const std::string& name_or_path, const std::vector<std::string>& dirs, std::string* error) {
    if (name_or_path.find_first_of("/\\") != std::string::npos || GetFileAttributesA(name_or_path.c_str()) !=
                                                                      INVALID_FILE_ATTRIBUTES) {
        return name_or_path;
    }
    const std::string path = FindDeliverable(name_or_path, dirs);
    if (path.empty() && error) {
        *error = "no deliverable '" + name_or_path + "' in the plug-in folders";
    }
    return path;
}

}  // namespace
}  // namespace modhost

#ifndef MODHOST_VERSION
#define MODHOST_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("modhost %s\n", MODHOST_VERSION);
        return 0;
    }
    if (argc < 2 || std::string(argv[1]) != "validate") {
        std::fputs("usage: modhost validate PLUGIN|FOLDER... (this build validates only; see modhost validate --help)\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : (std::string(argv[1]) == "--help" ? 0 : 2);
    }
    static const char* const valued[] = {"--plugins", "--level", "--seed", "--json", "--timeout", "--test"};
    modhost::Args args;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        bool takes_value = false;
        for (const char* v : valued) {
            takes_value = takes_value || a == v;
        }
        if (takes_value && i + 1 < argc) {
            const std::string value = argv[++i];
            if (a == "--plugins") {
                args.common.plugin_dirs.push_back(value);
            } else {
                args.options.push_back({a, value});
            }
        } else if (a.size() > 1 && a[0] == '-') {
            args.flags.push_back(a);
        } else {
            args.positional.push_back(a);
        }
    }
    const std::vector<std::string> dirs = modhost::PluginDirs(args.common);
    args.resolve = [&dirs](const std::string& name_or_path, std::string* error) {
        return modhost::ResolvePlugin(name_or_path, dirs, error);
    };
    return modhost::CommandValidate(args);
}
