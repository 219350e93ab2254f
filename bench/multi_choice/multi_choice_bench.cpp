// multi_choice16 with all 16 outputs streaming, block 256: ProcessDirect
// against memcpy of the same samples, ProcessLevels against a plain
// multiply loop over the same buffers. The deliverable is loaded and set up
// through our host; the timed loop calls its block function directly, so
// only the module's own work (block splitting and routine) is measured.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kChannels = 16;
constexpr int32_t kBlock = 256;
constexpr int32_t kLevelsActive = 3 * kChannels;
constexpr int32_t kFirstSignal = 3 * kChannels + 1;

struct Router {
    std::unique_ptr<modhost::Plugin> plugin;
    std::unique_ptr<modhost::Instance> instance;
    const float* in[kChannels] = {};
    const float* level[kChannels] = {};
    float* out[kChannels] = {};

    void Block() {
        auto* r = static_cast<se::ModuleRecordA*>(instance->record());
        r->block(r, 0, kBlock);
    }
};

// A router with one signal input per channel, channel c choosing input
// 15 - c, every input and level streaming, levels on or off.
std::unique_ptr<Router> MakeRouter(bool levels) {
    auto router = std::make_unique<Router>();
    std::string error;
    router->plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "multi_choice16"), &error);
    if (!router->plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    modhost::InstanceOptions options;
    options.block_size = kBlock;
    options.pin_count = kFirstSignal + kChannels;
    options.trace = false;
    router->instance = modhost::Instance::Create(*router->plugin, options, &error);
    if (!router->instance) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    modhost::Instance& inst = *router->instance;
    inst.Open();
    inst.SendPinEvent(kLevelsActive, se::PS_STATIC, levels ? 1 : 0, inst.clock());
    for (int32_t c = 0; c < kChannels; ++c) {
        const int32_t chosen = kChannels - 1 - c;
        inst.SendPinEvent(3 * c, se::PS_STATIC, chosen, inst.clock());
        inst.SendPinEvent(3 * c + 1, se::PS_STREAMING, 0, inst.clock());
        inst.SendPinEvent(kFirstSignal + c, se::PS_STREAMING, 0, inst.clock());
        float* in = inst.buffer(kFirstSignal + c);
        float* level = inst.buffer(3 * c + 1);
        for (int32_t t = 0; t < kBlock; ++t) {
            in[t] = 0.001f * static_cast<float>((t * 37 + c * 11) % 1000) - 0.5f;
            level[t] = 0.5f + 0.0001f * static_cast<float>(t);
        }
    }
    // Handles the events and leaves every buffer address in the module.
    inst.Process(kBlock);
    for (int32_t c = 0; c < kChannels; ++c) {
        router->in[c] = inst.buffer(kFirstSignal + kChannels - 1 - c);
        router->level[c] = inst.buffer(3 * c + 1);
        router->out[c] = inst.buffer(3 * c + 2);
    }
    return router;
}

// One router per mode, shared by a benchmark and its baseline, so that
// both work on the very same buffers.
Router* SharedRouter(bool levels) {
    static std::unique_ptr<Router> routers[2] = {MakeRouter(false), MakeRouter(true)};
    return routers[levels ? 1 : 0].get();
}

void BM_Memcpy(benchmark::State& state) {
    Router* router = SharedRouter(false);
    if (!router) {
        state.SkipWithError("cannot load multi_choice16");
        return;
    }
    // The size is hidden from the compiler so that this is the library's
    // memcpy, as the module's copy is, not an inlined constant-size copy.
    std::size_t bytes = sizeof(float) * kBlock;
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        for (int32_t c = 0; c < kChannels; ++c) {
            std::memcpy(router->out[c], router->in[c], bytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}

void BM_MultiplyLoop(benchmark::State& state) {
    Router* router = SharedRouter(true);
    if (!router) {
        state.SkipWithError("cannot load multi_choice16");
        return;
    }
    for (auto _ : state) {
        for (int32_t c = 0; c < kChannels; ++c) {
            const float* in = router->in[c];
            const float* level = router->level[c];
            float* out = router->out[c];
            for (int32_t t = 0; t < kBlock; ++t) {
                out[t] = in[t] * level[t];
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}

void BM_ProcessDirect(benchmark::State& state) {
    Router* router = SharedRouter(false);
    if (!router) {
        state.SkipWithError("cannot load multi_choice16");
        return;
    }
    for (auto _ : state) {
        router->Block();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}

void BM_ProcessLevels(benchmark::State& state) {
    Router* router = SharedRouter(true);
    if (!router) {
        state.SkipWithError("cannot load multi_choice16");
        return;
    }
    for (auto _ : state) {
        router->Block();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MultiplyLoop);
BENCHMARK(BM_ProcessDirect);
BENCHMARK(BM_ProcessLevels);

}  // namespace

int main(int argc, char** argv) {
    // Seven interleaved repetitions; the ratios compare the fastest.
    bench_support::Interleaved args(argc, argv, 7);
    return bench_support::RunWithRatios(args.argc(), args.argv(),
                                        {{"BM_ProcessDirect", "BM_Memcpy"}, {"BM_ProcessLevels", "BM_MultiplyLoop"}});
}
