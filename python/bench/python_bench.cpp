// What the Python package costs over the host library: a 10 s stereo
// buffer through stereo_balance, once through the package and once through
// Instance directly (the same block size, the same values, the same copies
// in and out), interleaved, the fastest of each; then eight threads on
// eight instances against one, through the package and through the
// library, so that what the machine allows is seen beside what the package
// reaches.
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modhost/instance.h"
#include "modhost/plugin.h"

namespace py = pybind11;

namespace {

// The script in kPython writes its own 48000, 10 * 48000 and CALLS = 5, so kRate, kFrames and
// kCalls must change together with them. Data hands out bare pointers with no length, and a larger
// kFrames alone would make Run read and write past the end of the arrays.
constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;
// The script loads its modules without naming a block size, so this has to equal the package's
// default for both sides to do the same work. 480000 frames make exactly 1875 blocks of 256, with
// no short block at the end.
constexpr int kBlock = 256;
constexpr int kRepeats = 15;
constexpr int kInstances = 4;
// Calls of 10 s each thread makes, so that starting threads does not count.
constexpr int kCalls = 5;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The baseline: the host library driven as the package drives it. Every
// input not fed holds its default (or the value given in `items`); one
// control may be automated, one value a frame in its units. It reads and
// writes the very arrays the package is given (channel after channel), so
// that where the memory lies tells the two apart in nothing.
class Direct {
public:
    // The three pointers are borrowed: the arrays behind them must outlive this object. `sweep`
    // may be null only when `automated` is empty, since Run reads it for an automated pin alone.
    Direct(const modhost::Plugin& plugin, const std::vector<std::string>& ins, const std::vector<std::string>& outs,
           const std::vector<std::pair<std::string, int>>& items, const std::string& automated, const float* in,
           float* out, const double* sweep)
        : in_(in), out_(out), sweep_(sweep) {
        modhost::InstanceOptions options;
        options.sample_rate = kRate;
        options.block_size = kBlock;
        options.trace = false;
        options.keep_status_reports = false;
        std::string error;
        instance_ = modhost::Instance::Create(plugin, options, &error);
        instance_->Open();
        for (const auto& name : ins)
            in_pins_.push_back(instance_->FindPin(name, se::DIR_IN));
        for (const auto& name : outs)
            out_pins_.push_back(instance_->FindPin(name, se::DIR_OUT));
        // -1 stands for no automated pin; Run and Hold both rely on no pin having that index.
        automated_ = automated.empty() ? -1 : instance_->FindPin(automated, se::DIR_IN);
        // Hold has to come after the lookups above, because it consults in_pins_ and automated_ to
        // tell the pins Run will fill from those that keep one value.
        for (int32_t i = 0; i < instance_->pin_count(); ++i)
            Hold(i, items);
    }

    // Returns the wall time in seconds of one pass over the whole buffer, copies included. Nothing
    // resets the instance between calls, so a later pass goes on from the state the earlier one
    // left.
    double Run() {
        const double start = Now();
        for (int at = 0; at < kFrames; at += kBlock) {
            const int n = std::min(kBlock, kFrames - at);
            for (size_t c = 0; c < in_pins_.size(); ++c) {
                // Channels lie one after another, kFrames apart: channel 1 of the block at frame
                // 256 starts at element 480256.
                const float* from = in_ + c * kFrames + at;
                std::copy(from, from + n, instance_->buffer(in_pins_[c]));
            }
            if (automated_ >= 0) {
                float* b = instance_->buffer(automated_);
                // The sweep is in the pin's units, while the buffer holds a tenth of them: the
                // script's first value, 100.0, is written as 10.0.
                for (int k = 0; k < n; ++k)
                    b[k] = static_cast<float>(sweep_[at + k] / 10.0);
            }
            // Every input buffer must be filled for this block before the call, and the outputs
            // fetched before the next one reuses their buffers.
            instance_->Process(n);
            for (size_t c = 0; c < out_pins_.size(); ++c) {
                const float* b = instance_->buffer(out_pins_[c]);
                std::copy(b, b + n, out_ + c * kFrames + at);
            }
        }
        return Now() - start;
    }

private:
    void Hold(int32_t i, const std::vector<std::pair<std::string, int>>& items) {
        const modhost::PinDescription& p = instance_->pin(i);
        const bool fed = std::find(in_pins_.begin(), in_pins_.end(), i) != in_pins_.end();
        if (!p.is_input())
            return;
        const uint32_t t = instance_->clock();
        // These buffers get new samples in every block, so the pin is announced as streaming once
        // and needs no value here.
        if (fed || i == automated_) {
            instance_->SendPinEvent(i, se::PS_STREAMING, 0, t);
            return;
        }
        // A pin without a default holds 0, as does one whose default text does not start with a
        // number.
        double v = p.default_value ? std::atof(p.default_value->c_str()) : 0.0;
        // Names are resolved by FindPin and compared as indices, so an item follows the same
        // naming rules as the pins given to the constructor. If two items name one pin, the later
        // wins.
        for (const auto& [name, index] : items) {
            if (instance_->FindPin(name, se::DIR_IN) == i)
                v = index;
        }
        if (p.is_audio()) {
            // One fill lasts for all blocks, since Run writes only to fed and automated inputs. A
            // value of 2 is stored as 0.2, on the same scale of a tenth as the sweep.
            std::fill(instance_->buffer(i), instance_->buffer(i) + kBlock, static_cast<float>(v / 10.0));
            instance_->SendPinEvent(i, se::PS_STATIC, 0, t);
        } else if (p.datatype == se::PT_FLOAT) {
            instance_->SendFloatEvent(i, se::PS_STATIC, static_cast<float>(v), t);
        } else {
            // The fraction is dropped here, so a default of "1.9" would be sent as 1.
            instance_->SendPinEvent(i, se::PS_STATIC, static_cast<int32_t>(v), t);
        }
    }

