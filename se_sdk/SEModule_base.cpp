#include "SEModule_base.h"

#include <cstdlib>
#include <cstring>

namespace se {

SEModule_base::SEModule_base(HostCallback callback)
    : ModuleCore(callback, nullptr), m_process_routine(RoutineOf<&SEModule_base::ProcessNothing>()) {
    std::memset(&m_record_a, 0, sizeof m_record_a);
    m_record_a.magic = MODULE_MAGIC;
    m_record_a.dispatcher = &DispatcherEntry;
    m_record_a.object = static_cast<SEModule_base*>(this);
    m_record_a.one = 1;
    m_record_a.block = &BlockEntry;
    m_record = &m_record_a;
}

SEModule_base::~SEModule_base() {
    FreeQueue();
}

void SEModule_base::FreeQueue() {
    while (m_events) {
        SeEvent* next = m_events->next;
        m_event_pool.Give(m_events);
        m_events = next;
    }
}

int32_t SE_CALL SEModule_base::DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                               void* ptr, float opt) {
    auto* self = static_cast<SEModule_base*>(static_cast<ModuleRecordA*>(record)->object);
    if (opcode != MOD_CLOSE) {
        return self->Dispatch(opcode, index, value, ptr, opt);
    }
    self->Dispatch(opcode, index, value, ptr, opt);
    delete self;
    return 1;
}

int32_t SE_CALL SEModule_base::BlockEntry(void* record, int32_t buffer_offset, int32_t sample_frames) {
    auto* self = static_cast<SEModule_base*>(static_cast<ModuleRecordA*>(record)->object);
    return static_cast<int32_t>(self->ProcessBlock(buffer_offset, sample_frames));
}

// Opcode 7: the host's record is not kept, the instance owns its copy.
// When no memory is left the event is dropped. Kept apart from the switch
// below because a modulated patch sends this opcode far more often than
// all the others together.
inline int32_t SEModule_base::CopyAndQueue(const SeEvent* from) {
    if (!from) {
        return 0;
    }
    SeEvent* e = m_event_pool.Take();
    if (!e) {
        return 0;
    }
    e->time_stamp = from->time_stamp;
    e->type = from->type;
    e->int_value = from->int_value;
    e->int_value2 = from->int_value2;
    e->ptr_value = from->ptr_value;
    QueueEvent(e);
    return 0;
}

int32_t SEModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (opcode == MOD_QUEUE_EVENT) {
        return CopyAndQueue(static_cast<const SeEvent*>(ptr));
    }
    switch (opcode) {
    case MOD_OPEN:
        Open();
        return 0;
    case MOD_CLOSE:
        Close();
        return 1;
    case MOD_SET_SAMPLE_RATE:
        SetSampleRate(opt);
        return 0;
    case MOD_SET_BLOCK_SIZE:
        SetBlockSize(value);
        return 0;
    case MOD_INQUIRE_4:
        return Inquire4(ptr) ? 1 : 0;
    case MOD_INQUIRE_5:
        return Inquire5(ptr) ? 1 : 0;
    case MOD_GET_PIN_INFO:
        return ptr && GetPinInfo(index, static_cast<PinInfo*>(ptr)) ? 1 : 0;
    case MOD_RESUME:
        Resume();
        return 0;
    case MOD_GET_MODULE_INFO:
        return ptr && GetModuleInfo(static_cast<ModuleInfo*>(ptr)) ? 1 : 0;
    case MOD_QUEUE_EMPTY:
        return m_events == nullptr ? 1 : 0;
    case MOD_GET_VERSION:
        return m_module_version;
    default:
        return 0;
    }
}

void SEModule_base::InsertEvent(SeEvent* e) {
    if (!m_events) {
        m_events = e;
        m_events_tail = e;
        return;
    }
    // Earlier than the tail: it goes before the tail, after every event due
    // at its time or earlier, so the tail stays where it is.
    SeEvent** link = &m_events;
    while (!ClockBefore(e->time_stamp, (*link)->time_stamp)) {
        link = &(*link)->next;
    }
    e->next = *link;
    *link = e;
}

inline void SEModule_base::DeliverHead() {
    SeEvent* e = m_events;
    m_events = e->next;
    e->next = nullptr;
    OnEvent(e);
    m_event_pool.Give(e);
}

