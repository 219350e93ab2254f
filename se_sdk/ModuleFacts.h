// What a module's folder says about the module beyond its pin table: how
// an outside host should show it (a human name, a plug-in class, the units,
// ranges and readable symbols of its pins), which audio inputs carry the
// signal it processes, how many copies of a repeating pin an outside host
// gets, whether a cycle of wires may run through it, and what the
// validator should take as documented behaviour.
//
// Each module folder holds a descriptor.h with one se::ModuleFacts per
// deliverable, written as constexpr data. The deliverable's own source
// checks it against its pin table at compile time (FactsFollowPins in
// PinTable.h), so a pin renamed, added or moved in one and not the other
// stops the build.
// The deliverables use nothing of it at run time; the host-side tools
// (modhost, the validator, the LV2 generator and adapter) read all
// descriptors through the registry that the build writes from the list of
// deliverables (facts/registry.h). Like se_types.h, this header is shared
// by both sides and needs nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace se {

// What a pin is to someone who wires the module up.
enum class PinRole : uint8_t {
    Signal,   // audio carried sample for sample: an input the module processes, or an output
    Control,  // an input the user sets: a level, a frequency, a gate, a choice
    Value,    // an output that reports a value rather than carries a signal
    File,     // a file name the module reads
};

// The unit of a pin's shown value. Audio pins show volts (a sample of 1.0
// is 10 V) unless their unit says the number means something else.
enum class Unit : uint8_t {
    None,
    Volts,
    Hz,
    Octaves,
    Decibels,
    Seconds,
    Milliseconds,
};

// How an outside host classes the plug-in.
enum class PluginClass : uint8_t {
    Filter,
    Equaliser,
    Mixer,
    Spatial,
    Delay,
    Utility,
    Function,   // a logical or arithmetic function of its inputs
    Constant,   // fixed values
    Generator,  // makes sound of its own
};

// Hints for outside hosts, as bits of PinFacts::hints.
enum PinHint : uint32_t {
    HINT_NONE = 0,
    HINT_LOGARITHMIC = 1u << 0,      // shown on a logarithmic scale
    HINT_TOP_FOLLOWS_RATE = 1u << 1,  // the top is PinFacts::top_of_rate x the sample rate
    HINT_TOGGLE = 1u << 2,           // off at or below 0, on above it
    HINT_TRIGGER = 1u << 3,          // acts on a step away from 0
    HINT_NOT_AUTOMATABLE = 1u << 4,  // a setting that is not meant to change while playing
    HINT_LEFT = 1u << 5,             // the left channel of the module's stereo pair
    HINT_RIGHT = 1u << 6,            // the right channel of the module's stereo pair
};

struct PinFacts {
    int32_t pin;  // the pin this row describes, from the module's pin enum
    // The pin's name exactly as its pin table row gives it; null where the
    // table makes the names (numbered channels), which are then not checked.
    const char* name;
    PinRole role;
    Unit unit;
    // The range an outside host offers, in the shown unit (list pins: their
    // items decide, these are ignored).
    float minimum;
    float maximum;
    // A short, stable name for outside hosts (lower case, digits and
    // underscores), and a human label; null takes both from the pin's name.
    const char* symbol;
    const char* label;
    uint32_t hints;
    // The value an outside host starts from where it should differ from
    // the pin table's default (null: the pin's own default).
    const char* host_default;
    // With HINT_TOP_FOLLOWS_RATE: the highest value the module uses, as a
    // fraction of the sample rate (above it the module works at that top).
    float top_of_rate = 0.0f;
};

