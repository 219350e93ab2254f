#include "module_host.h"

#include <algorithm>
#include <cstdlib>

#include "audio_file.h"
#include "cli.h"
#include "modhost/names.h"
#include "signal_pins.h"

namespace modhost::python {

namespace {

// Boolean and float pins a variant B or C module keeps on its GUI side.
bool GuiValuePin(const PinDescription& p) {
    return (p.flags & se::PF_GUI) && (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT);
}

PinValue DefaultOf(const PinDescription& p) {
    if (p.datatype == se::PT_TEXT) {
        return PinValue::TextOf(p.default_value.value_or(""));
    }
    return PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0);
}

}  // namespace

std::string ResolveDeliverable(const std::string& name_or_path, const std::vector<std::string>& dirs) {
    std::string why;
    const std::string path = ResolvePlugin(name_or_path, dirs, &why);
    if (path.empty()) {
        throw HostError(HostError::Kind::NotFound, why);
    }
    return path;
}

ModuleHost::ModuleHost(const std::string& path, const std::string& label, int32_t block_size, int32_t pin_count)
    : label_(label), block_size_(block_size), pin_count_(pin_count) {
    if (block_size < 1 || block_size > kMaxBlockSize) {
        throw HostError(HostError::Kind::Usage, "block size " + std::to_string(block_size) + " is not from 1 to " +
                                                    std::to_string(kMaxBlockSize));
    }
    std::string error;
    plugin_ = Plugin::Load(path, &error);
    if (!plugin_) {
        throw HostError(HostError::Kind::General, error);
    }
    Create(44100.0);
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (p.is_input()) {
            held_[i] = DefaultOf(p);
        }
    }
}

ModuleHost::~ModuleHost() = default;

void ModuleHost::Create(double sample_rate) {
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) {
        throw HostError(HostError::Kind::Usage, "sample rate " + std::to_string(sample_rate) + " Hz is not from " +
                                                    std::to_string(kMinSampleRate) + " to " +
                                                    std::to_string(kMaxSampleRate) + " Hz");
    }
    InstanceOptions options;
    options.sample_rate = static_cast<float>(sample_rate);
    options.block_size = block_size_;
    options.pin_count = pin_count_;
    options.trace = false;
    options.keep_status_reports = false;
    std::string error;
    instance_.reset();
    instance_ = Instance::Create(*plugin_, options, &error);
    if (!instance_) {
        throw HostError(HostError::Kind::General, "'" + label_ + "': " + error);
    }
    rate_ = sample_rate;
    started_ = false;
    frames_ = 0;
    streaming_.clear();
}

int32_t ModuleHost::InputPin(const std::string& name) const {
    const int32_t pin = instance_->FindPin(name, se::DIR_IN);
    if (pin < 0) {
        throw HostError(HostError::Kind::UnknownPin,
                        "'" + label_ + "." + name + "': unknown input pin '" + name + "' of module '" + label_ + "'" +
                            DidYouMean(name, instance_->PinNames(se::DIR_IN)));
    }
    return pin;
}

int32_t ModuleHost::OutputPin(const std::string& name) const {
    const int32_t pin = instance_->FindPin(name, se::DIR_OUT);
    if (pin < 0) {
        throw HostError(HostError::Kind::UnknownPin,
                        "'" + label_ + "." + name + "': unknown output pin '" + name + "' of module '" + label_ +
                            "'" + DidYouMean(name, instance_->PinNames(se::DIR_OUT)));
    }
    return pin;
}

std::vector<int32_t> ModuleHost::SignalInputs() const {
    std::vector<int32_t> pins;
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        if (IsSignalInput(instance_->pin(i))) pins.push_back(i);
    }
    return pins;
}

std::vector<int32_t> ModuleHost::AudioOutputs(bool signal_only) const {
    std::vector<int32_t> pins;
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (p.is_audio() && p.is_output() && (!signal_only || IsSignalOutput(p))) pins.push_back(i);
    }
    return pins;
}

void ModuleHost::Set(int32_t pin, const std::string& name, const PinValue& value, const std::string& base_dir) {
    const PinDescription& p = instance_->pin(pin);
    const std::string where = "'" + label_ + "." + name + "'";
    if (IsSignalInput(p)) {
        throw HostError(HostError::Kind::Usage, where + ": a signal input takes the audio given to process()");
    }
    std::string why;
    if (!ValueFits(p, value, &why)) {
        throw HostError(HostError::Kind::WrongType, where + ": wrong type: " + why);
    }
    PinValue v = value;
    if (p.datatype == se::PT_TEXT && v.kind == PinValue::Kind::Text) {
        v.text = PatchFilePath(base_dir, v.text);
    }
    if ((p.flags & se::PF_FILENAME) && !v.text.empty()) {
        why = WaveFileProblem(v.text);
        if (!why.empty()) {
            throw HostError(HostError::Kind::Unplayable, where + ": cannot play '" + v.text + "': " + why);
        }
    }
    std::lock_guard<std::mutex> lock(busy_);
    held_[pin] = v;
    if (started_ && !streaming_[pin]) {
        SendValue(pin, v, se::PS_ONCE);
    }
}

