/*
 * Drives one loaded module: it builds an instance, keeps a value for each input, and runs audio
 * through it in blocks. The constructor creates a first instance to read the pins and their
 * defaults; the first Process after a Create opens it and gives the inputs their first status
 * through Start. From then on Set sends changes at once, while Process switches inputs between
 * streaming and held, then cuts the call into blocks for RunBlock. Create clears the running state
 * but leaves held_ alone, so set values outlive a Reset or a change of rate. Set, Process, Reset
 * and OutputValue share one mutex.
 */
#include "module_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "FileVerdict.h"
#include "wave_file_warning.h"
#include "plugin_lookup.h"
#include "modhost/names.h"
#include "signal_pins.h"

namespace modhost::python {

namespace {

PinValue DefaultOf(const PinDescription& p) {
    if (p.datatype == se::PT_TEXT) {
        return PinValue::TextOf(p.default_value.value_or(""));
    }
    // atof reads a leading number and gives 0 for text without one, so a missing and an unreadable
    // default both become 0.
    return PinValue::Of(p.default_value ? std::atof(p.default_value->c_str()) : 0.0);
}

// Shown values to samples: a tenth of each, rounded to float as a patch's
// held value is. Four at a time where SSE2 is, with the same correctly
// rounded quotients (the compiler leaves the plain loop scalar).
void ToSamples(const double* shown, float* samples, int32_t n) {
    int32_t k = 0;
#ifdef __SSE2__
    const __m128d ten = _mm_set1_pd(10.0);
    for (; k + 4 <= n; k += 4) {
        // Each conversion leaves two floats in the lower half of its register; movelh then joins
        // the two halves in order.
        const __m128 low = _mm_cvtpd_ps(_mm_div_pd(_mm_loadu_pd(shown + k), ten));
        const __m128 high = _mm_cvtpd_ps(_mm_div_pd(_mm_loadu_pd(shown + k + 2), ten));
        _mm_storeu_ps(samples + k, _mm_movelh_ps(low, high));
    }
#endif
    // Finishes what the groups of four leave, or does everything without SSE2: for n = 10 the
    // groups cover 0 to 7 and this loop 8 and 9.
    for (; k < n; ++k)
        samples[k] = static_cast<float>(shown[k] / 10.0);
}

}  // namespace

std::string ResolveDeliverable(const std::string& name_or_path, const std::vector<std::string>& dirs) {
    std::string why;
    const std::string path = ResolvePlugin(name_or_path, dirs, &why);
    // An empty path is the lookup's sign of failure, and why then carries the message.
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
    // The pins can only be read from an instance, so one is made at a provisional rate; Process
    // replaces it when the first call asks for another.
    Create(44100.0);
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (p.is_input()) {
            // Only inputs get an entry, and held_.at() throws for a pin without one.
            held_[i] = DefaultOf(p);
        }
    }
}

ModuleHost::~ModuleHost() = default;

void ModuleHost::Create(double sample_rate) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) {
        char text[120];
        std::snprintf(text, sizeof text, "sample rate %g Hz is not from %g to %g Hz", sample_rate,
                      static_cast<double>(kMinSampleRate), static_cast<double>(kMaxSampleRate));
        throw HostError(HostError::Kind::Usage, text);
    }
    InstanceOptions options;
    options.sample_rate = static_cast<float>(sample_rate);
    options.block_size = block_size_;
    options.pin_count = pin_count_;
    options.trace = false;
    options.keep_status_reports = false;
    std::string error;
    // The old instance is destroyed before its successor is built, so the two never exist together
    // and buffer pointers taken from the old one are dead from here on.
    instance_.reset();
    instance_ = Instance::Create(*plugin_, options, &error);
    if (!instance_) {
        throw HostError(HostError::Kind::General, "'" + label_ + "': " + error);
    }
    rate_ = sample_rate;
    // With started_ false, Set only stores values, and the next Process sends them all through
    // Start.
    started_ = false;
    frames_ = 0;
    in_block_ = 0;
    // The new instance has been told nothing yet, so no input may still count as streaming.
    streaming_.clear();
}

int32_t ModuleHost::InputPin(const std::string& name) const {
    const int32_t pin = instance_->FindPin(name, se::DIR_IN);
    if (pin < 0) {
        throw HostError(HostError::Kind::UnknownPin, "'" + label_ + "." + name + "': unknown input pin '" + name +
                                                         "' of module '" + label_ + "'" +
                                                         DidYouMean(name, instance_->PinNames(se::DIR_IN)));
    }
    return pin;
}

int32_t ModuleHost::OutputPin(const std::string& name) const {
    const int32_t pin = instance_->FindPin(name, se::DIR_OUT);
    if (pin < 0) {
        throw HostError(HostError::Kind::UnknownPin, "'" + label_ + "." + name + "': unknown output pin '" + name +
                                                         "' of module '" + label_ + "'" +
                                                         DidYouMean(name, instance_->PinNames(se::DIR_OUT)));
    }
    return pin;
}

