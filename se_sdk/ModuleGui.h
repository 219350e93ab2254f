// The GUI-side base of variant C.
//
// A GUI object is a second, independent object per module instance that
// lives on the host's user-interface side. It sees its instance's pins
// only through host requests (GuiPin), and receives bytes from the audio
// side only through the host (GUI_MESSAGE). The two objects of one
// instance hold no reference to each other.
#pragma once

#include "GuiPin.h"
#include "se_types.h"

namespace se {

// The two GUI opcode tables. They differ in GUI_OP_10 only: table C1 has
// no operation for it and answers 0, table C2 asks GuiOp10.
enum class GuiTable {
    C1,
    C2,
};

class ModuleGui {
public:
    ModuleGui(HostCallback callback, void* host_data, GuiTable table);
    virtual ~ModuleGui();
    ModuleGui(const ModuleGui&) = delete;
    ModuleGui& operator=(const ModuleGui&) = delete;

    // The record whose address the host holds.
    ModuleRecordGui* Record() { return &m_record_gui; }
    GuiTable Table() const { return m_table; }

    // Virtual operations, in slot order (the destructor first). All are
    // called on the host's user-interface side, one call at a time; none
    // is on the audio thread, so each may allocate (the modules' own do
    // not).
    //
    // Every GUI opcode of the host.
    virtual int32_t GuiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
    // GUI_OPEN, before any other operation but GuiDispatch.
    virtual void GuiOpen(bool flag);
    // GUI_CLOSE, before the object deletes itself; no further call follows.
    virtual void GuiClose();
    // GUI opcodes 2 to 5, 8 and 9: nothing in this system uses them.
    virtual void GuiOp2(int32_t index, void* ptr);
    virtual void GuiOp3(int32_t index, int32_t value, void* ptr, float opt);
    virtual void GuiOp4(int32_t index, int32_t value, void* ptr, float opt);
    virtual void GuiOp5(int32_t index, int32_t value, void* ptr, float opt);
    virtual void GuiOp8(void* ptr);
    virtual void GuiOp9(void* ptr);
    // GUI opcode 10, reached only in table C2.
    virtual bool GuiOp10();
    // Bytes the audio side sent with HOST_SEND_TO_GUI, as the host hands
    // them over; `index` is their number.
    virtual void GuiMessage(int32_t value, int32_t index, void* ptr);
    // One of the instance's pins changed, this object's own writes
    // included. The handle is a copy, so it stays valid while the module
    // asks GuiPinFor for other pins.
    virtual void GuiPinChanged(GuiPin pin);

    // Every GUI request goes through here, with the GUI record as first
    // argument; without a callback it answers 0 and calls nothing.
    int32_t RequestGui(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

    // GUI_GET_PIN_COUNT: the instance's pins, repeated ones included.
    int32_t PinCount();

    // This object's pin handle, filled for `index`. It stays valid until
    // the next GuiPinFor call of this object; copy it to keep it longer.
    // Each GUI object has its own, so that GUI objects called on different
    // threads share nothing.
    const GuiPin& GuiPinFor(int32_t index);

private:
    static int32_t SE_CALL DispatcherEntry(void* record, int32_t opcode, int32_t index, int32_t value,
                                           void* ptr, float opt);

    HostCallback m_gui_callback;
    ModuleRecordGui m_record_gui;
    GuiTable m_table;
    GuiPin m_pin_handle;
};

}  // namespace se
