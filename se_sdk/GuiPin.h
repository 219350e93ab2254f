// The GUI side's handle on one pin of its instance: the pair {pin index,
// GUI object}. The GUI object never sees the pins themselves; it reads and
// sets their values through host requests.
#pragma once

#include "se_types.h"

namespace se {

class ModuleGui;

class GuiPin {
public:
    GuiPin() = default;
    GuiPin(int32_t index, ModuleGui* gui) : m_index(index), m_gui(gui) {}

    int32_t Index() const { return m_index; }
    ModuleGui* Gui() const { return m_gui; }

    // GUI_GET_PIN_VALUE into four bytes, read as an integer or as a float.
    // Without a host (or a host that writes nothing) the value reads 0.
    int32_t GetInt() const;
    float GetFloat() const;
    // GUI_SET_PIN_VALUE: an integer travels in the value argument, a float
    // in the opt argument.
    void SetInt(int32_t value) const;
    void SetFloat(float x) const;

private:
    int32_t m_index = 0;
    ModuleGui* m_gui = nullptr;
};

}  // namespace se
