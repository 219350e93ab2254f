// stereo_balance at block 256, each process routine with its controls
// static (gains once per block) and streaming (gains per sample), against a
// plain multiply loop over the same buffers: by a constant for the static
// cases, by the volume samples for the streaming ones. The deliverable is
// set up through our host; the timed loop calls its block function.
#include <cstdio>
#include <memory>
#include <string>

#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kBlock = 256;
enum : int32_t { AUDIO_L = 0, AUDIO_R = 1, VOLUME = 2, BALANCE = 3, LEFT = 4, RIGHT = 5, MODE = 6 };

struct Config {
    int32_t mode;
    float balance;  // 0 with a static balance selects the volume-only routines
    float volume;   // 1 with a static balance of 0 selects the copy
    bool balance_streams;
    bool volume_streams;
};

// One instance for every case and baseline, so that all of them work on
// the very same buffers (separate instances would differ in where their
// buffers lie, which alone moves these timings by tens of percent).
struct Balance {
    std::unique_ptr<modhost::Plugin> plugin;
    std::unique_ptr<modhost::Instance> instance;
    void Block() {
        auto* r = static_cast<se::ModuleRecordA*>(instance->record());
        r->block(r, 0, kBlock);
    }
};

std::unique_ptr<Balance> MakeBalance() {
    auto b = std::make_unique<Balance>();
    std::string error;
    b->plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "stereo_balance"), &error);
    if (!b->plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    modhost::InstanceOptions options;
    options.block_size = kBlock;
    options.trace = false;
    b->instance = modhost::Instance::Create(*b->plugin, options, &error);
    if (!b->instance) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    modhost::Instance& inst = *b->instance;
    inst.Open();
    for (int32_t t = 0; t < kBlock; ++t) {
        inst.buffer(AUDIO_L)[t] = 0.001f * static_cast<float>((t * 37) % 1000) - 0.5f;
        inst.buffer(AUDIO_R)[t] = 0.001f * static_cast<float>((t * 53) % 1000) - 0.5f;
    }
    // Streaming inputs keep the outputs streaming, so no sleep is asked.
    inst.SendPinEvent(AUDIO_L, se::PS_STREAMING, 0, inst.clock());
    inst.SendPinEvent(AUDIO_R, se::PS_STREAMING, 0, inst.clock());
    inst.Process(kBlock);
    return b;
}

Balance* Shared() {
    static std::unique_ptr<Balance> balance = MakeBalance();
    return balance.get();
}

// Sets the controls and the mode as the case asks and lets the module
// choose its routine.
void Configure(Balance& b, const Config& config) {
    modhost::Instance& inst = *b.instance;
    // The timed loops call the block function behind the host's back; this
    // brings the module's clock back to the host's.
    inst.Resume();
    for (int32_t t = 0; t < kBlock; ++t) {
        // Streaming controls wander around their values, the balance
        // crossing the centre.
        const float wobble = 0.001f * static_cast<float>(t % 64 - 32);
        inst.buffer(VOLUME)[t] = config.volume + (config.volume_streams ? wobble : 0.0f);
        inst.buffer(BALANCE)[t] = config.balance + (config.balance_streams ? wobble : 0.0f);
    }
    const uint32_t now = inst.clock();
    inst.SendPinEvent(VOLUME, config.volume_streams ? se::PS_STREAMING : se::PS_STATIC, 0, now);
    inst.SendPinEvent(BALANCE, config.balance_streams ? se::PS_STREAMING : se::PS_STATIC, 0, now);
    inst.SendPinEvent(MODE, se::PS_STATIC, config.mode, now);
    inst.Process(kBlock);
}

void BM_Balance(benchmark::State& state, Config config) {
    Balance* b = Shared();
    if (!b) {
        state.SkipWithError("cannot load stereo_balance");
        return;
    }
    Configure(*b, config);
    for (auto _ : state) {
        b->Block();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}

// The baselines: both inputs times one gain, or times the volume samples.
void BM_Multiply(benchmark::State& state, bool by_samples) {
    Balance* b = Shared();
    if (!b) {
        state.SkipWithError("cannot load stereo_balance");
        return;
    }
    Configure(*b, Config{0, 0.25f, 0.5f, false, by_samples});
    modhost::Instance& inst = *b->instance;
    const float* in_l = inst.buffer(AUDIO_L);
    const float* in_r = inst.buffer(AUDIO_R);
    const float* volume = inst.buffer(VOLUME);
    float* out_l = inst.buffer(LEFT);
    float* out_r = inst.buffer(RIGHT);
    float gain = 0.5f;
    benchmark::DoNotOptimize(gain);
    for (auto _ : state) {
        if (by_samples) {
            for (int32_t t = 0; t < kBlock; ++t) {
                out_l[t] = in_l[t] * volume[t];
                out_r[t] = in_r[t] * volume[t];
            }
        } else {
            for (int32_t t = 0; t < kBlock; ++t) {
                out_l[t] = in_l[t] * gain;
                out_r[t] = in_r[t] * gain;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}

BENCHMARK_CAPTURE(BM_Multiply, constant, false);
BENCHMARK_CAPTURE(BM_Multiply, samples, true);
BENCHMARK_CAPTURE(BM_Balance, Linear_static, Config{0, 0.25f, 0.5f, false, false});
BENCHMARK_CAPTURE(BM_Balance, Analogue1_static, Config{1, 0.25f, 0.5f, false, false});
BENCHMARK_CAPTURE(BM_Balance, Analogue2_static, Config{2, 0.25f, 0.5f, false, false});
BENCHMARK_CAPTURE(BM_Balance, Volume_static, Config{0, 0.0f, 0.5f, false, false});
BENCHMARK_CAPTURE(BM_Balance, Through, Config{0, 0.0f, 1.0f, false, false});
BENCHMARK_CAPTURE(BM_Balance, Linear_streaming, Config{0, 0.0f, 0.5f, true, true});
BENCHMARK_CAPTURE(BM_Balance, Analogue1_streaming, Config{1, 0.0f, 0.5f, true, true});
BENCHMARK_CAPTURE(BM_Balance, Analogue2_streaming, Config{2, 0.0f, 0.5f, true, true});
BENCHMARK_CAPTURE(BM_Balance, Volume_streaming, Config{0, 0.0f, 0.5f, false, true});

}  // namespace

int main(int argc, char** argv) {
    // Seven interleaved repetitions; the ratios compare the fastest.
    bench_support::Interleaved args(argc, argv, 7);
    return bench_support::RunWithRatios(args.argc(), args.argv(),
                                        {
                                            {"BM_Balance/Linear_static", "BM_Multiply/constant"},
                                            {"BM_Balance/Analogue1_static", "BM_Multiply/constant"},
                                            {"BM_Balance/Analogue2_static", "BM_Multiply/constant"},
                                            {"BM_Balance/Volume_static", "BM_Multiply/constant"},
                                            {"BM_Balance/Through", "BM_Multiply/constant"},
                                            {"BM_Balance/Linear_streaming", "BM_Multiply/samples"},
                                            {"BM_Balance/Analogue1_streaming", "BM_Multiply/samples"},
                                            {"BM_Balance/Analogue2_streaming", "BM_Multiply/samples"},
                                            {"BM_Balance/Volume_streaming", "BM_Multiply/samples"},
                                        });
}
