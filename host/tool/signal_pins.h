// Which audio pins carry a signal rather than a control voltage, for
// modhost apply (which plays a file through them) and modhost list.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "modhost/names.h"
#include "modhost/plugin.h"

namespace modhost {

inline bool NameHas(const std::string& name, std::initializer_list<const char*> words) {
    std::string lower = TrimBlanks(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return lower.find(w) != std::string::npos; });
}

// A signal input: an audio input with no range of its own, resting at 0,
// named as a signal is ("Input", "Signal In", "Audio_L"); control inputs
// (a frequency, a gain, a gate) have a range, another default or another
// name.
inline bool SignalInput(const PinDescription& p) {
    const bool rests = !p.default_value || std::atof(p.default_value->c_str()) == 0.0;
    return p.is_audio() && p.is_input() && !p.extra && rests && NameHas(p.name, {"in", "audio", "signal"});
}

// A signal output: an audio output named as one ("Out", "Left", "Right").
inline bool SignalOutput(const PinDescription& p) {
    return p.is_audio() && p.is_output() && NameHas(p.name, {"out", "left", "right"});
}

}  // namespace modhost
