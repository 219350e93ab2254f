// The cost of the variant-A framework around a module's process routine:
// ProcessBlock with 0 to 256 events per block (each event queued through
// the dispatcher in time order, as a host does), against calling the same
// sample loop directly on the same frames. The loop sits in a source of
// its own compiled as the modules' loops are (vectorised), so the baseline
// is the work a module really does. Also the unit delay: its sample
// routine, and the deliverable itself through its block function, against
// a plain memmove of the same buffers.
//
// It uses no Google Benchmark, so that the 32-bit Windows build runs the
// same code under wine; the cases run interleaved and the fastest round
// of each is compared. The floor cases show how close any framework could
// come: the dispatcher calls and the stretches of the loop, nothing else.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SEModule_base.h"
#include "dsp/delay_kernel.h"
#include "gain_module.h"
#include "interleaved_timer.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"

using namespace se;
using bench_support::Clobber;
using bench_support::Escape;

namespace {

constexpr int32_t kBlock = framework_bench::kBlock;
using framework_bench::Direct;
using framework_bench::InterfaceFloor;
using framework_bench::ProcessBlock;

void UnitDelayLoop(int64_t iterations) {
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float last = 0.0f;
    for (int64_t i = 0; i < iterations; ++i) {
        last = unit_delay::DelayOneSample(in.data(), out.data(), kBlock, last);
        Escape(out.data());
        Escape(&last);
        Clobber();
    }
}

// The unit delay deliverable, streaming, called through its record's block
// function on the instance's own buffers; or a memmove of those buffers.
struct UnitDelay {
    std::unique_ptr<modhost::Plugin> plugin;
    std::unique_ptr<modhost::Instance> instance;
    ModuleRecordA* record = nullptr;
    float* in = nullptr;
    float* out = nullptr;

    static UnitDelay& Get() {
        static UnitDelay d = Make();
        return d;
    }
    static UnitDelay Make() {
        UnitDelay d;
        std::string error;
        d.plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "unit_delay"), &error);
        modhost::InstanceOptions options;
        options.block_size = kBlock;
        options.trace = false;
        options.keep_status_reports = false;
        if (d.plugin) d.instance = modhost::Instance::Create(*d.plugin, options, &error);
        if (!d.instance) {
            std::fprintf(stderr, "unit_delay: %s\n", error.c_str());
            return d;
        }
        d.instance->Open();
        d.instance->SendPinEvent(0, PS_STREAMING, 0, d.instance->clock());
        // One block through the host writes the buffer addresses into the module.
        d.instance->Process(kBlock);
        d.record = static_cast<ModuleRecordA*>(d.instance->record());
        d.in = d.instance->buffer(0);
        d.out = d.instance->buffer(1);
        for (int32_t k = 0; k < kBlock; ++k) d.in[k] = 0.001f * static_cast<float>(k);
        return d;
    }
};

void UnitDelayBlock(int64_t iterations) {
    UnitDelay& d = UnitDelay::Get();
    if (!d.record) return;
    for (int64_t i = 0; i < iterations; ++i) {
        d.record->block(d.record, 0, kBlock);
        Escape(d.out);
        Clobber();
    }
}

void UnitDelayMemmove(int64_t iterations) {
    UnitDelay& d = UnitDelay::Get();
    if (!d.record) return;
    for (int64_t i = 0; i < iterations; ++i) {
        std::memmove(d.out + 1, d.in, sizeof(float) * (kBlock - 1));
        Escape(d.out);
        Clobber();
    }
}

void Memmove(int64_t iterations) {
    std::vector<float> in(kBlock, 0.25f), out(kBlock + 1);
    for (int64_t i = 0; i < iterations; ++i) {
        std::memmove(out.data() + 1, in.data(), sizeof(float) * kBlock);
        Escape(out.data());
        Clobber();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    double min_seconds = 0.02;
    for (int k = 1; k + 1 < argc; ++k) {
        if (std::string(argv[k]) == "--rounds") rounds = std::atoi(argv[k + 1]);
        if (std::string(argv[k]) == "--min-seconds") min_seconds = std::atof(argv[k + 1]);
    }
    std::vector<bench_support::TimedCase> cases = {
        {"Direct", Direct},
        {"Memmove", Memmove},
        {"UnitDelayLoop", UnitDelayLoop},
        {"UnitDelayBlock", UnitDelayBlock},
        {"UnitDelayMemmove", UnitDelayMemmove},
    };
    for (int32_t events : {0, 1, 8, 64, 256}) {
        cases.push_back({"ProcessBlock/events:" + std::to_string(events),
                         [events](int64_t n) { ProcessBlock(events, n); }});
    }
    for (int32_t events : {64, 256}) {
        cases.push_back({"InterfaceFloor/events:" + std::to_string(events),
                         [events](int64_t n) { InterfaceFloor(events, n); }});
    }
    UnitDelay::Get();
    const auto times = bench_support::MeasureInterleaved(cases, rounds, min_seconds);
    std::printf("framework and unit delay, %d interleaved rounds, fastest per case (per block of %d frames):\n",
                rounds, kBlock);
    bench_support::PrintTimes(times);
    using bench_support::RatioOf;
    using bench_support::TimeOf;
    const std::vector<bench_support::TimedFigure> figures = {
        {"framework, 0 events per block", RatioOf("ProcessBlock/events:0", "Direct"), 1.1,
         "ProcessBlock / the same loop called directly"},
        {"framework, 1 event per block", RatioOf("ProcessBlock/events:1", "Direct"), 0.0, "same"},
        {"framework, 8 events per block", RatioOf("ProcessBlock/events:8", "Direct"), 0.0, "same"},
        {"framework, 64 events per block", RatioOf("ProcessBlock/events:64", "Direct"), 10.0, "same"},
        {"framework, 256 events per block", RatioOf("ProcessBlock/events:256", "Direct"), 40.0, "same"},
        {"floor of the interface, 64 events", RatioOf("InterfaceFloor/events:64", "Direct"), 0.0,
         "dispatcher calls and the loop's stretches alone / Direct"},
        {"floor of the interface, 256 events", RatioOf("InterfaceFloor/events:256", "Direct"), 0.0, "same"},
        {"unit delay deliverable, block function", RatioOf("UnitDelayBlock", "UnitDelayMemmove"), 1.3,
         "its block function / memmove of its buffers"},
        {"unit delay sample routine", RatioOf("UnitDelayLoop", "Memmove"), 0.0, "kernel / memmove"},
        {"framework cost per event",
         [](const bench_support::Times& t) {
             return (TimeOf(t, "ProcessBlock/events:256") - TimeOf(t, "ProcessBlock/events:0")) / 256.0;
         },
         0.0, "(256 events - 0 events) / 256; the host benchmark's yardstick", "ns"},
    };
    bench_support::PrintFigures(times, figures, "figures (same run):");
    return 0;
}
