// One module as the Python package drives it: loaded by name or path,
// its inputs set by name in the units they show, audio run through it in
// calls of any length, its state kept from call to call.
//
// Every input holds a value from the start, as in a patch: the one set,
// or the pin's default. The signal inputs (host/tool/signal_pins.h) stream what
// process() is given; any other audio input may instead stream an
// automation array, one value a frame in the units the pin shows.
//
// Host blocks lie on a grid of the block size counted from the first
// frame, and each call also ends one, so calls whose lengths are
// multiples of the block size cut the same blocks as one long call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "modhost/instance.h"
#include "modhost/patch.h"
#include "modhost/plugin.h"

namespace modhost::python {

// An error with the message modhost gives; the bindings raise it as the
// Python exception of its kind.
struct HostError : std::runtime_error {
    enum class Kind { General, NotFound, UnknownPin, WrongType, Unplayable, Usage, Patch };
    HostError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
    Kind kind;
};

// An automation array for one audio input: `frames` values in the pin's
// shown units (Hz, volts, ...).
struct Automation {
    int32_t pin = -1;
    const double* values = nullptr;
};

// One call's audio: `inputs` are the signal inputs' channels, `outputs`
// the audio outputs' channels, each `frames` samples long.
struct ProcessCall {
    double sample_rate = 44100.0;
    int64_t frames = 0;
    std::vector<const float*> inputs;
    std::vector<Automation> automation;
    std::vector<float*> outputs;
    std::vector<int32_t> output_pins;
};

class ModuleHost {
public:
    // `path` is a deliverable's file; `label` names it in messages.
    ModuleHost(const std::string& path, const std::string& label, int32_t block_size, int32_t pin_count);
    ~ModuleHost();

    const std::string& label() const { return label_; }
    const std::string& path() const { return plugin_->path(); }
    const Plugin& plugin() const { return *plugin_; }
    const Instance& instance() const { return *instance_; }
    int32_t block_size() const { return block_size_; }

    // The input pin by name ("name", "name#k", "#index"), or a HostError
    // that names the pins close to it.
    int32_t InputPin(const std::string& name) const;
    int32_t OutputPin(const std::string& name) const;
    std::vector<int32_t> SignalInputs() const;
    std::vector<int32_t> AudioOutputs(bool signal_only) const;

    // Sets an input; refused with modhost's message when the value does not
    // fit the pin or names a file that would play as silence. Relative file
    // names are taken from `base_dir`. Returns what modhost would warn
    // about the value, or "".
    std::string Set(int32_t pin, const std::string& name, const PinValue& value, const std::string& base_dir);
    const PinValue& Held(int32_t pin) const { return held_.at(pin); }
    // The value an output shows now (the last sample of an audio output,
    // in volts).
    double OutputValue(int32_t pin);

    // Runs the call; a new sample rate starts the module afresh. Callable
    // without the interpreter's lock; calls on one module are serialised.
    void Process(const ProcessCall& call);
    // Forgets the module's state: the next call starts afresh.
    void Reset();
    int64_t frames_done() const { return frames_; }

private:
    void Create(double sample_rate);
    void Start(const ProcessCall& call);
    void SendValue(int32_t pin, const PinValue& value, int32_t status);
    void FillHeld(int32_t pin);
    void Streams(int32_t pin, bool streaming);
    struct Lanes;
    void RunBlock(const Lanes& lanes, int64_t at, int32_t n);

    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<Instance> instance_;
    std::string label_;
    int32_t block_size_;
    int32_t pin_count_;
    double rate_ = 0.0;
    bool started_ = false;
    int64_t frames_ = 0;
    int32_t in_block_ = 0;               // frames_ into its host block
    std::map<int32_t, PinValue> held_;   // every input's value
    std::map<int32_t, bool> streaming_;  // audio inputs: told they stream
    std::vector<int32_t> signal_;        // the signal inputs, in order
    int32_t last_frames_ = 0;            // of the last block run
    std::mutex busy_;
};

// A deliverable's file from a name on the search path or a path, or a
// NotFound error with modhost's message.
std::string ResolveDeliverable(const std::string& name_or_path, const std::vector<std::string>& dirs);

}  // namespace modhost::python
