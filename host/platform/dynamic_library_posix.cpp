/*
 * Loads a deliverable with dlopen on systems other than Windows and gives the handle to a
 * DynamicLibrary, whose destructor closes it, so an address from Symbol must not outlive that
 * object.
 */
#if !defined(_WIN32)
#include <dlfcn.h>

#include "modhost/dynamic_library.h"

namespace modhost {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    // RTLD_LOCAL keeps each deliverable's symbols to itself, as separate
    // DLLs are on Windows.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            // dlerror forgets its message once read, so it is called once and the result kept.
            const char* why = dlerror();
            *error = "cannot load '" + path + "': " + (why ? why : "unknown error");
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

std::string DeliverableFileName(const std::string& name) {
    return name + ".so";
}

}  // namespace modhost
#endif
