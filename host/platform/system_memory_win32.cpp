/*
 * Asks GlobalMemoryStatusEx for the physical total; dwLength must be set first or the call fails.
 */
#if defined(_WIN32)
#include <windows.h>

#include "system_memory.h"

namespace modhost {

uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return static_cast<uint64_t>(status.ullTotalPhys);
}

}  // namespace modhost
#endif
