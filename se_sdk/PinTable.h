// A module declares its pins once, as a table; GetPinInfo reads it.
//
//   constexpr se::PinSpec<Module> Module::kPins[] = {
//       {PIN_SIGNAL_IN, "Signal In", se::DIR_IN, se::PT_AUDIO, nullptr, nullptr, 0,
//        [](Module& m) -> void* { return &m.m_in; }},
//       ...
//   };
//   bool Module::GetPinInfo(int32_t i, se::PinInfo* info) {
//       static_assert(se::RowsFollowPins(kPins, PIN_COUNT), "...");
//       return se::DescribePin(kPins, *this, i, info);
//   }
//
// Defining the table as a static member of the module class gives the
// accessors access to its private members. Each row names the pin it
// describes, so a row inserted, dropped or moved without the pin enum
// (or the other way round) stops the build instead of shifting every pin
// after it.
#pragma once

#include <cstddef>

#include "ModuleFacts.h"
#include "se_types.h"

namespace se {

template <class M>
struct PinSpec {
    int32_t index;  // the pin this row describes, from the module's pin enum
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;  // or null
    const char* extra;          // list items, range text, file extension, or null
    int32_t flags;
    void* (*variable)(M& module);  // the member that mirrors the pin, or null
};

// Fills `info` from entry `index` of the table; false past its end. Only
// the fields a pin needs are written; the caller has cleared the record.
template <class M, std::size_t N>
bool DescribePin(const PinSpec<M> (&table)[N], M& module, int32_t index, PinInfo* info) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return false;
    }
    const PinSpec<M>& entry = table[index];
    info->name = entry.name;
    info->direction = entry.direction;
    info->datatype = entry.datatype;
    if (entry.default_value) {
        info->default_value = entry.default_value;
    }
    if (entry.extra) {
        info->extra = entry.extra;
    }
    if (entry.flags) {
        info->flags = entry.flags;
    }
    if (entry.variable) {
        info->variable = entry.variable(module);
    }
    return true;
}

// True when the table has `count` rows and row i describes pin i.
template <class M, std::size_t N>
constexpr bool RowsFollowPins(const PinSpec<M> (&table)[N], int32_t count) {
    if (static_cast<std::size_t>(count) != N) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].index != static_cast<int32_t>(i)) {
            return false;
        }
    }
    return true;
}

// True when the facts have one row per row of the pin table, in the same
// order, for the same pin index and name, and say nothing that contradicts
// the row: signals are audio pins, files are text pins, a value output is
// an output, and a repeat count is given exactly when the last pin repeats.
template <class M, std::size_t N>
constexpr bool FactsFollowPins(const ModuleFacts& facts, const PinSpec<M> (&table)[N]) {
    if (facts.pin_count != static_cast<int32_t>(N)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const PinFacts& f = facts.pins[i];
        const PinSpec<M>& p = table[i];
        if (f.pin != p.index || (f.name && !facts_detail::SameText(f.name, p.name))) {
            return false;
        }
        if (f.role == PinRole::Signal && p.datatype != PT_AUDIO) {
            return false;
        }
        if ((f.role == PinRole::File) != (p.datatype == PT_TEXT)) {
            return false;
        }
        if (f.role == PinRole::Value && p.direction != DIR_OUT) {
            return false;
        }
        if (f.role == PinRole::Control && p.direction == DIR_OUT) {
            return false;
        }
    }
    const bool repeats = N > 0 && (table[N - 1].flags & PF_AUTODUPLICATE) != 0;
    return repeats == (facts.repeats > 0);
}

}  // namespace se
