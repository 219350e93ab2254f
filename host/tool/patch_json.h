// Patch files: JSON read into a modhost::Patch. docs/patch-format.md
// describes every key, its type and default, with examples that the tests
// render. In short:
//
//   {
//     "sample_rate": 44100, "block_size": 256, "seconds": 2.0,
//     "modules": [
//       {"name": "delay", "plugin": "unit_delay",
//        "values": {"Signal In": {"sine": {"frequency": 220, "amplitude": 5}}}},
//       {"name": "balance", "plugin": "stereo_balance", "values": {"Mode": "Analogue1"}}
//     ],
//     "wires":   [{"from": "delay.Out", "to": "balance.Audio_L"}],
//     "changes": [{"time": 0.5, "pin": "balance.Balance +/-5", "value": 2.5}],
//     "record":  ["balance.Left", "balance.Right"]
//   }
#pragma once

#include <string>

#include "modhost/patch.h"

namespace modhost {

// Reads a patch file; false with a message naming the place on error.
bool LoadPatchFile(const std::string& path, Patch* patch, std::string* error);
// Reads a patch from JSON text; `origin` names it in messages.
bool ParsePatch(const std::string& text, const std::string& origin, Patch* patch, std::string* error);

}  // namespace modhost
