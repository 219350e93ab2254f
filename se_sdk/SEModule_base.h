// The base class of every variant-A module.
//
// It owns the record the host sees, turns dispatcher opcodes into calls of
// virtual operations, keeps the sample clock, queues the host's
// time-stamped events in time order, and runs each host block as a series
// of sub-blocks cut at the events' time stamps, so that a module sees every
// event exactly at its sample, between two calls of its process routine.
#pragma once

#include "Clock.h"
#include "DeliverableKind.h"
#include "EventPool.h"
#include "ModuleCore.h"
#include "ProcessRoutine.h"
#include "SEPin.h"
#include "se_types.h"

#if defined(SE_DELIVERABLE_KIND) && SE_DELIVERABLE_KIND != SE_KIND_A
#error "this source is written for variant A (SEModule_base), but the list of deliverables gives it variant B or C"
#endif

namespace se {

class SEModule_base : public ModuleCore {
public:
    // Process routines of derived modules are reached through this base.
    using RoutineBase = SEModule_base;

    explicit SEModule_base(HostCallback callback);
    ~SEModule_base() override;

    // The record whose address the host holds.
    ModuleRecordA* Record() { return &m_record_a; }

    // Virtual operations, in the base's slot order.
    void PinChanged(SEPin* pin) override;
    virtual uint32_t ProcessBlock(int32_t buffer_offset, int32_t sample_frames);
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    virtual void Open();
    virtual void Close();
    virtual void Unused6();
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t frames);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    virtual void OnEvent(SeEvent* e);
    virtual bool GetModuleInfo(ModuleInfo* info);
    bool GetPinInfo(int32_t index, PinInfo* info) override;
    virtual bool Inquire5(void* ptr);
    virtual bool Inquire4(void* ptr);
    virtual void Resume();
    virtual void DataEvent(uint32_t time_stamp, int32_t value, int16_t value2);

    uint32_t SampleClock() const { return m_sample_clock; }
    // Inserts an event owned by the instance into the queue, after every
    // event due at the same time or earlier. A host hands events over in
    // time order, so the usual case is an append at the tail.
    void QueueEvent(SeEvent* e) {
        e->next = nullptr;
        if (m_events && !ClockBefore(e->time_stamp, m_events_tail->time_stamp)) {
            m_events_tail->next = e;
            m_events_tail = e;
        } else {
            InsertEvent(e);
        }
    }

    uint32_t PinClock() override { return m_sample_clock; }
    int32_t PinBlockSize() override { return m_block_size; }

protected:
    // The answer to MOD_GET_VERSION: 1001 in the deliverables that give a
    // version, 0 in the others.
    int32_t m_module_version = 0;
    // The form in which Open creates the pins.
    PinSetup m_pin_setup = PinSetup::Standard;

    ProcessFn m_process_routine;
    SeEvent* m_events = nullptr;  // the queue's head: the next event due
    uint32_t m_sample_clock = 0;

private:
    void ProcessNothing(int32_t, int32_t) {}
    void FreeQueue();
    // Opcode 7: queues the instance's own copy of a host event.
    int32_t CopyAndQueue(const SeEvent* from);
    // QueueEvent into an empty queue or before the tail.
    void InsertEvent(SeEvent* e);
    // Takes the head of the queue off and delivers it.
    void DeliverHead();

    static int32_t SE_CALL DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                           void* ptr, float opt);
    static int32_t SE_CALL BlockEntry(void* record, int32_t buffer_offset, int32_t sample_frames);

    EventPool m_event_pool;
    SeEvent* m_events_tail = nullptr;  // valid while m_events is not null
    ModuleRecordA m_record_a;
    float m_sample_rate = DEFAULT_SAMPLE_RATE;
    int32_t m_block_size = DEFAULT_BLOCK_SIZE;
};

// Defined by each variant-A deliverable: creates its Module, or returns
// null when it cannot be allocated.
SEModule_base* CreateModule(HostCallback callback);

}  // namespace se
