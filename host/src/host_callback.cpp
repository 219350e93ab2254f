#include "host_callback.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "modhost/instance.h"

namespace modhost {

namespace {
struct Owner {
    Instance* instance;
    bool gui;
};

// Instances may be created, driven and closed on different threads, so the
// table is guarded: requests only read it (shared), creation and close
// change it (exclusive). The lookup is all the lock covers; the request
// itself runs in the calling instance's own call, which its host keeps
// to one thread at a time.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<void*, Owner> owners;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

void RegisterRecord(void* record, Instance* instance, bool gui) {
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.owners[record] = Owner{instance, gui};
}

void UnregisterRecord(void* record, Instance* instance) {
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    // Between the module freeing its record and this call, another thread
    // may have made an object at the same address and registered it; that
    // entry is not ours to remove.
    auto it = r.owners.find(record);
    if (it != r.owners.end() && it->second.instance == instance) {
        r.owners.erase(it);
    }
}

int32_t SE_CALL HostCallbackEntry(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                  float opt) {
    Owner owner{nullptr, false};
    {
        Registry& r = TheRegistry();
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        auto it = r.owners.find(record);
        if (it != r.owners.end()) {
            owner = it->second;
        }
    }
    // A record we do not know (an object still being described, or one
    // that passes a wrong address) gets 0 for every request.
    if (!owner.instance) {
        return 0;
    }
    return owner.instance->HandleRequest(owner.gui, opcode, index, value, ptr, opt);
}

}  // namespace modhost
