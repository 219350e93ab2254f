// The host's own costs, each against a baseline measured in the same run:
//
// - the output path: the level figures and the plot's envelope of what a
//   render records, against writing the same samples as a float WAV file;
// - a render of the demo against one of the demo's shape with every module
//   a unit delay (what is left is the host's work and the output path);
// - a change delivered through the host (read from the patch, turned into
//   an event, queued and handled at its sample) against the framework's
//   own cost per event, and loading a change from a patch's text;
// - the 64-instance patch against eight renders of the demo (does the host
//   cost more per instance as a patch grows), and many changes within one
//   block for a variant-B module (the host's queue).
//
// Every benchmark runs several times, interleaved with the others, and
// each figure compares fastest repetitions. The counter host_share is the
// runner's own measure (time running blocks outside the modules' calls
// over all the time running blocks), the figure `modhost render` prints.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "audio_file.h"
#include "gain_module.h"
#include "modhost/instance.h"
#include "modhost/patch.h"
#include "modhost/plugin.h"
#include "patch_json.h"
#include "ratio_reporter.h"
#include "render_output.h"

namespace {

using bench_support::RatioOf;
using bench_support::Repeated;
using bench_support::TimeOf;

modhost::Patch Demo() {
    modhost::Patch patch;
    std::string error;
    if (!modhost::LoadPatchFile(SE_SOURCE_DIR "/examples/demo.json", &patch, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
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

// The demo's shape with every module a unit delay: as many modules, the
// same block size and length, each audio wire kept where its input is
// still free, as many sines among the inputs nothing feeds as the demo has
// (the rest constant), and as many outputs recorded. What remains of a
// render is the host's and the output's work.
modhost::Patch DelayShape() {
    const modhost::Patch demo = Demo();
    modhost::Patch patch;
    patch.sample_rate = demo.sample_rate;
    patch.block_size = demo.block_size;
    patch.seconds = demo.seconds;
    for (const auto& m : demo.modules) {
        modhost::PatchModule d;
        d.name = m.name;
        d.plugin = "unit_delay";
        patch.modules.push_back(d);
    }
    std::set<std::string> fed;
    for (const auto& w : demo.wires) {
        if (w.from_module == "fan" || fed.count(w.to_module)) continue;  // the GUI wire; a taken input
        patch.wires.push_back({w.from_module, "Out", w.to_module, "Signal In"});
        fed.insert(w.to_module);
    }
    // As many of the host's streaming sources as the demo has (its sines),
    // the other free inputs constant.
    size_t streams = 0;
    for (const auto& m : demo.modules) {
        for (const auto& v : m.values) streams += v.second.streams() ? 1 : 0;
    }
    for (auto& m : patch.modules) {
        if (fed.count(m.name)) continue;
        m.values = {{"Signal In", streams > 0 ? modhost::PinValue::SineOf(220.0, 3.0) : modhost::PinValue::Of(1.0)}};
        streams -= streams > 0 ? 1 : 0;
    }
    for (const auto& r : demo.record) patch.record.push_back({r.module, "Out"});
    return patch;
}

// Where the benchmark writes its WAV files; a new one every few seconds of
// audio, so that the disk does not fill however long a benchmark runs.
std::string TempWav() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/modhost-host-bench-" + std::to_string(getpid()) + ".wav";
}

// What `modhost render` does with every recorded block when there is no
// plot: the level figures of each output, then the float WAV file.
class RenderOutput {
public:
    explicit RenderOutput(int channels, int rate) : channels_(channels), rate_(rate), stats_(channels) { Reopen(); }
    ~RenderOutput() {
        std::string error;
        if (writer_) writer_->Close(&error);
        std::remove(path_.c_str());
    }
    void Take(const std::vector<const float*>& channels, int32_t frames) {
        for (size_t c = 0; c < channels.size(); ++c) stats_[c].Add(channels[c], frames);
        writer_->Write(channels, frames);
        written_ += frames;
    }
    // Called between timed runs.
    void RenewIfLong() {
        if (written_ > 30 * rate_) Reopen();
    }

private:
    void Reopen() {
        std::string error;
        if (writer_) writer_->Close(&error);
        modhost::AudioFormat format;
        modhost::FormatForPath(path_, "float", &format, &error);
        writer_ = modhost::AudioWriter::Open(path_, format, channels_, rate_, 0, &error);
        written_ = 0;
    }
    int channels_, rate_;
    std::vector<modhost::OutputStats> stats_;
    std::string path_ = TempWav();
    std::unique_ptr<modhost::AudioWriter> writer_;
    int64_t written_ = 0;
};

std::unique_ptr<modhost::PatchRunner> Runner(const modhost::Patch& patch, RenderOutput* out, benchmark::State& state) {
    std::string error;
    modhost::RunnerOptions options;
    options.keep_status_reports = false;
    if (out) {
        options.sink = [out](const std::vector<const float*>& c, int32_t n) { out->Take(c, n); };
    } else {
        options.sink = [](const std::vector<const float*>&, int32_t) {};
    }
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error, options);
    if (!runner) state.SkipWithError(error.c_str());
    return runner;
}

// Renders a quarter second per iteration, from a runner made once (a
// long render seen a quarter second at a time).
void Render(benchmark::State& state, const modhost::Patch& patch, bool write) {
    std::unique_ptr<RenderOutput> out;
    if (write) out = std::make_unique<RenderOutput>(static_cast<int>(patch.record.size()), static_cast<int>(patch.sample_rate));
    auto runner = Runner(patch, out.get(), state);
    if (!runner) return;
    const int64_t quarter = static_cast<int64_t>(patch.sample_rate / 4);
    for (auto _ : state) {
        runner->RunFrames(quarter);
        if (out) {
            state.PauseTiming();
            out->RenewIfLong();
            state.ResumeTiming();
        }
    }
    state.counters["host_share"] = runner->host_share();
    state.counters["instances"] = static_cast<double>(patch.modules.size());
}

void BM_RenderDemo(benchmark::State& state) {
    Render(state, Copies(1), false);
}
void BM_RenderDemoToWav(benchmark::State& state) {
    Render(state, Demo(), true);
}
void BM_RenderDelayShapeToWav(benchmark::State& state) {
    Render(state, DelayShape(), true);
}
void BM_RenderEightDemos(benchmark::State& state) {
    // Eight separate renders of the demo, the baseline of the big patch.
    const modhost::Patch demo = Copies(1);
    std::vector<std::unique_ptr<modhost::PatchRunner>> runners;
    for (int c = 0; c < 8; ++c) {
        runners.push_back(Runner(demo, nullptr, state));
        if (!runners.back()) return;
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
    Render(state, Copies(8), false);
}

BENCHMARK(BM_RenderDemo)->Unit(benchmark::kMillisecond)->Apply(Repeated);
BENCHMARK(BM_RenderDemoToWav)->Unit(benchmark::kMillisecond)->Apply(Repeated);
BENCHMARK(BM_RenderDelayShapeToWav)->Unit(benchmark::kMillisecond)->Apply(Repeated);
BENCHMARK(BM_RenderEightDemos)->Unit(benchmark::kMillisecond)->Apply(Repeated);
BENCHMARK(BM_Render64Instances)->Unit(benchmark::kMillisecond)->Apply(Repeated);

// ---------------------------------------------------------------------------
// The output path, one host block of the demo's three outputs at a time.

struct Outputs {
    static constexpr int32_t kFrames = 256;
    std::vector<std::vector<float>> samples;
    std::vector<const float*> channels;
    Outputs() : samples(3, std::vector<float>(kFrames)) {
        for (int32_t k = 0; k < kFrames; ++k) {
            samples[0][k] = 0.6f * static_cast<float>(std::sin(0.031 * k));
            samples[1][k] = 0.3f * static_cast<float>(std::sin(0.017 * k + 1.0));
            samples[2][k] = k < 100 ? 1.0f : 0.0f;
        }
        for (auto& s : samples) channels.push_back(s.data());
    }
};

void OutputFigures(benchmark::State& state, bool plot) {
    const Outputs o;
    // A long render's columns: a block falls into one or two of them.
    const int64_t total = int64_t{1} << 40;
    std::vector<modhost::OutputStats> stats(3);
    std::vector<modhost::Envelope> envelopes(3, modhost::Envelope(total, plot ? 800 : 0));
    for (auto _ : state) {
        for (size_t c = 0; c < 3; ++c) {
            stats[c].Add(o.channels[c], Outputs::kFrames);
            envelopes[c].Add(o.channels[c], Outputs::kFrames);
        }
        benchmark::DoNotOptimize(stats.data());
        benchmark::DoNotOptimize(envelopes.data());
    }
}
void BM_OutputFiguresAndEnvelope(benchmark::State& state) {
    OutputFigures(state, true);
}
void BM_OutputFigures(benchmark::State& state) {
    OutputFigures(state, false);
}
void BM_WriteFloatWav(benchmark::State& state) {
    const Outputs o;
    modhost::AudioFormat format;
    std::string error;
    const std::string path = TempWav() + ".plain.wav";
    modhost::FormatForPath(path, "float", &format, &error);
    auto writer = modhost::AudioWriter::Open(path, format, 3, 44100, 0, &error);
    int64_t written = 0;
    for (auto _ : state) {
        writer->Write(o.channels, Outputs::kFrames);
        if ((written += Outputs::kFrames) > 30 * 44100) {
            state.PauseTiming();
            writer->Close(&error);
            writer = modhost::AudioWriter::Open(path, format, 3, 44100, 0, &error);
            written = 0;
            state.ResumeTiming();
        }
    }
    writer->Close(&error);
    std::remove(path.c_str());
}
BENCHMARK(BM_OutputFiguresAndEnvelope)->Apply(Repeated);
BENCHMARK(BM_OutputFigures)->Apply(Repeated);
BENCHMARK(BM_WriteFloatWav)->Apply(Repeated);

// ---------------------------------------------------------------------------
// Events through the host.

// One unit delay whose input takes `per_block` changes in every block of
// 256 frames, evenly spread, for `blocks` blocks.
modhost::Patch ChangingDelay(int per_block, int blocks) {
    modhost::Patch patch;
    patch.block_size = 256;
    patch.seconds = blocks * 256.0 / patch.sample_rate;
    modhost::PatchModule d;
    d.name = "d";
    d.plugin = "unit_delay";
    patch.modules = {d};
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < per_block; ++k) {
            const double frame = b * 256.0 + (k * 256) / per_block;
            patch.changes.push_back({frame / patch.sample_rate, "d", "Signal In", modhost::PinValue::Of(0.01 * (k & 7))});
        }
    }
    patch.record = {{"d", "Out"}};
    return patch;
}

constexpr int kChangeBlocks = 2000;

// One block per iteration, from a runner made once with enough changes.
void BM_HostChanges(benchmark::State& state) {
    const int per_block = static_cast<int>(state.range(0));
    auto runner = Runner(ChangingDelay(per_block, kChangeBlocks), nullptr, state);
    if (!runner) return;
    for (auto _ : state) {
        runner->RunFrames(256);
    }
}
BENCHMARK(BM_HostChanges)->ArgName("changes")->Arg(0)->Arg(64)->Iterations(kChangeBlocks)->Apply(Repeated);

// The framework's own events, the yardstick of the host's.
void BM_FrameworkEvents(benchmark::State& state) {
    const int32_t events = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        framework_bench::ProcessBlock(events, 1000);
    }
}
BENCHMARK(BM_FrameworkEvents)->ArgName("events")->Arg(0)->Arg(64)->Apply(Repeated);

