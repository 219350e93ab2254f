// Feeds arbitrary bytes to the wave player as its file, and drives the
// module the way a host does: the file load, then every render routine
// under control values taken from the input's last bytes (modes, host
// rate and block size, and input signals that include NaN, infinities
// and huge values). Besides the sanitizers' checks, every audio output
// must stay within full scale, and no buffer may be written outside.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzFile.h"
#include "ModuleEntry.h"
#include "se_types.h"

namespace {

constexpr int32_t kPins = 16;
constexpr int32_t kMaxBlock = 512;
constexpr int32_t kGuard = 16;
constexpr float kGuardValue = -12345.0f;
constexpr int32_t kSamples = 6000;

struct Host {
    std::vector<std::vector<float>> buffers;  // guard + block + guard, per pin
    void* variables[kPins] = {};
    int32_t datatypes[kPins] = {};
    uint32_t clock = 0;
};
Host* g_host = nullptr;

int32_t SE_CALL Callback(void*, int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
    switch (opcode) {
    case se::HOST_GET_PIN_COUNT:
        return kPins;
    case se::HOST_GET_SAMPLE_CLOCK:
        return static_cast<int32_t>(g_host->clock);
    case se::HOST_GET_PIN_TEXT:
        if (index == 2 && ptr && value > 0) {
            const std::string& path = fuzz::ScratchPath();
            // Exactly the buffer's capacity, without a terminating zero
            // when the name is that long: the module must cope.
            std::memset(ptr, 'x', size_t(value));
            std::memcpy(ptr, path.c_str(), std::min(path.size() + 1, size_t(value)));
            return 1;
        }
        return 0;
    case se::HOST_SLEEP:
        return 1;
    default:
        return 0;
    }
}

float Interesting(uint8_t code) {
    static const float values[16] = {0.0f, 1.0f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     3.0e38f, -3.0e38f, 1e-9f, 0.25f, -1.05f, 0.999f, 0.6f, 2.0f, -1.0f};
    return values[code & 15];
}

void SendPinEvent(se::ModuleRecordDsp* record, int32_t pin, int32_t status) {
    se::SeEvent e{};
    e.time_stamp = g_host->clock;
    e.type = se::EV_PIN;
    e.int_value = status;
    e.ptr_value = se::PinIndexAsPointer(pin);
    record->event(record->object, &e);
}

void CheckGuards(const Host& host) {
    for (int32_t p = 0; p < kPins; ++p) {
        const std::vector<float>& b = host.buffers[size_t(p)];
        if (b.empty()) {
            continue;
        }
        for (int32_t g = 0; g < kGuard; ++g) {
            if (b[size_t(g)] != kGuardValue || b[b.size() - 1 - size_t(g)] != kGuardValue) {
                fuzz::Fail("write outside a pin buffer");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) {
        return 0;
    }
    // Controls from the last 12 bytes (they are sample data of most files).
    uint8_t c[12] = {};
    if (size >= 64) {
        std::memcpy(c, data + size - 12, 12);
    }
    static const float rates[8] = {44100.0f, 22050.0f, 96000.0f, 8000.0f, 0.0f, -44100.0f, 1.0f, 3.0e38f};
    const float host_rate = rates[c[1] & 7];
    const int32_t block = 1 + (c[2] * 2) % kMaxBlock;

    Host host;
    g_host = &host;
    auto* record = static_cast<se::ModuleRecordDsp*>(makeModule(0, 1, &Callback, nullptr));
    if (!record) {
        fuzz::Fail("no module");
    }
    host.buffers.resize(kPins);
    for (int32_t p = 0; p < kPins; ++p) {
        se::PinInfo info{};
        if (!record->dispatcher(record, se::MOD_GET_PIN_INFO, p, 0, &info, 0.0f)) {
            fuzz::Fail("pin not described");
        }
        host.variables[p] = info.variable;
        host.datatypes[p] = info.datatype;
        if (info.datatype == se::PT_AUDIO) {
            host.buffers[size_t(p)].assign(size_t(kMaxBlock + 2 * kGuard), kGuardValue);
        }
    }
    record->dispatcher(record, se::MOD_SET_SAMPLE_RATE, 0, 0, nullptr, host_rate);
    record->dispatcher(record, se::MOD_SET_BLOCK_SIZE, 0, block, nullptr, 0.0f);
    record->dispatcher(record, se::MOD_OPEN, 0, 0, nullptr, 0.0f);

    // Modes, then the file name; the gate streams unless told otherwise.
    for (int32_t p = 7; p <= 11; ++p) {
        const int16_t item = int16_t((c[0] >> (p - 7)) & 1);
        std::memcpy(host.variables[p], &item, sizeof item);
        SendPinEvent(record, p, se::PS_STATIC);
    }
    SendPinEvent(record, 2, se::PS_ONCE);
    SendPinEvent(record, 0, (c[0] & 0x80) ? se::PS_STATIC : se::PS_STREAMING);

    for (int32_t done = 0; done < kSamples;) {
        const int32_t n = std::min(block, kSamples - done);
        for (int32_t p = 0; p < kPins; ++p) {
            if (host.datatypes[p] == se::PT_AUDIO) {
                float* b = host.buffers[size_t(p)].data() + kGuard;
                std::memcpy(host.variables[p], &b, sizeof b);
            }
        }
        // Input signals: each of the six audio inputs alternates between a
        // plain value and a chosen one, with its own period.
        for (int32_t p = 0; p < 7; ++p) {
            if (p == 2) {
                continue;
            }
            const int32_t slot = p < 2 ? p : p - 1;
            const uint8_t pick = c[3 + slot];
            const int32_t period = 1 + (c[9 + slot / 2] >> ((slot & 1) * 4) & 15) * 97;
            const float normal = p == 5 ? 1.0f : (p == 6 ? 0.5f : (p == 0 ? 1.0f : 0.0f));
            float* b = host.buffers[size_t(p)].data() + kGuard;
            for (int32_t i = 0; i < n; ++i) {
                b[i] = ((done + i) / period) % 2 ? Interesting(uint8_t(pick >> 4)) : normal;
                if ((pick & 15) == 15) {
                    b[i] = Interesting(uint8_t(pick >> 4));
                }
            }
        }
        record->process(record->object, 0, n);
        const float* left = host.buffers[12].data() + kGuard;
        const float* right = host.buffers[13].data() + kGuard;
        for (int32_t i = 0; i < n; ++i) {
            if (!(std::fabs(left[i]) <= 1.0000306f) || !(std::fabs(right[i]) <= 1.0000306f)) {
                fuzz::Fail("audio output outside full scale");
            }
        }
        host.clock += uint32_t(n);
        done += n;
        // Midway, a direction change and a reload of the same file.
        if (done >= kSamples / 2 && done - n < kSamples / 2) {
            const int16_t rev = int16_t(!(c[0] & 1));
            std::memcpy(host.variables[7], &rev, sizeof rev);
            SendPinEvent(record, 7, se::PS_STATIC);
            if (c[1] & 8) {
                SendPinEvent(record, 2, se::PS_ONCE);
            }
        }
    }
    CheckGuards(host);
    record->dispatcher(record, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
    g_host = nullptr;
    return 0;
}
