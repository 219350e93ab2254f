// Process routines as plain functions.
//
// A module's process routines are member routines taking (buffer_offset,
// sampleFrames). The host of variants B and C calls the current routine
// through the record as a plain function with the object's address, and
// the variant-A base calls it the same way, so every routine gets a plain
// entry of its own: RoutineOf<&Module::ProcessSomething>() instantiates a
// small trampoline that turns the object address back into the module and
// calls the member. No function type is ever cast to an unrelated one.
#pragma once

#include <type_traits>

#include "se_types.h"

namespace se {

namespace detail {
template <typename T>
struct RoutineTraits;
template <typename C, typename R>
struct RoutineTraits<R (C::*)(int32_t, int32_t)> {
    using Class = C;
    using Result = R;
};

template <auto Routine>
int32_t SE_CALL RoutineEntry(void* object, int32_t buffer_offset, int32_t sample_frames) {
    using Traits = RoutineTraits<decltype(Routine)>;
    using Class = typename Traits::Class;
    // The object address is always the framework base's address; the
    // module class derives from it.
    auto* self = static_cast<Class*>(static_cast<typename Class::RoutineBase*>(object));
    if constexpr (std::is_void_v<typename Traits::Result>) {
        (self->*Routine)(buffer_offset, sample_frames);
        return 0;
    } else {
        return static_cast<int32_t>((self->*Routine)(buffer_offset, sample_frames));
    }
}
}  // namespace detail

// The plain entry of a member process routine.
template <auto Routine>
constexpr ProcessFn RoutineOf() {
    return &detail::RoutineEntry<Routine>;
}

}  // namespace se