std::vector<int32_t> ModuleHost::SignalInputs() const {
    std::vector<int32_t> pins;
    // Pin order decides channel order: channel c of a call feeds the c-th pin of this list.
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        if (SignalInput(*plugin_, instance_->pin(i)))
            pins.push_back(i);
    }
    return pins;
}

std::vector<int32_t> ModuleHost::AudioOutputs(bool signal_only) const {
    std::vector<int32_t> pins;
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (p.is_audio() && p.is_output() && (!signal_only || SignalOutput(*plugin_, p)))
            pins.push_back(i);
    }
    return pins;
}

std::string ModuleHost::Set(int32_t pin, const std::string& name, const PinValue& value, const std::string& base_dir) {
    const PinDescription& p = instance_->pin(pin);
    const std::string where = "'" + label_ + "." + name + "'";
    // A held value would have no effect here, as RunBlock overwrites this pin's buffer with the
    // call's audio in each block.
    if (SignalInput(*plugin_, p)) {
        throw HostError(HostError::Kind::Usage, where + ": a signal input takes the audio given to process()");
    }
    std::string why;
    if (!ValueFits(p, value, &why)) {
        throw HostError(HostError::Kind::WrongType, where + ": wrong type: " + why);
    }
    PinValue v = value;
    if (p.datatype == se::PT_TEXT && v.kind == PinValue::Kind::Text) {
        // Resolved before the file check and before storing, so the file judged is the one the
        // module is given.
        v.text = PatchFilePath(base_dir, v.text);
    }
    // The wave player's own verdict on the file, in the words modhost
    // render warns with: refused when it would play silence, told when it
    // plays the file otherwise than it is written.
    std::string warning;
    if ((p.flags & se::PF_FILENAME) && !v.text.empty()) {
        const std::string what = WaveFileWarning(v.text);
        if (!what.empty()) {
            warning = where + ": '" + v.text + "': " + what;
            if (!wave_player::JudgeWaveFile(v.text.c_str()).plays) {
                throw HostError(HostError::Kind::Unplayable, warning);
            }
        }
    }
    // Taken only after the checks, so a refused value leaves the held one untouched and the file
    // is judged without blocking a running Process.
    std::lock_guard<std::mutex> lock(busy_);
    // Stored before sending, because FillHeld reads held_ and not the value passed to SendValue.
    held_[pin] = v;
    // While automation streams into the pin the new value just waits in held_; Streams sends it
    // once the automation ends.
    if (started_ && !streaming_[pin]) {
        SendValue(pin, v, se::PS_ONCE);
    }
    return warning;
}

// What a patch does for a value it holds on an unwired input.
void ModuleHost::SendValue(int32_t pin, const PinValue& value, int32_t status) {
    Instance& inst = *instance_;
    const uint32_t time = inst.clock();
    // When SendHeldValue returns false the value goes through the pin's buffer instead, filled
    // before the event that announces it.
    if (!SendHeldValue(inst, plugin_->variant(), pin, value, status, time, value.text)) {
        FillHeld(pin);
        inst.SendPinEvent(pin, status, 0, time);
    }
}

// A held audio value fills the whole buffer; a sample is a tenth of the
// shown value, as in a patch.
void ModuleHost::FillHeld(int32_t pin) {
    float* buffer = instance_->buffer(pin);
    // A held 5 becomes samples of 0.5. All block_size_ samples are written, so the value stands
    // for a block of any length.
    std::fill(buffer, buffer + block_size_, static_cast<float>(held_.at(pin).number / 10.0));
}

void ModuleHost::Streams(int32_t pin, bool streaming) {
    streaming_[pin] = streaming;
    if (streaming) {
        instance_->SendPinEvent(pin, se::PS_STREAMING, 0, instance_->clock());
    } else {
        // Also replaces the last automation samples, which would otherwise stay in the buffer.
        SendValue(pin, held_.at(pin), se::PS_ONCE);
    }
}

// Every input's first status, as a patch gives it: the signal inputs and
// the inputs automated in the first call stream, the others hold a value.
void ModuleHost::Start(const ProcessCall& call) {
    // The instance is opened before any pin event is sent to it.
    instance_->Open();
    for (int32_t i = 0; i < instance_->pin_count(); ++i) {
        const PinDescription& p = instance_->pin(i);
        if (!p.is_input())
            continue;
        const bool automated = std::any_of(call.automation.begin(), call.automation.end(),
                                           [i](const Automation& a) { return a.pin == i; });
        if (SignalInput(*plugin_, p) || automated) {
            // Marks signal inputs as streaming too, which Process relies on to leave them alone.
            Streams(i, true);
        } else {
            SendValue(i, held_.at(i), se::PS_STATIC);
        }
    }
    started_ = true;
}

