// The records of an instance's event queue. A record that has been
// delivered goes back to the pool and is handed out again, so once the
// pool has grown to the most events the host keeps queued at one time, no
// event costs an allocation. The pool never shrinks; the instance frees it
// when it is destroyed.
#pragma once

#include "se_types.h"

namespace se {

class EventPool {
public:
    EventPool() = default;
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // A record from the pool, or a new one; null when no memory is left.
    SeEvent* Take() {
        SeEvent* e = m_free;
        if (!e) {
            return Grow();
        }
        m_free = e->next;
        return e;
    }
    // Grows the pool to hold at least `count` free records, so that that
    // many queued events cost no allocation later. False when memory ran out.
    bool Reserve(int32_t count);
    // Returns a record to the pool. Records made with plain `new SeEvent`
    // are welcome too: the pool frees its records with `delete`.
    void Give(SeEvent* e) {
        e->next = m_free;
        m_free = e;
    }

private:
    static SeEvent* Grow();
    SeEvent* m_free = nullptr;
};

}  // namespace se