// A patch's text with `count` changes, read and built into a runner.
std::string ChangesText(int count) {
    std::string text = R"({"modules": [{"name": "d", "plugin": "unit_delay"}], "seconds": 10, "changes": [)";
    for (int k = 0; k < count; ++k) {
        char change[96];
        std::snprintf(change, sizeof change, R"(%s{"time": %.6f, "pin": "d.Signal In", "value": %g})",
                      k ? "," : "", 10.0 * k / count, 0.01 * (k & 7));
        text += change;
    }
    return text + R"(], "record": ["d.Out"]})";
}
void BM_LoadChanges(benchmark::State& state) {
    const std::string text = ChangesText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        modhost::Patch patch;
        std::string error;
        if (!modhost::ParsePatch(text, "bench.json", &patch, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto runner = Runner(patch, nullptr, state);
        benchmark::DoNotOptimize(runner.get());
    }
}
BENCHMARK(BM_LoadChanges)->ArgName("changes")->Arg(1000)->Arg(21000)->Unit(benchmark::kMillisecond)->Apply(Repeated);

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
    options.keep_status_reports = false;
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
BENCHMARK(BM_ChangesInOneBlock)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->Apply(Repeated);

// Nanoseconds per change of the host (delivered) and of the framework.
double HostPerChange(const bench_support::Times& t) {
    return (TimeOf(t, "BM_HostChanges/changes:64/iterations:2000") -
            TimeOf(t, "BM_HostChanges/changes:0/iterations:2000")) / 64.0;
}
double FrameworkPerEvent(const bench_support::Times& t) {
    return (TimeOf(t, "BM_FrameworkEvents/events:64") - TimeOf(t, "BM_FrameworkEvents/events:0")) / (64.0 * 1000.0);
}
double LoadPerChange(const bench_support::Times& t) {
    return (TimeOf(t, "BM_LoadChanges/changes:21000") - TimeOf(t, "BM_LoadChanges/changes:1000")) / 20000.0;
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::Interleaved args(argc, argv, 7, "0.1");
    const std::vector<bench_support::TimedFigure> figures = {
        {"output figures + envelope / float WAV write", RatioOf("BM_OutputFiguresAndEnvelope", "BM_WriteFloatWav"), 0.10,
         "the same 3 x 256 samples"},
        {"output figures alone (no plot) / WAV write", RatioOf("BM_OutputFigures", "BM_WriteFloatWav"), 0.0, "same"},
        {"demo shape of unit delays / demo", RatioOf("BM_RenderDelayShapeToWav", "BM_RenderDemoToWav"), 0.5,
         "renders written as float WAV"},
        {"host: per change delivered", HostPerChange, 0.0, "unit delay input, 64 vs 0 changes a block", "ns"},
        {"framework: per event", FrameworkPerEvent, 0.0, "ProcessBlock, 64 vs 0 events a block", "ns"},
        {"change delivered / framework event",
         [](const bench_support::Times& t) { return HostPerChange(t) / FrameworkPerEvent(t); }, 4.0, "per event"},
        {"host: per change loaded", LoadPerChange, 0.0, "parse and build, 21000 vs 1000 changes", "ns"},
        {"change loaded / change delivered",
         [](const bench_support::Times& t) { return LoadPerChange(t) / HostPerChange(t); }, 1.0, "per change"},
        {"64 instances / eight demos", RatioOf("BM_Render64Instances", "BM_RenderEightDemos"), 0.0,
         "above 1: the host costs more per instance as a patch grows"},
        {"40,000 / 4,000 changes in one block", RatioOf("BM_ChangesInOneBlock/40000", "BM_ChangesInOneBlock/4000"),
         0.0, "near 10 for a queue of O(log n) per event"},
    };
    return bench_support::RunWithFigures(args.argc(), args.argv(), figures,
                                         "figures (fastest repetitions, same run):");
}
