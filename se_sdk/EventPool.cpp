/*
 * Allocates event records without throwing and, at destruction, frees those lying in the pool.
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

SeEvent* EventPool::Grow() {
    return new (std::nothrow) SeEvent;
}

}  // namespace se
