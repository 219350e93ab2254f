// Unit delay: the input, one sample late (z^-1).
//
// The input is copied to the output one sample late, across sub-block and
// block boundaries. When the input stops changing, the output's last
// change is reported one sample after the input's; the module keeps
// copying until the delayed value fills the whole output buffer, and then
// leaves the output alone until the input changes again.
#pragma once

#include "PinTable.h"
#include "SEModule_base.h"

namespace unit_delay {

// Pin indices.
enum Pins : int32_t {
    PIN_SIGNAL_IN = 0,
    PIN_OUT = 1,
    PIN_COUNT = 2,
};

// Final: nothing derives from it, so ProcessDelay can never be replaced
// and the block path may call its body directly.
class Module final : public se::SEModule_base {
public:
    explicit Module(se::HostCallback callback);

    void Open() override;
    void PinChanged(se::SEPin* pin) override;
    void Resume() override;
    bool GetModuleInfo(se::ModuleInfo* info) override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    virtual void ProcessDelay(int32_t buffer_offset, int32_t sample_frames);

private:
    static const se::PinSpec<Module> kPins[];

    // ProcessDelay's body. It is what Open installs as the process
    // routine, so that each stretch of a block costs one call fewer than
    // going through the virtual table; ProcessDelay keeps its slot there.
    void Delay(int32_t buffer_offset, int32_t sample_frames);

    enum State : int32_t {
        FOLLOW = 0,  // the input streams
        SETTLE = 1,  // the input is constant, the output still settling
        IDLE = 2,    // the output has settled; nothing is written
    };

    float* m_in = nullptr;
    float* m_out = nullptr;
    float m_last = 0.0f;  // the input sample still to be output
    se::SEPin* m_out_pin = nullptr;
    int32_t m_block_size = 0;
    int32_t m_countdown = 0;
    int32_t m_state = FOLLOW;
};

}  // namespace unit_delay
