// modhost: loads, describes and runs deliverables of the module interface.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include "cli.h"
#include "modhost/names.h"
#include "modhost/plugin.h"

#ifndef MODHOST_VERSION
#define MODHOST_VERSION "unknown"
#endif

namespace modhost {

void AddCommonOptions(CLI::App& command, CommonOptions& options) {
    // Each --plugins takes one DIR, so a PLUGIN written right after it is not swallowed as another
    // folder.
    command.add_option("--plugins", options.plugin_dirs, "Look for deliverables named without a path in DIR first")
        ->type_name("DIR")
        ->take_all()
        ->allow_extra_args(false);
    command.add_flag("-q,--quiet", options.quiet, "Print only errors and warnings");
    command.add_flag("-v,--verbose", options.verbose, "Print more (repeat for even more)");
}

// Progress goes with stderr: when that is redirected to a file or a pipe, none is shown.
bool ShowProgress(const CommonOptions& options) {
    return !options.quiet && isatty(STDERR_FILENO);
}

// Asks Linux for the path of the running executable, so the plug-in folders are found whatever the
// current folder is. If the link cannot be read, the current folder stands in.
static std::string ProgramDir() {
    char path[4096];
    // readlink does not terminate what it writes, so one byte is held back for the zero added
    // below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The order is the order of search: folders from the command line, then those of the environment
// variable, then the two beside the program.
std::vector<std::string> PluginDirs(const CommonOptions& options) {
    std::vector<std::string> dirs = options.plugin_dirs;
    if (const char* env = std::getenv("MODHOST_PLUGIN_PATH")) {
        std::string s = env;
        size_t start = 0;
        while (start <= s.size()) {
            const size_t colon = s.find(':', start);
            const std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // Empty parts are dropped, so "a::b:" gives just a and b and never adds the current
            // folder by accident.
            if (!part.empty()) dirs.push_back(part);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // A build keeps the deliverables in plugins/ beside bin/; an
    // installation in lib/modhost/plugins.
    dirs.push_back(ProgramDir() + "/../plugins");
    dirs.push_back(ProgramDir() + "/../lib/modhost/plugins");
    return dirs;
}

}  // namespace modhost

// Builds the command line, parses it and runs the one command chosen. Usage errors return 2, help
// and version return 0, and otherwise the command's own status is passed on.
static int Run(int argc, char** argv) {
    CLI::App program{"modhost: loads, describes, runs and checks deliverables of the module interface.\n"
                     "PLUGIN is a path (it has a slash, or the file exists) or a deliverable's name, looked for in\n"
                     "--plugins DIR, then MODHOST_PLUGIN_PATH, then the plug-in folder beside modhost.",
                     "modhost"};
    program.set_version_flag("--version", MODHOST_VERSION);
    program.require_subcommand(1, 1);
    program.footer("Run 'modhost COMMAND --help' for a command's options.");
    // Each call registers a subcommand and returns the function that runs it. A braced list is
    // evaluated from left to right, so this list has the same order as the registrations, which
    // the lookup by index after parsing relies on.
    const std::vector<modhost::CommandRun> commands = {
        modhost::AddInfoCommand(program), modhost::AddRenderCommand(program), modhost::AddValidateCommand(program),
        modhost::AddResponseCommand(program), modhost::AddListCommand(program), modhost::AddApplyCommand(program),
        modhost::AddSweepCommand(program)};
    // An option before any command is named (CLI11 would only say that a
    // command is missing).
    if (argc > 1 && argv[1][0] == '-' && std::string(argv[1]) != "--help" && std::string(argv[1]) != "-h" &&
        std::string(argv[1]) != "--help-all" && std::string(argv[1]) != "--version") {
        std::fprintf(stderr, "modhost: unknown option '%s'%s\nRun 'modhost --help' for the commands and options.\n",
                     argv[1], modhost::DidYouMean(argv[1], {"--help", "--version"}).c_str());
        return 2;
    }
    // A misspelt command is named as such (CLI11 would only say that a
    // command is missing).
    if (argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> names;
        // Without a filter get_subcommands returns only the commands already parsed, and at this
        // point there are none. The filter that accepts everything makes it list all that are
        // registered.
        for (const CLI::App* c : program.get_subcommands([](CLI::App*) { return true; })) names.push_back(c->get_name());
        if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
            std::fprintf(stderr, "modhost: unknown command '%s'%s\nRun 'modhost --help' for the commands.\n", argv[1],
                         modhost::DidYouMean(argv[1], names).c_str());
            return 2;
        }
    }
    try {
        // CLI11 reports requests for help and version by throwing as well. Those types derive from
        // ParseError, so their handlers must stand before the general one or they would be printed
        // as errors with status 2.
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help of the command named, or of modhost.
        std::fputs(program.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(program.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("modhost %s\n", MODHOST_VERSION);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "modhost: %s\n", e.what());
        // get_subcommands now holds what was recognised before the error. After a bad --level this
        // reads "modhost validate --help"; if no command was reached, it names plain modhost.
        std::fprintf(stderr, "Run 'modhost%s --help' for the options.\n",
                     program.get_subcommands().empty() ? "" : (" " + program.get_subcommands().front()->get_name()).c_str());
        return 2;
    }
    // The commands were added in this order.
    const auto all = program.get_subcommands([](CLI::App*) { return true; });
    // Pairs each registered command with the function at the same index. A command added to CLI11
    // but not to the list, or in another order, would run the wrong function.
    for (size_t i = 0; i < all.size() && i < commands.size(); ++i) {
        if (all[i]->parsed()) return commands[i]();
    }
    return 2;
}

int main(int argc, char** argv) {
    // Nothing a patch or a deliverable does may end modhost without a word.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "modhost: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modhost: %s\n", e.what());
        return 1;
    }
}
