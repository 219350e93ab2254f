// What the biquad filter is beyond its pin table, for the host-side tools
// (see ModuleFacts.h). biquad_filter.cpp checks it against the pin table.
#pragma once

#include "ModuleFacts.h"
#include "dsp/biquad_design.h"

namespace biquad_filter {

// The ranges are those of the "Hz/Octave/dB" convention, the default;
// under "SE 0 - 10 volts" the same pins read 0 to 10 V. Frequencies above
// dsp::kTopFraction x the sample rate design at that top.
constexpr se::PinFacts kPinFacts[] = {
    se::SignalPin(0, "Input"),
    se::TopAtRate(se::ControlPin(1, "Center Freq", se::Unit::Hz, 10.0f, 20000.0f, se::HINT_LOGARITHMIC),
                  dsp::kTopFraction),
    se::ControlPin(2, "Bandwidth", se::Unit::Octaves, 0.0f, 20.0f),
    se::ControlPin(3, "Gain", se::Unit::Decibels, -30.0f, 30.0f),
    se::ChoicePin(4, "Filter Type", se::HINT_NOT_AUTOMATABLE),
    // The coefficients of the custom response, as numbers.
    se::ControlPin(5, "a0", se::Unit::None, -10.0f, 10.0f),
    se::ControlPin(6, "a1", se::Unit::None, -10.0f, 10.0f),
    se::ControlPin(7, "a2", se::Unit::None, -10.0f, 10.0f),
    se::ControlPin(8, "b1", se::Unit::None, -10.0f, 10.0f),
    se::ControlPin(9, "b2", se::Unit::None, -10.0f, 10.0f),
    se::Named(se::SignalPin(10, "  Output"), "output", "Output"),
    se::ChoicePin(11, "Input Mode", se::HINT_NOT_AUTOMATABLE),
    se::ChoicePin(12, "Quality", se::HINT_NOT_AUTOMATABLE),
};

constexpr se::ModuleFacts kFacts =
    se::Facts("biquad_filter", "morvane Biquad Filter", "Biquad Filter", se::PluginClass::Filter, kPinFacts);

}  // namespace biquad_filter

namespace se_facts {
inline constexpr const se::ModuleFacts& biquad_filter = biquad_filter::kFacts;
}
