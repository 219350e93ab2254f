// What the modhost commands share: argument reading and the plug-in
// search path.
#pragma once

#include <string>
#include <vector>

namespace modhost {

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // --name value
    std::vector<std::string> flags;                             // --name

    bool Has(const std::string& flag) const;
    // The value of an option, or `fallback`.
    std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// Splits argv; `valued` lists the options that take a value.
bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& valued, Args* args,
               std::string* error);

// Folders searched for deliverables named without a path: --plugins,
// then MODHOST_PLUGIN_PATH (colon-separated), then plugins/ beside the
// folder of the modhost program.
std::vector<std::string> PluginDirs(const Args& args);

// A deliverable given by name or by path.
std::string ResolvePlugin(const std::string& name_or_path, const std::vector<std::string>& dirs);

int CommandInfo(const Args& args);
int CommandRender(const Args& args);

}  // namespace modhost
