// Value fan-out: one float value kept in step across an input and any
// number of outputs.
//
// All the work is done by the GUI-side object: a new input value goes to
// every output, and a new value on one output goes to every other output
// and back to the input. The audio side only tells the GUI side that it is
// open and then sleeps.
#pragma once

#include "GuiOnlyModule.h"
#include "PinTable.h"

namespace value_fanout {

// Pin indices. Pins past PIN_VALUE_OUT repeat the output.
enum Pins : int32_t {
    PIN_VALUE_IN = 0,
    PIN_VALUE_OUT = 1,
    PIN_COUNT = 2,  // pins described; the last one repeats
};

// The module's description texts (the id is formatted once, then shared
// by every call).
void Describe(se::ModuleInfo* info);

class FanoutDsp : public se::GuiOnlyDsp {
public:
    FanoutDsp(se::HostCallback callback, void* host_data);

    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

private:
    static const se::PinSpec<FanoutDsp> kPins[];

    // Only gives the input pin its variable.
    float m_value_in = 0.0f;
};

class FanoutGui : public se::GuiOnlyGui {
public:
    FanoutGui(se::HostCallback callback, void* host_data);

    void GuiOpen(bool flag) override;
    void GuiMessage(int32_t value, int32_t index, void* ptr) override;
    void GuiPinChanged(se::GuiPin pin) override;

    float LastValue() const { return m_last; }

private:
    // Copies the input to every output, the free one included.
    void Distribute();

    // The last value taken from a changed pin. The host reports the
    // changes this object makes itself; they carry this value and stop
    // here, which is what ends the echo.
    float m_last = -1.0f;
};

}  // namespace value_fanout
