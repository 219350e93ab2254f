// Loading a shared library and finding its exports: the host's one piece
// of platform code (dlopen on Linux, LoadLibrary on Windows).
#pragma once

#include <memory>
#include <string>

namespace modhost {

class DynamicLibrary {
public:
    // Loads the library at `path`; null and a message in `error` on failure.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string* error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported function, or null.
    void* Symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

// The file name of a deliverable on this platform: "<name>.so" or "<name>.dll".
std::string DeliverableFileName(const std::string& name);

}  // namespace modhost
