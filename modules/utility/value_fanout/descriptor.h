// What the value fan-out is beyond its pin table, for the host-side tools
// (see ModuleFacts.h). value_fanout.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace value_fanout {

constexpr se::PinFacts kPinFacts[] = {
    se::ControlPin(0, "Value In", se::Unit::None, -10.0f, 10.0f),
    se::ValuePin(1, "Value Out", se::Unit::None, -10.0f, 10.0f),
};

constexpr se::ModuleFacts kFacts =
    se::Facts("value_fanout", "morvane value_fanout 1.2.1+", "Value Fan-out", se::PluginClass::Utility, kPinFacts, 4);

}  // namespace value_fanout

namespace se_facts {
inline constexpr const se::ModuleFacts& value_fanout = value_fanout::kFacts;
}
