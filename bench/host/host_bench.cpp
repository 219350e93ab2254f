// How much of a render the host itself takes: the demo patch, and 64
// instances (the demo's eight modules eight times over, each copy with its
// own sources and changes). Each iteration renders a quarter second; the
// counter host_share is the runner's own measure (the time running blocks
// outside the modules' calls, over the whole time running blocks), the
// figure `modhost render` prints. The ratio compares the 64-instance
// render with eight renders of the demo in the same run: above 1 means the
// host costs more per instance as a patch grows. Last, the cost of many
// changes within one block for a variant-B module.
#include <cstdio>
#include <memory>
#include <string>

#include "modhost/instance.h"
#include "modhost/patch.h"
#include "modhost/plugin.h"
#include "patch_json.h"
#include "ratio_reporter.h"

namespace {

modhost::Patch Demo() {
    modhost::Patch patch;
    std::string error;
    if (!modhost::LoadPatchFile(SE_SOURCE_DIR "/examples/demo.json", &patch, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    patch.record.clear();
    return patch;
}

// The demo `copies` times, every module and reference renamed per copy.
modhost::Patch Copies(int copies) {
    const modhost::Patch demo = Demo();
    modhost::Patch patch = demo;
    patch.modules.clear();
    patch.wires.clear();
    patch.changes.clear();
    for (int c = 0; c < copies; ++c) {
        const std::string prefix = "c" + std::to_string(c) + "_";
        for (auto m : demo.modules) {
            m.name = prefix + m.name;
            patch.modules.push_back(m);
        }
        for (auto w : demo.wires) {
            w.from_module = prefix + w.from_module;
            w.to_module = prefix + w.to_module;
            patch.wires.push_back(w);
        }
        for (auto ch : demo.changes) {
            ch.module = prefix + ch.module;
            patch.changes.push_back(ch);
        }
    }
    // What the render writes: the first copy's outputs.
    patch.record = {{"c0_balance", "Left"}, {"c0_balance", "Right"}};
    return patch;
}

void Render(benchmark::State& state, const modhost::Patch& patch) {
    std::string error;
    modhost::RunnerOptions options;
    options.sink = [](const std::vector<const float*>&, int32_t) {};
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error, options);
    if (!runner) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int64_t quarter = static_cast<int64_t>(patch.sample_rate / 4);
    for (auto _ : state) {
        runner->RunFrames(quarter);
    }
    state.counters["host_share"] = runner->host_share();
    state.counters["instances"] = static_cast<double>(patch.modules.size());
}

void BM_RenderDemo(benchmark::State& state) {
    Render(state, Copies(1));
}
void BM_RenderEightDemos(benchmark::State& state) {
    // Eight separate renders of the demo, the baseline of the big patch.
    const modhost::Patch demo = Copies(1);
    std::vector<std::unique_ptr<modhost::PatchRunner>> runners;
    std::string error;
    for (int c = 0; c < 8; ++c) {
        modhost::RunnerOptions options;
        options.sink = [](const std::vector<const float*>&, int32_t) {};
        runners.push_back(modhost::PatchRunner::Build(demo, {SE_PLUGIN_DIR}, &error, options));
        if (!runners.back()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const int64_t quarter = static_cast<int64_t>(demo.sample_rate / 4);
    for (auto _ : state) {
        for (auto& r : runners) r->RunFrames(quarter);
    }
    double share = 0.0;
    for (auto& r : runners) share += r->host_share();
    state.counters["host_share"] = share / 8.0;
}
void BM_Render64Instances(benchmark::State& state) {
    Render(state, Copies(8));
}

BENCHMARK(BM_RenderDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderEightDemos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render64Instances)->Unit(benchmark::kMillisecond);


// The host's queue for variants B and C: n changes of the wave player's
// Direction within one block of 4096 frames, queued and delivered. The
// ratio of 40,000 to 4,000 changes stays near 10 when each event costs
// O(log n); a queue that sorted itself on every event would make it ~100.
void BM_ChangesInOneBlock(benchmark::State& state) {
    const int32_t changes = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "wave_player"), &error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    modhost::InstanceOptions options;
    options.block_size = 4096;
    options.trace = false;
    auto instance = modhost::Instance::Create(*plugin, options, &error);
    if (!instance) {
        state.SkipWithError(error.c_str());
        return;
    }
    instance->Open();
    const int32_t direction = instance->FindPin("Direction", se::DIR_IN);
    for (auto _ : state) {
        const uint32_t start = instance->clock();
        for (int32_t k = 0; k < changes; ++k) {
            // Out of order on purpose: each event lands before some already queued.
            const uint32_t at = start + static_cast<uint32_t>((k * 7919) % 4096);
            instance->SendPinEvent(direction, se::PS_ONCE, k & 1, at);
        }
        instance->Process(4096);
    }
    state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_ChangesInOneBlock)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(argc, argv, {{"BM_Render64Instances", "BM_RenderEightDemos"},
                                                     {"BM_ChangesInOneBlock/40000", "BM_ChangesInOneBlock/4000"}});
}
