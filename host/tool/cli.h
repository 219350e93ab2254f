// What the modhost commands share: how each command declares its options
// (CLI11), how loud it is, and the plug-in search path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin_lookup.h"
#include "validate/validate.h"

namespace CLI {
class App;
}

namespace modhost {

// Registers the common options on a command.
void AddCommonOptions(CLI::App& command, CommonOptions& options);

// What a command runs once its command line has been read.
using CommandRun = std::function<int()>;

// Each command adds itself to the program and returns what to run when
// it is the one chosen.
CommandRun AddInfoCommand(CLI::App& program);
CommandRun AddRenderCommand(CLI::App& program);
CommandRun AddValidateCommand(CLI::App& program);
CommandRun AddResponseCommand(CLI::App& program);
CommandRun AddListCommand(CLI::App& program);
CommandRun AddApplyCommand(CLI::App& program);
CommandRun AddSweepCommand(CLI::App& program);

// Progress lines belong on a terminal, never in a file or a pipe.
bool ShowProgress(const CommonOptions& options);

// Folders searched for deliverables named without a path: --plugins,
// then MODHOST_PLUGIN_PATH (colon-separated), then the plug-in folders
// beside the modhost program (plugins/ in a build, lib/modhost/plugins
// when installed).
std::vector<std::string> PluginDirs(const CommonOptions& options);


}  // namespace modhost
