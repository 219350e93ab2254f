// The run-on: once a module has reported an output constant, it keeps
// writing for a little longer (usually one block size, so that every
// buffer downstream holds the final value) and then stops, by asking the
// host to let it sleep or by leaving its outputs alone. A module keeps the
// frames still to run in an int32_t and counts them down as it writes.
#pragma once

#include <cstdint>

namespace se {

// The frames still to run after `frames` more, held at 0: a host that
// keeps calling after the end (an event that waits for 2^31 frames) never
// takes the count past the smallest int32.
constexpr int32_t CountDown(int32_t left, int32_t frames) {
    return left > frames ? left - frames : 0;
}

}  // namespace se
