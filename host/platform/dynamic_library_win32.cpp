/*
 * Loads a deliverable with LoadLibraryA on Windows and gives the module handle to a
 * DynamicLibrary, whose destructor frees it, so an address from Symbol must not outlive that
 * object.
 */
#if defined(_WIN32)
#include <windows.h>

#include "modhost/dynamic_library.h"

namespace modhost {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    // No error dialogs: a library that fails to load is reported, not shown.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryA(path.c_str());
    // Read straight after the load, because a later system call, SetErrorMode included, may
    // overwrite the thread's last error.
    const DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (!handle) {
        if (error) {
            *error = "cannot load '" + path + "': Windows error " + std::to_string(code);
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(reinterpret_cast<void*>(handle)));
}

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

std::string DeliverableFileName(const std::string& name) {
    return name + ".dll";
}

}  // namespace modhost
#endif
