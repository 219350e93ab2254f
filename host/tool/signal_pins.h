// Which audio pins carry a signal rather than a control voltage or a
// reported value: modhost apply plays a file through them, modhost list
// names a module's kind by them, and the Python package's process() feeds
// and returns them.
#pragma once

#include "modhost/plugin.h"

namespace modhost {

// The project's own deliverables say it in their descriptors (their
// module folder's descriptor.h); any other deliverable of this interface
// is judged by its pin's own description.
bool SignalInput(const Plugin& plugin, const PinDescription& p);
bool SignalOutput(const Plugin& plugin, const PinDescription& p);

}  // namespace modhost
