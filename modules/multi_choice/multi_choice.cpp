/*
 * Routes chosen signal inputs to channel outputs, driven by a pin table built at compile time.
 * Open sizes the input arrays and installs the plain copy routine; after that PinChanged sorts
 * changes by pin index, and its handlers update the kept values and choices that ReportChannel
 * turns into an output status. ReportChannel also refills the channel's run-on, which the two
 * process routines consume through ChannelLive to decide whether to write. Open has to come first,
 * because handlers and routines index the arrays it creates.
 */
#include "multi_choice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "build_texts.h"
#include "descriptor.h"

namespace multi_choice {

using namespace se;

namespace {

// "Choice1", "Level1", "Out1", "Choice2", ... written once at compile time,
// so that the pin table can point at them.
constexpr int32_t kNameCapacity = 12;
struct ChannelNames {
    char text[PINS_PER_CHANNEL * kChannels][kNameCapacity];
};

// Writes each name at its pin index, so the table can look it up by the same number. For channel
// 11 and role 1 the number is 12 and "Level12" lands in row 3 * 11 + 1 = 34. The longest name,
// "Choice" with two digits and the terminator, takes 9 of the 12 characters.
constexpr ChannelNames MakeChannelNames() {
    ChannelNames names{};
    const char* const roles[PINS_PER_CHANNEL] = {"Choice", "Level", "Out"};
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        const int32_t number = channel + 1;
        for (int32_t role = 0; role < PINS_PER_CHANNEL; ++role) {
            char* out = names.text[ChannelPin(channel, role)];
            int32_t n = 0;
            for (const char* r = roles[role]; *r; ++r) {
                out[n++] = *r;
            }
            if (number >= 10) {
                out[n++] = static_cast<char>('0' + number / 10);
            }
            out[n++] = static_cast<char>('0' + number % 10);
            out[n] = '\0';
        }
    }
    return names;
}

constexpr ChannelNames kChannelNames = MakeChannelNames();

}  // namespace

// Gives the address of the member behind channel pin P. As P is a template argument, every pin has
// a plain function of its own whose pointer can sit in the constant table; P = 34 gives
// m_level[11].
template <int32_t P>
void* Module::ChannelVariable(Module& m) {
    constexpr int32_t channel = P / PINS_PER_CHANNEL;
    constexpr int32_t role = P % PINS_PER_CHANNEL;
    if constexpr (role == PIN_CHOICE) {
        return &m.m_choice[channel];
    } else if constexpr (role == PIN_LEVEL) {
        return &m.m_level[channel];
    } else {
        return &m.m_out[channel];
    }
}

template <std::size_t P>
constexpr PinSpec<Module> Module::ChannelPinSpec() {
    constexpr int32_t role = static_cast<int32_t>(P) % PINS_PER_CHANNEL;
    constexpr int32_t pin = ChannelPin(static_cast<int32_t>(P) / PINS_PER_CHANNEL, role);
    if constexpr (role == PIN_CHOICE) {
        return {pin, kChannelNames.text[P], DIR_IN, PT_LIST, "0", "{AUTO}", PF_FLAG4, &ChannelVariable<P>};
    } else if constexpr (role == PIN_LEVEL) {
        return {pin, kChannelNames.text[P], DIR_IN, PT_AUDIO, "0", nullptr, PF_FLAG4, &ChannelVariable<P>};
    } else {
        return {pin, kChannelNames.text[P], DIR_OUT, PT_AUDIO, nullptr, nullptr, PF_FLAG4, &ChannelVariable<P>};
    }
}

// Expands the channel rows in index order and then adds the two shared ones, so row and pin index
// agree: with 16 channels, rows 0 to 47 belong to channels, 48 is the setting and 49 the signal
// input. The signal row has no variable because Open fetches those buffers itself.
template <std::size_t... P>
constexpr Module::PinList Module::MakePinList(std::index_sequence<P...>) {
    return PinList{{
        ChannelPinSpec<P>()...,
        {PIN_LEVELS_ACTIVE, "Levels Active?", DIR_SETTING, PT_LIST, "1", "OFF,ON", 0,
         [](Module& m) -> void* { return &m.m_levels_active; }},
        {PIN_FIRST_SIGNAL, "Add Signal", DIR_IN, PT_AUDIO, "0", nullptr, PF_FLAG4 | PF_AUTODUPLICATE, nullptr},
    }};
}

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr Module::PinList Module::kPins = Module::MakePinList(std::make_index_sequence<PINS_PER_CHANNEL * kChannels>{});

