// The LV2 adapter's run() against the same deliverable driven through the
// host library directly (what the adapter does inside), for the filter,
// the balance and the unit delay, by blocks of 256 and of 16 frames. The
// difference is the adapter's own work: control checks, copying the audio
// ports into the instance's buffers and back, and holding outputs. Also the
// filter with a control automated every 64-frame run against the same runs
// without the change.
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "port_map.h"
#include "ratio_reporter.h"

namespace {

constexpr double kRate = 48000.0;
const char* const kNames[] = {"biquad_filter", "stereo_balance", "unit_delay"};

std::string Bundle(const std::string& name) { return std::string(SE_LV2_DIR) + "/" + name + ".lv2"; }

float Input(int t) { return 0.001f * static_cast<float>((t * 37) % 1000) - 0.5f; }

// The bundle's LV2 entry and what the adapter describes for it; false when
// either cannot be had.
bool LoadBundle(const char* name, const LV2_Descriptor** d, selv2::BundleSpec* described) {
    const std::string bundle = Bundle(name);
    void* lib = dlopen((bundle + "/" + name + "_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = lib ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor")) : nullptr;
    *d = entry ? entry(0) : nullptr;
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath(bundle, name), &error);
    if (!*d || !plugin) {
        return false;
    }
    *described = selv2::DescribeBundle(name, *plugin);
    return true;
}

// Every port connected: audio ports to buffers of `frames` test samples,
// controls to their defaults.
void ConnectPorts(const LV2_Descriptor* d, LV2_Handle h, const selv2::BundleSpec& described, uint32_t frames,
                  std::vector<std::vector<float>>* audio, std::vector<float>* controls) {
    audio->assign(described.ports.size(), std::vector<float>(frames));
    controls->assign(described.ports.size(), 0.0f);
    for (size_t i = 0; i < described.ports.size(); ++i) {
        const selv2::PortSpec& p = described.ports[i];
        (*controls)[i] = p.default_value;
        const bool is_audio = p.kind == selv2::PortKind::AudioIn || p.kind == selv2::PortKind::AudioOut;
        for (uint32_t t = 0; t < frames; ++t) {
            (*audio)[i][t] = Input(static_cast<int>(t));
        }
        d->connect_port(h, static_cast<uint32_t>(i),
                        is_audio ? static_cast<void*>((*audio)[i].data()) : &(*controls)[i]);
    }
}

// The deliverable through the host library: streaming audio inputs, every
// other input at its default, one Process call per block.
void BM_Direct(benchmark::State& state, const char* name) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath(Bundle(name), name), &error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    const selv2::BundleSpec described = selv2::DescribeBundle(name, *plugin);
    modhost::InstanceOptions options;
    options.sample_rate = static_cast<float>(kRate);
    options.block_size = block;
    options.trace = false;
    options.keep_status_reports = false;
    auto inst = modhost::Instance::Create(*plugin, options, &error);
    inst->Open();
    for (const selv2::PortSpec& p : described.ports) {
        if (p.kind == selv2::PortKind::AudioIn) {
            for (int32_t t = 0; t < block; ++t) {
                inst->buffer(p.pin)[t] = Input(t);
            }
            inst->SendPinEvent(p.pin, se::PS_STREAMING, 0, inst->clock());
        } else if (p.kind == selv2::PortKind::ControlIn && p.volts) {
            for (int32_t t = 0; t < block; ++t) {
                inst->buffer(p.pin)[t] = p.default_value / 10.0f;
            }
            inst->SendPinEvent(p.pin, se::PS_STATIC, 0, inst->clock());
        }
    }
    for (auto _ : state) {
        inst->Process(block);
        benchmark::ClobberMemory();
    }
}

// The same deliverable through its LV2 bundle, as a host runs it.
void BM_Adapter(benchmark::State& state, const char* name) {
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    const std::string bundle = Bundle(name);
    const LV2_Descriptor* d = nullptr;
    selv2::BundleSpec described;
    if (!LoadBundle(name, &d, &described)) {
        state.SkipWithError("cannot load the bundle");
        return;
    }
    const LV2_Feature* none[] = {nullptr};
    LV2_Handle h = d->instantiate(d, kRate, (bundle + "/").c_str(), none);
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    ConnectPorts(d, h, described, block, &audio, &controls);
    d->activate(h);
    d->run(h, block);
    for (auto _ : state) {
        d->run(h, block);
        benchmark::ClobberMemory();
    }
    d->deactivate(h);
    d->cleanup(h);
}

// The filter with its Center Freq changed by the host before every run of
// 64 frames, in a host whose longest block is 8192 frames, against the same
// runs with the control left alone: a change costs in proportion to the
// run's frames, not to the host's longest block.
std::vector<std::string> g_uris;
LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < g_uris.size(); ++i) {
        if (g_uris[i] == uri) {
            return static_cast<LV2_URID>(i + 1);
        }
    }
    g_uris.push_back(uri);
    return static_cast<LV2_URID>(g_uris.size());
}

void BM_CenterFreq(benchmark::State& state, bool automated) {
    const char* name = "biquad_filter";
    constexpr uint32_t kRun = 64;
    const std::string bundle = Bundle(name);
    const LV2_Descriptor* d = nullptr;
    selv2::BundleSpec described;
    if (!LoadBundle(name, &d, &described)) {
        state.SkipWithError("cannot load the bundle");
        return;
    }
    LV2_URID_Map map{nullptr, MapUri};
    int32_t longest = 8192;
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, MapUri(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof longest,
         MapUri(nullptr, LV2_ATOM__Int), &longest},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature map_feature{LV2_URID__map, &map};
    const LV2_Feature options_feature{LV2_OPTIONS__options, options};
    const LV2_Feature* features[] = {&map_feature, &options_feature, nullptr};
    LV2_Handle h = d->instantiate(d, kRate, (bundle + "/").c_str(), features);
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    ConnectPorts(d, h, described, kRun, &audio, &controls);
    size_t center = 0;
    for (size_t i = 0; i < described.ports.size(); ++i) {
        if (described.ports[i].name == "Center Freq") {
            center = i;
        }
    }
    d->activate(h);
    d->run(h, kRun);
    uint32_t k = 0;
    for (auto _ : state) {
        if (automated) {
            controls[center] = (++k & 1) ? 1200.0f : 1000.0f;
        }
        d->run(h, kRun);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRun, benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
    d->deactivate(h);
    d->cleanup(h);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* name : kNames) {
        for (int block : {256, 16}) {
            const std::string direct = std::string("BM_Direct/") + name;
            const std::string adapter = std::string("BM_Adapter/") + name;
            benchmark::RegisterBenchmark(direct.c_str(), BM_Direct, name)->Arg(block);
            benchmark::RegisterBenchmark(adapter.c_str(), BM_Adapter, name)->Arg(block);
            pairs.push_back({adapter + "/" + std::to_string(block), direct + "/" + std::to_string(block)});
        }
    }
    benchmark::RegisterBenchmark("BM_CenterFreq/steady", BM_CenterFreq, false);
    benchmark::RegisterBenchmark("BM_CenterFreq/automated", BM_CenterFreq, true);
    pairs.push_back({"BM_CenterFreq/automated", "BM_CenterFreq/steady"});
    return bench_support::RunWithRatios(argc, argv, pairs);
}