uint32_t SEModule_base::ProcessBlock(int32_t buffer_offset, int32_t sample_frames) {
    // A host block of no frames, or a negative count, processes nothing.
    if (sample_frames <= 0) {
        return m_sample_clock;
    }
    uint32_t clock = m_sample_clock;
    const uint32_t end = clock + static_cast<uint32_t>(sample_frames);
    uint32_t remaining = static_cast<uint32_t>(sample_frames);

    while (m_events) {
        const int32_t ahead = ClockDiff(m_events->time_stamp, clock);
        uint32_t n;
        if (ahead <= 0) {
            // Due now, or late: an event stamped before the clock is handled
            // at once rather than being read as a huge stretch ahead.
            n = 0;
        } else if (static_cast<uint32_t>(ahead) < remaining) {
            n = static_cast<uint32_t>(ahead);
        } else {
            n = remaining;
        }
        if (n > 0) {
            m_process_routine(static_cast<SEModule_base*>(this), buffer_offset, static_cast<int32_t>(n));
            clock += n;
            m_sample_clock = clock;
            remaining -= n;
            if (remaining == 0) {
                return m_sample_clock;
            }
            buffer_offset += static_cast<int32_t>(n);
        }
        DeliverHead();
    }
    m_process_routine(static_cast<SEModule_base*>(this), buffer_offset, static_cast<int32_t>(remaining));
    m_sample_clock = end;
    return m_sample_clock;
}

// The pin's side of an EV_PIN event in variant A. The body is an inline
// helper so that OnEvent, the one caller on the block path, gets it
// without a call of its own per event.
namespace {
inline void ReceivePinEvent(SEPin& pin, int32_t new_status, int32_t value) {
    pin.status = new_status;
    // A pin that was never bound (the host reported more pins than the
    // module describes) has nowhere to store a value.
    if (void* variable = pin.variable) {
        switch (pin.datatype) {
        case PT_LIST: {
            const int16_t item = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
            std::memcpy(variable, &item, sizeof item);
            break;
        }
        case PT_BOOL:
            *static_cast<uint8_t*>(variable) = value != 0 ? 1 : 0;
            break;
        case PT_FLOAT:
            // The event carries the float's bits.
            std::memcpy(variable, &value, sizeof value);
            break;
        default:
            break;
        }
    }
    if (pin.datatype == PT_TEXT && pin.module) {
        pin.module->RequestHost(HOST_FETCH_TEXT, pin.index, value);
    }
    if (pin.module) {
        pin.module->PinChanged(&pin);
    }
    if (new_status == PS_ONCE) {
        pin.status = PS_STATIC;
    }
}
}  // namespace

void SEPin::ReceiveEvent(int32_t new_status, int32_t value) {
    ReceivePinEvent(*this, new_status, value);
}

void SEModule_base::OnEvent(SeEvent* e) {
    switch (e->type) {
    case EV_PIN: {
        // An event for a pin that does not exist is dropped.
        if (SEPin* pin = Pin(PinIndexOf(*e))) {
            ReceivePinEvent(*pin, e->int_value, e->int_value2);
        }
        break;
    }
    case EV_DATA:
        DataEvent(e->time_stamp, e->int_value, static_cast<int16_t>(static_cast<uint32_t>(e->int_value2) & 0xFFFFu));
        break;
    case EV_CALL: {
        auto* call = static_cast<SeCallRecord*>(e->ptr_value);
        if (call) {
            if (call->function) {
                call->function(call->argument);
            }
            // The host allocates the record with the C allocator.
            std::free(call);
            e->ptr_value = nullptr;
        }
        break;
    }
    default:
        break;
    }
}

void SEModule_base::Open() {
    m_sample_clock = static_cast<uint32_t>(RequestHost(HOST_GET_SAMPLE_CLOCK));
    CreatePins(m_pin_setup);
    // Room for two events per pin before the first block, so that a host
    // that sends each pin's value once per block (a plug-in adapter in its
    // audio thread) never makes the queue allocate.
    m_event_pool.Reserve(2 * static_cast<int32_t>(RequestHost(HOST_GET_PIN_COUNT)) + 8);
}

void SEModule_base::Resume() {
    m_sample_clock = static_cast<uint32_t>(RequestHost(HOST_GET_SAMPLE_CLOCK));
    for (SeEvent* e = m_events; e; e = e->next) {
        if (ClockBefore(e->time_stamp, m_sample_clock)) {
            e->time_stamp = m_sample_clock;
        }
    }
}

void SEModule_base::PinChanged(SEPin*) {}
void SEModule_base::Close() {}
void SEModule_base::Unused6() {}
void SEModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void SEModule_base::SetBlockSize(int32_t frames) { m_block_size = frames; }
float SEModule_base::SampleRate() { return m_sample_rate; }
int32_t SEModule_base::BlockSize() { return m_block_size; }
bool SEModule_base::GetModuleInfo(ModuleInfo*) { return false; }
bool SEModule_base::GetPinInfo(int32_t, PinInfo*) { return false; }
bool SEModule_base::Inquire5(void*) { return false; }
bool SEModule_base::Inquire4(void*) { return false; }
void SEModule_base::DataEvent(uint32_t, int32_t, int16_t) {}

}  // namespace se
