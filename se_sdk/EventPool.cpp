/*
 * Fills and frees the list of spare event records; records handed out are not on it.
 */
#include "EventPool.h"

#include <new>

namespace se {

EventPool::~EventPool() {
    while (m_free) {
        SeEvent* next = m_free->next;
        delete m_free;
        m_free = next;
    }
}

bool EventPool::Reserve(int32_t count) {
    // Counts free records only: with 3 free, Reserve(5) makes 2.
    int32_t have = 0;
    for (const SeEvent* e = m_free; e; e = e->next) {
        ++have;
    }
    for (; have < count; ++have) {
        SeEvent* e = Grow();
        if (!e) {
            return false;
        }
        Give(e);
    }
    return true;
}

SeEvent* EventPool::Grow() {
    return new (std::nothrow) SeEvent;
}

}  // namespace se
