#include "signal_pins.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "modhost/names.h"

namespace modhost::python {

namespace {

// The same lists the LV2 adapter shows its ports by, until each module
// states this itself.
const char* const kSignalInputs[] = {"Input", "Add Signal", "Audio_L", "Audio_R", "Signal In"};
const char* const kValueOutputs[] = {"File Pos", "Play Length (ms)"};

bool Listed(const char* const* begin, const char* const* end, const std::string& name) {
    const std::string trimmed = TrimBlanks(name);
    return std::any_of(begin, end, [&](const char* s) { return trimmed == s; });
}

}  // namespace

bool IsSignalInput(const PinDescription& pin) {
    return pin.is_audio() && pin.is_input() && Listed(std::begin(kSignalInputs), std::end(kSignalInputs), pin.name);
}

bool IsSignalOutput(const PinDescription& pin) {
    return pin.is_audio() && pin.is_output() && !Listed(std::begin(kValueOutputs), std::end(kValueOutputs), pin.name);
}

}  // namespace modhost::python
