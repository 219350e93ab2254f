// The bases of a variant-C module that does all its work on the GUI side
// (the logical AND and the value fan-out): an audio side that only tells
// its GUI object it is open and then sleeps, a GUI side that knows that
// message, the description texts formatted once, and the entry exports'
// makers.
//
//   class AndDsp : public se::GuiOnlyDsp { ... GetPinInfo ... };
//   class AndGui : public se::GuiOnlyGui { ... };
//   const se::DeliverableBC& se::Deliverable() {
//       static constexpr se::DeliverableBC d = se::GuiOnlyDeliverable<AndDsp, AndGui>(&Describe);
//       return d;
//   }
#pragma once

#include <new>

#include "ModuleEntry.h"

namespace se {

// What the audio side sends its GUI object when it opens: "O" and a zero.
// The request takes a pointer to writable bytes, so it is not const.
inline char g_opened_message[2] = {'O', '\0'};

class GuiOnlyDsp : public ModuleDsp {
public:
    GuiOnlyDsp(HostCallback callback, void* host_data) : ModuleDsp(callback, host_data, kDspVariant) {}

    // Creates the pins, tells the GUI object that the instance is open and
    // installs SleepRoutine. Host thread that opens; allocates the pins.
    void Open() override {
        ModuleDsp::Open();
        RequestHost(HOST_SEND_TO_GUI, static_cast<int32_t>(sizeof g_opened_message), 0, g_opened_message);
        SetProcessRoutine(RoutineOf<&GuiOnlyDsp::SleepRoutine>());
    }

    // Every process call asks to sleep: there is nothing to compute here.
    int32_t SleepRoutine(int32_t, int32_t) { return RequestHost(HOST_SLEEP); }
};

class GuiOnlyGui : public ModuleGui {
public:
    GuiOnlyGui(HostCallback callback, void* host_data) : ModuleGui(callback, host_data, kGuiTable) {}

    // GuiMessage's bytes are the audio side's "opened" message. `count` is
    // the number of bytes (the message's index argument); an empty message
    // has no first byte.
    static bool IsOpenedMessage(int32_t count, const void* bytes) {
        return bytes && count > 0 && static_cast<const char*>(bytes)[0] == g_opened_message[0];
    }
};

// The id and about texts of a module that formats them from its name and
// version: formatted on first use and read-only afterwards, so that
// instances described on different threads share nothing that is written.
// Each call site (each `Format` type) has texts of its own.
struct FormattedTexts {
    char id[64];
    char about[256];
};

template <class Format>
const FormattedTexts& TextsFormattedOnce(Format format) {
    static const FormattedTexts texts = [&] {
        FormattedTexts t{};
        format(t);
        return t;
    }();
    return texts;
}

namespace detail {
template <class Object, class Base>
Base* MakeObject(HostCallback callback, void* host_data) {
    return new (std::nothrow) Object(callback, host_data);
}
}  // namespace detail

// The entry exports' description of a GUI-only deliverable. It makes a GUI
// object, so the list of deliverables must give it variant C (checked
// here rather than by GuiObjectFitsVariant, whose comparison of a maker's
// address the sanitizer build cannot evaluate at compile time).
template <class Dsp, class Gui>
constexpr DeliverableBC GuiOnlyDeliverable(void (*describe)(ModuleInfo*)) {
    static_assert(kDspVariant == DspVariant::C, "a module with a GUI object is built as variant C");
    return ThisDeliverable(describe, &detail::MakeObject<Dsp, ModuleDsp>, &detail::MakeObject<Gui, ModuleGui>);
}

}  // namespace se
