// Samples per second of each process routine of the biquad filter, at
// host blocks of 256 frames, with static parameters and with a parameter
// that changes at every sample, against baselines measured in the same
// run:
//   BareStep      the float filter step alone in a plain loop: the limit
//                 for Economy, which designs at most once per call;
//   BareBassStep  the same with the double-precision step that the bass
//                 designs (below 0.2 rad per sample, 1404 Hz here) run;
//   LibmDesign    a design for every sample with the standard library's
//                 sin, cos, sinh and pow, then the step: what one would
//                 write instead of the tables.
// The designed routines run "EQ Peak", which uses frequency, bandwidth and
// gain, so that both sides compute every term, at about 1 kHz (in the
// bass); "EconomyHzAbove" runs Economy at about 5 kHz, where the designs
// and the step are the float ones. The module is loaded and opened through
// our host; the loop calls its block function directly.
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/biquad_step.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr float kRate = 44100.0f;

enum : int32_t {
    kInput = 0,
    kCenterFreq = 1,
    kBandwidth = 2,
    kGain = 3,
    kFilterType = 4,
    kA0 = 5,
    kB1 = 8,
    kInputMode = 11,
    kQuality = 12,
};
constexpr int32_t kEqPeak = 4;
constexpr int32_t kCustom = 7;

std::vector<float> Noise() {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(kBlock);
    for (float& x : v) {
        x = d(gen);
    }
    return v;
}

const modhost::Plugin& Filter() {
    static std::unique_ptr<modhost::Plugin> plugin = [] {
        std::string error;
        auto p = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "biquad_filter"), &error);
        if (!p) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return p;
    }();
    return *plugin;
}

struct Routine {
    const char* name;
    int32_t quality;  // 0 Economy, 1 Fast Modulation
    int32_t mode;     // 0 Hz/Octave/dB, 1 volts
    bool custom;
    bool silent;      // no input streams: the silence routine
    bool above = false;  // Center Freq about 5 kHz instead of 1 kHz
};

