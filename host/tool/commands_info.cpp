// modhost info: a deliverable's identity and its pin table.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "modhost/plugin.h"

namespace modhost {

namespace {

// Filled by CLI11 when the command line is parsed. With neither json nor markdown set, Info prints
// the plain listing.
struct InfoOptions {
    CommonOptions common;
    std::string plugin;
    bool json = false;
    bool markdown = false;
};

// "0 to 20000" from an audio pin's range text (upper and lower bound,
// twice), the items of a list pin, or the extension of a file-name pin.
std::string RangeText(const PinDescription& p) {
    if (!p.extra) return "";
    if (p.datatype == se::PT_LIST) {
        std::string items;
        // Items "Off" and "On" become `Off`, `On`, with the comma placed before every item but the
        // first.
        for (const auto& item : p.list_items()) items += (items.empty() ? "" : ", ") + ("`" + item + "`");
        return items;
    }
    double high = 0.0, low = 0.0;
    // Reads only the first two numbers, upper bound first; min and max put them in ascending
    // order. Text that does not parse as two numbers falls through and is shown as it stands.
    if (p.is_audio() && std::sscanf(p.extra->c_str(), "%lf,%lf", &high, &low) == 2) {
        char text[64];
        std::snprintf(text, sizeof text, "%g to %g", std::min(low, high), std::max(low, high));
        return text;
    }
    return (p.flags & se::PF_FILENAME) ? "file extension `" + *p.extra + "`" : "`" + *p.extra + "`";
}

std::string Cell(std::string s) {
    // A bare | would end the table cell. The replacement is two characters long and the | now sits
    // at at + 1, so the search resumes at at + 2; resuming any earlier would find the same one
    // forever. "a|b" becomes "a\|b".
    for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2)) s.replace(at, 1, "\\|");
    return s;
}

// The pin table as Markdown, for the reference pages (make docs).
void PrintMarkdown(const Plugin& plugin) {
    const ModuleDescription& d = plugin.description();
    std::printf("Name \"%s\", id \"%s\", variant %s.\n\n", d.name.c_str(), d.id.c_str(), VariantName(plugin.variant()));
    std::printf("| # | Pin | Direction | Type | Default | Range, items | Flags |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& p : plugin.pins()) {
        std::string shown = p.default_value ? "`" + Cell(*p.default_value) + "`" : "";
        const auto items = p.list_items();
        // A list pin's default is an index held as text. Without a default, -1 fails the range
        // test below and no item is looked up.
        const int index = p.default_value ? std::atoi(p.default_value->c_str()) : -1;
        // Default "1" with items "Off" and "On" is shown as `1` (`On`). An index outside the list
        // is printed alone, without reading past the items.
        if (p.datatype == se::PT_LIST && index >= 0 && index < static_cast<int>(items.size())) {
            shown += " (`" + Cell(items[static_cast<size_t>(index)]) + "`)";
        }
        // The strings whose c_str() is passed are temporaries that live until printf returns, so
        // they must stay inside this one call.
        std::printf("| %d | `%s` | %s | %s | %s | %s | %s |\n", p.index, Cell(p.name).c_str(), DirectionName(p.direction),
                    DatatypeName(p.datatype), shown.c_str(), Cell(RangeText(p)).c_str(),
                    p.flags ? FlagNames(p.flags).c_str() : "");
    }
    std::printf("\nValues are in the units a pin shows: volts for audio pins (a sample of 1.0 is 10 V) unless its\n"
                "page says otherwise; ranges are in the same units. List pins take an item's name or its index.\n");
    if (plugin.autoduplicates()) {
        std::printf("\nThe last pin repeats: a patch sets how many pins the instance has with `pin_count`.\n");
    }
}

