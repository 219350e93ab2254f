// What the logical AND is beyond its pin table, for the host-side tools
// (see ModuleFacts.h). conjunction.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace conjunction {

constexpr se::PinFacts kPinFacts[] = {
    se::ValuePin(0, "Output", se::Unit::None, 0.0f, 1.0f),
    se::ChoicePin(1, "Input"),
};

constexpr se::ModuleFacts kFacts =
    se::Facts("conjunction", "morvane conjunction ", "Logical AND", se::PluginClass::Function, kPinFacts, 4);

}  // namespace conjunction

namespace se_facts {
inline constexpr const se::ModuleFacts& conjunction = conjunction::kFacts;
}
