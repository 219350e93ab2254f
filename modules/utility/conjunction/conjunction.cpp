#include "conjunction.h"

#include <cstdio>
#include <new>

#include "ModuleEntry.h"
#include "descriptor.h"

namespace conjunction {

using namespace se;

namespace {
const char kName[] = "conjunction";
const char kVersion[] = "v1.0";
const char kCredits[] =
    "The AND of all connected inputs; the free input is not counted.\n"
    "Written for this module collection by its developers.";

// The id and about texts, formatted once on first use and read-only
// afterwards, so that instances described on different threads share
// nothing that is written.
struct IdentityTexts {
    char id[64];
    char about[256];
};

const IdentityTexts& Identity() {
    static const IdentityTexts texts = [] {
        IdentityTexts t{};
        std::snprintf(t.id, sizeof t.id, "morvane %s ", kName);
        std::snprintf(t.about, sizeof t.about, "%s module %s\n%s", kName, kVersion, kCredits);
        return t;
    }();
    return texts;
}

// What the audio side sends when it opens: "O" and a zero.
char kOpenedMessage[2] = {'O', '\0'};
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

ConjunctionDsp::ConjunctionDsp(HostCallback callback, void* host_data)
    : ModuleDsp(callback, host_data, kDspVariant) {}

bool ConjunctionDsp::GetPinInfo(int32_t index, PinInfo* info) {
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

void ConjunctionDsp::Open() {
    ModuleDsp::Open();
    RequestHost(HOST_SEND_TO_GUI, static_cast<int32_t>(sizeof kOpenedMessage), 0, kOpenedMessage);
    SetProcessRoutine(RoutineOf<&ConjunctionDsp::SleepRoutine>());
}

int32_t ConjunctionDsp::SleepRoutine(int32_t, int32_t) {
    return RequestHost(HOST_SLEEP);
}

ConjunctionGui::ConjunctionGui(HostCallback callback, void* host_data)
    : ModuleGui(callback, host_data, kGuiTable) {}

void ConjunctionGui::GuiOpen(bool flag) {
    ModuleGui::GuiOpen(flag);
    Evaluate();
}

void ConjunctionGui::GuiMessage(int32_t, int32_t index, void* ptr) {
    // index is the number of bytes; an empty message has no first byte.
    if (ptr && index > 0 && static_cast<const char*>(ptr)[0] == 'O') {
        Evaluate();
    }
}

void ConjunctionGui::GuiPinChanged(GuiPin) {
    // Any change, the output's own included, sets the output again.
    Evaluate();
}

void ConjunctionGui::Evaluate() {
    const int32_t free_input = PinCount() - 1;
    int32_t result = 1;
    for (int32_t i = PIN_INPUT; i < free_input; ++i) {
        if (GuiPinFor(i).GetInt() == 0) {
            result = 0;
            break;
        }
    }
    GuiPinFor(PIN_OUTPUT).SetInt(result);
}

namespace {
ModuleDsp* MakeDsp(HostCallback callback, void* host_data) {
    return new (std::nothrow) ConjunctionDsp(callback, host_data);
}
ModuleGui* MakeGui(HostCallback callback, void* host_data) {
    return new (std::nothrow) ConjunctionGui(callback, host_data);
}
}  // namespace

}  // namespace conjunction

const se::DeliverableBC& se::Deliverable() {
    static constexpr DeliverableBC d =
        ThisDeliverable(&conjunction::Describe, &conjunction::MakeDsp, &conjunction::MakeGui);
    static_assert(GuiObjectFitsVariant(d), "the logical AND has a GUI object: its variant is C");
    return d;
}
