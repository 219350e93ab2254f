/*
 * Turns the host's opcode calls into virtual calls on a GUI object and carries the object's own
 * requests back to the host. The record filled by the constructor leads DispatcherEntry from the
 * address the host holds to the instance, and GuiDispatch then picks the operation. RequestGui
 * passes the same record the other way. The object must come from new, because the close opcode
 * deletes it.
 */
#include "ModuleGui.h"

#include <cstring>

namespace se {

ModuleGui::ModuleGui(HostCallback callback, void* host_data, GuiTable table)
    : m_gui_callback(callback), m_table(table) {
    // Clearing comes first, as it would wipe the fields set below; fields not set there stay zero.
    std::memset(&m_record_gui, 0, sizeof m_record_gui);
    m_record_gui.magic = GUI_MAGIC;
    m_record_gui.one = 1;
    m_record_gui.dispatcher = &DispatcherEntry;
    m_record_gui.host_data = host_data;
    // Stored as a ModuleGui*, the exact type DispatcherEntry casts the void pointer back to, even
    // when a derived class is being built.
    m_record_gui.object = this;
}

ModuleGui::~ModuleGui() = default;

int32_t SE_CALL ModuleGui::DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                           void* ptr, float opt) {
    auto* self = static_cast<ModuleGui*>(static_cast<ModuleRecordGui*>(record)->object);
    const int32_t result = self->GuiDispatch(opcode, index, value, ptr, opt);
    // Close deletes the object whatever GuiDispatch answered. The record is a member, so it dies
    // too and neither may be touched afterwards.
    if (opcode == GUI_CLOSE) {
        delete self;
        return 1;
    }
    return result;
}

int32_t ModuleGui::GuiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    switch (opcode) {
    case GUI_OPEN:
        // Only an index of exactly 1 gives true; 0 or 2 gives false.
        GuiOpen(index == 1);
        return 0;
    case GUI_CLOSE:
        GuiClose();
        return 1;
    case GUI_OP_2:
        GuiOp2(index, ptr);
        return 0;
    case GUI_OP_3:
        GuiOp3(index, value, ptr, opt);
        return 0;
    case GUI_OP_4:
        GuiOp4(index, value, ptr, opt);
        return 0;
    case GUI_OP_5:
        GuiOp5(index, value, ptr, opt);
        return 0;
    case GUI_MESSAGE:
        // GuiMessage takes value before index, unlike the other operations.
        GuiMessage(value, index, ptr);
        return 0;
    case GUI_PIN_CHANGED:
        GuiPinChanged(GuiPinFor(index));
        return 0;
    case GUI_OP_8:
        GuiOp8(ptr);
        return 0;
    case GUI_OP_9:
        GuiOp9(ptr);
        return 0;
    case GUI_OP_10:
        if (m_table == GuiTable::C2) {
            return GuiOp10() ? 1 : 0;
        }
        return 0;
    default:
        return 0;
    }
}

int32_t ModuleGui::RequestGui(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!m_gui_callback) {
        return 0;
    }
    return m_gui_callback(&m_record_gui, opcode, index, value, ptr, opt);
}

int32_t ModuleGui::PinCount() {
    return RequestGui(GUI_GET_PIN_COUNT);
}

const GuiPin& ModuleGui::GuiPinFor(int32_t index) {
    m_pin_handle = GuiPin(index, this);
    return m_pin_handle;
}

// These defaults do nothing, so a derived class overrides only what it needs.
void ModuleGui::GuiOpen(bool) {}
void ModuleGui::GuiClose() {}
void ModuleGui::GuiOp2(int32_t, void*) {}
void ModuleGui::GuiOp3(int32_t, int32_t, void*, float) {}
void ModuleGui::GuiOp4(int32_t, int32_t, void*, float) {}
void ModuleGui::GuiOp5(int32_t, int32_t, void*, float) {}
void ModuleGui::GuiOp8(void*) {}
void ModuleGui::GuiOp9(void*) {}
bool ModuleGui::GuiOp10() { return false; }
void ModuleGui::GuiMessage(int32_t, int32_t, void*) {}
void ModuleGui::GuiPinChanged(GuiPin) {}

}  // namespace se