// Rows, by role. Named() and StartingAt() add what a row needs beyond that.
constexpr PinFacts SignalPin(int32_t pin, const char* name, uint32_t hints = HINT_NONE) {
    return PinFacts{pin, name, PinRole::Signal, Unit::Volts, -10.0f, 10.0f, nullptr, nullptr, hints, nullptr};
}
constexpr PinFacts ControlPin(int32_t pin, const char* name, Unit unit, float minimum, float maximum,
                              uint32_t hints = HINT_NONE) {
    return PinFacts{pin, name, PinRole::Control, unit, minimum, maximum, nullptr, nullptr, hints, nullptr};
}
// A list or boolean input: its items (or off and on) decide its range.
constexpr PinFacts ChoicePin(int32_t pin, const char* name, uint32_t hints = HINT_NONE) {
    return PinFacts{pin, name, PinRole::Control, Unit::None, 0.0f, 0.0f, nullptr, nullptr, hints, nullptr};
}
constexpr PinFacts ValuePin(int32_t pin, const char* name, Unit unit, float minimum, float maximum) {
    return PinFacts{pin, name, PinRole::Value, unit, minimum, maximum, nullptr, nullptr, HINT_NONE, nullptr};
}
constexpr PinFacts FilePin(int32_t pin, const char* name) {
    return PinFacts{pin, name, PinRole::File, Unit::None, 0.0f, 0.0f, nullptr, nullptr, HINT_NONE, nullptr};
}
constexpr PinFacts Named(PinFacts f, const char* symbol, const char* label) {
    f.symbol = symbol;
    f.label = label;
    return f;
}
constexpr PinFacts StartingAt(PinFacts f, const char* host_default) {
    f.host_default = host_default;
    return f;
}
// A frequency whose top is `fraction` x the sample rate.
constexpr PinFacts TopAtRate(PinFacts f, float fraction) {
    f.hints |= HINT_TOP_FOLLOWS_RATE;
    f.top_of_rate = fraction;
    return f;
}

// A finding of the validator that a module documents as its own
// behaviour: reported as a NOTE with this reason instead of an error.
struct ValidatorNote {
    const char* check;  // the finding it covers
    // Only once this list input has held this item (null: always).
    const char* list_pin;
    const char* item;
    const char* reason;
    // Or only once one of these audio inputs ("a|b|c") has streamed.
    const char* streamed_pins;
};

struct ModuleFacts {
    const char* deliverable;  // the deliverable's file name without suffix
    const char* id;           // the module's identifier text, as it describes itself
    const char* human_name;   // what an outside host shows ("Stereo Balance")
    PluginClass plugin_class;
    const PinFacts* pins;  // one row per described pin, in pin order
    int32_t pin_count;
    // Copies of a repeating last pin that an outside host gets (0 when the
    // last pin does not repeat); an LV2 host cannot add pins later.
    int32_t repeats;
    // The output is the input one sample late: a cycle of wires may run
    // through the module.
    bool carries_feedback;
    const ValidatorNote* notes;
    int32_t note_count;
};

// Builds a ModuleFacts from arrays, so that a descriptor states its rows
// once and the counts follow.
template <std::size_t P>
constexpr ModuleFacts Facts(const char* deliverable, const char* id, const char* human_name, PluginClass c,
                            const PinFacts (&pins)[P], int32_t repeats = 0, bool carries_feedback = false) {
    return ModuleFacts{deliverable,      id,      human_name, c, pins, static_cast<int32_t>(P), repeats,
                       carries_feedback, nullptr, 0};
}
template <std::size_t P, std::size_t N>
constexpr ModuleFacts Facts(const char* deliverable, const char* id, const char* human_name, PluginClass c,
                            const PinFacts (&pins)[P], const ValidatorNote (&notes)[N], int32_t repeats = 0,
                            bool carries_feedback = false) {
    return ModuleFacts{deliverable, id,
                       human_name,  c,
                       pins,        static_cast<int32_t>(P),
                       repeats,     carries_feedback,
                       notes,       static_cast<int32_t>(N)};
}

namespace facts_detail {

constexpr bool SameText(const char* a, const char* b) {
    if (!a || !b) {
        return a == b;
    }
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace facts_detail

}  // namespace se