    std::unique_ptr<modhost::Instance> instance_;
    std::vector<int32_t> in_pins_, out_pins_;
    int32_t automated_ = -1;
    // Not owned: these point into numpy arrays that the script's scope keeps alive.
    const float* in_;
    float* out_;
    const double* sweep_;
};

template <typename T>
T* Data(py::dict& scope, const char* name) {
    // The cast adds a reference to the same array and does not copy it, so the pointer stays good
    // for as long as `scope` holds that array under this name. T is not checked against the
    // element type: "x", "mono" and "out" are float32, "sweep" is float64.
    return static_cast<T*>(scope[name].cast<py::array>().mutable_data());
}

// Frames a second of `n` threads, each running its own biquad filter.
double LibraryThreads(const modhost::Plugin& biquad, int n, py::dict& scope) {
    std::vector<std::unique_ptr<Direct>> filters;
    // The script makes eight of these arrays, so `n` can be at most 8; each filter writes to its
    // own.
    py::list outs = scope["lib_outs"];
    for (int k = 0; k < n; ++k) {
        // Item 1 of "Quality" has to be the one the script chooses by its text "Fast Modulation",
        // or the two sides would run different filters.
        filters.push_back(std::make_unique<Direct>(
            biquad, std::vector<std::string>{"Input"}, std::vector<std::string>{"Output"},
            std::vector<std::pair<std::string, int>>{{"Quality", 1}}, "Center Freq", Data<float>(scope, "mono"),
            static_cast<float*>(outs[k].cast<py::array>().mutable_data()), Data<double>(scope, "sweep")));
        // One untimed pass before the clock starts, matching the work(m, y) that the script's
        // threads() does for each module.
        filters.back()->Run();
    }
    std::vector<std::thread> threads;
    const double start = Now();
    for (auto& f : filters) {
        // `f` refers to an element of `filters`, so the capture stays valid after the loop turn
        // ends; the vector must not change until the joins are done. The threads touch only raw
        // pointers fetched earlier, so they need no interpreter lock, which the main thread keeps.
        threads.emplace_back([&f] {
            for (int call = 0; call < kCalls; ++call)
                f->Run();
        });
    }
    for (auto& t : threads)
        t.join();
    // The clock is read after the last join, so the slowest thread sets the rate. Eight threads of
    // five calls count 8 * 5 * 480000 = 19.2 million frames.
    return n * double(kCalls) * kFrames / (Now() - start);
}

const char* kPython = R"(
import os, threading, time
import numpy as np
import modhost

RATE, FRAMES = 48000, 10 * 48000
k = np.arange(FRAMES)
steps = [(((k * 7919 + c) % 2001) - 1000).astype(np.float32) for c in (0, 1)]
x = np.stack([np.float32(0.3) * (s / np.float32(1000)) for s in steps])
# Several instances a side: where an instance's buffers happen to lie
# (their alignment) moves the copies' cost by several percent, so each
# side takes the fastest of its instances.
balances = [modhost.load("stereo_balance", values={"Mode": "Analogue1", "Balance +/-5": 2}) for _ in range(INSTANCES)]
# The library's run and the package's write into the same array.
out = np.empty((2, FRAMES), np.float32)

def package(fresh, i):
    start = time.perf_counter()
    if fresh:
        balances[i].process(x, RATE)
    else:
        balances[i].process(x, RATE, out=out)
    return time.perf_counter() - start

# The threads: each its own biquad filter, designed at every sample.
mono = np.ascontiguousarray(x[:1])
sweep = 100.0 * np.power(100.0, k / FRAMES)
lib_outs = [np.empty((1, FRAMES), np.float32) for _ in range(8)]

CALLS = 5

def work(m, y, calls=1):
    for _ in range(calls):
        m.process(mono, RATE, automation={"Center Freq": sweep}, out=y)

def threads(n):
    mods = [modhost.load("biquad_filter", values={"Quality": "Fast Modulation"}) for _ in range(n)]
    outs = [np.empty((1, FRAMES), np.float32) for _ in range(n)]
    for m, y in zip(mods, outs):
        work(m, y)
    ts = [threading.Thread(target=work, args=(m, y, CALLS)) for m, y in zip(mods, outs)]
    start = time.perf_counter()
    for t in ts: t.start()
    for t in ts: t.join()
    return n * CALLS * FRAMES / (time.perf_counter() - start)

def cores():
    return len(os.sched_getaffinity(0))
)";

}  // namespace