// What a patch does for a value it holds on an unwired input.
void ModuleHost::SendValue(int32_t pin, const PinValue& value, int32_t status) {
    Instance& inst = *instance_;
    const PinDescription& p = inst.pin(pin);
    const uint32_t time = inst.clock();
    if (GuiValuePin(p) && plugin_->variant() != Variant::A) {
        if (p.datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(pin, static_cast<float>(value.number));
        } else {
            inst.SetGuiInt(pin, value.number != 0.0 ? 1 : 0);
        }
        return;
    }
    switch (p.datatype) {
    case se::PT_AUDIO:
        FillHeld(pin);
        inst.SendPinEvent(pin, status, 0, time);
        break;
    case se::PT_LIST: {
        int32_t index = static_cast<int32_t>(value.number);
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            const auto items = p.list_items();
            index = static_cast<int32_t>(std::find(items.begin(), items.end(), value.text) - items.begin());
        }
        inst.SendPinEvent(pin, status, index, time);
        break;
    }
    case se::PT_BOOL:
        inst.SendPinEvent(pin, status, value.number != 0.0 ? 1 : 0, time);
        break;
    case se::PT_FLOAT:
        inst.SendFloatEvent(pin, status, static_cast<float>(value.number), time);
        break;
    case se::PT_TEXT:
        inst.SetPinText(pin, value.text);
        inst.SendPinEvent(pin, status, 0, time);
        break;
    default:
        break;
    }
}

// A held audio value fills the whole buffer; a sample is a tenth of the
// shown value, as in a patch.
void ModuleHost::FillHeld(int32_t pin) {
    float* buffer = instance_->buffer(pin);
    std::fill(buffer, buffer + block_size_, static_cast<float>(held_.at(pin).number / 10.0));
}

void ModuleHost::Streams(int32_t pin, bool streaming) {
    streaming_[pin] = streaming;
    if (streaming) {
        instance_->SendPinEvent(pin, se::PS_STREAMING, 0, instance_->clock());
    } else {
        SendValue(pin, held_.at(pin), se::PS_ONCE);
    }
}

void ModuleHost::Start() {
    instance_->Open();
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (!p.is_input()) continue;
        if (IsSignalInput(p)) {
            Streams(i, true);
        } else {
            SendValue(i, held_.at(i), se::PS_STATIC);
        }
    }
    started_ = true;
}

void ModuleHost::RunBlock(const ProcessCall& call, int64_t at, int32_t n) {
    for (size_t c = 0; c < call.inputs.size(); ++c) {
        std::copy(call.inputs[c] + at, call.inputs[c] + at + n, instance_->buffer(signal_[c]));
    }
    for (const Automation& a : call.automation) {
        float* buffer = instance_->buffer(a.pin);
        const double* v = a.values + at;
        for (int32_t k = 0; k < n; ++k) buffer[k] = static_cast<float>(v[k] / 10.0);
    }
    instance_->Process(n);
    for (size_t c = 0; c < call.outputs.size(); ++c) {
        const float* buffer = instance_->buffer(call.output_pins[c]);
        std::copy(buffer, buffer + n, call.outputs[c] + at);
    }
    last_frames_ = n;
}

void ModuleHost::Process(const ProcessCall& call) {
    std::lock_guard<std::mutex> lock(busy_);
    if (call.sample_rate != rate_ || (!started_ && static_cast<double>(instance_->options().sample_rate) != rate_)) {
        Create(call.sample_rate);
    }
    if (!started_) {
        signal_ = SignalInputs();
        Start();
    }
    if (call.inputs.size() != signal_.size()) {
        throw HostError(HostError::Kind::Usage, "'" + label_ + "' has " + std::to_string(signal_.size()) +
                                                    " signal input(s), the audio has " +
                                                    std::to_string(call.inputs.size()) + " channel(s)");
    }
    // Inputs automated in this call stream; those automated before and not
    // now go back to the value they hold.
    for (auto& [pin, streaming] : streaming_) {
        if (!streaming || IsSignalInput(instance_->pin(pin))) continue;
        const bool automated = std::any_of(call.automation.begin(), call.automation.end(),
                                           [pin = pin](const Automation& a) { return a.pin == pin; });
        if (!automated) Streams(pin, false);
    }
    for (const Automation& a : call.automation) {
        if (!streaming_[a.pin]) Streams(a.pin, true);
    }
    int64_t at = 0;
    while (at < call.frames) {
        const int64_t to_grid = block_size_ - frames_ % block_size_;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(to_grid, call.frames - at));
        RunBlock(call, at, n);
        at += n;
        frames_ += n;
    }
}

void ModuleHost::Reset() {
    std::lock_guard<std::mutex> lock(busy_);
    Create(rate_);
}

double ModuleHost::OutputValue(int32_t pin) {
    std::lock_guard<std::mutex> lock(busy_);
    const PinDescription& p = instance_->pin(pin);
    if (p.is_audio()) {
        return started_ && last_frames_ > 0 ? 10.0 * instance_->buffer(pin)[last_frames_ - 1] : 0.0;
    }
    if (GuiValuePin(p)) {
        return p.datatype == se::PT_FLOAT ? instance_->gui_float(pin) : instance_->gui_int(pin);
    }
    throw HostError(HostError::Kind::Usage, "'" + label_ + "." + TrimBlanks(p.name) +
                                                "': only audio outputs and GUI boolean or float pins have a value to read");
}

}  // namespace modhost::python
