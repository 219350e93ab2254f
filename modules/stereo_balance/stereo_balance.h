// Stereo balance: a stereo pair scaled by a linear volume and a balance
// control under one of three laws, with the option to swap the outputs.
//
// Which process routine runs is decided whenever a pin changes: a static
// centred balance skips the law (plain volume, or a copy at unity volume),
// static controls have their gains worked out once per sub-block, and
// streaming controls per sample. After the outputs are reported constant
// the instance runs on for one block size and then asks to sleep.
#pragma once

#include "PinTable.h"
#include "SEModule_base.h"
#include "dsp/balance_kernel.h"

namespace stereo_balance {

// Pin indices.
enum Pins : int32_t {
    PIN_AUDIO_L = 0,
    PIN_AUDIO_R = 1,
    PIN_VOLUME = 2,
    PIN_BALANCE = 3,
    PIN_LEFT = 4,
    PIN_RIGHT = 5,
    PIN_MODE = 6,
    PIN_SWAP = 7,
    PIN_COUNT = 8,
};

// Items of "Mode"; any value past these acts as the last.
enum Mode : int16_t {
    MODE_LINEAR = 0,
    MODE_ANALOGUE1 = 1,
    MODE_ANALOGUE2 = 2,
};

class Module : public se::SEModule_base {
public:
    explicit Module(se::HostCallback callback);
    ~Module() override;

    void PinChanged(se::SEPin* pin) override;
    void Open() override;
    bool GetModuleInfo(se::ModuleInfo* info) override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    virtual void ProcessLinear(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessAnalogue1(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessAnalogue2(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessThrough(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessVolume(int32_t buffer_offset, int32_t sample_frames);

private:
    static const se::PinSpec<Module> kPins[];

    // PinChanged in its three steps: keep the changed input's value and
    // status, install the routine they call for, report the outputs.
    void KeepInput(se::SEPin* pin);
    void ChooseRoutine();
    void ReportOutputs();
    void ProcessLaw(dsp::Law law, int32_t buffer_offset, int32_t sample_frames);
    // The outputs fed from the left and from the right input.
    float* OutputA() const { return m_swap == 0 ? m_out_left : m_out_right; }
    float* OutputB() const { return m_swap == 0 ? m_out_right : m_out_left; }
    // Counts down the run-on after a constant report and asks to sleep
    // once it has run out.
    void RunOn(int32_t sample_frames);

    float* m_in_left = nullptr;
    float* m_in_right = nullptr;
    float* m_out_left = nullptr;
    float* m_out_right = nullptr;
    float* m_balance = nullptr;
    float* m_volume = nullptr;
    // Until the host has told a pin's status, the pin is taken to stream
    // with a possibly non-zero value: controls are then read per sample,
    // the law of "Mode" applies, and the instance does not ask to sleep
    // before it has reported its outputs constant.
    float m_left_value = 1.0f;
    float m_right_value = 1.0f;
    float m_volume_value = 2.0f;
    float m_balance_value = 2.0f;
    se::SEPin* m_left_pin = nullptr;
    se::SEPin* m_right_pin = nullptr;
    int32_t m_block_size = 0;
    int32_t m_run_on = 0;
    int32_t m_may_sleep = 0;
    int32_t m_balance_streaming = 1;
    int32_t m_volume_streaming = 1;
    int32_t m_left_streaming = 1;
    int32_t m_right_streaming = 1;
    int32_t m_controls_streaming = 2;
    int16_t m_mode = MODE_LINEAR;
    int16_t m_swap = 0;
};

}  // namespace stereo_balance
