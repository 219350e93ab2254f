// What the unit delay is beyond its pin table, for the host-side tools (see
// ModuleFacts.h). unit_delay.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace unit_delay {

constexpr se::PinFacts kPinFacts[] = {
    se::SignalPin(0, "Signal In"),
    se::SignalPin(1, "Out"),
};

// Its output is its input one sample late, so a patch may feed the output
// back into whatever feeds the input.
constexpr se::ModuleFacts kFacts =
    se::Facts("unit_delay", "Unit_Delay_Z-1_TW2003", "Unit Delay", se::PluginClass::Delay, kPinFacts, 0, true);

}  // namespace unit_delay

namespace se_facts {
inline constexpr const se::ModuleFacts& unit_delay = unit_delay::kFacts;
}
