// The cost of the host callback's guarded table: a request a module makes
// through the callback (a shared lock and a lookup, then the instance's
// answer) against the same request answered by the instance directly, on
// one thread and on four at once, each thread with an instance of its own.
#include <memory>
#include <string>

#include "host/src/host_callback.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "ratio_reporter.h"

namespace {

const modhost::Plugin& UnitDelay() {
    static const std::unique_ptr<modhost::Plugin> plugin = [] {
        std::string error;
        return modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "unit_delay"), &error);
    }();
    return *plugin;
}

std::unique_ptr<modhost::Instance> OpenInstance() {
    modhost::InstanceOptions o;
    o.trace = false;  // the trace would grow with every request
    std::string error;
    auto instance = modhost::Instance::Create(UnitDelay(), o, &error);
    if (instance) {
        instance->Open();
    }
    return instance;
}

void BM_RequestDirect(benchmark::State& state) {
    auto instance = OpenInstance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(instance->HandleRequest(false, se::HOST_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f));
    }
}

void BM_RequestThroughCallback(benchmark::State& state) {
    auto instance = OpenInstance();
    void* record = instance->record();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            modhost::HostCallbackEntry(record, se::HOST_GET_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f));
    }
}

}  // namespace

BENCHMARK(BM_RequestDirect)->Threads(1)->Threads(4);
BENCHMARK(BM_RequestThroughCallback)->Threads(1)->Threads(4);

int main(int argc, char** argv) {
    // Seven interleaved repetitions; the ratios compare the fastest.
    bench_support::Interleaved args(argc, argv, 7);
    return bench_support::RunWithRatios(args.argc(), args.argv(),
        {{"BM_RequestThroughCallback/threads:1", "BM_RequestDirect/threads:1"},
         {"BM_RequestThroughCallback/threads:4", "BM_RequestDirect/threads:4"}});
}
