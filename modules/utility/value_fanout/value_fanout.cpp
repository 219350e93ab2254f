/*
 * Keeps one float equal on an input pin and a variable number of output pins, all from GUI
 * callbacks. A changed pin's value is compared with the last one taken, stored, and then written
 * to the pins that did not report it. Opening skips that comparison and copies the input straight
 * to the outputs. The pin table is matched against the descriptor at compile time, and Deliverable
 * bundles both classes with the description function.
 */
#include "value_fanout.h"

#include <cstdio>

#include "FloatBits.h"
#include "descriptor.h"

namespace value_fanout {

using namespace se;

namespace {
const char kName[] = "value_fanout";
const char kVersion[] = "1.2.1";
const char kAbout[] =
    "value_fanout module v1.2.1\n"
    "Keeps the input and every output at one value.\n"
    "Written for this module collection by its developers.";

// Yields "morvane value_fanout 1.2.1+", the id that descriptor.h also spells out, so a new name or
// version has to be entered in both places.
const char* IdText() {
    return TextsFormattedOnce([](FormattedTexts& t) {
               std::snprintf(t.id, sizeof t.id, "morvane %s %s+", kName, kVersion);
           }).id;
}
}  // namespace

void Describe(ModuleInfo* info) {
    info->name = kName;
    info->id = IdText();
    info->about = kAbout;
}

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<FanoutDsp> FanoutDsp::kPins[] = {
    {PIN_VALUE_IN, "Value In", DIR_IN, PT_FLOAT, nullptr, nullptr, PF_GUI,
     [](FanoutDsp& m) -> void* { return &m.m_value_in; }},
    {PIN_VALUE_OUT, "Value Out", DIR_OUT, PT_FLOAT, nullptr, nullptr, PF_GUI | PF_FLAG40 | PF_AUTODUPLICATE | PF_FLAG4,
     nullptr},
};

FanoutDsp::FanoutDsp(HostCallback callback, void* host_data) : GuiOnlyDsp(callback, host_data) {}

bool FanoutDsp::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

FanoutGui::FanoutGui(HostCallback callback, void* host_data) : GuiOnlyGui(callback, host_data) {}

void FanoutGui::Distribute() {
    const float x = GuiPinFor(PIN_VALUE_IN).GetFloat();
    // PinCount() rather than PIN_COUNT, because repeated outputs can take the number of pins past
    // the two described.
    const int32_t count = PinCount();
    for (int32_t i = PIN_VALUE_OUT; i < count; ++i) {
        GuiPinFor(i).SetFloat(x);
    }
}

void FanoutGui::GuiOpen(bool flag) {
    ModuleGui::GuiOpen(flag);
    Distribute();
}

void FanoutGui::GuiMessage(int32_t, int32_t index, void* ptr) {
    if (IsOpenedMessage(index, ptr)) {
        Distribute();
    }
}

void FanoutGui::GuiPinChanged(GuiPin pin) {
    const float x = pin.GetFloat();
    // The same bits are no change either: a NaN never equals itself, and
    // would otherwise be passed around the outputs for ever.
    if (x == m_last || SameBits(x, m_last)) {
        return;
    }
    // Stored before any pin is written, so that an echo arriving while SetFloat is still running
    // already compares equal and returns.
    m_last = x;
    const int32_t changed = pin.Index();
    if (changed == PIN_VALUE_IN) {
        Distribute();
        return;
    }
    // With pins 0 to 3 and a change on pin 2, this writes pins 1 and 3, then the input.
    const int32_t count = PinCount();
    for (int32_t i = PIN_VALUE_OUT; i < count; ++i) {
        if (i != changed) {
            GuiPinFor(i).SetFloat(x);
        }
    }
    GuiPinFor(PIN_VALUE_IN).SetFloat(x);
}

}  // namespace value_fanout

const se::DeliverableBC& se::Deliverable() {
    static constexpr DeliverableBC d =
        GuiOnlyDeliverable<value_fanout::FanoutDsp, value_fanout::FanoutGui>(&value_fanout::Describe);
    return d;
}
