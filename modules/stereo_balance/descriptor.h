// What the stereo balance is beyond its pin table, for the host-side tools
// (see ModuleFacts.h). stereo_balance.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace stereo_balance {

constexpr se::PinFacts kPinFacts[] = {
    se::Named(se::SignalPin(0, "Audio_L", se::HINT_LEFT), "audio_l", "Left In"),
    se::Named(se::SignalPin(1, "Audio_R", se::HINT_RIGHT), "audio_r", "Right In"),
    se::Named(se::ControlPin(2, "Volume +/-10", se::Unit::Volts, -10.0f, 10.0f), "volume", "Volume"),
    se::Named(se::ControlPin(3, "Balance +/-5", se::Unit::Volts, -5.0f, 5.0f), "balance", "Balance"),
    se::SignalPin(4, "Left", se::HINT_LEFT),
    se::SignalPin(5, "Right", se::HINT_RIGHT),
    se::ChoicePin(6, "Mode", se::HINT_NOT_AUTOMATABLE),
    se::ChoicePin(7, "Swap Outputs"),
};

constexpr se::ModuleFacts kFacts =
    se::Facts("stereo_balance", "ST_Bal_Vol_TW2003", "Stereo Balance", se::PluginClass::Mixer, kPinFacts);

}  // namespace stereo_balance

namespace se_facts {
inline constexpr const se::ModuleFacts& stereo_balance = stereo_balance::kFacts;
}
