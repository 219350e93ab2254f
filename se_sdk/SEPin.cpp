#include "SEPin.h"

#include <cstring>

#include "Clock.h"
#include "ModuleCore.h"

namespace se {

void SEPin::Init(ModuleCore* owner, int32_t pin_index, int32_t type, void* member) {
    module = owner;
    index = pin_index;
    datatype = type;
    status = PS_STATIC;
    reported = false;
    storage = Storage{};
    if (member) {
        variable = member;
        return;
    }
    switch (type) {
    case PT_LIST:
        storage.list_index = 0;
        variable = &storage;
        break;
    case PT_BOOL:
        storage.flag = 0;
        variable = &storage;
        break;
    case PT_FLOAT:
        storage.value = 0.0f;
        variable = &storage;
        break;
    case PT_AUDIO:
        storage.buffer = owner->RequestPinBuffer(pin_index);
        variable = &storage;
        break;
    default:
        variable = nullptr;
        break;
    }
}

void SEPin::Init(ModuleCore* owner, int32_t pin_index, int32_t type, void* member, float* buffer) {
    module = owner;
    index = pin_index;
    datatype = type;
    status = PS_STATIC;
    reported = false;
    storage = Storage{};
    storage.buffer = buffer;
    variable = buffer ? static_cast<void*>(&storage) : member;
}

void SEPin::SendStatus(uint32_t sample_time, int32_t new_status) {
    if (!module) {
        return;
    }
    // A receiver applies statuses in time order, so one stamped before a
    // status already reported would be overtaken by it: the unit delay's
    // "once, one sample later" would win over "streaming now". It is
    // stamped no earlier instead. Only a report at most a block ahead holds
    // it back, so a stamp from half the clock's range ago never does.
    if (reported) {
        const int32_t ahead = ClockDiff(last_report, sample_time);
        if (ahead > 0 && ahead <= module->PinBlockSize()) {
            sample_time = last_report;
        }
    }
    reported = true;
    last_report = sample_time;
    module->RequestHost(HOST_SET_PIN_STATUS, index, new_status,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(sample_time)));
}

void SEPin::ReceiveEvent(int32_t new_status) {
    status = new_status;
    Notify();
    if (new_status == PS_ONCE) {
        status = PS_STATIC;
    }
}

float SEPin::ValueNow() {
    float* buffer = Buffer();
    if (!buffer || !module) {
        return 0.0f;
    }
    const uint32_t block_start = static_cast<uint32_t>(module->RequestHost(HOST_GET_BLOCK_START_CLOCK, index));
    const int32_t offset = ClockDiff(module->PinClock(), block_start);
    // A host that answers with a clock outside the current buffer would
    // otherwise make this read past it.
    if (offset < 0 || offset >= module->PinBlockSize()) {
        return 0.0f;
    }
    return buffer[offset];
}

}  // namespace se
