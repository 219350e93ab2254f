/*
 * Drives one module instance as a host would and puts checks around every block. The constructor
 * creates the instance and sorts its pins by how they are fed; Open and SendDefaults come next,
 * then events and RunBlock in turn. An audio event is kept as a signal segment, which later fills
 * the input buffer, and also sent to the instance as a pin event. The instance reports its calls
 * back through Enter and Leave, whose stack decides where resource use is booked. Clocks are 32
 * bits wide and wrap, so they are ordered by Ahead, the signed distance between two clocks, not by
 * a plain comparison.
 */
#include "rig.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "child.h"
#include "documented.h"
#include "interpose.h"
#include "rig_util.h"

namespace modhost::validate {

// Formats through a fixed buffer, so a result longer than 511 characters is cut there without
// notice.
std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// ---------------------------------------------------------------------------
// Signals

Signal Signal::Constant(float v) {
    Signal s;
    s.kind = Kind::Constant;
    s.value = v;
    return s;
}

Signal Signal::Noise(float low, float high, uint64_t seed) {
    Signal s;
    s.kind = Kind::Noise;
    s.low = low;
    s.high = high;
    s.seed = seed;
    return s;
}

// The sample rate is not known here; it is supplied when Source turns the description into
// samples.
Signal Signal::Sine(double frequency, double amplitude, double offset) {
    Signal s;
    s.kind = Kind::Sine;
    s.frequency = frequency;
    s.amplitude = amplitude;
    s.offset = offset;
    return s;
}

Signal Signal::Sequence(std::vector<float> values) {
    Signal s;
    s.kind = Kind::Sequence;
    s.sequence = std::move(values);
    // A sequence repeats, so it needs a period of at least one sample; an empty one becomes a
    // single zero, which is silence.
    if (s.sequence.empty()) {
        s.sequence.push_back(0.0f);
    }
    return s;
}

// A Signal is only a description, and each call builds a fresh source from it. Constant leaves the
// switch and shares the final return.
SignalSource Signal::Source(float sample_rate) const {
    switch (kind) {
    case Kind::Noise:
        return SignalSource::Noise(low, high, seed);
    case Kind::Sine:
        return SignalSource::Sine(frequency, amplitude, offset, sample_rate);
    case Kind::Sequence:
        return SignalSource::Repeating(sequence);
    case Kind::Constant:
        break;
    }
    return SignalSource::Constant(value);
}

// ---------------------------------------------------------------------------
// The rig

Rig::Rig(TestContext& context, const RigOptions& options) : ctx_(context), options_(options) {
    // The context's settings can switch splitting on for every rig, but cannot switch it off where
    // the options ask for it. Only the rig's own copy of the options changes.
    options_.split_at_events = options_.split_at_events || context.settings().split_at_events;
    label_ = options.label;
    if (label_.empty()) {
        label_ = ctx_.deliverable() + " (" + std::to_string(static_cast<int>(options.sample_rate)) + " Hz, block " +
                 std::to_string(options.block_size) + ")";
    }
    InstanceOptions io;
    io.sample_rate = options.sample_rate;
    io.block_size = options.block_size;
    io.pin_count = options.pin_count;
    io.start_clock = options.start_clock;
    io.guard_samples = options.guard_samples;
    io.trace = true;
    io.with_gui = true;
    // The instance calls Enter and Leave on this object, so the rig must stay alive, and at the
    // same address, for as long as the instance exists.
    io.observer = this;
    NoteStep("creating %s", label_.c_str());
    NoteInstance(label_);
    std::string error;
    instance_ = Instance::Create(ctx_.plugin(), io, &error);
    // Without an instance the rig remains a valid but inert object: opening, sending, running and
    // closing return at once. Callers must test created() before they use instance(), which
    // dereferences the pointer unchecked.
    if (!instance_) {
        ctx_.Report(Severity::Fail, CheckId::Create, label_, -1, false, 0, "the instance could not be created: " + error);
        return;
    }
    Classify();
    Audit();
}

// The instance has to go while the rig is still whole. Left to member destruction, it would
// outlive calls_ and the other members declared after it, and its callbacks would no longer reach
// the Enter and Leave of this class.
Rig::~Rig() {
    Close();
}

// Builds the per-pin tables, indexed by host pin number, and the lists of pins to feed and to
// read. It must run before any send or block, since those index the tables without growing them.
void Rig::Classify() {
    const int32_t n = instance_->pin_count();
    ways_.assign(static_cast<size_t>(n), PinWay::None);
    segments_.assign(static_cast<size_t>(n), {});
    items_held_.assign(static_cast<size_t>(n), {});
    streamed_.assign(static_cast<size_t>(n), 0);
    value_hostile_.assign(static_cast<size_t>(n), 0);
    output_status_.assign(static_cast<size_t>(n), {});
    saved_.assign(static_cast<size_t>(n), {});
    input_copy_.assign(static_cast<size_t>(n), {});
    const bool variant_a = instance_->variant() == Variant::A;
    for (int32_t i = 0; i < n; ++i) {
        const PinDescription& p = instance_->pin(i);
        const bool gui_pin = !variant_a && (p.flags & se::PF_GUI);
        // A pin flagged for both GUI and DSP is fed by events like an ordinary pin; only a pure
        // GUI pin goes through SetGui. Variant A ignores the GUI flags altogether.
        const bool gui_only = gui_pin && !(p.flags & se::PF_GUI_AND_DSP);
        if (p.is_input()) {
            PinWay way = PinWay::None;
            if (gui_only) {
                // A pure GUI input of another datatype stays PinWay::None, so it is left out of
                // inputs_ and gets no default.
                if (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT || p.datatype == se::PT_LIST) {
                    way = PinWay::Gui;
                }
            } else if (p.datatype == se::PT_AUDIO) {
                way = PinWay::Audio;
                audio_inputs_.push_back(i);
                // Silence from the current clock gives each audio input a segment from the start.
                // FillInputs relies on the list never being empty.
                segments_[i].push_back({instance_->clock(), SignalSource::Constant(0.0f)});
            } else if (p.datatype == se::PT_LIST || p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT) {
                way = PinWay::Value;
            } else if (p.datatype == se::PT_TEXT) {
                way = PinWay::Text;
            }
            ways_[i] = way;
            if (way != PinWay::None) {
                inputs_.push_back(i);
            }
        } else if (p.is_output()) {
            if (p.datatype == se::PT_AUDIO && !gui_only) {
                audio_outputs_.push_back(i);
            } else if (gui_pin && (p.datatype == se::PT_BOOL || p.datatype == se::PT_FLOAT)) {
                gui_outputs_.push_back(i);
            }
        }
    }
    // One recording channel per output, audio outputs first and then GUI outputs; Record and
    // recorded_pins follow the same order.
    recorded_.assign(audio_outputs_.size() + gui_outputs_.size(), {});
    ArmGuards();
}

// Position in the result equals the channel number in recorded(), so the channel of a Difference
// can be turned back into a pin here.
std::vector<int32_t> Rig::recorded_pins() const {
    std::vector<int32_t> pins = audio_outputs_;
    pins.insert(pins.end(), gui_outputs_.begin(), gui_outputs_.end());
    return pins;
}

// Reads up to four numbers separated by commas or spaces and uses the first two, in either order,
// divided by 10. For example "10, 0, 10, 0" gives low 0.0 and high 1.0.
void Rig::Range(int32_t pin, float* low, float* high) const {
    *low = -1.0f;
    *high = 1.0f;
    const PinDescription& p = instance_->pin(pin);
    if (!p.extra) {
        return;
    }
    double v[4];
    int count = 0;
    const char* s = p.extra->c_str();
    while (count < 4 && *s) {
        char* end = nullptr;
        v[count] = std::strtod(s, &end);
        // Text that is not a number drops the whole range and leaves ±1, even when two good
        // numbers came before it.
        if (end == s) {
            return;
        }
        ++count;
        s = end;
        while (*s == ',' || *s == ' ') {
            ++s;
        }
    }
    // Fewer than two numbers, or an infinite or NaN limit, also leave ±1.
    if (count < 2 || !std::isfinite(v[0]) || !std::isfinite(v[1])) {
        return;
    }
    *low = static_cast<float>(std::min(v[0], v[1]) / 10.0);
    *high = static_cast<float>(std::max(v[0], v[1]) / 10.0);
}

void Rig::Report(Severity severity, CheckId check, int32_t pin, uint32_t clock, const std::string& message) {
    ctx_.Report(severity, check, label_, pin, true, clock, message);
}

// A FAIL, or a NOTE with its reason when the module documents it.
void Rig::ReportUnlessDocumented(CheckId check, int32_t pin, uint32_t clock, const std::string& message) {
    std::string reason;
    if (Documented(Check(check).name, &reason)) {
        Report(Severity::Note, check, pin, clock, message + "; documented: " + reason);
    } else {
        Report(Severity::Fail, check, pin, clock, message);
    }
}

// Looks for an entry for this module and check whose condition the run has met: a named input that
// was streamed, a list pin that held a given item, or no condition at all. An entry that does not
// match only passes on to the next one, and *reason is left alone when none does.
bool Rig::Documented(const std::string& check, std::string* reason) const {
    const std::string& id = ctx_.plugin().description().id;
    for (const auto& d : DocumentedBehaviours()) {
        if (id != d.module_id || check != d.check) {
            continue;
        }
        if (d.streamed_pins) {
            // The bars at both ends make whole names match: "|In|" is not found in "|Input|Gain|",
            // where a plain search for "In" would succeed.
            const std::string names = std::string("|") + d.streamed_pins + "|";
            for (int32_t i = 0; i < instance_->pin_count(); ++i) {
                if (streamed_[i] && names.find("|" + instance_->pin(i).name + "|") != std::string::npos) {
                    *reason = d.reason;
                    return true;
                }
            }
            continue;
        }
        if (!d.list_pin) {
            *reason = d.reason;
            return true;
        }
        for (int32_t i = 0; i < instance_->pin_count(); ++i) {
            const PinDescription& p = instance_->pin(i);
            if (p.name != d.list_pin || p.datatype != se::PT_LIST) {
                continue;
            }
            const auto items = p.list_items();
            for (int32_t held : items_held_[i]) {
                // An index outside the item list can have been sent on purpose, so it is
                // bounds-checked before it selects an item.
                if (held >= 0 && held < static_cast<int32_t>(items.size()) && items[held] == d.item) {
                    *reason = d.reason;
                    return true;
                }
            }
        }
    }
    return false;
}

void Rig::Open() {
    if (!instance_) {
        return;
    }
    NoteStep("opening %s", label_.c_str());
    NoteInstance(label_);
    instance_->Open();
    Audit();
}

// Sends every default at the same clock, the current one, so all of them are due in the first
// piece run afterwards. It does nothing until the instance is open. A missing or unreadable
// default counts as 0.
void Rig::SendDefaults() {
    if (!instance_ || !instance_->is_open()) {
        return;
    }
    const uint32_t t = instance_->clock();
    for (int32_t pin : inputs_) {
        const PinDescription& p = instance_->pin(pin);
        const std::string text = p.default_value.value_or("");
        const double number = std::atof(text.c_str());
        switch (ways_[pin]) {
        case PinWay::Audio:
            // Default texts of audio pins are on a scale ten times that of samples, so "5" becomes
            // 0.5.
            SendAudio(pin, Signal::Constant(static_cast<float>(number / 10.0)), se::PS_STATIC, t);
            break;
        case PinWay::Value:
            if (p.datatype == se::PT_FLOAT) {
                SendFloat(pin, se::PS_STATIC, static_cast<float>(number), t);
            } else {
                // The cast drops the fraction, so a default of "2.9" on a list or bool pin is sent
                // as 2.
                SendValue(pin, se::PS_STATIC, static_cast<int32_t>(number), t);
            }
            break;
        case PinWay::Text: {
            std::vector<char> bytes(text.begin(), text.end());
            // The terminator is part of the bytes sent, so an empty default still arrives as one
            // byte.
            bytes.push_back('\0');
            SendText(pin, bytes, se::PS_STATIC, t);
            break;
        }
        case PinWay::Gui:
            if (p.datatype == se::PT_FLOAT) {
                SetGuiFloat(pin, static_cast<float>(number));
            } else {
                SetGui(pin, static_cast<int32_t>(number));
            }
            break;
        case PinWay::None:
            break;
        }
    }
}

void Rig::Close() {
    if (!instance_) {
        return;
    }
    NoteStep("closing %s", label_.c_str());
    NoteInstance(label_);
    // reset clears the pointer before it destroys the instance, so a callback made during
    // destruction already sees instance_ as null. A second Close returns at the top.
    instance_.reset();
}

// Plans the samples as well as the event: the signal takes over the input from `time` and holds
// until a later segment starts. Pins of another kind are ignored, but a pin number out of range
// throws from at().
void Rig::SendAudio(int32_t pin, const Signal& signal, int32_t status, uint32_t time) {
    if (!instance_ || ways_.at(pin) != PinWay::Audio) {
        return;
    }
    NoteStep("event for pin %d at clock %u (status %d) of %s", pin, time, status, label_.c_str());
    NoteInstance(label_);
    NoteSent(pin, time);
    if (ctx_.settings().trace) {
        std::fprintf(stderr, "%s: event pin %d at %u status %d, signal kind %d value %s low %s high %s\n",
                     label_.c_str(), pin, time, status, static_cast<int>(signal.kind), FloatText(signal.value).c_str(),
                     FloatText(signal.low).c_str(), FloatText(signal.high).c_str());
    }
    // Streaming is remembered for Documented. A changing signal sent under any other status
    // contradicts that status, so it is noted as a lie; a constant one does not.
    if (status == se::PS_STREAMING) {
        streamed_[pin] = 1;
    } else if (signal.kind != Signal::Kind::Constant) {
        inputs_lied_ = true;  // what the module reports from here on may follow the lie
    }
    auto& segs = segments_[pin];
    // upper_bound places the segment after those with the same start. Of two signals sent for one
    // clock the later call therefore wins, because FillInputs moves on to the last segment that
    // has started.
    auto at = std::upper_bound(segs.begin(), segs.end(), time,
                               [](uint32_t t, const Segment& s) { return Ahead(s.start, t) < 0; });
    segs.insert(at, Segment{time, signal.Source(options_.sample_rate)});
    // The event value is 0 because an audio pin gets its samples through the buffer.
    instance_->SendPinEvent(pin, status, 0, time);
}

// `raw` is the 32-bit word handed over as it is: an integer for list and bool pins, the bit
// pattern for float pins.
void Rig::SendValue(int32_t pin, int32_t status, int32_t raw, uint32_t time) {
    if (!instance_ || ways_.at(pin) != PinWay::Value) {
        return;
    }
    NoteStep("event for pin %d at clock %u (status %d, value %d) of %s", pin, time, status, raw, label_.c_str());
    NoteInstance(label_);
    NoteSent(pin, time);
    const PinDescription& p = instance_->pin(pin);
    if (ctx_.settings().trace) {
        std::fprintf(stderr, "%s: event pin %d at %u status %d, value %d\n", label_.c_str(), pin, time, status, raw);
    }
    if (p.datatype == se::PT_LIST) {
        // Only the low 16 bits count, read as signed: 65537 is remembered as 1 and 65535 as -1.
        items_held_[pin].insert(static_cast<int16_t>(raw & 0xFFFF));
    } else if (p.datatype == se::PT_FLOAT) {
        NoteValueInput(pin, FloatOfBits(static_cast<uint32_t>(raw)));
    }
    instance_->SendPinEvent(pin, status, raw, time);
}

void Rig::SendFloat(int32_t pin, int32_t status, float value, uint32_t time) {
    // The bits are passed on, not the rounded number: 1.0f travels as 0x3F800000, which is
    // 1065353216.
    SendValue(pin, status, static_cast<int32_t>(BitsOf(value)), time);
}

void Rig::SendText(int32_t pin, const std::vector<char>& bytes, int32_t status, uint32_t time) {
    if (!instance_ || ways_.at(pin) != PinWay::Text) {
        return;
    }
    NoteStep("text event for pin %d at clock %u (status %d, %zu bytes) of %s", pin, time, status, bytes.size(),
             label_.c_str());
    NoteInstance(label_);
    NoteSent(pin, time);
    if (ctx_.settings().trace) {
        // The precision stops the print at 80 bytes or at the end of the vector, so the text needs
        // no terminator here.
        std::fprintf(stderr, "%s: text event pin %d at %u status %d, \"%.*s\"\n", label_.c_str(), pin, time, status,
                     static_cast<int>(std::min<size_t>(bytes.size(), 80)), bytes.data());
    }
    // The text has to be in place before its event is sent, since the event itself carries only 0.
    instance_->SetPinTextBytes(pin, bytes);
    // Variant A takes the event inside the block function, which may then load.
    load_next_ = load_next_ || instance_->variant() == Variant::A;
    instance_->SendPinEvent(pin, status, 0, time);
}

void Rig::NoteSent(int32_t pin, uint32_t time) {
    sent_.push_back({pin, time});
}

void Rig::SetGui(int32_t pin, int32_t raw) {
    if (!instance_ || ways_.at(pin) != PinWay::Gui) {
        return;
    }
    const PinDescription& p = instance_->pin(pin);
    // For a float pin `raw` is a bit pattern, as in SendValue, so it goes through SetGuiFloat,
    // which also notes it as an input value.
    if (p.datatype == se::PT_FLOAT) {
        SetGuiFloat(pin, FloatOfBits(static_cast<uint32_t>(raw)));
        return;
    }
    NoteStep("GUI value %d for pin %d of %s", raw, pin, label_.c_str());
    if (p.datatype == se::PT_LIST) {
        items_held_[pin].insert(static_cast<int16_t>(raw & 0xFFFF));
    }
    instance_->SetGuiInt(pin, raw);
}

void Rig::SetGuiFloat(int32_t pin, float value) {
    if (!instance_ || ways_.at(pin) != PinWay::Gui) {
        return;
    }
    NoteStep("GUI value %s for pin %d of %s", FloatText(value).c_str(), pin, label_.c_str());
    NoteValueInput(pin, value);
    instance_->SetGuiFloat(pin, value);
}

// Writes each audio input from its segments, keeps a copy of what was written and marks the
// samples behind it. `frames` must not exceed the block size, or the tail would be negative. With
// a block size of 256, 100 frames leave a tail of 64, 250 leave 6 and 256 leave none.
void Rig::FillInputs(int32_t frames) {
    const uint32_t start = instance_->clock();
    const int32_t tail = std::min(64, options_.block_size - frames);
    for (int32_t pin : audio_inputs_) {
        auto& segs = segments_[pin];
        // Segments that ended before this block are no longer needed.
        size_t first = 0;
        // Drops a segment only when its successor has started too. The one in force at `start` is
        // kept however old it is, so the list never runs empty.
        while (first + 1 < segs.size() && Ahead(segs[first + 1].start, start) >= 0) {
            ++first;
        }
        if (first > 0) {
            segs.erase(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(first));
        }
        float* buf = instance_->buffer(pin);
        size_t seg = 0;
        for (int32_t k = 0; k < frames;) {
            const uint32_t c = start + static_cast<uint32_t>(k);
            while (seg + 1 < segs.size() && Ahead(segs[seg + 1].start, c) >= 0) {
                ++seg;
            }
            // A stretch of one signal: up to the next one's start, and not
            // past the clock's wrap (signals follow the clock, which starts
            // again at 0 there).
            int64_t run = std::min<int64_t>(frames - k, (int64_t{1} << 32) - c);
            // The next signal's start also ends the run. With a block at clock 1000, 256 frames
            // and a segment starting at 1100, the first run is 100 frames and the second 156.
            if (seg + 1 < segs.size()) {
                run = std::min(run, Ahead(c, segs[seg + 1].start));
            }
            segs[seg].source.Fill(c, buf + k, static_cast<int32_t>(run));
            for (int64_t i = 0; i < run; ++i) {
                NoteInput(buf[k + i]);
            }
            k += static_cast<int32_t>(run);
        }
        // The copy is taken before the module runs, so a write into an input can be told by
        // comparison.
        input_copy_[pin].assign(buf, buf + frames);
        const float mark = FloatOfBits(kInputTailBits);
        std::fill(buf + frames, buf + frames + tail, mark);
    }
}

// Runs the frames as one piece, or as several when splitting is on. Events at 100, 40 and 40 past
// the start of a 256-frame block give cuts at 40, 100 and 256, so pieces of 40, 60 and 156 frames.
void Rig::RunBlock(int32_t frames) {
    if (!instance_ || !instance_->is_open() || frames <= 0) {
        return;
    }
    const uint32_t start = instance_->clock();
    std::vector<int32_t> cuts;
    if (options_.split_at_events) {
        for (const auto& [pin, time] : sent_) {
            const int64_t at = Ahead(start, time);
            // An event at the very start needs no cut, and one at or past the end belongs to a
            // later block.
            if (at > 0 && at < frames) {
                cuts.push_back(static_cast<int32_t>(at));
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    // All cuts are fixed before the first piece runs, because each piece removes its due events
    // from sent_. The closing cut at `frames` makes the pieces add up to the whole block.
    cuts.push_back(frames);
    int32_t done = 0;
    for (int32_t cut : cuts) {
        RunPiece(cut - done);
        done = cut;
    }
}

// The order matters: inputs and output marks must be in place before Process, and the checks must
// read the buffers before the next piece overwrites them.
void Rig::RunPiece(int32_t frames) {
    Block b;
    b.start = instance_->clock();
    b.end = b.start + static_cast<uint32_t>(frames);
    b.frames = frames;
    NoteStep("block of %d frames at clock %u of %s", frames, b.start, label_.c_str());
    if (ctx_.settings().trace) {
        std::fprintf(stderr, "%s: block of %d frames at %u\n", label_.c_str(), frames, b.start);
    }
    NoteInstance(label_);
    NoteDueEvents(b.start, frames);
    FillInputs(frames);
    NoteInputBlock(b.end);
    PrepareOutputs(b);
    const int32_t processed_before = instance_->blocks_processed();
    in_block_ = true;
    instance_->Process(frames);
    in_block_ = false;
    // The count does not rise when the host skips a sleeping module, so comparing it before and
    // after tells whether the module ran.
    b.processed = instance_->blocks_processed() > processed_before;
    MarkCovered(b);

    CheckBuffers(b);
    CheckValues(b);
    CheckStatus(b);
    CheckQueue(b);
    CheckGui(b);
    Audit();
    // Recording comes last, so the hash covers the buffers as the checks leave them.
    Record(b);
}

// The events this block delivers, in time order, for the breadcrumb; and
// those no longer needed.
void Rig::NoteDueEvents(uint32_t start, int32_t frames) {
    std::vector<std::pair<int32_t, uint32_t>> due;
    for (const auto& e : sent_) {
        if (Ahead(start, e.second) < frames) {
            due.push_back(e);
        }
    }
    // The sort is stable, so events for the same clock stay in the order they were sent.
    std::stable_sort(due.begin(), due.end(),
                     [&](const auto& a, const auto& b) { return Ahead(start, a.second) < Ahead(start, b.second); });
    NoteDue(due);
    sent_.erase(std::remove_if(sent_.begin(), sent_.end(), [&](const auto& e) { return Ahead(start, e.second) < frames; }),
                sent_.end());
}

// Outputs last reported as streaming are pre-filled with a marked NaN that
// the module must overwrite; the others with one it may leave (a module
// may stop writing an output that holds its value), so that the checks
// know which frames it wrote. The samples past the frames handed over are
// marked too.
void Rig::PrepareOutputs(Block& b) {
    b.tail = std::min(64, options_.block_size - b.frames);
    b.prefilled.assign(static_cast<size_t>(instance_->pin_count()), 0);
    b.status_at_start.assign(static_cast<size_t>(instance_->pin_count()), se::PS_STATIC);
    const float unwritten = FloatOfBits(kUnwrittenBits);
    const float held = FloatOfBits(kHeldBits);
    const float mark = FloatOfBits(kTailBits);
    b.written.resize(static_cast<size_t>(instance_->pin_count()));
    for (int32_t o : audio_outputs_) {
        float* buf = instance_->buffer(o);
        // The old contents, tail included, are saved first because the marks below overwrite them.
        saved_[o].assign(buf, buf + b.frames + b.tail);
        // The status is taken before the call, since a report made during the block must not
        // change what was expected of the module at its start.
        b.status_at_start[o] = instance_->reported_status(o);
        b.prefilled[o] = b.status_at_start[o] == se::PS_STREAMING ? 1 : 0;
        std::fill(buf, buf + b.frames, b.prefilled[o] ? unwritten : held);
        std::fill(buf + b.frames, buf + b.frames + b.tail, mark);
    }
}

// Which frames the module was asked to produce: all of them in variant A;
// in variants B and C those of the process calls the host made.
void Rig::MarkCovered(Block& b) {
    b.covered.assign(static_cast<size_t>(b.frames), 0);
    // A module that was not called owes no frames, so every entry stays 0.
    if (!b.processed) {
        return;
    }
    if (instance_->variant() == Variant::A) {
        std::fill(b.covered.begin(), b.covered.end(), 1);
        return;
    }
    for (const TraceEntry& t : instance_->trace()) {
        if (t.kind == TraceEntry::Kind::Process) {
            // A process entry holds its first frame in `index` and its length in `value`: index 96
            // with value 160 covers frames 96 to 255. Both ends are clipped to the block.
            for (int32_t k = std::max(0, t.index); k < t.index + t.value && k < b.frames; ++k) {
                b.covered[static_cast<size_t>(k)] = 1;
            }
        }
    }
}

// The output bits go into the hash, and into the recording when asked.
void Rig::Record(const Block& b) {
    size_t channel = 0;
    for (int32_t o : audio_outputs_) {
        const float* buf = instance_->buffer(o);
        for (int32_t k = 0; k < b.frames; ++k) {
            // Mixes in the exact bits by xor and multiply, so order counts and 0.0 differs from
            // -0.0. Channels are taken in turn within each piece, so with several outputs two
            // hashes are comparable only if both runs were cut into the same pieces.
            hash_ = (hash_ ^ BitsOf(buf[k])) * 1099511628211ull;
        }
        if (options_.record) {
            recorded_[channel].insert(recorded_[channel].end(), buf, buf + b.frames);
        }
        ++channel;
    }
    for (int32_t g : gui_outputs_) {
        const PinDescription& p = instance_->pin(g);
        const float v = p.datatype == se::PT_FLOAT ? instance_->gui_float(g) : static_cast<float>(instance_->gui_int(g));
        hash_ = (hash_ ^ BitsOf(v)) * 1099511628211ull;
        if (options_.record) {
            // GUI outputs add one value per piece, not one per frame, so their channels are
            // shorter than the audio ones and grow with the number of cuts.
            recorded_[channel].push_back(v);
        }
        ++channel;
    }
    frames_run_ += b.frames;
}

// Books resource use by the innermost call. A request from the module runs host code and is not
// charged to it, even inside a process call; once the request is left, the bucket of the enclosing
// call returns. Any other call counts as processing while a block or process call is open further
// out.
void Rig::UpdateBucket() {
    if (calls_.empty()) {
        SelectBucket(kBucketNone);
        return;
    }
    const ModuleCall::Kind top = calls_.back();
    if (top == ModuleCall::Kind::Request || top == ModuleCall::Kind::GuiRequest) {
        SelectBucket(kBucketNone);
    } else {
        SelectBucket(process_depth_ > 0 ? kBucketProcess : kBucketModule);
    }
}

void Rig::Enter(const ModuleCall& call) {
    calls_.push_back(call.kind);
    const bool processing = call.kind == ModuleCall::Kind::Block || call.kind == ModuleCall::Kind::Process;
    if (processing) {
        ++process_depth_;
        ++process_calls_;
    }
    // The bucket changes only after EnterCall, and Leave changes it back before LeaveCall, so the
    // rig's own bookkeeping around an outermost call is not charged to the module.
    EnterCall(call);
    UpdateBucket();
}

void Rig::Leave(const ModuleCall& call) {
    if (!calls_.empty()) {
        calls_.pop_back();
    }
    if (call.kind == ModuleCall::Kind::Block || call.kind == ModuleCall::Kind::Process) {
        // Mirrors the increment in Enter; the two must test the same kinds, or the depth drifts
        // and later calls land in the wrong bucket.
        --process_depth_;
    }
    UpdateBucket();
    if (Breadcrumb* b = CurrentBreadcrumb()) {
        b->depth = static_cast<int32_t>(calls_.size());
        if (call.kind == ModuleCall::Kind::Request || call.kind == ModuleCall::Kind::GuiRequest) {
            b->request_active = 0;
        }
    }
    LeaveCall(call);
}

// Searches channel by channel, so a late difference in channel 0 is returned before an early one
// in channel 1. Channels that only one side has are not compared.
Difference Compare(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    Difference d;
    for (size_t c = 0; c < a.size() && c < b.size(); ++c) {
        const size_t n = std::min(a[c].size(), b[c].size());
        for (size_t k = 0; k < n; ++k) {
            // Comparing bits lets equal NaNs match, which == would not, and tells 0.0 from -0.0.
            if (BitsOf(a[c][k]) != BitsOf(b[c][k])) {
                d.found = true;
                d.channel = c;
                d.frame = k;
                d.a = a[c][k];
                d.b = b[c][k];
                return d;
            }
        }
        // Reached only when the common part is identical. The frame is then the shorter length,
        // and a and b stay 0 because one side has no sample there.
        if (a[c].size() != b[c].size()) {
            d.found = true;
            d.channel = c;
            d.frame = n;
            return d;
        }
    }
    return d;
}

}  // namespace modhost::validate
