// What the wave player is beyond its pin table, for the host-side tools
// (see ModuleFacts.h). wave_player.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"

namespace wave_player {

constexpr se::PinFacts kPinFacts[] = {
    // Plays while above 0 V (Off/On), or starts on a step away from 0 V
    // (Trigger).
    se::ControlPin(0, "Gate", se::Unit::Volts, 0.0f, 10.0f, se::HINT_TOGGLE),
    // Jumps back on a step away from 0 V.
    se::ControlPin(1, "Rewind", se::Unit::Volts, 0.0f, 10.0f, se::HINT_TRIGGER),
    se::FilePin(2, "Wave File in"),
    se::ControlPin(3, "File Pos", se::Unit::Volts, 0.0f, 10.0f),
    se::ControlPin(4, "Start Adj", se::Unit::Volts, 0.0f, 10.0f),
    se::ControlPin(5, "End Adj", se::Unit::Volts, 0.0f, 10.0f),
    // One volt per octave; 5 V plays at the recorded speed.
    se::ControlPin(6, "Pitch", se::Unit::Volts, 0.0f, 10.0f),
    se::ChoicePin(7, "Direction"),
    se::ChoicePin(8, "Repeat"),
    se::ChoicePin(9, "Use File Loop"),
    se::ChoicePin(10, "Rewind Mode", se::HINT_NOT_AUTOMATABLE),
    se::ChoicePin(11, "Gate Mode", se::HINT_NOT_AUTOMATABLE),
    se::SignalPin(12, "Output L", se::HINT_LEFT),
    se::SignalPin(13, "Output R", se::HINT_RIGHT),
    se::Named(se::ValuePin(14, "File Pos", se::Unit::Volts, 0.0f, 10.0f), "file_pos_out", "File Pos Out"),
    se::Named(se::ValuePin(15, "Play Length (ms)", se::Unit::Milliseconds, 0.0f, 3600000.0f), "play_length_ms",
              "Play Length"),
};

constexpr se::ValidatorNote kValidatorNotes[] = {
    {"allocation", nullptr, nullptr,
     "the player opens and reads its file in the first process call after a name change, and allocates the "
     "file's buffers there",
     nullptr},
};

constexpr se::ModuleFacts kFacts = se::Facts("wave_player", "morvane Reelmont2+ module ", "Wave Player",
                                             se::PluginClass::Generator, kPinFacts, kValidatorNotes);

}  // namespace wave_player

namespace se_facts {
inline constexpr const se::ModuleFacts& wave_player = wave_player::kFacts;
}
