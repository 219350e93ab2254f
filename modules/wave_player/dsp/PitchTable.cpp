#include "PitchTable.h"

#include <cmath>
#include <new>

namespace wave_player {

namespace {
float* g_table = nullptr;
int32_t g_holders = 0;
}  // namespace

void BuildPitchTable(float* table) {
    for (int32_t i = 0; i < kPitchEntries; ++i) {
        const double volts = (i * (1.0 / 256.0) - 1.0) * 10.0;
        table[i] = static_cast<float>(std::pow(2.0, volts - 5.0));
    }
}

const float* AcquirePitchTable() {
    if (g_holders == 0) {
        g_table = new (std::nothrow) float[kPitchEntries];
        if (!g_table) {
            return nullptr;
        }
        BuildPitchTable(g_table);
    }
    ++g_holders;
    return g_table;
}

void ReleasePitchTable() {
    if (g_holders > 0 && --g_holders == 0) {
        delete[] g_table;
        g_table = nullptr;
    }
}

}  // namespace wave_player
