// What the Python package costs over the host library: a 10 s stereo
// buffer through stereo_balance, once through the package and once through
// Instance directly (the same block size, the same copies in and out),
// interleaved, the fastest of each; then eight threads on eight instances
// against one.
#include <pybind11/embed.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modhost/instance.h"
#include "modhost/plugin.h"

namespace py = pybind11;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;
constexpr int kBlock = 256;
constexpr int kRepeats = 9;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The baseline: the host library driven as the package drives it.
struct Direct {
    std::unique_ptr<modhost::Plugin> plugin;
    std::unique_ptr<modhost::Instance> instance;
    std::vector<float> in[2], out[2];
    int32_t in_pins[2] = {}, out_pins[2] = {};

    explicit Direct(const std::string& path) {
        std::string error;
        plugin = modhost::Plugin::Load(path, &error);
        modhost::InstanceOptions options;
        options.sample_rate = kRate;
        options.block_size = kBlock;
        options.trace = false;
        options.keep_status_reports = false;
        instance = modhost::Instance::Create(*plugin, options, &error);
        instance->Open();
        // Every other input holds its default, as the package and a patch do.
        for (int32_t i = 0; i < instance->pin_count(); ++i) {
            const modhost::PinDescription& p = instance->pin(i);
            const double v = p.default_value ? std::atof(p.default_value->c_str()) : 0.0;
            if (!p.is_input() || p.name.rfind("Audio_", 0) == 0) continue;
            if (p.is_audio()) {
                std::fill(instance->buffer(i), instance->buffer(i) + kBlock, static_cast<float>(v / 10.0));
                instance->SendPinEvent(i, se::PS_STATIC, 0, instance->clock());
            } else if (p.datatype == se::PT_FLOAT) {
                instance->SendFloatEvent(i, se::PS_STATIC, static_cast<float>(v), instance->clock());
            } else {
                instance->SendPinEvent(i, se::PS_STATIC, static_cast<int32_t>(v), instance->clock());
            }
        }
        const char* ins[] = {"Audio_L", "Audio_R"};
        const char* outs[] = {"Left", "Right"};
        for (int c = 0; c < 2; ++c) {
            in_pins[c] = instance->FindPin(ins[c], se::DIR_IN);
            out_pins[c] = instance->FindPin(outs[c], se::DIR_OUT);
            instance->SendPinEvent(in_pins[c], se::PS_STREAMING, 0, instance->clock());
            in[c].resize(kFrames);
            out[c].resize(kFrames);
            for (int64_t k = 0; k < kFrames; ++k) {
                in[c][k] = 0.3f * static_cast<float>(((k * 7919 + c) % 2001) - 1000) / 1000.0f;
            }
        }
    }
    double Run() {
        const double start = Now();
        for (int at = 0; at < kFrames; at += kBlock) {
            const int n = std::min(kBlock, kFrames - at);
            for (int c = 0; c < 2; ++c) std::copy(&in[c][at], &in[c][at] + n, instance->buffer(in_pins[c]));
            instance->Process(n);
            for (int c = 0; c < 2; ++c) {
                const float* b = instance->buffer(out_pins[c]);
                std::copy(b, b + n, &out[c][at]);
            }
        }
        return Now() - start;
    }
};

const char* kPython = R"(
import os, threading, time
import numpy as np
import modhost

RATE, FRAMES = 48000, 10 * 48000
k = np.arange(FRAMES)
x = np.stack([0.3 * (((k * 7919 + c) % 2001) - 1000) / 1000.0 for c in (0, 1)]).astype(np.float32)
balance = modhost.load("stereo_balance")
out = np.empty((2, FRAMES), np.float32)

def package(fresh):
    start = time.perf_counter()
    if fresh:
        balance.process(x, RATE)
    else:
        balance.process(x, RATE, out=out)
    return time.perf_counter() - start

# The threads: each its own biquad filter, designed at every sample.
mono = x[:1].copy()
sweep = np.geomspace(100, 10000, FRAMES)

def work(m):
    m.process(mono, RATE, automation={"Center Freq": sweep})

def threads(n):
    mods = [modhost.load("biquad_filter", values={"Quality": "Fast Modulation"}) for _ in range(n)]
    for m in mods:
        work(m)
    ts = [threading.Thread(target=work, args=(m,)) for m in mods]
    start = time.perf_counter()
    for t in ts: t.start()
    for t in ts: t.join()
    return n * FRAMES / (time.perf_counter() - start)

def cores():
    return len(os.sched_getaffinity(0))
)";

}  // namespace

int main() {
    py::scoped_interpreter python;
    py::module_::import("sys").attr("path").attr("insert")(0, SE_PYTHON_DIR);
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(kPython, scope);
    Direct direct(std::string(SE_PLUGIN_DIR) + "/stereo_balance.so");
    double best_direct = 1e9, best_out = 1e9, best_fresh = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        best_direct = std::min(best_direct, direct.Run());
        best_out = std::min(best_out, scope["package"](false).cast<double>());
        best_fresh = std::min(best_fresh, scope["package"](true).cast<double>());
    }
    std::printf("10 s stereo through stereo_balance at 48 kHz, blocks of %d, fastest of %d interleaved runs:\n", kBlock,
                kRepeats);
    std::printf("  host library (Instance)         %8.3f ms   baseline\n", best_direct * 1e3);
    std::printf("  package, process(x, out=)       %8.3f ms   %.3fx   (at most 1.05x)\n", best_out * 1e3,
                best_out / best_direct);
    std::printf("  package, process(x) new array   %8.3f ms   %.3fx\n", best_fresh * 1e3, best_fresh / best_direct);

    double one = 0.0, eight = 0.0;
    for (int r = 0; r < 5; ++r) {
        one = std::max(one, scope["threads"](1).cast<double>());
        eight = std::max(eight, scope["threads"](8).cast<double>());
    }
    const int cores = scope["cores"]().cast<int>();
    std::printf("eight threads on eight biquad_filter instances (Fast Modulation, automated), best of 5:\n");
    std::printf("  1 thread   %8.1f Mframes/s   baseline\n", one / 1e6);
    std::printf("  8 threads  %8.1f Mframes/s   %.2fx of one thread (%.2f of 8; %d cores for this process)\n",
                eight / 1e6, eight / one, eight / one / 8.0, cores);
    return 0;
}
