// Modules on the variant-B/C bases that record what reaches them.
#pragma once

#include <string>
#include <vector>

#include "ModuleDsp.h"
#include "ModuleGui.h"

namespace testmod {

// Two recording modules, one for the audio side and one for the GUI side, whose overrides append
// what they were called with to a list. A test fills in the pin descriptions, lets the framework
// call the module, and then compares the recorded calls in order. The destroyed flag is kept
// outside the object, since the list dies with it.
struct Desc {
    int32_t datatype;
    int32_t flags;
    bool has_variable;
};

// Pointers go into c as plain integers, as does DataEvent's third number. Fields that a callback
// does not fill stay 0.
struct Call {
    std::string what;
    int32_t a = 0;
    int32_t b = 0;
    intptr_t c = 0;
    float f = 0.0f;
};

class Dsp : public se::ModuleDsp {
public:
    Dsp(se::HostCallback callback, void* host_data, se::DspVariant variant, bool* destroyed = nullptr)
        : ModuleDsp(callback, host_data, variant), m_destroyed(destroyed) {}
    ~Dsp() override {
        if (m_destroyed) {
            *m_destroyed = true;
        }
    }

    // Answers from descs by position and returns false past the end, so descs must be filled
    // before the pins are asked for. Without has_variable, info->variable keeps what the caller
    // put there.
    bool GetPinInfo(int32_t index, se::PinInfo* info) override {
        if (index < 0 || index >= static_cast<int32_t>(descs.size())) {
            return false;
        }
        info->datatype = descs[index].datatype;
        info->flags = descs[index].flags;
        info->name = "pin";
        if (descs[index].has_variable) {
            info->variable = &variables[index];
        }
        return true;
    }
    void PinChanged(se::SEPin* pin) override {
        calls.push_back({"PinChanged", pin->index, pin->status});
    }
    void Close() override { calls.push_back({"Close"}); }
    void Resume() override { calls.push_back({"Resume"}); }
    void DataEvent(uint32_t time_stamp, int32_t value, int16_t value2) override {
        // The stamp is stored as a signed number: 4294967000 is recorded as -296.
        calls.push_back({"DataEvent", static_cast<int32_t>(time_stamp), value, value2});
    }
    void Notify(int32_t value, int32_t index, void* ptr) override {
        calls.push_back({"Notify", value, index, reinterpret_cast<intptr_t>(ptr)});
    }

    // RoutineA and RoutineB return different numbers, so the result alone tells which one ran.
    int32_t RoutineA(int32_t offset, int32_t frames) {
        calls.push_back({"RoutineA", offset, frames});
        return 11;
    }
    int32_t RoutineB(int32_t offset, int32_t frames) {
        calls.push_back({"RoutineB", offset, frames});
        return 22;
    }
    void Poke() { calls.push_back({"Poke"}); }

    // What the pins are bound to, for the checks.
    se::SEPin* PinAt(int32_t i) { return Pin(i); }

    std::vector<Desc> descs;
    // Slots are handed out by address, so a pin with has_variable needs an index from 0 to 7, and
    // the address holds only while the module lives.
    void* variables[8] = {};
    std::vector<Call> calls;

private:
    // May be null; otherwise it must outlive the module, whose destructor sets it to true. Nothing
    // here sets it to false first.
    bool* m_destroyed;
};

class Gui : public se::ModuleGui {
public:
    Gui(se::HostCallback callback, void* host_data, se::GuiTable table, bool* destroyed = nullptr)
        : ModuleGui(callback, host_data, table), m_destroyed(destroyed) {}
    ~Gui() override {
        if (m_destroyed) {
            *m_destroyed = true;
        }
    }

    void GuiOpen(bool flag) override { calls.push_back({"GuiOpen", flag ? 1 : 0}); }
    void GuiClose() override { calls.push_back({"GuiClose"}); }
    void GuiOp2(int32_t index, void* ptr) override {
        calls.push_back({"GuiOp2", index, 0, reinterpret_cast<intptr_t>(ptr)});
    }
    void GuiOp3(int32_t index, int32_t value, void* ptr, float opt) override {
        calls.push_back({"GuiOp3", index, value, reinterpret_cast<intptr_t>(ptr), opt});
    }
    void GuiOp4(int32_t index, int32_t value, void* ptr, float opt) override {
        calls.push_back({"GuiOp4", index, value, reinterpret_cast<intptr_t>(ptr), opt});
    }
    void GuiOp5(int32_t index, int32_t value, void* ptr, float opt) override {
        calls.push_back({"GuiOp5", index, value, reinterpret_cast<intptr_t>(ptr), opt});
    }
    void GuiOp8(void* ptr) override { calls.push_back({"GuiOp8", 0, 0, reinterpret_cast<intptr_t>(ptr)}); }
    void GuiOp9(void* ptr) override { calls.push_back({"GuiOp9", 0, 0, reinterpret_cast<intptr_t>(ptr)}); }
    bool GuiOp10() override {
        calls.push_back({"GuiOp10"});
        return true;
    }
    void GuiMessage(int32_t value, int32_t index, void* ptr) override {
        calls.push_back({"GuiMessage", value, index, reinterpret_cast<intptr_t>(ptr)});
    }
    void GuiPinChanged(se::GuiPin pin) override {
        // Keeps the handle's index and the address its Gui() gives, so a test can check both.
        calls.push_back({"GuiPinChanged", pin.Index(), 0, reinterpret_cast<intptr_t>(pin.Gui())});
    }

    std::vector<Call> calls;

private:
    bool* m_destroyed;
};

}  // namespace testmod
