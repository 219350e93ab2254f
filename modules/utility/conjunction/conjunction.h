// Logical AND over any number of boolean inputs.
//
// All the work is done by the GUI-side object: its output is the AND of
// the repeated inputs, except the last one, which the host keeps free for
// the next connection. The audio side only tells the GUI side that it is
// open and then sleeps.
#pragma once

#include "GuiOnlyModule.h"
#include "PinTable.h"

namespace conjunction {

// Pin indices. Pins past PIN_INPUT repeat the input.
enum Pins : int32_t {
    PIN_OUTPUT = 0,
    PIN_INPUT = 1,
    PIN_COUNT = 2,  // pins described; the last one repeats
};

// The module's description texts (formatted once, then shared by every
// call).
void Describe(se::ModuleInfo* info);

class ConjunctionDsp : public se::GuiOnlyDsp {
public:
    ConjunctionDsp(se::HostCallback callback, void* host_data);

    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

private:
    static const se::PinSpec<ConjunctionDsp> kPins[];

    // They only give the pins their variables; nothing reads them.
    uint8_t m_output = 0;
    uint8_t m_input = 0;
};

class ConjunctionGui : public se::GuiOnlyGui {
public:
    ConjunctionGui(se::HostCallback callback, void* host_data);

    void GuiOpen(bool flag) override;
    void GuiMessage(int32_t value, int32_t index, void* ptr) override;
    void GuiPinChanged(se::GuiPin pin) override;

private:
    // Reads every counted input afresh and sets the output.
    void Evaluate();
};

}  // namespace conjunction
