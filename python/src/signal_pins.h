// Which audio pins carry the signal a module processes, and which carry a
// value the user sets or the module reports. process() feeds its array
// into the signal inputs and returns the signal outputs; every other audio
// input is a control, set by name or automated.
#pragma once

#include "modhost/plugin.h"

namespace modhost::python {

bool IsSignalInput(const PinDescription& pin);
bool IsSignalOutput(const PinDescription& pin);

}  // namespace modhost::python
