// The framework benchmark's module: one list pin and a gain loop as its
// process routine, and the runs that time it directly and through
// ProcessBlock with events. Shared with the host benchmark, which measures
// the host's cost per event against the framework's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "SEModule_base.h"
#include "gain_kernel.h"
#include "interleaved_timer.h"

namespace framework_bench {

using namespace se;
using bench_support::Clobber;
using bench_support::Escape;

constexpr int32_t kBlock = 256;

// A module with one list pin and a gain loop as its process routine.
class GainModule : public SEModule_base {
public:
    // Input and output live in one allocation at a fixed distance, so that
    // where the heap happens to put them (two buffers a multiple of 4 KiB
    // apart slow every store down) cannot tilt a comparison.
    // Both start on a 64-byte boundary, so that every case sees the same
    // alignment.
    explicit GainModule(HostCallback cb) : SEModule_base(cb), m_buffers(3 * kBlock + 16, 0.5f) {
        const auto at = reinterpret_cast<uintptr_t>(m_buffers.data());
        m_in = m_buffers.data() + ((64 - at % 64) % 64) / sizeof(float);
        m_out = const_cast<float*>(m_in) + kBlock + kBlock / 2;
    }
    void Open() override {
        SEModule_base::Open();
        m_process_routine = RoutineOf<&GainModule::Process>();
    }
    bool GetPinInfo(int32_t index, PinInfo* info) override {
        if (index != 0) return false;
        info->direction = DIR_IN;
        info->datatype = PT_LIST;
        info->variable = &m_choice;
        return true;
    }
    void Process(int32_t offset, int32_t frames) {
        Gain(m_in + offset, m_out + offset, frames, 0.5f + 0.01f * static_cast<float>(m_choice));
    }
    std::vector<float> m_buffers;
    const float* m_in;
    float* m_out;
    int16_t m_choice = 0;
};

inline int32_t SE_CALL Host(void*, int32_t opcode, int32_t, int32_t, void*, float) {
    if (opcode == HOST_GET_PIN_COUNT) return 1;
    return 0;
}

inline void Direct(int64_t iterations) {
    GainModule m(&Host);
    m.Record()->dispatcher(m.Record(), MOD_OPEN, 0, 0, nullptr, 0.0f);
    for (int64_t i = 0; i < iterations; ++i) {
        m.Process(0, kBlock);
        Escape(m.m_out);
        Clobber();
    }
}

inline void ProcessBlock(int32_t events, int64_t iterations) {
    GainModule m(&Host);
    ModuleRecordA* r = m.Record();
    r->dispatcher(r, MOD_OPEN, 0, 0, nullptr, 0.0f);
    uint32_t clock = 0;
    SeEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = EV_PIN;
    // The events' places in the block, spread evenly; worked out once so
    // that the loop times the framework, not the harness's divisions.
    std::vector<uint32_t> offsets(static_cast<size_t>(events));
    for (int32_t i = 0; i < events; ++i) {
        offsets[static_cast<size_t>(i)] = static_cast<uint32_t>((i * kBlock) / events);
    }
    for (int64_t it = 0; it < iterations; ++it) {
        for (int32_t i = 0; i < events; ++i) {
            e.time_stamp = clock + offsets[static_cast<size_t>(i)];
            e.int_value2 = i & 7;
            r->dispatcher(r, MOD_QUEUE_EVENT, 0, 0, &e, 0.0f);
        }
        clock = static_cast<uint32_t>(r->block(r, 0, kBlock));
        Escape(m.m_out);
        Clobber();
    }
}

// What any variant-A framework must do for `events` events a block, with
// nothing of its own: one dispatcher call per event (opcode 10, which
// reaches the module's dispatcher and does nothing else) and the sample
// loop called directly on the same stretches as ProcessBlock cuts. The
// framework's figures can come no closer to Direct than this.
inline void InterfaceFloor(int32_t events, int64_t iterations) {
    GainModule m(&Host);
    ModuleRecordA* r = m.Record();
    r->dispatcher(r, MOD_OPEN, 0, 0, nullptr, 0.0f);
    // The stretches between the events' places, spread as in ProcessBlock.
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < events; ++i) {
        starts.push_back((i * kBlock) / events);
    }
    starts.push_back(kBlock);
    int32_t answers = 0;
    for (int64_t it = 0; it < iterations; ++it) {
        for (int32_t i = 0; i < events; ++i) {
            answers += r->dispatcher(r, MOD_QUEUE_EMPTY, 0, 0, nullptr, 0.0f);
        }
        int32_t at = 0;
        for (const int32_t next : starts) {
            if (next > at) {
                m.Process(at, next - at);
                at = next;
            }
        }
        Escape(m.m_out);
        Clobber();
    }
    Escape(&answers);
}

}  // namespace framework_bench