// The buffers a call reads and writes, looked up once: a pin's buffer
// stays where it is for the instance's life.
struct ModuleHost::Lanes {
    std::vector<std::pair<const float*, float*>> in;  // the call's channel, the pin's buffer
    std::vector<std::pair<const double*, float*>> automated;
    std::vector<std::pair<const float*, float*>> out;  // the pin's buffer, the call's channel
};

void ModuleHost::RunBlock(const Lanes& lanes, int64_t at, int32_t n) {
    // The call's arrays are read from offset at, but the pin buffers always from their start: a
    // block at frame 64 still begins at sample 0 of the buffer.
    for (const auto& [from, to] : lanes.in)
        std::copy(from + at, from + at + n, to);
    for (const auto& [from, to] : lanes.automated)
        ToSamples(from + at, to, n);
    instance_->Process(n);
    for (const auto& [from, to] : lanes.out)
        std::copy(from, from + n, to + at);
    // OutputValue needs this to find the last valid sample, since a block may be shorter than the
    // buffer.
    last_frames_ = n;
}

void ModuleHost::Process(const ProcessCall& call) {
    std::lock_guard<std::mutex> lock(busy_);
    if (call.sample_rate != rate_ || (!started_ && static_cast<double>(instance_->options().sample_rate) != rate_)) {
        // Create clears started_, so the branch below opens the new instance and sends it the held
        // values.
        Create(call.sample_rate);
    }
    if (!started_) {
        signal_ = SignalInputs();
        Start(call);
    }
    // Checked before the lanes are built, which pair channel c with signal_[c].
    if (call.inputs.size() != signal_.size()) {
        throw HostError(HostError::Kind::Usage, "'" + label_ + "' has " + std::to_string(signal_.size()) +
                                                    " signal input(s), the audio has " +
                                                    std::to_string(call.inputs.size()) + " channel(s)");
    }
    // Inputs automated in this call stream; those automated before and not
    // now go back to the value they hold.
    for (auto& [pin, streaming] : streaming_) {
        if (!streaming || SignalInput(*plugin_, instance_->pin(pin)))
            continue;
        const bool automated = std::any_of(call.automation.begin(), call.automation.end(),
                                           [pin = pin](const Automation& a) { return a.pin == pin; });
        // Streams assigns to a key already in the map, so the loop's iterators stay valid.
        if (!automated)
            Streams(pin, false);
    }
    for (const Automation& a : call.automation) {
        // The status is sent only when it changes; a pin automated in consecutive calls is told
        // once.
        if (!streaming_[a.pin])
            Streams(a.pin, true);
    }
    // Built after any Create above, since the buffers belong to the current instance.
    Lanes lanes;
    for (size_t c = 0; c < call.inputs.size(); ++c)
        lanes.in.push_back({call.inputs[c], instance_->buffer(signal_[c])});
    for (const Automation& a : call.automation)
        lanes.automated.push_back({a.values, instance_->buffer(a.pin)});
    for (size_t c = 0; c < call.outputs.size(); ++c) {
        lanes.out.push_back({instance_->buffer(call.output_pins[c]), call.outputs[c]});
    }
    int64_t at = 0;
    while (at < call.frames) {
        // A block ends at the grid line or at the end of the call, whichever comes first. With a
        // block size of 64, a call of 100 frames runs 64 and 36; a following call of 28 runs 28,
        // which completes the second block and brings in_block_ back to 0.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block_size_ - in_block_, call.frames - at));
        RunBlock(lanes, at, n);
        at += n;
        frames_ += n;
        in_block_ += n;
        if (in_block_ == block_size_)
            in_block_ = 0;
    }
}

void ModuleHost::Reset() {
    std::lock_guard<std::mutex> lock(busy_);
    // Rebuilds at the same rate; the instance stays unopened until the next Process.
    Create(rate_);
}

double ModuleHost::OutputValue(int32_t pin) {
    std::lock_guard<std::mutex> lock(busy_);
    const PinDescription& p = instance_->pin(pin);
    if (p.is_audio()) {
        // The reverse of the tenth used on the way in: a last sample of 0.5 reads as 5. Before
        // anything has run the answer is 0.
        return started_ && last_frames_ > 0 ? 10.0 * instance_->buffer(pin)[last_frames_ - 1] : 0.0;
    }
    if (GuiValuePin(p)) {
        return p.datatype == se::PT_FLOAT ? instance_->gui_float(pin) : instance_->gui_int(pin);
    }
    throw HostError(HostError::Kind::Usage,
                    "'" + label_ + "." + TrimBlanks(p.name) +
                        "': only audio outputs and GUI boolean or float pins have a value to read");
}

}  // namespace modhost::python
