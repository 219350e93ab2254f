// How much memory the machine has, for refusing a patch that could not run.
#pragma once

#include <cstdint>

namespace modhost {

// Bytes of physical memory; 0 when it cannot be told.
uint64_t PhysicalMemoryBytes();

}  // namespace modhost
