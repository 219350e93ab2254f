/*
 * Connects one audio-side module object to the host through a plain record. The constructor puts
 * two static entries into the record, which turn the host's calls back into virtual ones: Dispatch
 * for opcodes, OnEvent for events. The current process routine is held both in the record and in
 * the reference that the process information points to, and SetProcessRoutine changes the two
 * together. Pins exist only from Open on, and MOD_CLOSE ends the object's life.
 */
#include "ModuleDsp.h"

#include <cstring>

#include "AddressAnswer.h"

namespace se {

ModuleDsp::ModuleDsp(HostCallback callback, void* host_data, DspVariant variant)
    : ModuleCore(callback, nullptr), m_variant(variant) {
    // Set up before the record, which copies fn below, so the record holds a callable routine even
    // before Open installs another.
    std::memset(&m_process_routine, 0, sizeof m_process_routine);
    m_process_routine.fn = RoutineOf<&ModuleDsp::ProcessNothing>();

    std::memset(&m_record_dsp, 0, sizeof m_record_dsp);
    m_record_dsp.magic = MODULE_MAGIC;
    m_record_dsp.one = 1;
    m_record_dsp.host_data = host_data;
    m_record_dsp.object = static_cast<ModuleDsp*>(this);
    m_record_dsp.dispatcher = &DispatcherEntry;
    m_record_dsp.process = m_process_routine.fn;
    m_record_dsp.event = &EventEntry;
    m_record = &m_record_dsp;

    std::memset(&m_process_info, 0, sizeof m_process_info);
    m_process_info.one = 1;
    m_process_info.reference_size = static_cast<int32_t>(sizeof(ProcessRoutineRef));
    m_process_info.reference = &m_process_routine;
    m_process_info.zero = 0;
}

ModuleDsp::~ModuleDsp() = default;

int32_t SE_CALL ModuleDsp::DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                           void* ptr, float opt) {
    auto* self = static_cast<ModuleDsp*>(static_cast<ModuleRecordDsp*>(record)->object);
    const int32_t result = self->Dispatch(opcode, index, value, ptr, opt);
    // The delete waits until Dispatch has returned, because Close still runs on the object. The 1
    // is returned whatever an overriding Dispatch answered.
    if (opcode == MOD_CLOSE) {
        delete self;
        return 1;
    }
    return result;
}

void SE_CALL ModuleDsp::EventEntry(void* object, SeEvent* e) {
    if (!object || !e) {
        return;
    }
    static_cast<ModuleDsp*>(object)->OnEvent(e);
}

int32_t ModuleDsp::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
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
    case MOD_GET_PIN_INFO:
        return ptr && GetPinInfo(index, static_cast<PinInfo*>(ptr)) ? 1 : 0;
    case MOD_RESUME:
        Resume();
        return 0;
    case MOD_NOTIFY:
        // Value comes before index here, the reverse of the dispatcher's order.
        Notify(value, index, ptr);
        return 0;
    case MOD_GET_PROCESS_INFO:
        return m_variant == DspVariant::B ? AnswerProcessInfo(ptr) : 0;
    default:
        return 0;
    }
}

int32_t ModuleDsp::AnswerProcessInfo(void* ptr) {
    return AnswerAddress(&m_process_info, ptr);
}

void ModuleDsp::OnEvent(SeEvent* e) {
    switch (e->type) {
    case EV_PIN:
        // An event for a pin that does not exist is dropped.
        if (SEPin* pin = Pin(PinIndexOf(*e))) {
            pin->ReceiveEvent(e->int_value);
        }
        break;
    case EV_DATA:
        // Only the low 16 bits of int_value2 are passed on, as a signed number: 0x0001FFFF is cut
        // to 0xFFFF, which arrives as -1.
        DataEvent(e->time_stamp, e->int_value,
                  static_cast<int16_t>(static_cast<uint32_t>(e->int_value2) & 0xFFFFu));
        break;
    case EV_MEMBER_CALL:
        if (e->ptr_value) {
            auto fn = reinterpret_cast<MemberCallFn>(e->ptr_value);
            fn(static_cast<ModuleDsp*>(this));
        }
        break;
    default:
        break;
    }
}

void ModuleDsp::SetProcessRoutine(ProcessFn routine) {
    // A null routine would leave the host nothing to call.
    if (!routine || routine == m_process_routine.fn) {
        return;
    }
    // Both copies change before the request, so a host that reads either one while handling it
    // finds the new routine.
    m_process_routine.fn = routine;
    m_record_dsp.process = routine;
    RequestHost(HOST_PROCESS_ROUTINE_CHANGED);
}

// An override has to call this before it uses its pins; until then Pin() answers null and pin
// events are dropped.
void ModuleDsp::Open() {
    CreatePins(m_variant == DspVariant::B ? PinSetup::VariantB : PinSetup::Standard);
}

uint32_t ModuleDsp::PinClock() {
    // The cast keeps the bits of the signed answer, so a clock above 2147483647 survives: -1 reads
    // as 4294967295.
    return static_cast<uint32_t>(RequestHost(HOST_GET_SAMPLE_CLOCK));
}

void ModuleDsp::PinChanged(SEPin*) {}
void ModuleDsp::Close() {}
void ModuleDsp::Unused6(int32_t, int32_t) {}
void ModuleDsp::SetSampleRate(float rate) { m_sample_rate = rate; }
void ModuleDsp::SetBlockSize(int32_t frames) { m_block_size = frames; }
float ModuleDsp::SampleRate() { return m_sample_rate; }
int32_t ModuleDsp::BlockSize() { return m_block_size; }
bool ModuleDsp::GetPinInfo(int32_t, PinInfo*) { return false; }
bool ModuleDsp::Unused12(void*) { return false; }
bool ModuleDsp::Unused13(void*) { return false; }
void ModuleDsp::Resume() {}
void ModuleDsp::DataEvent(uint32_t, int32_t, int16_t) {}
void ModuleDsp::Notify(int32_t, int32_t, void*) {}

}  // namespace se
