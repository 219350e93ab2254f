#include "GuiPin.h"

#include <cstring>

#include "ModuleGui.h"

namespace se {

namespace {
uint32_t ReadPinValue(ModuleGui* gui, int32_t index) {
    if (!gui) {
        return 0;
    }
    // The host writes four bytes; they start cleared so that nothing
    // undefined is read when it writes none.
    unsigned char bytes[4] = {0, 0, 0, 0};
    gui->RequestGui(GUI_GET_PIN_VALUE, index, 0, bytes, 0.0f);
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}
}  // namespace

int32_t GuiPin::GetInt() const {
    return static_cast<int32_t>(ReadPinValue(m_gui, m_index));
}

float GuiPin::GetFloat() const {
    const uint32_t word = ReadPinValue(m_gui, m_index);
    float x;
    std::memcpy(&x, &word, sizeof x);
    return x;
}

void GuiPin::SetInt(int32_t value) const {
    if (m_gui) {
        m_gui->RequestGui(GUI_SET_PIN_VALUE, m_index, value, nullptr, 0.0f);
    }
}

void GuiPin::SetFloat(float x) const {
    if (m_gui) {
        m_gui->RequestGui(GUI_SET_PIN_VALUE, m_index, 0, nullptr, x);
    }
}

}  // namespace se
