#include "signal_pins.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "modhost/names.h"
#include "registry.h"

namespace modhost {

namespace {

bool NameHas(const std::string& name, std::initializer_list<const char*> words) {
    std::string lower = TrimBlanks(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return lower.find(w) != std::string::npos; });
}

// The descriptor's row for pin `p`, or null for a deliverable without one.
const se::PinFacts* RowOf(const Plugin& plugin, const PinDescription& p) {
    const se::ModuleFacts* facts = se_facts::ById(plugin.description().id);
    return facts ? se_facts::PinRow(*facts, p.index) : nullptr;
}

}  // namespace

bool SignalInput(const Plugin& plugin, const PinDescription& p) {
    if (!p.is_audio() || !p.is_input())
        return false;
    if (const se::PinFacts* row = RowOf(plugin, p))
        return row->role == se::PinRole::Signal;
    // Without a descriptor: an audio input with no range of its own, resting
    // at 0, named as a signal is ("Input", "Signal In", "Audio_L"); control
    // inputs (a frequency, a gain, a gate) have a range, another default or
    // another name.
    const bool rests = !p.default_value || std::atof(p.default_value->c_str()) == 0.0;
    return !p.extra && rests && NameHas(p.name, {"in", "audio", "signal"});
}

bool SignalOutput(const Plugin& plugin, const PinDescription& p) {
    if (!p.is_audio() || !p.is_output())
        return false;
    if (const se::PinFacts* row = RowOf(plugin, p))
        return row->role == se::PinRole::Signal;
    // Without a descriptor: an audio output named as one ("Out", "Left").
    return NameHas(p.name, {"out", "left", "right"});
}

}  // namespace modhost