int main() {
    // Declared first so that it is destroyed last: `scope` and every other Python object here must
    // be released while the interpreter still runs.
    py::scoped_interpreter python;
    py::module_::import("sys").attr("path").attr("insert")(0, SE_PYTHON_DIR);
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    // Must be set before the script runs, because its top level reads INSTANCES to build the list
    // of balances.
    scope["INSTANCES"] = kInstances;
    py::exec(kPython, scope);
    std::string error;
    auto balance = modhost::Plugin::Load(std::string(SE_PLUGIN_DIR) + "/stereo_balance.so", &error);
    auto biquad = modhost::Plugin::Load(std::string(SE_PLUGIN_DIR) + "/biquad_filter.so", &error);
    if (!balance || !biquad) {
        std::fprintf(stderr, "python_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<Direct>> direct;
    for (int i = 0; i < kInstances; ++i) {
        // The empty name means no automation, which is why the sweep may be null. Mode 1 and
        // balance 2 mirror the values the script passes to modhost.load.
        direct.push_back(std::make_unique<Direct>(
            *balance, std::vector<std::string>{"Audio_L", "Audio_R"}, std::vector<std::string>{"Left", "Right"},
            std::vector<std::pair<std::string, int>>{{"Mode", 1}, {"Balance +/-5", 2}}, "", Data<float>(scope, "x"),
            Data<float>(scope, "out"), nullptr));
    }
    // Times in seconds, starting far above any real run so that the first result replaces them.
    double best_direct = 1e9, best_out = 1e9, best_fresh = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        for (int i = 0; i < kInstances; ++i) {
            best_direct = std::min(best_direct, direct[i]->Run());
            // The first argument is the script's `fresh`: false reuses the shared `out` array,
            // true lets process make a new one, so the third figure also includes the cost of
            // allocating.
            best_out = std::min(best_out, scope["package"](false, i).cast<double>());
            best_fresh = std::min(best_fresh, scope["package"](true, i).cast<double>());
        }
    }
    std::printf(
        "10 s stereo through stereo_balance (Analogue1, panned) at 48 kHz, blocks of %d, fastest of %d\n"
        "interleaved runs on each"
        " of %d instances a side:\n",
        kBlock, kRepeats, kInstances);
    std::printf("  host library (Instance)         %8.3f ms   baseline\n", best_direct * 1e3);
    std::printf("  package, process(x, out=)       %8.3f ms   %.3fx   (at most 1.05x)\n", best_out * 1e3,
                best_out / best_direct);
    std::printf("  package, process(x) new array   %8.3f ms   %.3fx\n", best_fresh * 1e3, best_fresh / best_direct);

    // These are rates, not times, so the best is the largest and the search starts from 0.
    double lib1 = 0.0, lib8 = 0.0, py1 = 0.0, py8 = 0.0;
    for (int r = 0; r < 5; ++r) {
        lib1 = std::max(lib1, LibraryThreads(*biquad, 1, scope));
        py1 = std::max(py1, scope["threads"](1).cast<double>());
        lib8 = std::max(lib8, LibraryThreads(*biquad, 8, scope));
        py8 = std::max(py8, scope["threads"](8).cast<double>());
    }
    const int cores = scope["cores"]().cast<int>();
    std::printf(
        "%d calls of 10 s on each of eight biquad_filter instances (Fast Modulation, automated) on eight\n"
        "threads, best of 5 interleaved, %d cores for this process (shared with whatever else runs):\n",
        kCalls, cores);
    // Speed-up, then the share of a perfect eightfold one: 6.4x prints as 0.80 of 8.
    std::printf("  host library  1 thread %7.1f Mframes/s, 8 threads %7.1f Mframes/s: %.2fx (%.2f of 8)\n", lib1 / 1e6,
                lib8 / 1e6, lib8 / lib1, lib8 / lib1 / 8.0);
    std::printf("  package       1 thread %7.1f Mframes/s, 8 threads %7.1f Mframes/s: %.2fx (%.2f of 8; 0.8 wanted)\n",
                py1 / 1e6, py8 / 1e6, py8 / py1, py8 / py1 / 8.0);
    // Library over package, since both are rates: 200 against 190 prints 1.053x, and above 1 means
    // the package is slower, as in the first table.
    std::printf("  package against the library: %.3fx on one thread, %.3fx on eight\n", lib1 / py1, lib8 / py8);
    return 0;
}
