// modhost list: every deliverable on the search path, like lv2ls.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "cli.h"
#include "modhost/plugin.h"
#include "signal_pins.h"

namespace modhost {

namespace {

struct ListOptions {
    CommonOptions common;
    bool json = false;
};

struct Found {
    std::string file, name, kind, variant, error;
    size_t pins = 0;
};

// What a module does to a signal, from its signal pins (the ones modhost
// apply uses): an effect takes and gives one, a source only gives one, a
// sink only takes one; a control module has none.
std::string KindOf(const Plugin& plugin) {
    bool in = false, out = false;
    for (const auto& p : plugin.pins()) {
        in = in || SignalInput(plugin, p);
        out = out || SignalOutput(plugin, p);
    }
    return in && out ? "effect" : out ? "source" : in ? "sink" : "control";
}

// The deliverables of every folder searched, in search order; a file met
// twice (through two folders) is listed once.
std::vector<Found> FindAll(const CommonOptions& options) {
    std::vector<Found> found;
    std::set<std::string> seen;
    for (const auto& dir : PluginDirs(options)) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".so" || ext == ".dll")
                files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            const std::string canonical = std::filesystem::weakly_canonical(f, ec).string();
            if (!seen.insert(canonical).second)
                continue;
            Found item;
            item.file = canonical;
            item.name = f.stem().string();
            std::unique_ptr<Plugin> plugin = Plugin::Load(canonical, &item.error);
            if (plugin) {
                item.kind = KindOf(*plugin);
                item.variant = VariantName(plugin->variant());
                item.pins = plugin->pins().size();
            }
            found.push_back(item);
        }
    }
    return found;
}

int List(const ListOptions& options) {
    const std::vector<Found> found = FindAll(options.common);
    if (options.json) {
        nlohmann::json j = nlohmann::json::array();
        for (const auto& f : found) {
            nlohmann::json item = {{"name", f.name}, {"file", f.file}};
            if (f.error.empty()) {
                item["kind"] = f.kind;
                item["variant"] = f.variant;
                item["pins"] = f.pins;
            } else {
                item["error"] = f.error;
            }
            j.push_back(item);
        }
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    if (!options.common.quiet)
        std::printf("%-20s %-8s %-8s %5s  %s\n", "NAME", "KIND", "VARIANT", "PINS", "FILE");
    for (const auto& f : found) {
        if (f.error.empty()) {
            std::printf("%-20s %-8s %-8s %5zu  %s\n", f.name.c_str(), f.kind.c_str(), f.variant.c_str(), f.pins,
                        f.file.c_str());
        } else {
            std::printf("%-20s %-8s %-8s %5s  %s (cannot load: %s)\n", f.name.c_str(), "-", "-", "-", f.file.c_str(),
                        f.error.c_str());
        }
    }
    return 0;
}

}  // namespace

CommandRun AddListCommand(CLI::App& program) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* command =
        program.add_subcommand("list", "Every deliverable on the search path: kind, variant, pins, file");
    command->add_flag("--json", options->json, "Print the list as JSON");
    AddCommonOptions(*command, options->common);
    return [options] { return List(*options); };
}

}  // namespace modhost
