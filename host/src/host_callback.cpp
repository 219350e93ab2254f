#include "host_callback.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "modhost/instance.h"

namespace modhost {

namespace {
struct Owner {
    Instance* instance = nullptr;
    bool gui = false;
};

// Instances may be created, driven and closed on different threads, and a
// request may come on any thread, a host's audio thread included, where it
// must not wait for a lock, allocate, or touch a thread-local for the first
// time (which allocates in a library loaded at run time). So requests find
// their instance in a fixed table of atomic slots, without a lock; only
// creation and close take the lock, to change the table. A slot's record
// changes only when its own instance is registered or unregistered, which
// its host never does while the instance is in a call.
//
// When the table is full, further records go to a map under the lock;
// requests look there only while it holds something.
constexpr size_t kSlots = 4096;  // a power of two
void* const kFreed = reinterpret_cast<void*>(uintptr_t{1});  // a slot that held a record

struct Slot {
    std::atomic<void*> record{nullptr};  // null: never used
    std::atomic<Instance*> instance{nullptr};
    std::atomic<bool> gui{false};
};

struct Registry {
    std::mutex mutex;
    Slot slots[kSlots];
    std::unordered_map<void*, Owner> overflow;
    std::atomic<size_t> overflow_size{0};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
// Per thread: a request is made on the thread of the module call it is in.
// Touched only by requests with a record we do not know.
thread_local StrayRequests g_stray;

size_t Home(void* record) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(record);
    return static_cast<size_t>((a >> 4) ^ (a >> 16)) & (kSlots - 1);
}

// The slot that holds `record`, or null.
Slot* Find(Registry& r, void* record) {
    for (size_t k = 0, i = Home(record); k < kSlots; ++k, i = (i + 1) & (kSlots - 1)) {
        void* held = r.slots[i].record.load(std::memory_order_acquire);
        if (held == record) {
            return &r.slots[i];
        }
        if (!held) {
            return nullptr;
        }
    }
    return nullptr;
}

Owner Lookup(void* record) {
    Registry& r = TheRegistry();
    if (record && record != kFreed) {
        if (const Slot* s = Find(r, record)) {
            return Owner{s->instance.load(std::memory_order_relaxed), s->gui.load(std::memory_order_relaxed)};
        }
    }
    if (r.overflow_size.load(std::memory_order_acquire) == 0) {
        return Owner{};
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.overflow.find(record);
    return it != r.overflow.end() ? it->second : Owner{};
}
}  // namespace

StrayRequests StrayRequestCount() {
    return g_stray;
}

void RegisterRecord(void* record, Instance* instance, bool gui) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Slot* s = Find(r, record)) {
        s->instance.store(instance, std::memory_order_relaxed);
        s->gui.store(gui, std::memory_order_relaxed);
        return;
    }
    auto it = r.overflow.find(record);
    if (it != r.overflow.end()) {
        it->second = Owner{instance, gui};
        return;
    }
    // The first freed or unused slot from the record's home on.
    for (size_t k = 0, i = Home(record); k < kSlots; ++k, i = (i + 1) & (kSlots - 1)) {
        Slot& s = r.slots[i];
        void* held = s.record.load(std::memory_order_relaxed);
        if (!held || held == kFreed) {
            s.instance.store(instance, std::memory_order_relaxed);
            s.gui.store(gui, std::memory_order_relaxed);
            s.record.store(record, std::memory_order_release);
            return;
        }
    }
    r.overflow[record] = Owner{instance, gui};
    r.overflow_size.store(r.overflow.size(), std::memory_order_release);
}

void UnregisterRecord(void* record, Instance* instance) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Between the module freeing its record and this call, another thread
    // may have made an object at the same address and registered it; that
    // entry is not ours to remove.
    if (Slot* s = Find(r, record)) {
        if (s->instance.load(std::memory_order_relaxed) == instance) {
            s->record.store(kFreed, std::memory_order_release);
            s->instance.store(nullptr, std::memory_order_relaxed);
        }
        return;
    }
    auto it = r.overflow.find(record);
    if (it != r.overflow.end() && it->second.instance == instance) {
        r.overflow.erase(it);
        r.overflow_size.store(r.overflow.size(), std::memory_order_release);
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
