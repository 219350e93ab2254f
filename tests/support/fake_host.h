// A small stand-in for a host, for white-box tests of the framework and of
// modules linked into a test: it records every request that reaches its
// callbacks (audio side and GUI side), answers the sample clocks, the pin
// count, pin buffers, sleep and the GUI pin values as our host does, and
// remembers which GUI pins changed so that a test can report them back
// with GUI_PIN_CHANGED as a host would.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "AddressAnswer.h"
#include "se_types.h"

namespace fake {

struct Request {
    bool gui = false;  // through the GUI callback
    void* record = nullptr;
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
    std::vector<char> bytes;  // HOST_SEND_TO_GUI: the bytes sent

    // The pointer argument as the integer it carries (HOST_SET_PIN_STATUS:
    // the sample clock).
    intptr_t ptr_int() const { return reinterpret_cast<intptr_t>(ptr); }
};

class Host {
public:
    Host() { current() = this; }
    ~Host() {
        if (current() == this) {
            current() = nullptr;
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static int32_t SE_CALL DspCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) {
        return current() ? current()->Handle(false, record, opcode, index, value, ptr, opt) : 0;
    }
    static int32_t SE_CALL GuiCallback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) {
        return current() ? current()->Handle(true, record, opcode, index, value, ptr, opt) : 0;
    }

    // The pins the host reports, with the data type of each GUI pin
    // (PT_BOOL values travel as integers, PT_FLOAT values as floats), each
    // with a buffer of 64 frames.
    void SetPins(int32_t count, int32_t gui_datatype = se::PT_BOOL) {
        pin_count = count;
        datatypes.assign(count > 0 ? count : 0, gui_datatype);
        words.assign(datatypes.size(), 0u);
        buffers.clear();
        GiveBuffers(count, 64);
    }
    // A buffer of `frames` for each of the first `count` pins.
    void GiveBuffers(int32_t count, size_t frames) {
        for (int32_t i = 0; i < count; ++i) {
            buffers[i].assign(frames, 0.0f);
        }
    }
    void SetInt(int32_t pin, int32_t v) { std::memcpy(&words.at(pin), &v, 4); }
    void SetFloat(int32_t pin, float x) { std::memcpy(&words.at(pin), &x, 4); }
    int32_t Int(int32_t pin) const {
        int32_t v;
        std::memcpy(&v, &words.at(pin), 4);
        return v;
    }
    float Float(int32_t pin) const {
        float x;
        std::memcpy(&x, &words.at(pin), 4);
        return x;
    }

    std::vector<Request> Requests(int32_t opcode, bool gui = false) const {
        std::vector<Request> out;
        for (const Request& r : requests) {
            if (r.opcode == opcode && r.gui == gui) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The audio side's requests of one kind.
    std::vector<Request> Of(int32_t opcode) const { return Requests(opcode, false); }
    int32_t Count(int32_t opcode, bool gui) const { return static_cast<int32_t>(Requests(opcode, gui).size()); }
    // The pins read with GUI_GET_PIN_VALUE, in order.
    std::vector<int32_t> PinsRead() const {
        std::vector<int32_t> out;
        for (const Request& r : Requests(se::GUI_GET_PIN_VALUE, true)) {
            out.push_back(r.index);
        }
        return out;
    }
    // The pins set with GUI_SET_PIN_VALUE, in order.
    std::vector<int32_t> PinsSet() const {
        std::vector<int32_t> out;
        for (const Request& r : Requests(se::GUI_SET_PIN_VALUE, true)) {
            out.push_back(r.index);
        }
        return out;
    }

    // Reports every pending GUI pin change to `gui_record` with
    // GUI_PIN_CHANGED, one at a time, as long as new ones arise; stops
    // after `max_rounds` reports. Returns the number of reports made.
    int32_t ReportChanges(void* gui_record, int32_t max_rounds = 1000) {
        auto* rec = static_cast<se::ModuleRecordGui*>(gui_record);
        int32_t rounds = 0;
        while (!changed.empty() && rounds < max_rounds) {
            const int32_t pin = changed.front();
            changed.pop_front();
            rec->dispatcher(rec, se::GUI_PIN_CHANGED, pin, 0, nullptr, 0.0f);
            ++rounds;
        }
        return rounds;
    }

    int32_t pin_count = 0;
    std::vector<int32_t> datatypes;
    std::vector<uint32_t> words;              // GUI pin values, four bytes each
    std::map<int32_t, std::vector<float>> buffers;  // HOST_GET_PIN_BUFFER, by pin
    int32_t sleep_answer = 0;
    uint32_t sample_clock = 0;
    uint32_t block_start = 0;
    std::vector<Request> requests;
    std::deque<int32_t> changed;  // GUI pins whose value changed through a set
    // Like some hosts, report every set as a change, even of the same bits.
    bool report_every_set = false;

private:
    static Host*& current() {
        static Host* host = nullptr;
        return host;
    }

    int32_t Handle(bool gui, void* record, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
        Request r;
        r.gui = gui;
        r.record = record;
        r.opcode = opcode;
        r.index = index;
        r.value = value;
        r.ptr = ptr;
        r.opt = opt;
        if (!gui && opcode == se::HOST_SEND_TO_GUI && ptr && index > 0) {
            r.bytes.assign(static_cast<const char*>(ptr), static_cast<const char*>(ptr) + index);
        }
        requests.push_back(r);
        const bool pin_ok = index >= 0 && index < static_cast<int32_t>(words.size());
        if (gui) {
            switch (opcode) {
            case se::GUI_GET_PIN_COUNT:
                return pin_count;
            case se::GUI_GET_PIN_VALUE:
                if (pin_ok && ptr) {
                    std::memcpy(ptr, &words[index], 4);
                }
                return 0;
            case se::GUI_SET_PIN_VALUE: {
                if (!pin_ok) {
                    return 0;
                }
                uint32_t word;
                if (datatypes[index] == se::PT_FLOAT) {
                    std::memcpy(&word, &opt, 4);
                } else {
                    const int32_t flag = value != 0 ? 1 : 0;
                    std::memcpy(&word, &flag, 4);
                }
                if (word != words[index] || report_every_set) {
                    words[index] = word;
                    changed.push_back(index);
                }
                return 0;
            }
            default:
                return 0;
            }
        }
        switch (opcode) {
        case se::HOST_GET_PIN_COUNT:
            return pin_count;
        case se::HOST_SLEEP:
            return sleep_answer;
        case se::HOST_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(sample_clock);
        case se::HOST_GET_BLOCK_START_CLOCK:
            return static_cast<int32_t>(block_start);
        case se::HOST_GET_PIN_BUFFER: {
            // The rule our host follows too: the address in the result, or
            // in the slot on 64-bit targets.
            const auto it = buffers.find(index);
            const bool has = it != buffers.end() && !it->second.empty();
            return has ? se::AnswerAddress(it->second.data(), ptr) : 0;
        }
        default:
            return 0;
        }
    }
};

// The bytes of a record, for layout checks.
template <typename T>
std::vector<uint8_t> BytesOf(const T* p, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// MOD_GET_PROCESS_INFO's answer as an address, asked as a host asks it.
inline const se::ProcessInfo* ProcessInfoOf(void* record) {
    auto* rec = static_cast<se::ModuleRecordDsp*>(record);
    return se::AskAddress<const se::ProcessInfo>(
        [rec](void* slot) { return rec->dispatcher(rec, se::MOD_GET_PROCESS_INFO, 0, 0, slot, 0.0f); });
}

}  // namespace fake
