// Multi-choice router: N channels, each copying the signal input its list
// pin chooses to its output, optionally scaled sample by sample by its
// level while "Levels Active?" is ON.
//
// The signal inputs are the auto-duplicated "Add Signal" pin, so the host
// decides how many there are. Each output's status is decided when a pin
// changes, from the values kept for the inputs; an output that will not
// change any more is written for one more block size and then left alone,
// and when every output is idle the instance asks the host to let it sleep.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "PinTable.h"
#include "SEModule_base.h"

#ifndef MULTI_CHOICE_CHANNELS
#error "MULTI_CHOICE_CHANNELS (the channel count of the build) must be defined"
#endif

namespace multi_choice {

constexpr int32_t kChannels = MULTI_CHOICE_CHANNELS;
static_assert(kChannels >= 1 && kChannels <= 99, "channel numbers are written with at most two digits");

// Pin indices. Channel c (0-based) owns the three pins from
// PINS_PER_CHANNEL * c on, in the order of the roles below; the module
// setting and the first signal input follow the last channel, and every
// further pin repeats the signal input.
enum Pins : int32_t {
    PIN_CHOICE = 0,  // role within a channel: list input choosing the signal input
    PIN_LEVEL = 1,   // role within a channel: level input
    PIN_OUT = 2,     // role within a channel: output
    PINS_PER_CHANNEL = 3,
    PIN_LEVELS_ACTIVE = PINS_PER_CHANNEL * kChannels,
    PIN_FIRST_SIGNAL = PIN_LEVELS_ACTIVE + 1,
    PINS_DESCRIBED = PIN_FIRST_SIGNAL + 1,
};

constexpr int32_t ChannelPin(int32_t channel, int32_t role) {
    return PINS_PER_CHANNEL * channel + role;
}

class Module : public se::SEModule_base {
public:
    explicit Module(se::HostCallback callback);
    ~Module() override;

    void PinChanged(se::SEPin* pin) override;
    void Open() override;
    bool GetModuleInfo(se::ModuleInfo* info) override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    virtual void ProcessDirect(int32_t buffer_offset, int32_t sample_frames);
    virtual void ProcessLevels(int32_t buffer_offset, int32_t sample_frames);

    struct PinList {
        se::PinSpec<Module> pins[PINS_DESCRIBED];
    };

private:
    template <int32_t P>
    static void* ChannelVariable(Module& m);
    template <std::size_t P>
    static constexpr se::PinSpec<Module> ChannelPinSpec();
    template <std::size_t... P>
    static constexpr PinList MakePinList(std::index_sequence<P...>);
    static const PinList kPins;

    // Decides and reports the status of one channel's output and makes it
    // live for one more block size.
    void ReportChannel(int32_t channel);
    void ReleaseInputs();
    // PinChanged by the pin's role: a channel's choice or level, the
    // levels setting, signal input k.
    void ChoiceChanged(int32_t channel);
    void LevelChanged(int32_t channel, se::SEPin* pin);
    void LevelsActiveChanged();
    void SignalChanged(int32_t k, se::SEPin* pin);
    // Whether a channel's output is still written in this stretch; counts
    // its run-on down once it is constant.
    bool ChannelLive(int32_t channel, int32_t sample_frames);

    float* m_out[kChannels] = {};
    float* m_level[kChannels] = {};
    float m_level_value[kChannels] = {};
    int32_t m_level_streaming[kChannels] = {};
    int32_t m_run_on[kChannels] = {};
    int32_t m_out_status[kChannels] = {};
    se::SEPin* m_out_pin[kChannels] = {};
    // Every choice starts at the first signal input, which is in range as
    // soon as there is any signal input.
    int16_t m_choice[kChannels] = {};
    std::unique_ptr<float*[]> m_in;
    std::unique_ptr<float[]> m_in_value;
    std::unique_ptr<int32_t[]> m_in_streaming;
    int32_t m_in_count = 0;
    int32_t m_max_choice = -1;
    int32_t m_block_size = 0;
    // Open installs the plain copy whatever this pin will hold, so until the
    // host tells the setting, levels count as OFF: status decisions then
    // match the routine that actually runs.
    int16_t m_levels_active = 0;
};

}  // namespace multi_choice