void RunRoutine(benchmark::State& state, Routine r, bool changing) {
    modhost::InstanceOptions o;
    o.block_size = kBlock;
    o.sample_rate = kRate;
    o.trace = false;
    std::string error;
    auto inst = modhost::Instance::Create(Filter(), o, &error);
    inst->Open();
    if (!r.silent) {
        inst->SendPinEvent(kInput, se::PS_STREAMING, 0, 0);
    }
    inst->SendPinEvent(kQuality, se::PS_ONCE, r.quality, 0);
    inst->SendPinEvent(kInputMode, se::PS_ONCE, r.mode, 0);
    inst->SendPinEvent(kFilterType, se::PS_ONCE, r.custom ? kCustom : kEqPeak, 0);
    if (r.silent) {
        // Keeps the module from sleeping: the routine itself is measured.
        inst->SendPinEvent(kInput, se::PS_STATIC, 0, 0xFFFFFFF0u);
    }
    const std::vector<float> in = Noise();
    std::copy(in.begin(), in.end(), inst->buffer(kInput));
    float* freq = inst->buffer(kCenterFreq);
    float* a0 = inst->buffer(kA0);
    for (int32_t k = 0; k < kBlock; ++k) {
        // A slow sweep: every sample differs from the one before.
        const float step = changing ? static_cast<float>(k) : 0.0f;
        freq[k] = r.mode == 1 ? 0.5f + 1e-4f * step : (r.above ? 500.0f : 100.0f) + 0.1f * step;
        a0[k] = 0.05f + 1e-5f * step;
    }
    std::fill(inst->buffer(kBandwidth), inst->buffer(kBandwidth) + kBlock, r.mode == 1 ? 0.5f : 0.1f);
    std::fill(inst->buffer(kGain), inst->buffer(kGain) + kBlock, r.mode == 1 ? 0.6f : 0.6f);
    std::fill(inst->buffer(kB1), inst->buffer(kB1) + kBlock, -0.05f);
    inst->Process(kBlock);  // delivers the events and writes the buffer addresses

    auto* record = static_cast<se::ModuleRecordA*>(inst->record());
    // Changing parameters also change between blocks: the first sample,
    // the one Economy designs from, takes one of two values in turn.
    const float first[2] = {freq[0], freq[1]};
    int32_t turn = 0;
    for (auto _ : state) {
        if (changing) {
            turn ^= 1;
            freq[0] = first[turn];
            a0[0] = turn ? 0.05f : 0.06f;
        }
        record->block(record, 0, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The filter step alone in a plain loop, in the arithmetic T: float for
// BareStep, double for BareBassStep.
template <class T>
void Bare(benchmark::State& state) {
    const std::vector<float> in = Noise();
    std::vector<float> out(kBlock);
    biquad_filter::dsp::StateOf<T> s{T(0.2), T(0.1), T(0.05), T(-0.6), T(0.2), 0, 0, 0, 0};
    for (auto _ : state) {
        biquad_filter::dsp::StateOf<T> local = s;
        for (int32_t k = 0; k < kBlock; ++k) {
            out[k] = biquad_filter::dsp::FilterStep(local, in[k]);
        }
        s = local;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void LibmDesign(benchmark::State& state) {
    const std::vector<float> in = Noise();
    std::vector<float> freq(kBlock), out(kBlock);
    for (int32_t k = 0; k < kBlock; ++k) {
        freq[k] = 1000.0f + static_cast<float>(k);
    }
    const float bw = 1.0f, gain = 6.0f;
    biquad_filter::dsp::FilterState s{};
    for (auto _ : state) {
        biquad_filter::dsp::FilterState local = s;
        for (int32_t k = 0; k < kBlock; ++k) {
            // The cookbook's peaking EQ, designed for this sample.
            const float w = 6.2831855f * freq[k] / kRate;
            const float sn = std::sin(w);
            const float cs = std::cos(w);
            const float alpha = sn * std::sinh(0.34657359f * bw * w / sn);
            const float A = std::pow(10.0f, gain / 40.0f);
            const float n = 1.0f / (1.0f + alpha / A);
            local.a0 = (1.0f + alpha * A) * n;
            local.a1 = -2.0f * cs * n;
            local.a2 = (1.0f - alpha * A) * n;
            local.b1 = local.a1;
            local.b2 = (1.0f - alpha / A) * n;
            out[k] = biquad_filter::dsp::FilterStep(local, in[k]);
        }
        s = local;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

int main(int argc, char** argv) {
    const Routine routines[] = {
        {"EconomyHz", 0, 0, false, false},     {"EconomyVolts", 0, 1, false, false},
        {"CustomBlock", 0, 0, true, false},    {"FastHz", 1, 0, false, false},
        {"FastVolts", 1, 1, false, false},     {"CustomSample", 1, 0, true, false},
        {"Silence", 0, 0, false, true},        {"EconomyHzAbove", 0, 0, false, false, true},
    };
    benchmark::RegisterBenchmark("BareStep", Bare<float>)->ComputeStatistics("min", bench_support::Fastest);
    benchmark::RegisterBenchmark("BareBassStep", Bare<double>)->ComputeStatistics("min", bench_support::Fastest);
    benchmark::RegisterBenchmark("LibmDesign", LibmDesign)->ComputeStatistics("min", bench_support::Fastest);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Routine& r : routines) {
        for (bool changing : {false, true}) {
            if (r.silent && changing) {
                continue;
            }
            const std::string name = std::string(r.name) + (changing ? "/changing" : "/static");
            benchmark::RegisterBenchmark(name.c_str(), [r, changing](benchmark::State& s) { RunRoutine(s, r, changing); })
                ->ComputeStatistics("min", bench_support::Fastest);
            pairs.emplace_back(name, "BareStep");
            if (r.quality == 0 && !r.custom && !r.silent && !r.above) {
                pairs.emplace_back(name, "BareBassStep");
            }
            pairs.emplace_back(name, "LibmDesign");
        }
    }
    // Five short repetitions of each, interleaved in a random order so that
    // a change in the machine's load falls on a routine and its baselines
    // alike; the fastest of each counts (its "min" statistic, see the
    // reporter). The command line may say otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char min_time[] = "--benchmark_min_time=0.2";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, min_time, interleave, aggregates});
    int count = static_cast<int>(args.size());
    return bench_support::RunWithRatios(count, args.data(), pairs);
}
