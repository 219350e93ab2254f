// The cost of the variant-A framework around a module's process routine:
// ProcessBlock with 0 to 256 events per block (each event queued through
// the dispatcher in time order, as a host does), against calling the
// process routine directly on the same frames. Also the unit delay's
// sample loop against a plain memmove of the block.
#include <cstring>
#include <vector>

#include "SEModule_base.h"
#include "dsp/delay_kernel.h"
#include "ratio_reporter.h"

using namespace se;

namespace {

constexpr int32_t kBlock = 256;

// A module with one list pin and a gain loop as its process routine.
class GainModule : public SEModule_base {
public:
    // Input and output live in one allocation at a fixed distance, so that
    // where the heap happens to put them (two buffers a multiple of 4 KiB
    // apart slow every store down) cannot tilt a comparison.
    explicit GainModule(HostCallback cb) : SEModule_base(cb), m_buffers(3 * kBlock, 0.5f) {
        m_in = m_buffers.data();
        m_out = m_buffers.data() + kBlock + kBlock / 2;
    }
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
        const float* in = m_in + offset;
        float* out = m_out + offset;
        const float g = 0.5f + 0.01f * static_cast<float>(m_choice);
        for (int32_t k = 0; k < frames; ++k) out[k] = in[k] * g;
    }
    std::vector<float> m_buffers;
    const float* m_in;
    float* m_out;
    int16_t m_choice = 0;
};

// The machine is shared, so each benchmark runs several times and the
// ratios compare the fastest repetitions.
void Repeated(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", bench_support::Fastest)->DisplayAggregatesOnly(true);
}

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
        benchmark::DoNotOptimize(m.m_out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Direct)->Apply(Repeated);

void BM_ProcessBlock(benchmark::State& state) {
    const int32_t events = static_cast<int32_t>(state.range(0));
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
    for (auto _ : state) {
        for (int32_t i = 0; i < events; ++i) {
            e.time_stamp = clock + offsets[static_cast<size_t>(i)];
            e.int_value2 = i & 7;
            r->dispatcher(r, MOD_QUEUE_EVENT, 0, 0, &e, 0.0f);
        }
        clock = static_cast<uint32_t>(r->block(r, 0, kBlock));
        benchmark::DoNotOptimize(m.m_out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessBlock)->ArgName("events")->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->Apply(Repeated);

void BM_Memmove(benchmark::State& state) {
    std::vector<float> in(kBlock, 0.25f), out(kBlock + 1);
    for (auto _ : state) {
        std::memmove(out.data() + 1, in.data(), sizeof(float) * kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Memmove)->Apply(Repeated);

void BM_UnitDelayLoop(benchmark::State& state) {
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float last = 0.0f;
    for (auto _ : state) {
        last = unit_delay::DelayOneSample(in.data(), out.data(), kBlock, last);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(last);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_UnitDelayLoop)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    // Nine short repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char min_time[] = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, {repetitions, min_time});
    int count = static_cast<int>(args.size());
    return bench_support::RunWithRatios(count, args.data(),
                                        {{"BM_ProcessBlock/events:0", "BM_Direct"},
                                         {"BM_ProcessBlock/events:1", "BM_Direct"},
                                         {"BM_ProcessBlock/events:8", "BM_Direct"},
                                         {"BM_ProcessBlock/events:64", "BM_Direct"},
                                         {"BM_ProcessBlock/events:256", "BM_Direct"},
                                         {"BM_UnitDelayLoop", "BM_Memmove"}});
}
