// Patch files: JSON read into a modhost::Patch.
//
//   {
//     "sample_rate": 44100, "block_size": 256, "seconds": 2.0,
//     "modules": [
//       {"name": "delay", "plugin": "unit_delay",
//        "values": {"Signal In": {"sine": {"frequency": 220, "amplitude": 5}}}},
//       {"name": "mix", "plugin": "multi_choice16", "pin_count": 52,
//        "values": {"Choice": "Input 2"}}
//     ],
//     "wires":   [{"from": "delay.Out", "to": "mix.Add Signal"}],
//     "changes": [{"time": 0.5, "pin": "delay.Signal In", "value": 2.5}],
//     "record":  ["delay.Out"]
//   }
//
// Values: a number in the units the pin shows (volts, Hz, dB; 0/1 for
// booleans), a string (a list item's name, or a text), true/false, or an
// object {"ramp": {"from", "to", "seconds"}} or {"sine": {"frequency",
// "amplitude", "offset"}}. Pins are named "module.pin"; a pin name may also
// be "#index" or "name#k" (the k-th pin of that name).
#pragma once

#include <string>

#include "modhost/patch.h"

namespace modhost {

// Reads a patch file; false with a message naming the place on error.
bool LoadPatchFile(const std::string& path, Patch* patch, std::string* error);
// Reads a patch from JSON text; `origin` names it in messages.
bool ParsePatch(const std::string& text, const std::string& origin, Patch* patch, std::string* error);

}  // namespace modhost
