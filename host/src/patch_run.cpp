// Running a patch: the first statuses, the changes as they fall due, the
// host's own sources, the stages block by block, and the recordings.
#include "modhost/patch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "patch_parts.h"

namespace modhost {

// Closing a module means dropping its Instance; the Node records stay in nodes_ until the members
// are destroyed. The stages hold plain Node pointers, so this loop has to finish while nodes_ is
// still alive.
PatchRunner::~PatchRunner() {
    // Close in reverse order of processing.
    for (auto it = stages_.rbegin(); it != stages_.rend(); ++it) {
        for (auto n = it->nodes.rbegin(); n != it->nodes.rend(); ++n) {
            (*n)->instance.reset();
        }
    }
}

// Rounds to the nearest frame, so a product that floating point leaves at 28.9999 counts as 29
// frames and not 28. Run uses this as its end point.
int64_t PatchRunner::total_frames() const {
    return static_cast<int64_t>(std::llround(patch_.seconds * patch_.sample_rate));
}

// Gives null for a name the patch does not have, and instance() passes that null on. The node
// stays owned by the runner.
PatchRunner::Node* PatchRunner::FindNode(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

Instance* PatchRunner::instance(const std::string& name) {
    Node* n = FindNode(name);
    return n ? n->instance.get() : nullptr;
}

// An index past the last recorder throws std::out_of_range, because at() checks it.
bool PatchRunner::recorded_is_audio(size_t r) const { return recorders_.at(r).audio; }

// The order is that of recorders_, which is also the order of the channels Record hands to the
// sink, so a position here names the channel at the same position there.
std::vector<std::string> PatchRunner::recorded_names() const {
    std::vector<std::string> names;
    for (const auto& r : recorders_) {
        names.push_back(r.name);
    }
    return names;
}

// Walks the stages and not nodes_, so the modules come out in the order they are processed.
// Modules of a cycle show equal shares of time, as RunStage splits it evenly.
std::vector<ModuleStats> PatchRunner::stats() const {
    std::vector<ModuleStats> out;
    for (const auto& stage : stages_) {
        for (const Node* n : stage.nodes) {
            ModuleStats s;
            s.name = n->name;
            s.seconds = n->seconds;
            s.blocks_processed = n->instance->blocks_processed();
            s.blocks_slept = n->instance->blocks_slept();
            out.push_back(s);
        }
    }
    return out;
}

// The part of the run time that no module accounts for. With 2.0 s run, 0.5 s of it in the sink
// and 1.2 s in modules, the engine took 1.5 s and the share is 1 - 1.2 / 1.5 = 0.2. Before
// anything has run it is 0, which also avoids dividing by zero.
double PatchRunner::host_share() const {
    // What the sink does with the blocks is the caller's work, not the host's.
    const double engine = run_seconds_ - sink_seconds_;
    if (engine <= 0.0) {
        return 0.0;
    }
    double modules = 0.0;
    for (const auto& n : nodes_) {
        modules += n->seconds;
    }
    return std::clamp(1.0 - modules / engine, 0.0, 1.0);
}

// ---------------------------------------------------------------------------
// Running

void PatchRunner::SendNumber(Node& node, int32_t pin, double shown, int32_t status, uint32_t time) {
    Instance& inst = *node.instance;
    const PinDescription& p = inst.pin(pin);
    if (GuiValuePin(p) && node.plugin->variant() != Variant::A) {
        if (p.datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(pin, static_cast<float>(shown));
        } else {
            inst.SetGuiInt(pin, shown != 0.0 ? 1 : 0);
        }
        return;
    }
    switch (p.datatype) {
    case se::PT_AUDIO:
        // The event tells only the status and carries 0. The samples themselves come from the
        // source's segments, which FillSources writes into the buffer.
        inst.SendPinEvent(pin, status, 0, time);
        break;
    case se::PT_LIST:
        inst.SendPinEvent(pin, status, static_cast<int32_t>(shown), time);
        // The cast cuts towards zero, so 2.9 selects item 2. The number must already lie within
        // int32_t's range, as the cast is undefined beyond it.
        break;
    case se::PT_BOOL:
        inst.SendPinEvent(pin, status, shown != 0.0 ? 1 : 0, time);
        break;
    case se::PT_FLOAT:
        inst.SendFloatEvent(pin, status, static_cast<float>(shown), time);
        break;
    default:
        break;
    }
}

// Plain numbers take the short way through SendNumber. The rest go to SendHeldValue, with the text
// resolved against the patch's base directory when the pin is a text pin.
void PatchRunner::SendValue(Node& node, int32_t pin, const PinValue& value, int32_t status, uint32_t time) {
    if (value.kind == PinValue::Kind::Number) {
        SendNumber(node, pin, value.number, status, time);
        return;
    }
    Instance& inst = *node.instance;
    const bool text = inst.pin(pin).datatype == se::PT_TEXT;
    // False comes back for audio pins only, so the event below is the audio one. A value that
    // streams overrides the caller's status: even an initial value sent as PS_STATIC is announced
    // as PS_STREAMING.
    if (!SendHeldValue(inst, node.plugin->variant(), pin, value, status, time,
                       text ? PatchFilePath(patch_.base_dir, value.text) : std::string())) {
        inst.SendPinEvent(pin, value.streams() ? se::PS_STREAMING : status, 0, time);
    }
}

// Delivers a value that a pin holds as a single value. True means the caller has nothing more to
// send, which includes datatypes outside the cases, where no event goes out; false leaves an audio
// pin to the caller.
bool SendHeldValue(Instance& inst, Variant variant, int32_t pin, const PinValue& value, int32_t status,
                   uint32_t time, const std::string& text) {
    const PinDescription& p = inst.pin(pin);
    if (GuiValuePin(p) && variant != Variant::A) {
        if (p.datatype == se::PT_FLOAT) {
            inst.SetGuiFloat(pin, static_cast<float>(value.number));
        } else {
            inst.SetGuiInt(pin, value.number != 0.0 ? 1 : 0);
        }
        return true;
    }
    switch (p.datatype) {
    case se::PT_AUDIO:
        return false;
    case se::PT_LIST: {
        int32_t index = static_cast<int32_t>(value.number);
        // Named items are turned into their position: with items a, b, c the text "b" gives 1. The
        // text must be one of the items, since one that is not found gives the item count, 3 here,
        // which is past the last index.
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
        // The text is set ahead of its event, because the event carries only 0 and the new text
        // has to be in place when the module handles it.
        inst.SetPinText(pin, text);
        inst.SendPinEvent(pin, status, 0, time);
        break;
    default:
        break;
    }
    return true;
}

// Runs as the on_status callback that Start installs, and sends a module's report on to each input
// wired to that output. A pin that feeds nothing is ignored.
void PatchRunner::PassStatus(Node& from, const StatusReport& s) {
    auto it = from.feeds.find(s.pin);
    if (it == from.feeds.end()) {
        return;
    }
    for (auto& [dest, dpin] : it->second) {
        if (dest->fed_back.count(dpin)) {
            // The copy fed back is told it streams, once, at the start.
            continue;
        }
        // This report is the input's first status, so it leaves the untold list; otherwise
        // TellInputs would tell the same input again.
        auto untold = std::find(dest->untold.begin(), dest->untold.end(), dpin);
        if (untold != dest->untold.end()) {
            dest->untold.erase(untold);
        }
        uint32_t time = s.clock;
        // The signed difference orders clocks correctly even when the 32-bit counter wraps. Time
        // 95 against clock 100 gives -5 and is moved up to 100 with a warning; time 5 against
        // clock 4294967291 gives 10 and is left as it is.
        if (static_cast<int32_t>(time - dest->instance->clock()) < 0) {
            warnings_.push_back("module '" + from.name + "' reported a status for clock " + std::to_string(s.clock) +
                                ", before the clock " + std::to_string(dest->instance->clock()) + " of '" +
                                dest->name + "'");
            time = dest->instance->clock();
        }
        dest->instance->SendPinEvent(dpin, s.status, 0, time);
    }
}

// Called by ProcessNode before each processing step while some input is still untold. Inputs that
// cannot be told yet stay in the list and are tried again at the next step.
void PatchRunner::TellInputs(Node& node) {
    // A source that has reported nothing has an output that does not
    // change as long as nothing can change it: no event waits for it and
    // its own inputs have all been told. Until then the input waits for
    // the source's first report, so that a chain of modules hears of each
    // change once and no input is told a status that is not so.
    auto told = [&](int32_t pin) {
        const auto& [src, spin] = node.fed_by.at(pin);
        const Instance& from = *src->instance;
        // In a chain A, B, C, the input of C waits while B has reported nothing and still has an
        // untold input or a queued event. Once B has made a report on any pin, or has nothing left
        // to wait for, C is told the status held for the wired pin.
        if (from.status_report_count() == 0 && (from.pending_events() > 0 || !src->untold.empty())) {
            return false;
        }
        node.instance->SendPinEvent(pin, from.reported_status(spin), 0, node.instance->clock());
        return true;
    };
    node.untold.erase(std::remove_if(node.untold.begin(), node.untold.end(), told), node.untold.end());
}

// Gives each input its first value or its buffer, in one of four ways: the held value of an
// unwired input, the delayed copy of a fed back one, the source's own buffer for audio, or the
// source's current GUI value. Sources' buffers are read here, so all modules must have been
// opened.
void PatchRunner::ConnectInputs(Node& node) {
    const uint32_t t = node.instance->clock();
    for (int32_t i = 0; i < node.instance->pin_count(); ++i) {
        const PinDescription& p = node.instance->pin(i);
        if (!p.is_input()) {
            continue;
        }
        auto fed = node.fed_by.find(i);
        if (fed == node.fed_by.end()) {
            auto s = node.sources.find(i);
            if (s != node.sources.end()) {
                SendValue(node, i, s->second.initial, se::PS_STATIC, t);
            }
            continue;
        }
        Node* src = fed->second.first;
        const int32_t spin = fed->second.second;
        auto back = node.fed_back.find(i);
        if (back != node.fed_back.end()) {
            // The module keeps reading through this pointer, so the feedback's samples must not be
            // resized from here on.
            node.instance->Connect(i, back->second->samples.data());
            node.instance->SendPinEvent(i, se::PS_STREAMING, 0, t);
        } else if (p.is_audio()) {
            node.instance->Connect(i, src->instance->buffer(spin));
            // No status is sent yet. The input is listed as untold until PassStatus or TellInputs
            // gives it one.
            node.untold.push_back(i);
        } else if (src->instance->pin(spin).datatype == se::PT_FLOAT) {
            // The source's own type says where its value is kept; a
            // boolean input fed by a float output takes it as on/off.
            node.instance->SetGuiFloat(i, src->instance->gui_float(spin));
        } else {
            node.instance->SetGuiInt(i, src->instance->gui_int(spin));
        }
    }
}

// Does its work once; later calls return at once, so RunFrames and Run can both call it. The steps
// depend on their order: all modules open before any is connected, and GUI wires are in place
// before the first values are set.
void PatchRunner::Start() {
    if (started_) {
        return;
    }
    for (auto& stage : stages_) {
        for (Node* node : stage.nodes) {
            node->instance->Open();
        }
    }
    // GUI-side wires pass every change on.
    for (auto& node : nodes_) {
        Node* self = node.get();
        // The callback keeps a plain Node pointer, so the nodes must stay where they are for as
        // long as their instances can report a change.
        node->instance->on_gui_change = [self](int32_t pin) {
            auto it = self->feeds.find(pin);
            if (it == self->feeds.end()) {
                return;
            }
            const PinDescription& p = self->instance->pin(pin);
            for (auto& [dest, dpin] : it->second) {
                if (p.datatype == se::PT_FLOAT) {
                    dest->instance->SetGuiFloat(dpin, self->instance->gui_float(pin));
                } else {
                    dest->instance->SetGuiInt(dpin, self->instance->gui_int(pin));
                }
            }
        };
    }
    // Every input's first status: an unwired one gets its value's now, a
    // wired one the first its source reports.
    for (auto& stage : stages_) {
        for (Node* node : stage.nodes) {
            ConnectInputs(*node);
        }
    }
    for (auto& node : nodes_) {
        Node* self = node.get();
        // Installed only after all inputs are connected, so a status reported earlier does not
        // pass through PassStatus. TellInputs picks it up from the source's stored status instead.
        node->instance->on_status = [this, self](const StatusReport& s) { PassStatus(*self, s); };
        for (auto& [pin, src] : node->sources) {
            if (src.audio) {
                // Keeps pointers into the sources map. They hold because a std::map does not move
                // its entries, but removing an entry would break them.
                node->audio_sources.push_back({node->instance->buffer(pin), &src});
            }
        }
    }
    started_ = true;
}

// Delivers the changes that fall before the end of the block. The scan stops at the first one not
// yet due, so changes_ must be in order of time; next_change_ remembers the place between blocks.
void PatchRunner::ApplyChanges(int64_t first, int32_t frames) {
    const int64_t end = first + frames;
    while (next_change_ < changes_.size()) {
        const size_t c = changes_[next_change_];
        const PatchChanges::Entry& change = patch_.changes.entry(c);
        // Each change's frame is worked out once, when it is next.
        if (next_frame_ < 0) {
            next_frame_ = FrameAt(change.time);
        }
        const int64_t frame = next_frame_;
        // A change exactly on the end belongs to the next block: for a block of 64 frames from
        // 128, frame 191 is taken and 192 waits. Its worked-out frame stays in next_frame_ for
        // that block.
        if (frame >= end) {
            break;
        }
        next_frame_ = -1;
        // A change whose frame has already passed takes effect at the block's first frame, since
        // earlier frames cannot be made again. This also keeps segment starts from going
        // backwards.
        const int64_t at = std::max(frame, first);
        const ChangeTarget& target = change_targets_[change.target];
        Source& src = *target.source;
        // A plain number, the most common change, needs no PinValue.
        if (change.value < 0) {
            if (src.audio) {
                // The segment stores a tenth of the shown number, so a change to 5 fills the
                // buffer with 0.5.
                src.segments.emplace_back(at, change.number);
            }
            SendNumber(*target.node, target.pin, change.number, se::PS_ONCE, static_cast<uint32_t>(at));
        } else {
            const PinValue value = patch_.changes.value(c);
            if (src.audio) {
                src.segments.emplace_back(at, value, patch_.sample_rate);
            }
            SendValue(*target.node, target.pin, value, se::PS_ONCE, static_cast<uint32_t>(at));
        }
        ++next_change_;
    }
}

// Writes one block for each unwired audio input of the module. Each such source must have at least
// one segment. ApplyChanges has to run first, as it appends the segments that begin inside this
// block.
void PatchRunner::FillSources(Node& node, int64_t first, int32_t frames) {
    const int64_t end = first + frames;
    for (auto& [buf, source] : node.audio_sources) {
        Source& src = *source;
        const bool segment_ends = src.current + 1 < src.segments.size() && src.segments[src.current + 1].first < end;
        if (src.held && !segment_ends) {
            continue;
        }
        int64_t frame = first;
        while (frame < end) {
            // Moves on to the last segment that has begun by this frame. When several changes
            // share a frame, the later one wins and the others write nothing.
            while (src.current + 1 < src.segments.size() && src.segments[src.current + 1].first <= frame) {
                ++src.current;
            }
            int64_t stop = end;
            if (src.current + 1 < src.segments.size()) {
                stop = std::min(stop, src.segments[src.current + 1].first);
            }
            // With a block of 50 frames from 100 and a next segment at 120, the first pass writes
            // positions 0 to 19 from the old segment and the second 20 to 49 from the new one.
            src.segments[src.current].Fill(frame, buf + (frame - first), static_cast<int32_t>(stop - frame));
            frame = stop;
        }
        // Held when this block wrote the whole buffer from one steady segment.
        const Source::Segment& last = src.segments[src.current];
        // A short block leaves the buffer's tail unwritten, and a segment that began mid-block
        // leaves older samples ahead of it. Neither counts as held, so the next block is written
        // again.
        src.held = frames == patch_.block_size && last.first <= first && last.SteadyFrom(first);
        // The segments this block went past are done with.
        if (src.current > 0) {
            src.segments.erase(src.segments.begin(), src.segments.begin() + static_cast<std::ptrdiff_t>(src.current));
            src.current = 0;
        }
    }
}

// One processing step: the whole block at offset 0 for a module on its own, or a single frame at
// offset k inside a cycle. Waiting inputs are told first, so that the status is there for the step
// it applies to.
void PatchRunner::ProcessNode(Node& node, int32_t frames, int32_t offset) {
    if (!node.untold.empty()) {
        TellInputs(node);
    }
    node.instance->Process(frames, offset);
    if (!node.instance->gui_error().empty()) {
        warnings_.push_back(node.instance->gui_error());
    }
}

// Takes the previous clock reading and returns its own, which RunFrames hands to the next stage. A
// stage that is not stepped runs only its first node.
double PatchRunner::RunStage(Stage& stage, int32_t frames, double since) {
    // One clock reading per module and block: each module's time runs
    // from the previous reading to its own.
    using Clock = std::chrono::steady_clock;
    auto seconds_now = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
    if (!stage.stepped) {
        Node& node = *stage.nodes.front();
        ProcessNode(node, frames, 0);
        const double now = seconds_now();
        node.seconds += now - since;
        return now;
    }
    for (int32_t k = 0; k < frames; ++k) {
        for (auto& fb : stage.feedback) {
            // All copies are written before any module runs, so a consumer finds its sample
            // wherever it stands in the order. If the delay's input reads 1, 2, 3, the consumer
            // reads 0, 1, 2.
            fb->samples[static_cast<size_t>(k)] = fb->last;
        }
        for (Node* node : stage.nodes) {
            ProcessNode(*node, 1, k);
        }
        for (auto& fb : stage.feedback) {
            // Taken after all modules have made frame k, so the input is final. As last outlives
            // the block, frame 0 of the next block continues from the final frame of this one.
            fb->last = fb->delay->instance->reading(fb->delay_input)[k];
        }
    }
    // The steps of a cycle are timed together and shared out evenly.
    const double now = seconds_now();
    for (Node* node : stage.nodes) {
        node->seconds += (now - since) / static_cast<double>(stage.nodes.size());
    }
    return now;
}

// Collects one block from each recorder, either as pointers for the sink or appended to recorded_.
// The sink must use the samples during the call, because the next block overwrites these buffers.
void PatchRunner::Record(int32_t frames) {
    std::vector<const float*> channels;
    channels.reserve(recorders_.size());
    for (size_t r = 0; r < recorders_.size(); ++r) {
        const Recorder& rec = recorders_[r];
        Instance& inst = *rec.node->instance;
        const float* samples = inst.buffer(rec.pin);
        if (!rec.audio) {
            // A GUI pin has one value and no samples. It is read after the stages have run, so the
            // whole block shows the value the pin ended with, and a change in between does not
            // appear.
            const float v = inst.pin(rec.pin).datatype == se::PT_FLOAT ? inst.gui_float(rec.pin)
                                                                      : static_cast<float>(inst.gui_int(rec.pin));
            std::fill(gui_blocks_[r].begin(), gui_blocks_[r].begin() + frames, v);
            samples = gui_blocks_[r].data();
        }
        if (sink_) {
            channels.push_back(samples);
        } else {
            recorded_[r].insert(recorded_[r].end(), samples, samples + frames);
        }
    }
    if (sink_) {
        // The sink's time is kept apart so that host_share can take it out of the run time.
        const auto start = std::chrono::steady_clock::now();
        sink_(channels, frames);
        sink_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// Cuts the request into blocks: 1000 frames with a block size of 256 run as 256, 256, 256 and 232.
// Changes come first, then sources, stages and recording, since each step reads what the one
// before it wrote.
void PatchRunner::RunFrames(int64_t frames) {
    Start();
    using Clock = std::chrono::steady_clock;
    // Read after Start, so the time spent opening modules does not count as running.
    const auto started = Clock::now();
    while (frames > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, patch_.block_size));
        ApplyChanges(frames_done_, n);
        // The host's own sources depend on nothing the modules do.
        for (auto& node : nodes_) {
            FillSources(*node, frames_done_, n);
        }
        // Read after the sources are filled, so that work is not charged to the first module.
        double since = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        for (auto& stage : stages_) {
            since = RunStage(stage, n, since);
        }
        Record(n);
        frames_done_ += n;
        frames -= n;
    }
    run_seconds_ += std::chrono::duration<double>(Clock::now() - started).count();
}

// Continues from frames_done_, so frames already made through RunFrames are not repeated.
void PatchRunner::Run(const std::function<void(double)>& progress) {
    const int64_t total = total_frames();
    // Progress is reported about once per second of sound, or once per block if blocks are longer.
    // With 100000 frames at 44100 Hz and a smaller block, it is told 0.441, 0.882 and 1.
    const int64_t step = std::max<int64_t>(patch_.block_size, static_cast<int64_t>(patch_.sample_rate));
    while (frames_done_ < total) {
        RunFrames(std::min(step, total - frames_done_));
        if (progress) {
            progress(static_cast<double>(frames_done_) / static_cast<double>(total));
        }
    }
    // A patch with no frames never enters the loop, and this still opens and connects its modules.
    // After a normal run it does nothing.
    Start();
}

}  // namespace modhost
