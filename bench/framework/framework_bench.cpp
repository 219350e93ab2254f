// The cost of the variant-A framework around a module's process routine:
// ProcessBlock with 0, 1, 8 and 64 events per block (each event queued
// through the dispatcher, as a host does), against calling the process
// routine directly on the same frames.
#include <cstring>
#include <vector>

#include "SEModule_base.h"
#include "ratio_reporter.h"

using namespace se;

namespace {

constexpr int32_t kBlock = 256;

// A module with one list pin and a gain loop as its process routine.
class GainModule : public SEModule_base {
public:
    explicit GainModule(HostCallback cb) : SEModule_base(cb), m_in(kBlock, 0.5f), m_out(kBlock) {}
    void Open() override {
        SEModule_base::Open();
        m_process_routine = RoutineOf<&GainModule::Gain>();
    }
    bool GetPinInfo(int32_t index, PinInfo* info) override {
        if (index != 0) return false;
        info->direction = DIR_IN;
        info->datatype = PT_LIST;
        info->variable = &m_choice;
        return true;
    }
    void Gain(int32_t offset, int32_t frames) {
        const float* in = m_in.data() + offset;
        float* out = m_out.data() + offset;
        const float g = 0.5f + 0.01f * static_cast<float>(m_choice);
        for (int32_t k = 0; k < frames; ++k) out[k] = in[k] * g;
    }
    std::vector<float> m_in;
    std::vector<float> m_out;
    int16_t m_choice = 0;
};

uint32_t g_clock = 0;
int32_t SE_CALL Host(void*, int32_t opcode, int32_t, int32_t, void*, float) {
    if (opcode == HOST_GET_PIN_COUNT) return 1;
    if (opcode == HOST_GET_SAMPLE_CLOCK) return static_cast<int32_t>(g_clock);
    return 0;
}

void BM_Direct(benchmark::State& state) {
    GainModule m(&Host);
    m.Record()->dispatcher(m.Record(), MOD_OPEN, 0, 0, nullptr, 0.0f);
    for (auto _ : state) {
        m.Gain(0, kBlock);
        benchmark::DoNotOptimize(m.m_out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Direct);

void BM_ProcessBlock(benchmark::State& state) {
    const int32_t events = static_cast<int32_t>(state.range(0));
    GainModule m(&Host);
    ModuleRecordA* r = m.Record();
    r->dispatcher(r, MOD_OPEN, 0, 0, nullptr, 0.0f);
    uint32_t clock = 0;
    SeEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = EV_PIN;
    for (auto _ : state) {
        for (int32_t i = 0; i < events; ++i) {
            e.time_stamp = clock + static_cast<uint32_t>((i * kBlock) / events);
            e.int_value2 = i & 7;
            r->dispatcher(r, MOD_QUEUE_EVENT, 0, 0, &e, 0.0f);
        }
        clock = static_cast<uint32_t>(r->block(r, 0, kBlock));
        benchmark::DoNotOptimize(m.m_out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessBlock)->ArgName("events")->Arg(0)->Arg(1)->Arg(8)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(argc, argv,
                                        {{"BM_ProcessBlock/events:0", "BM_Direct"},
                                         {"BM_ProcessBlock/events:1", "BM_Direct"},
                                         {"BM_ProcessBlock/events:8", "BM_Direct"},
                                         {"BM_ProcessBlock/events:64", "BM_Direct"}});
}