Module::Module(HostCallback callback) : SEModule_base(callback) {}

Module::~Module() = default;

bool Module::GetModuleInfo(ModuleInfo* info) {
    info->name = BuildTexts<kChannels>::name;
    info->id = BuildTexts<kChannels>::id;
    info->about = BuildTexts<kChannels>::about;
    return true;
}

bool Module::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins.pins, PINS_DESCRIBED),
                  "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(RouterFacts<kChannels>::kFacts, kPins.pins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins.pins, *this, index, info);
}

// Drops the three arrays together, since the rest of the code takes them to exist as a set. The
// count is left to the caller.
void Module::ReleaseInputs() {
    m_in.reset();
    m_in_value.reset();
    m_in_streaming.reset();
}

void Module::Open() {
    SEModule_base::Open();

    // Only pins that exist may be touched: a host that reports fewer pins
    // than the channels need, or pins that could not be created, leave the
    // instance without signal inputs, and so silent.
    const int32_t count = std::min(RequestHost(HOST_GET_PIN_COUNT), PinCount());
    // With 16 channels the first signal pin is 49, so a count of 52 gives three inputs and a
    // highest choice of 2.
    int32_t in_count = std::max<int32_t>(count - PIN_FIRST_SIGNAL, 0);
    if (in_count > 0) {
        m_in.reset(new (std::nothrow) float*[in_count]);
        m_in_value.reset(new (std::nothrow) float[in_count]);
        m_in_streaming.reset(new (std::nothrow) int32_t[in_count]);
        if (!m_in || !m_in_value || !m_in_streaming) {
            // Without all three arrays nothing can be routed.
            ReleaseInputs();
            in_count = 0;
        } else {
            for (int32_t k = 0; k < in_count; ++k) {
                // Until an input reports its status it counts as streaming, so with levels off a
                // channel that chose it is not declared constant too early.
                m_in_streaming[k] = 1;
                m_in_value[k] = 0.0f;
                m_in[k] = RequestPinBuffer(PIN_FIRST_SIGNAL + k);
            }
        }
    }
    m_in_count = in_count;
    m_max_choice = m_in_count - 1;
    m_block_size = BlockSize();

    for (int32_t c = 0; c < kChannels; ++c) {
        // Together with PS_ONCE this has every output written for one block size even if no pin
        // changes.
        m_run_on[c] = m_block_size;
        m_out_status[c] = PS_ONCE;
        m_level_value[c] = 0.0f;
        m_level_streaming[c] = 0;
        m_out_pin[c] = Pin(ChannelPin(c, PIN_OUT));
    }
    // Both process routines read through m_in, which is null without inputs, so neither may be
    // installed then.
    if (m_in_count != 0) {
        m_process_routine = RoutineOf<&Module::ProcessDirect>();
    }
}

// Expects at least one signal input and a choice already in range, because it indexes the input
// arrays with it. Call it after the kept values are updated, as the status is worked out from
// them.
void Module::ReportChannel(int32_t channel) {
    m_run_on[channel] = m_block_size;
    const int32_t c = m_choice[channel];
    int32_t status;
    if (m_levels_active != 0) {
        // Streaming inputs and levels are kept as 1, so only a constant zero on either side makes
        // the product zero, and the output is then constant even if the other side streams. In
        // double, two tiny floats such as 1e-30 do not underflow to zero.
        const double product = static_cast<double>(m_level_value[channel]) * static_cast<double>(m_in_value[c]);
        if (product == 0.0) {
            status = PS_ONCE;
        } else {
            status = (m_in_streaming[c] || m_level_streaming[channel]) ? PS_STREAMING : PS_ONCE;
        }
    } else {
        status = m_in_streaming[c] ? PS_STREAMING : PS_ONCE;
    }
    m_out_status[channel] = status;
    m_out_pin[channel]->SendStatus(SampleClock(), status);
}

void Module::PinChanged(SEPin* pin) {
    // Without inputs the arrays are null and the highest choice is -1, so no handler may run.
    if (m_in_count == 0) {
        return;
    }
    const int32_t p = pin->index;
    if (p < PIN_LEVELS_ACTIVE) {
        const int32_t channel = p / PINS_PER_CHANNEL;
        switch (p % PINS_PER_CHANNEL) {
        case PIN_CHOICE: ChoiceChanged(channel); break;
        case PIN_LEVEL: LevelChanged(channel, pin); break;
        default: break;  // outputs receive nothing that matters
        }
    } else if (p == PIN_LEVELS_ACTIVE) {
        LevelsActiveChanged();
    } else {
        SignalChanged(p - PIN_FIRST_SIGNAL, pin);
    }
}

