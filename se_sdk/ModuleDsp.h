// The audio-side base of the host-scheduled variants (B and C).
//
// The host itself cuts each block at the event times, calls the current
// process routine through the record for every stretch and calls the
// record's event function for every event in between. So this base keeps
// no event queue and no sample clock; it keeps the current process
// routine in the record and tells the host whenever it changes.
#pragma once

#include "ModuleCore.h"
#include "ProcessRoutine.h"
#include "SEPin.h"
#include "se_types.h"

namespace se {

// The two host-scheduled variants: B has audio-side objects only and
// answers MOD_GET_PROCESS_INFO; C adds a GUI-side object per instance.
enum class DspVariant {
    B,
    C,
};

class ModuleDsp : public ModuleCore {
public:
    // Process routines of derived modules are reached through this base.
    using RoutineBase = ModuleDsp;

    ModuleDsp(HostCallback callback, void* host_data, DspVariant variant);
    ~ModuleDsp() override;

    // The record whose address the host holds.
    ModuleRecordDsp* Record() { return &m_record_dsp; }
    DspVariant Variant() const { return m_variant; }

    // Virtual operations, in the base's slot order (the destructor first).
    // "Audio thread" is the host thread that calls the process routine and
    // the event function; the host never enters one object from two
    // threads at once. Only Open may allocate.
    //
    // An input's event has reached the module (the host wrote the value);
    // audio thread, between two process calls; no allocation.
    void PinChanged(SEPin* pin) override;
    // One event from the host, at its time; audio thread; no allocation.
    virtual void OnEvent(SeEvent* e);
    // Every opcode of the host; the thread the host calls it on.
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    // After rate and block size, before the first process call: creates the
    // pins, then the module's own set-up; may allocate.
    virtual void Open();
    // Before the object deletes itself; no further call follows.
    virtual void Close();
    virtual void Unused6(int32_t, int32_t);
    // Before Open (and whenever the host changes them); stores only.
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t frames);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    // Describes pin `index` (false past the last); any thread, also from
    // Open; no allocation.
    bool GetPinInfo(int32_t index, PinInfo* info) override;
    virtual bool Unused12(void*);
    virtual bool Unused13(void*);
    // MOD_RESUME, after a pause; audio thread; no allocation.
    virtual void Resume();
    // An EV_DATA event, at its time; audio thread; no allocation.
    virtual void DataEvent(uint32_t time_stamp, int32_t value, int16_t value2);
    // MOD_NOTIFY; the thread the host calls it on; no allocation.
    virtual void Notify(int32_t value, int32_t index, void* ptr);

    // Installs another process routine: the record's process function is
    // rewritten and the host told with HOST_PROCESS_ROUTINE_CHANGED. The
    // routine that is already current changes nothing and tells no one.
    void SetProcessRoutine(ProcessFn routine);
    ProcessFn ProcessRoutine() const { return m_process_routine.fn; }

    // The routine reference whose address MOD_GET_PROCESS_INFO hands out.
    const ProcessRoutineRef& RoutineReference() const { return m_process_routine; }

    // There is no clock of our own: ValueNow of a pin reads the host's.
    uint32_t PinClock() override;
    int32_t PinBlockSize() override { return m_block_size; }

private:
    void ProcessNothing(int32_t, int32_t) {}
    int32_t AnswerProcessInfo(void* ptr);

    static int32_t SE_CALL DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                           void* ptr, float opt);
    static void SE_CALL EventEntry(void* object, SeEvent* e);

    ModuleRecordDsp m_record_dsp;
    float m_sample_rate = DEFAULT_SAMPLE_RATE;
    int32_t m_block_size = DEFAULT_BLOCK_SIZE;
    ProcessRoutineRef m_process_routine;
    // Each instance hands out its own process-information record, so a
    // host that keeps the address it got from one instance never reads
    // another instance's routine through it.
    ProcessInfo m_process_info;
    DspVariant m_variant;
};

namespace detail {
template <typename T>
struct MemberCallTraits;
template <typename C, typename R>
struct MemberCallTraits<R (C::*)()> {
    using Class = C;
};

template <auto Routine>
void SE_CALL MemberCallEntry(void* object) {
    using Class = typename MemberCallTraits<decltype(Routine)>::Class;
    auto* self = static_cast<Class*>(static_cast<ModuleDsp*>(object));
    (self->*Routine)();
}
}  // namespace detail

// The plain entry of a parameterless member routine, in the form an
// EV_MEMBER_CALL event carries in its pointer field.
template <auto Routine>
constexpr MemberCallFn MemberCallOf() {
    return &detail::MemberCallEntry<Routine>;
}

// The address of a member-call entry as an event's pointer field holds it.
inline void* MemberCallAsPointer(MemberCallFn fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace se