// Returns the exit code: 1 when the plug-in is not found or does not load, otherwise 0. Errors go
// to stderr, which keeps stdout clean for a program that reads the JSON or Markdown.
int Info(const InfoOptions& options) {
    std::string error;
    const std::string path = ResolvePlugin(options.plugin, PluginDirs(options.common), &error);
    if (path.empty()) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    auto plugin = Plugin::Load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    const ModuleDescription& d = plugin->description();
    if (options.markdown) {
        PrintMarkdown(*plugin);
        return 0;
    }
    if (options.json) {
        // Unlike the listing below, this gives flags, sdk_version and version for every variant,
        // and pin flags as a number instead of names.
        nlohmann::json j;
        j["path"] = plugin->path();
        j["variant"] = VariantName(plugin->variant());
        j["name"] = d.name;
        j["id"] = d.id;
        j["about"] = d.about;
        j["flags"] = d.flags;
        j["sdk_version"] = d.sdk_version;
        j["version"] = d.version;
        j["pins"] = nlohmann::json::array();
        for (const auto& p : plugin->pins()) {
            nlohmann::json jp;
            jp["index"] = p.index;
            jp["name"] = p.name;
            jp["direction"] = DirectionName(p.direction);
            jp["datatype"] = DatatypeName(p.datatype);
            jp["flags"] = p.flags;
            // A pin without a default gives null, which a reader can tell from a default that is
            // an empty text. The same holds for extra.
            jp["default"] = p.default_value ? nlohmann::json(*p.default_value) : nlohmann::json();
            jp["extra"] = p.extra ? nlohmann::json(*p.extra) : nlohmann::json();
            jp["has_variable"] = p.has_variable;
            j["pins"].push_back(jp);
        }
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    std::printf("%s\n", plugin->path().c_str());
    std::printf("  variant      %s\n", VariantName(plugin->variant()));
    std::printf("  name         \"%s\"\n", d.name.c_str());
    std::printf("  id           \"%s\"\n", d.id.c_str());
    // Variant A shows its version; the other variants show flags and SDK version instead.
    if (plugin->variant() == Variant::A) {
        std::printf("  version      %d\n", d.version);
    } else {
        std::printf("  flags        %d\n", d.flags);
        std::printf("  sdk version  %d\n", d.sdk_version);
    }
    std::printf("  about\n");
    std::string line;
    // The added newline makes the loop print the last line too, which otherwise would stay in
    // `line`. An empty text still prints one empty row.
    for (char c : d.about + "\n") {
        if (c == '\n') {
            std::printf("    | %s\n", line.c_str());
            line.clear();
        } else {
            line += c;
        }
    }
    std::printf("  pins (%zu)\n", plugin->pins().size());
    // The widths must match those of the rows below. They are minimums: a longer name is not cut
    // but pushes its row to the right.
    std::printf("    %3s  %-22s %-8s %-6s %-10s %-30s %s\n", "#", "name", "dir", "type", "default", "extra", "flags");
    for (const auto& p : plugin->pins()) {
        // Quotes set an empty text, shown as "", apart from an absent one, shown as -.
        std::printf("    %3d  %-22s %-8s %-6s %-10s %-30s %s\n", p.index, ("\"" + p.name + "\"").c_str(),
                    DirectionName(p.direction), DatatypeName(p.datatype),
                    p.default_value ? ("\"" + *p.default_value + "\"").c_str() : "-",
                    p.extra ? ("\"" + *p.extra + "\"").c_str() : "-", p.flags ? FlagNames(p.flags).c_str() : "-");
    }
    return 0;
}

}  // namespace

CommandRun AddInfoCommand(CLI::App& program) {
    // CLI11 keeps references to these fields and writes to them when it parses, after this
    // function has returned. The returned function shares ownership of the struct, so the caller
    // must hold on to it until parsing is done.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = program.add_subcommand("info", "Identity and pin table of a deliverable");
    command->add_option("PLUGIN", options->plugin, "A deliverable's name or path")->required();
    command->add_flag("--json", options->json, "Print the description as JSON");
    // Info tests markdown before json; excluding one with the other means a user who gives both
    // gets an error, not a silent choice.
    command->add_flag("--markdown", options->markdown, "Print the pin table as Markdown (for the reference pages)")
        ->excludes("--json");
    AddCommonOptions(*command, options->common);
    return [options] { return Info(*options); };
}

}  // namespace modhost
