/*
 * Computes the AND of the connected inputs on the GUI side and writes it to the output pin.
 * Opening, the opened message and pin changes all lead to Evaluate, which keeps no state between
 * calls. The audio-side class supplies the pin table, and Deliverable hands both classes and
 * Describe to the host as one unit.
 */
#include "conjunction.h"

#include <cstdio>

#include "descriptor.h"

namespace conjunction {

using namespace se;

namespace {
const char kName[] = "conjunction";
const char kVersion[] = "v1.0";
const char kCredits[] =
    "The AND of all connected inputs; the free input is not counted.\n"
    "Written for this module collection by its developers.";

const FormattedTexts& Identity() {
    return TextsFormattedOnce([](FormattedTexts& t) {
        // The trailing space is part of the id. descriptor.h spells out the same text separately,
        // so a change to one needs the other.
        std::snprintf(t.id, sizeof t.id, "morvane %s ", kName);
        std::snprintf(t.about, sizeof t.about, "%s module %s\n%s", kName, kVersion, kCredits);
    });
}
}  // namespace

void Describe(ModuleInfo* info) {
    info->name = kName;
    info->id = Identity().id;
    info->about = Identity().about;
}

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<ConjunctionDsp> ConjunctionDsp::kPins[] = {
    {PIN_OUTPUT, "Output", DIR_OUT, PT_BOOL, nullptr, nullptr, PF_GUI,
     [](ConjunctionDsp& m) -> void* { return &m.m_output; }},
    {PIN_INPUT, "Input", DIR_IN, PT_BOOL, nullptr, nullptr, PF_GUI | PF_FLAG40 | PF_AUTODUPLICATE | PF_FLAG4,
     [](ConjunctionDsp& m) -> void* { return &m.m_input; }},
};

ConjunctionDsp::ConjunctionDsp(HostCallback callback, void* host_data) : GuiOnlyDsp(callback, host_data) {}

bool ConjunctionDsp::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

ConjunctionGui::ConjunctionGui(HostCallback callback, void* host_data) : GuiOnlyGui(callback, host_data) {}

void ConjunctionGui::GuiOpen(bool flag) {
    ModuleGui::GuiOpen(flag);
    Evaluate();
}

// The opened message triggers a further evaluation besides the one in GuiOpen; other messages are
// ignored.
void ConjunctionGui::GuiMessage(int32_t, int32_t index, void* ptr) {
    if (IsOpenedMessage(index, ptr)) {
        Evaluate();
    }
}

void ConjunctionGui::GuiPinChanged(GuiPin) {
    // Any change, the output's own included, sets the output again.
    Evaluate();
}

void ConjunctionGui::Evaluate() {
    // The last pin is the free input. With four pins, inputs 1 and 2 count and pin 3 is left out;
    // values 1 and 0 give 0.
    const int32_t free_input = PinCount() - 1;
    // Starting from 1 means that with no connected input, when there are just two pins, the loop
    // does not run and the output is 1.
    int32_t result = 1;
    for (int32_t i = PIN_INPUT; i < free_input; ++i) {
        if (GuiPinFor(i).GetInt() == 0) {
            result = 0;
            break;
        }
    }
    GuiPinFor(PIN_OUTPUT).SetInt(result);
}

}  // namespace conjunction

const se::DeliverableBC& se::Deliverable() {
    // Static storage keeps the returned reference valid after the call.
    static constexpr DeliverableBC d =
        GuiOnlyDeliverable<conjunction::ConjunctionDsp, conjunction::ConjunctionGui>(&conjunction::Describe);
    return d;
}
