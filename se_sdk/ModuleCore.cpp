/*
 * Passes a module's requests to the host and builds its pin array when the module opens.
 * CreatePins picks one of three builders, which weigh the host's pin count against the module's
 * own GetPinInfo list, allocate the array and bind the pins in index order. Where the last
 * description carries PF_AUTODUPLICATE, its datatype is repeated over the pins left over. The
 * array belongs to this object, and a failed allocation leaves the module without pins.
 */
#include "ModuleCore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AddressAnswer.h"

namespace se {

namespace {
// A module's own description list ends far below this; it only bounds the
// walk should a GetPinInfo never answer false.
constexpr int32_t kMaxDescribedPins = 4096;
}  // namespace

ModuleCore::~ModuleCore() {
    delete[] m_pins;
}

int32_t ModuleCore::RequestHost(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    if (!m_host_callback) {
        return 0;
    }
    return m_host_callback(m_record, opcode, index, value, ptr, opt);
}

float* ModuleCore::RequestPinBuffer(int32_t index) {
    return AskAddress<float>([&](void* slot) { return RequestHost(HOST_GET_PIN_BUFFER, index, 0, slot); });
}

void ModuleCore::PinChanged(SEPin*) {}

bool ModuleCore::GetPinInfo(int32_t, PinInfo*) {
    return false;
}

bool ModuleCore::Describe(int32_t index, PinInfo* info) {
    // Cleared on each call, so fields a description leaves unset read 0. A call that answers false
    // has wiped info as well, hence the builders fetch the last description again after their
    // loops.
    std::memset(info, 0, sizeof *info);
    return GetPinInfo(index, info);
}

bool ModuleCore::AllocatePins(int32_t count) {
    m_pins = new (std::nothrow) SEPin[count];
    if (!m_pins) {
        return false;
    }
    // Set only once the array exists: after a failed allocation the count stays 0 and Pin()
    // answers null.
    m_pin_count = count;
    // Every pin knows its module and index, even one that no description
    // binds.
    for (int32_t i = 0; i < count; ++i) {
        m_pins[i].module = this;
        m_pins[i].index = i;
    }
    return true;
}

void ModuleCore::CreatePins(PinSetup form) {
    switch (form) {
    case PinSetup::Standard:
        CreateStandard();
        break;
    case PinSetup::Autolist:
        CreateAutolist();
        break;
    case PinSetup::VariantB:
        CreateVariantB();
        break;
    }
}

void ModuleCore::CreateStandard() {
    const int32_t count = RequestHost(HOST_GET_PIN_COUNT);
    if (count <= 0) {
        return;
    }
    if (!AllocatePins(count)) {
        return;
    }

    PinInfo info;
    int32_t i = 0;
    for (; i < count && i < kMaxDescribedPins; ++i) {
        if (!Describe(i, &info)) {
            break;
        }
        m_pins[i].Init(this, i, info.datatype, info.variable);
    }
    // The last described pin decides whether the remaining pins repeat it.
    if (i >= 1 && Describe(i - 1, &info) && (info.flags & PF_AUTODUPLICATE)) {
        // With 5 host pins and 3 descriptions, the last one repeating, pins 3 and 4 take pin 2's
        // datatype but no variable.
        for (; i < count; ++i) {
            m_pins[i].Init(this, i, info.datatype, nullptr);
        }
    }
}

void ModuleCore::CreateAutolist() {
    PinInfo info;
    int32_t described = 0;
    while (described < kMaxDescribedPins && Describe(described, &info)) {
        ++described;
    }
    const int32_t host_count = RequestHost(HOST_GET_PIN_COUNT);
    // The larger count covers both loops below. With 3 descriptions, the last repeating, 5 host
    // pins give pins 2, 3 and 4 host buffers; 2 host pins still make an array of 3, and the second
    // loop does nothing.
    const int32_t count = std::max(described, host_count);
    if (!AllocatePins(count)) {
        return;
    }
    for (int32_t i = 0; i < described; ++i) {
        Describe(i, &info);
        m_pins[i].Init(this, i, info.datatype, info.variable, nullptr);
    }
    if (described >= 1 && Describe(described - 1, &info) && (info.flags & PF_AUTODUPLICATE)) {
        // The last described pin is bound to its own buffer like the
        // repeated ones, as far as the host reports pins.
        for (int32_t i = described - 1; i < host_count; ++i) {
            m_pins[i].Init(this, i, info.datatype, nullptr, RequestPinBuffer(i));
        }
    }
}

void ModuleCore::CreateVariantB() {
    const int32_t count = RequestHost(HOST_GET_PIN_COUNT);
    if (count <= 0) {
        return;
    }
    if (!AllocatePins(count)) {
        return;
    }
    auto gui_only = [](const PinInfo& p) { return (p.flags & PF_GUI) && !(p.flags & PF_GUI_AND_DSP); };

    PinInfo info;
    int32_t pin = 0;
    int32_t j = 0;
    for (; pin < count && j < kMaxDescribedPins; ++j) {
        if (!Describe(j, &info)) {
            break;
        }
        // Only descriptions with an audio side advance pin, so the array has no gaps: if
        // description 1 of 0 to 2 is GUI-only, description 2 becomes pin 1.
        if (gui_only(info)) {
            continue;
        }
        m_pins[pin].Init(this, pin, info.datatype, info.variable);
        ++pin;
    }
    if (j >= 1 && Describe(j - 1, &info) && (info.flags & PF_AUTODUPLICATE) && !gui_only(info)) {
        for (; pin < count; ++pin) {
            m_pins[pin].Init(this, pin, info.datatype, nullptr);
        }
    }
}

}  // namespace se
