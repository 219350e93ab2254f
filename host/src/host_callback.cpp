#include "host_callback.h"

#include <unordered_map>

#include "modhost/instance.h"

namespace modhost {

namespace {
struct Owner {
    Instance* instance;
    bool gui;
};
// The host is driven from one thread at a time, as every object is.
std::unordered_map<void*, Owner>& Registry() {
    static std::unordered_map<void*, Owner> registry;
    return registry;
}
StrayRequests g_stray;
}  // namespace

StrayRequests StrayRequestCount() {
    return g_stray;
}

void RegisterRecord(void* record, Instance* instance, bool gui) {
    Registry()[record] = Owner{instance, gui};
}

void UnregisterRecord(void* record) {
    Registry().erase(record);
}

int32_t SE_CALL HostCallbackEntry(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                  float opt) {
    auto it = Registry().find(record);
    // A record we do not know (an object still being described, or one
    // that passes a wrong address) gets 0 for every request.
    if (it == Registry().end()) {
        ++g_stray.count;
        g_stray.last_opcode = opcode;
        return 0;
    }
    return it->second.instance->HandleRequest(it->second.gui, opcode, index, value, ptr, opt);
}

}  // namespace modhost
