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

SeEvent* EventPool::Take() {
    if (!m_free) {
        return new (std::nothrow) SeEvent;
    }
    SeEvent* e = m_free;
    m_free = e->next;
    return e;
}

void EventPool::Give(SeEvent* e) {
    e->next = m_free;
    m_free = e;
}

}  // namespace se
