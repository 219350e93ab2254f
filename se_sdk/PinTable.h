// A module declares its pins once, as a table; GetPinInfo reads it.
//
//   const se::PinSpec<Module> Module::kPins[] = {
//       {"Signal In", se::DIR_IN, se::PT_AUDIO, nullptr, nullptr, 0,
//        [](Module& m) -> void* { return &m.m_in; }},
//       ...
//   };
//   bool Module::GetPinInfo(int32_t i, se::PinInfo* info) {
//       return se::DescribePin(kPins, *this, i, info);
//   }
//
// Defining the table as a static member of the module class gives the
// accessors access to its private members.
#pragma once

#include <cstddef>

#include "se_types.h"

namespace se {

template <class M>
struct PinSpec {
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

template <class M, std::size_t N>
constexpr int32_t PinTableSize(const PinSpec<M> (&)[N]) {
    return static_cast<int32_t>(N);
}

}  // namespace se
