// One pin of one module instance, on the audio side.
#pragma once

#include "se_types.h"

namespace se {

class ModuleCore;

class SEPin {
public:
    SEPin() = default;
    virtual ~SEPin() = default;
    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;

    // Creation for variants A (all but the autolist form), B and C: bind to
    // the module member, or give the pin storage of its own.
    void Init(ModuleCore* module, int32_t index, int32_t datatype, void* variable);
    // Creation in the autolist form: a non-null buffer becomes the pin's own
    // storage, otherwise the given variable is used.
    void Init(ModuleCore* module, int32_t index, int32_t datatype, void* variable, float* buffer);

    // Reports the status of an output pin to the host, valid from
    // sample_time on, or from the time of the last report if that is later.
    void SendStatus(uint32_t sample_time, int32_t status);

    // Variant A: an EV_PIN event brings a status and a value.
    void ReceiveEvent(int32_t status, int32_t value);
    // Variants B and C: the host has already written the value.
    void ReceiveEvent(int32_t status);

    // For audio inputs: the sample of the current buffer at the module's
    // clock, which is the constant value of an input that does not stream.
    float ValueNow();

    int32_t Index() const { return index; }
    int32_t Status() const { return status; }
    int32_t Datatype() const { return datatype; }
    void* Variable() const { return variable; }
    // The current buffer of an audio pin (null when it has none).
    float* Buffer() const { return variable ? *static_cast<float* const*>(variable) : nullptr; }

    // Fields in their documented order. Modules read `status` directly.
    void* variable = nullptr;
    ModuleCore* module = nullptr;
    int32_t index = 0;
    int32_t status = PS_STATIC;
    int32_t datatype = 0;
    union Storage {
        int16_t list_index;
        uint8_t flag;
        float value;
        float* buffer;
    } storage{};
    // The time stamp of the last status this pin reported.
    bool reported = false;
    uint32_t last_report = 0;

private:
    virtual void Unused() {}
    void Notify();
};

}  // namespace se
