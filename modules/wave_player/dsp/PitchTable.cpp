#include "PitchTable.h"

#include <array>
#include <cmath>

namespace wave_player {

namespace {

std::array<float, kPitchEntries> BuildPitchTable() {
    std::array<float, kPitchEntries> table{};
    for (int32_t i = 0; i < kPitchEntries; ++i) {
        const double volts = (i * (1.0 / 256.0) - 1.0) * 10.0;
        table[size_t(i)] = static_cast<float>(std::pow(2.0, volts - 5.0));
    }
    return table;
}

}  // namespace

const float* PitchTable() {
    // Built by the first caller, on whatever thread; the language makes
    // every other caller wait for that, and nothing writes it afterwards.
    static const std::array<float, kPitchEntries> table = BuildPitchTable();
    return table.data();
}

}  // namespace wave_player
