// modhost: loads, describes and runs deliverables of the module interface.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "modhost/dynamic_library.h"
#include "modhost/plugin.h"

namespace modhost {

bool Args::Has(const std::string& flag) const {
    for (const auto& f : flags) {
        if (f == flag) return true;
    }
    return false;
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
    for (const auto& [k, v] : options) {
        if (k == name) return v;
    }
    return fallback;
}

bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& valued, Args* args,
               std::string* error) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            std::string name = a;
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
            }
            bool takes_value = false;
            for (const auto& v : valued) {
                if (v == name) takes_value = true;
            }
            if (takes_value) {
                if (eq != std::string::npos) {
                    args->options.push_back({name, a.substr(eq + 1)});
                } else if (i + 1 < argc) {
                    args->options.push_back({name, argv[++i]});
                } else {
                    *error = "option " + name + " needs a value";
                    return false;
                }
            } else {
                args->flags.push_back(a);
            }
        } else {
            args->positional.push_back(a);
        }
    }
    return true;
}

static std::string ProgramDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::vector<std::string> PluginDirs(const Args& args) {
    std::vector<std::string> dirs;
    for (const auto& [k, v] : args.options) {
        if (k == "--plugins") dirs.push_back(v);
    }
    if (const char* env = std::getenv("MODHOST_PLUGIN_PATH")) {
        std::string s = env;
        size_t start = 0;
        while (start <= s.size()) {
            const size_t colon = s.find(':', start);
            const std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!part.empty()) dirs.push_back(part);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    dirs.push_back(ProgramDir() + "/../plugins");
    return dirs;
}

std::string ResolvePlugin(const std::string& name_or_path, const std::vector<std::string>& dirs) {
    // A name found nowhere is kept, so that loading it names what was asked.
    const std::string path = FindDeliverable(name_or_path, dirs);
    return path.empty() ? name_or_path : path;
}

}  // namespace modhost

static void Usage(FILE* out) {
    std::fputs(
        "usage: modhost <command> [arguments]\n"
        "\n"
        "  info PLUGIN [--json]              identity and pin table of a deliverable\n"
        "  render PATCH -o OUT.wav [--seconds S] [--rate HZ] [--block N] [--plot OUT.svg]\n"
        "                [--format float|pcm16|pcm24]\n"
        "                                    run a patch file and write what it records\n"
        "  validate PLUGIN|FOLDER... [--level N] [--seed S] [--json FILE] [--test NAME] [-v]\n"
        "                                    drive deliverables hard and report what a host\n"
        "                                    would suffer from (exit status 1 on any FAIL)\n"
        "  response PLUGIN|PATCH --from PIN --to PIN -o OUT.svg [--set PIN=VALUE]...\n"
        "                [--each PIN=V1,V2,...] [--csv FILE] [--exact cookbook]\n"
        "                                    frequency response from an impulse, as a plot\n"
        "\n"
        "PLUGIN is a path or a deliverable's name, looked for in --plugins DIR,\n"
        "then in MODHOST_PLUGIN_PATH, then in plugins/ beside modhost's folder.\n",
        out);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        Usage(stdout);
        return 0;
    }
    modhost::Args args;
    std::string error;
    // The options that take a value, by command ("info --json" is a flag,
    // "validate --json FILE" names a file).
    std::vector<std::string> valued = {"--plugins"};
    if (command == "render") {
        valued.insert(valued.end(), {"-o", "--output", "--seconds", "--rate", "--block", "--plot", "--format"});
    } else if (command == "validate") {
        valued.insert(valued.end(), {"--level", "--seed", "--json", "--timeout", "--test"});
    } else if (command == "response") {
        valued.insert(valued.end(), {"-o", "--output", "--from", "--to", "--set", "--each", "--rate", "--block",
                                     "--seconds", "--csv", "--points", "--exact", "--title", "--amplitude",
                                     "--low", "--high"});
    }
    if (!modhost::ParseArgs(argc, argv, 2, valued, &args, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 2;
    }
    // Running out of memory anywhere ends the command with a message, not
    // an abort.
    try {
        if (command == "info") return modhost::CommandInfo(args);
        if (command == "render") return modhost::CommandRender(args);
        if (command == "validate") return modhost::CommandValidate(args);
        if (command == "response") return modhost::CommandResponse(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "modhost: %s: out of memory\n", command.c_str());
        return 1;
    }
    std::fprintf(stderr, "modhost: unknown command '%s'\n", command.c_str());
    Usage(stderr);
    return 2;
}
