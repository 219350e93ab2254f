// What the audio-side bases of all three variants share: the host
// callback, the request wrapper, the pin array and its creation.
#pragma once

#include "SEPin.h"
#include "se_types.h"

namespace se {

// The forms in which pins are created in Open.
enum class PinSetup {
    Standard,   // variant A and variant C
    Autolist,   // variant A, autolist_values
    VariantB,   // variant B: PF_GUI pins without PF_GUI_AND_DSP get no pin
};

class ModuleCore {
public:
    virtual ~ModuleCore();
    ModuleCore(const ModuleCore&) = delete;
    ModuleCore& operator=(const ModuleCore&) = delete;

    // Every request goes through here; without a callback it answers 0
    // and calls nothing.
    int32_t RequestHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                        float opt = 0.0f);

    // Entry `index` of the pin array, or null past the pins that exist.
    // HOST_GET_PIN_BUFFER: the address of the host's buffer for a pin.
    float* RequestPinBuffer(int32_t index);

    SEPin* Pin(int32_t index) { return (index >= 0 && index < m_pin_count) ? &m_pins[index] : nullptr; }
    int32_t PinCount() const { return m_pin_count; }

    // An input's event has reached the module; audio thread; no
    // allocation (the variants' bases say when).
    virtual void PinChanged(SEPin* pin);
    // Describes pin `index` (false past the last); any thread, also from
    // Open; no allocation.
    virtual bool GetPinInfo(int32_t index, PinInfo* info);
    // The clock pins use for ValueNow (variant A: the sample clock);
    // audio thread, from PinChanged; no allocation.
    virtual uint32_t PinClock() { return 0; }
    // The block size pins use; any thread; no allocation.
    virtual int32_t PinBlockSize() { return DEFAULT_BLOCK_SIZE; }

protected:
    ModuleCore(HostCallback callback, void* record) : m_host_callback(callback), m_record(record) {}

    // Creates the pins in the given form from GetPinInfo and the pin count
    // the host reports.
    void CreatePins(PinSetup form);

    HostCallback m_host_callback;
    void* m_record;
    SEPin* m_pins = nullptr;
    int32_t m_pin_count = 0;

private:
    bool AllocatePins(int32_t count);
    void CreateStandard();
    void CreateAutolist();
    void CreateVariantB();
    bool Describe(int32_t index, PinInfo* info);
};

// Defined here, where the module class is complete, so that the event
// path can inline it.
inline void SEPin::Notify() {
    if (module) {
        module->PinChanged(this);
    }
}

}  // namespace se
