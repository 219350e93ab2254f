/*
 * Finds module descriptors by scanning the list from All() and turns descriptor enums into fixed
 * text. Each lookup walks the list from the front, so the first match wins if two entries share a
 * name, and the result points at the listed descriptor itself, not a copy.
 */
#include "registry.h"

namespace se_facts {

const se::ModuleFacts* ByDeliverable(const std::string& deliverable) {
    for (const se::ModuleFacts* f : All()) {
        if (deliverable == f->deliverable) {
            return f;
        }
    }
    return nullptr;
}

const se::ModuleFacts* ById(const std::string& id) {
    for (const se::ModuleFacts* f : All()) {
        if (id == f->id) {
            return f;
        }
    }
    return nullptr;
}

bool CarriesFeedback(const std::string& id) {
    const se::ModuleFacts* f = ById(id);
    // An unknown id gives false, the same answer as a known module without feedback.
    return f && f->carries_feedback;
}

const se::PinFacts* PinRow(const se::ModuleFacts& facts, int32_t index) {
    if (index < 0 || facts.pin_count <= 0) {
        return nullptr;
    }
    // An index past the end is clamped to the last row: with 3 rows, index 7 gives row 2. The
    // clamp doesn't check that the last pin repeats.
    return &facts.pins[index < facts.pin_count ? index : facts.pin_count - 1];
}

const char* RoleName(se::PinRole role) {
    switch (role) {
    case se::PinRole::Signal:
        return "signal";
    case se::PinRole::Control:
        return "control";
    case se::PinRole::Value:
        return "value";
    case se::PinRole::File:
        return "file";
    }
    // Reached only by a value without a case; leaving out a default lets compilers warn about an
    // unhandled enumerator.
    return "";
}

const char* UnitName(se::Unit unit) {
    switch (unit) {
    case se::Unit::None:
        return "";
    case se::Unit::Volts:
        return "V";
    case se::Unit::Hz:
        return "Hz";
    case se::Unit::Octaves:
        return "octaves";
    case se::Unit::Decibels:
        return "dB";
    case se::Unit::Seconds:
        return "s";
    case se::Unit::Milliseconds:
        return "ms";
    }
    // Same text as Unit::None, so callers can't tell the two apart.
    return "";
}

const char* ClassName(se::PluginClass c) {
    switch (c) {
    case se::PluginClass::Filter:
        return "filter";
    case se::PluginClass::Equaliser:
        return "equaliser";
    case se::PluginClass::Mixer:
        return "mixer";
    case se::PluginClass::Spatial:
        return "spatial";
    case se::PluginClass::Delay:
        return "delay";
    case se::PluginClass::Utility:
        return "utility";
    case se::PluginClass::Function:
        return "function";
    case se::PluginClass::Constant:
        return "constant";
    case se::PluginClass::Generator:
        return "generator";
    }
    return "";
}

}  // namespace se_facts