void Module::ChoiceChanged(int32_t channel) {
    // The reference limits the stored choice itself, which the process routines use as an index
    // without a further check. With three inputs, 7 becomes 2 and -1 becomes 0.
    int16_t& choice = m_choice[channel];
    if (choice < 0) {
        choice = 0;
    } else if (choice > m_max_choice) {
        choice = static_cast<int16_t>(m_max_choice);
    }
    ReportChannel(channel);
}

void Module::LevelChanged(int32_t channel, SEPin* pin) {
    if (pin->status == PS_STREAMING) {
        // Any nonzero value would do here: it keeps ReportChannel from taking a moving level for a
        // constant zero.
        m_level_value[channel] = 1.0f;
        m_level_streaming[channel] = 1;
    } else {
        m_level_value[channel] = pin->ValueNow();
        m_level_streaming[channel] = 0;
    }
    // While levels are off the level is kept for later but does not
    // affect the output.
    if (m_levels_active != 0) {
        ReportChannel(channel);
    }
}

void Module::LevelsActiveChanged() {
    m_process_routine = m_levels_active != 0 ? RoutineOf<&Module::ProcessLevels>()
                                             : RoutineOf<&Module::ProcessDirect>();
    // Every channel is reported again because the setting changes even constant outputs: an input
    // of 4 at level 0.5 goes from 4 to 2 and must be rewritten by the new routine.
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        ReportChannel(channel);
    }
}

void Module::SignalChanged(int32_t k, SEPin* pin) {
    // Pins past the count taken in Open have no slot in the arrays.
    if (k >= m_in_count) {
        return;
    }
    if (pin->status == PS_STREAMING) {
        m_in_value[k] = 1.0f;
        m_in_streaming[k] = 1;
    } else {
        m_in_value[k] = pin->ValueNow();
        m_in_streaming[k] = 0;
    }
    // Several channels may have chosen the same input, so the search goes on after a match.
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        if (m_choice[channel] == k) {
            ReportChannel(channel);
        }
    }
}

// The run-on is tested before it is reduced, so the stretch that uses it up is still written and
// only the next one is skipped.
bool Module::ChannelLive(int32_t channel, int32_t sample_frames) {
    if (m_run_on[channel] <= 0) {
        return false;
    }
    // A streaming output runs on until its status changes.
    if (m_out_status[channel] == PS_ONCE) {
        m_run_on[channel] = CountDown(m_run_on[channel], sample_frames);
    }
    return true;
}

void Module::ProcessDirect(int32_t buffer_offset, int32_t sample_frames) {
    float* const* in = m_in.get();
    bool wrote = false;
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        if (!ChannelLive(channel, sample_frames)) {
            continue;
        }
        wrote = true;
        const float* from = in[m_choice[channel]] + buffer_offset;
        float* to = m_out[channel] + buffer_offset;
        // A bit-for-bit copy; memmove because a patch may feed an output
        // straight back into an input.
        std::memmove(to, from, static_cast<std::size_t>(sample_frames) * sizeof(float));
    }
    // One live channel is enough to keep the instance awake, so a streaming output prevents sleep
    // until its status changes.
    if (!wrote) {
        SleepUnlessEventWaits();
    }
}

void Module::ProcessLevels(int32_t buffer_offset, int32_t sample_frames) {
    float* const* in = m_in.get();
    bool wrote = false;
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        if (!ChannelLive(channel, sample_frames)) {
            continue;
        }
        wrote = true;
        const float* from = in[m_choice[channel]] + buffer_offset;
        const float* level = m_level[channel] + buffer_offset;
        float* to = m_out[channel] + buffer_offset;
        // Each sample is read before the same position is written, so a channel whose output
        // shares a buffer with its own input or level still multiplies unmodified values.
        for (int32_t t = 0; t < sample_frames; ++t) {
            to[t] = from[t] * level[t];
        }
    }
    if (!wrote) {
        SleepUnlessEventWaits();
    }
}

}  // namespace multi_choice

se::SEModule_base* se::CreateModule(se::HostCallback callback) {
    // A failed allocation gives the host a null pointer, not an exception.
    return new (std::nothrow) multi_choice::Module(callback);
}
