// One instance of a variant-C deliverable linked into a test: the
// audio-side and the GUI-side object, made by its makeModule export as a
// host makes them, and closed at the end.
#pragma once

#include "ModuleEntry.h"
#include "fake_host.h"

namespace fake {

struct MadePair {
    explicit MadePair(Host& host) {
        dsp = static_cast<se::ModuleRecordDsp*>(makeModule(0, se::MAKE_DSP, &Host::DspCallback, &host));
        gui = static_cast<se::ModuleRecordGui*>(makeModule(0, se::MAKE_GUI, &Host::GuiCallback, &host));
    }
    ~MadePair() {
        if (dsp) {
            dsp->dispatcher(dsp, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
        }
        if (gui) {
            gui->dispatcher(gui, se::GUI_CLOSE, 0, 0, nullptr, 0.0f);
        }
    }
    MadePair(const MadePair&) = delete;
    MadePair& operator=(const MadePair&) = delete;

    int32_t Dsp(int32_t op, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return dsp->dispatcher(dsp, op, index, value, ptr, opt);
    }
    int32_t Gui(int32_t op, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return gui->dispatcher(gui, op, index, value, ptr, opt);
    }

    se::ModuleRecordDsp* dsp = nullptr;
    se::ModuleRecordGui* gui = nullptr;
};

}  // namespace fake
