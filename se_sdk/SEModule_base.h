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
#include "RunOn.h"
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

    // Virtual operations, in the base's slot order. "Audio thread" is the
    // host thread that runs the instance's blocks; the host never enters
    // one instance from two threads at once. Only Open may allocate,
    // and Dispatch for what reaches Open and for MOD_QUEUE_EVENT (whose copy
    // comes from a pool that grows until it holds the most events queued
    // at once).
    //
    // An input's event has reached the module, at its sample; audio
    // thread, between two stretches; no allocation.
    void PinChanged(SEPin* pin) override;
    // One host block, cut at the events' times; audio thread; no allocation.
    virtual uint32_t ProcessBlock(int32_t buffer_offset, int32_t sample_frames);
    // Every opcode of the host; the thread the host calls it on.
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    // After rate and block size, before the first block: creates the pins,
    // then the module's own set-up; may allocate.
    virtual void Open();
    // Before the instance deletes itself; no further call follows.
    virtual void Close();
    virtual void Unused6();
    // Before Open (and whenever the host changes them); stores only.
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t frames);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    // One due event, at its sample; audio thread; no allocation.
    virtual void OnEvent(SeEvent* e);
    // Fills name, id and about with static texts; any thread, before or
    // after Open; no allocation.
    virtual bool GetModuleInfo(ModuleInfo* info);
    // Describes pin `index` (false past the last); any thread, also from
    // Open; no allocation.
    bool GetPinInfo(int32_t index, PinInfo* info) override;
    virtual bool Inquire5(void* ptr);
    virtual bool Inquire4(void* ptr);
    // After a pause, before the next block: re-reads the clock; audio
    // thread; no allocation.
    virtual void Resume();
    // An EV_DATA event, at its sample; audio thread; no allocation.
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

    // The end of the run-on (RunOn.h), called at the end of a stretch a
    // module has written: counts `frames` off `run_on` and is true when it
    // has run out and no event waits in the queue, since an event due
    // later may change an input and the module must run to it.
    bool RunOnOver(int32_t& run_on, int32_t frames) {
        run_on = CountDown(run_on, frames);
        return run_on == 0 && m_events == nullptr;
    }
    // Asks the host to let the instance sleep unless an event waits; true
    // when it asked.
    bool SleepUnlessEventWaits() {
        if (m_events != nullptr) {
            return false;
        }
        RequestHost(HOST_SLEEP);
        return true;
    }
    // RunOnOver, then the sleep request: "count down the run-on, then sleep
    // if no event waits". True when it asked.
    bool SleepAfterRunOn(int32_t& run_on, int32_t frames) {
        return RunOnOver(run_on, frames) && SleepUnlessEventWaits();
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
