// What the auto list values generator is beyond its pin table, for the
// host-side tools (see ModuleFacts.h). autolist_values.cpp checks it
// against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace autolist_values {

constexpr se::PinFacts kPinFacts[] = {
    // The first output, always 0; its pin is named "0".
    se::Named(se::SignalPin(0, "0"), "zero", "Zero"),
    se::SignalPin(1, "Value"),
};

// Eight value outputs for an outside host: 1/8 to 8/8 of the full scale.
constexpr se::ModuleFacts kFacts =
    se::Facts("autolist_values", "morvane AutoList Values", "AutoList Values", se::PluginClass::Constant, kPinFacts, 8);

}  // namespace autolist_values

namespace se_facts {
inline constexpr const se::ModuleFacts& autolist_values = autolist_values::kFacts;
}
