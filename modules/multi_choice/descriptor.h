// What the multi-choice routers are beyond their pin table, for the
// host-side tools (see ModuleFacts.h): one set of facts per channel count,
// laid out as multi_choice.h lays out the pins. multi_choice.cpp checks the
// build's own set against its pin table.
#pragma once

#include "ModuleFacts.h"
#include "build_texts.h"

namespace multi_choice {

template <int32_t Channels>
struct RouterFacts {
    static constexpr int32_t kRows = 3 * Channels + 2;
    struct Rows {
        se::PinFacts pins[kRows];
    };

    // The channel pins' names ("Choice3", "Level3", "Out3") are made by the
    // pin table; their symbols follow from them ("choice3", ...). A level starts at unity in an outside host, so
    // that a router added there passes its chosen inputs at once; the pin
    // table's own default of 0 keeps a patch's router silent until its
    // levels are set.
    static constexpr Rows MakeRows() {
        Rows r{};
        for (int32_t c = 0; c < Channels; ++c) {
            r.pins[3 * c] = se::ChoicePin(3 * c, nullptr);
            r.pins[3 * c + 1] = se::StartingAt(se::ControlPin(3 * c + 1, nullptr, se::Unit::Volts, 0.0f, 10.0f), "10");
            r.pins[3 * c + 2] = se::SignalPin(3 * c + 2, nullptr);
        }
        r.pins[3 * Channels] = se::Named(se::ChoicePin(3 * Channels, "Levels Active?", se::HINT_NOT_AUTOMATABLE),
                                         "levels_active", "Levels Active");
        r.pins[3 * Channels + 1] = se::SignalPin(3 * Channels + 1, "Add Signal");
        return r;
    }
    static constexpr Rows kRowsOf = MakeRows();
    // An outside host gets one signal input per channel, so that every
    // choice can pick an input of its own.
    static constexpr se::ModuleFacts kFacts{BuildTexts<Channels>::deliverable,
                                            BuildTexts<Channels>::id,
                                            BuildTexts<Channels>::human_name,
                                            se::PluginClass::Mixer,
                                            kRowsOf.pins,
                                            kRows,
                                            Channels,
                                            false,
                                            nullptr,
                                            0};
};

}  // namespace multi_choice

namespace se_facts {
inline constexpr const se::ModuleFacts& multi_choice16 = multi_choice::RouterFacts<16>::kFacts;
inline constexpr const se::ModuleFacts& multi_choice12 = multi_choice::RouterFacts<12>::kFacts;
}  // namespace se_facts
