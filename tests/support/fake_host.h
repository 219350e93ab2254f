// A minimal host for white-box tests of the framework: it answers the
// requests a test sets up and records every request it receives.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "se_types.h"

namespace testing_support {

// Logs each callback as a Request and answers it from the public fields of FakeHost, which a test
// sets beforehand. Callback is static and gets no object pointer, so it finds its host through
// current(), set by the constructor and cleared by the destructor. Calls must therefore fall
// within the lifetime of a FakeHost, and only one should exist at a time. Afterwards Of picks out
// the requests with one opcode, in order of arrival.
struct Request {
    void* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t ptr;
    float opt;
};

class FakeHost {
public:
    FakeHost() { current() = this; }
    ~FakeHost() { current() = nullptr; }

    static int32_t SE_CALL Callback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                    float opt) {
        FakeHost* self = current();
        self->requests.push_back(Request{record, opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt});
        switch (opcode) {
        case se::HOST_GET_SAMPLE_CLOCK:
            return static_cast<int32_t>(self->sample_clock);
        case se::HOST_GET_PIN_COUNT:
            return self->pin_count;
        case se::HOST_GET_BLOCK_START_CLOCK:
            return static_cast<int32_t>(self->block_start);
        case se::HOST_GET_PIN_BUFFER: {
            float* buffer = &self->buffers[index][0];
#if UINTPTR_MAX == 0xFFFFFFFFu
            // A 32-bit address fits the return value; other builds store it through ptr and return
            // 1.
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(buffer));
#else
            *static_cast<float**>(ptr) = buffer;
            return 1;
#endif
        }
        default:
            return 0;
        }
    }

    std::vector<Request> Of(int32_t opcode) const {
        std::vector<Request> out;
        for (const auto& r : requests) {
            if (r.opcode == opcode) {
                out.push_back(r);
            }
        }
        return out;
    }

    uint32_t sample_clock = 0;
    uint32_t block_start = 0;
    int32_t pin_count = 0;
    std::map<int32_t, std::vector<float>> buffers{};
    std::vector<Request> requests;

    // Make sure every pin the test asks about has a buffer of a block.
    void GiveBuffers(int32_t count, size_t frames) {
        for (int32_t i = 0; i < count; ++i) {
            // This may move the samples, so addresses handed out earlier no longer hold.
            buffers[i].assign(frames, 0.0f);
        }
    }

private:
    static FakeHost*& current() {
        static FakeHost* host = nullptr;
        return host;
    }
};

}  // namespace testing_support
