/*
 * Multiplies the page count by the page size, both widened to 64 bits first where long has 32.
 */
#if !defined(_WIN32)
#include <unistd.h>

#include "system_memory.h"

namespace modhost {

uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace modhost
#endif
