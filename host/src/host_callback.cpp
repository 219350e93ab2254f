#include "host_callback.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "modhost/instance.h"

namespace modhost {

namespace {
struct Owner {
    Instance* instance = nullptr;
    bool gui = false;
};

// Instances may be created, driven and closed on different threads, so the
// table is guarded: requests read it (shared), creation and close change
// it (exclusive) and count each change in `generation`. The lookup is all
// the lock covers; the request itself runs in the calling instance's own
// call, which its host keeps to one thread at a time.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<void*, Owner> owners;
    std::atomic<uint64_t> generation{1};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
// Per thread: a request is made on the thread of the module call it is in.
thread_local StrayRequests g_stray;

// Each thread remembers its last lookups, valid while the table has not
// changed since, so that the requests of running instances touch no lock
// and no shared cache line but the generation, which only creation and
// close write.
struct CachedOwner {
    void* record = nullptr;
    uint64_t generation = 0;
    Owner owner;
};
constexpr size_t kCachedOwners = 16;
thread_local CachedOwner t_cache[kCachedOwners];

CachedOwner& CacheSlot(void* record) {
    return t_cache[(reinterpret_cast<uintptr_t>(record) >> 4) % kCachedOwners];
}

Owner Lookup(void* record) {
    Registry& r = TheRegistry();
    CachedOwner& slot = CacheSlot(record);
    if (slot.record == record && slot.generation == r.generation.load(std::memory_order_acquire)) {
        return slot.owner;
    }
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.owners.find(record);
    const Owner owner = it != r.owners.end() ? it->second : Owner{};
    slot = CachedOwner{record, r.generation.load(std::memory_order_relaxed), owner};
    return owner;
}
}  // namespace

StrayRequests StrayRequestCount() {
    return g_stray;
}

void RegisterRecord(void* record, Instance* instance, bool gui) {
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.owners[record] = Owner{instance, gui};
    r.generation.fetch_add(1, std::memory_order_release);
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
        r.generation.fetch_add(1, std::memory_order_release);
    }
}

int32_t SE_CALL HostCallbackEntry(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                  float opt) {
    const Owner owner = Lookup(record);
    // A record we do not know (an object still being described, or one
    // that passes a wrong address) gets 0 for every request.
    if (!owner.instance) {
        ++g_stray.count;
        g_stray.last_opcode = opcode;
        return 0;
    }
    return owner.instance->HandleRequest(owner.gui, opcode, index, value, ptr, opt);
}

}  // namespace modhost
