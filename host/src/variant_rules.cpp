#include "variant_rules.h"

#include <algorithm>

#include "host_callback.h"
#include "watch.h"

namespace modhost {

std::unique_ptr<Instance::Rules> Instance::Rules::For(Instance& instance) {
    if (instance.variant() == Variant::A) {
        return std::make_unique<ModuleQueued>(instance);
    }
    return std::make_unique<HostScheduled>(instance);
}

// ---------------------------------------------------------------------------
// Variant A

void Instance::ModuleQueued::Reserve(size_t events) {
    if (Pending() == 0) {
        due_.reserve(events);
    }
}

void* Instance::ModuleQueued::Make(std::string* error) {
    void* record;
    {
        // The braces end the watch as soon as the module's entry point returns, before the result
        // is looked at.
        Watch watch(instance_.options_.observer, instance_.Call(ModuleCall::Kind::Create, 0, 0));
        record = instance_.plugin_.main_entry()(&HostCallbackEntry);
    }
    if (!record && error) {
        *error = "main returned null";
    }
    return record;
}

se::DispatcherFn Instance::ModuleQueued::Dispatcher(void* record) const {
    return static_cast<se::ModuleRecordA*>(record)->dispatcher;
}

// Every pin takes the next number, including those meant only for the GUI.
int32_t Instance::ModuleQueued::NumberPin(const PinDescription&, int32_t numbered_before) const {
    return numbered_before;
}

void Instance::ModuleQueued::Queue(const se::SeEvent& event) {
    se::SeEvent copy = event;
    copy.next = nullptr;
    if (!instance_.options_.trace && !instance_.options_.observer && instance_.record_) {
        // Nothing traces or watches the call, and a variant-A module has no
        // GUI side to pass messages to: the dispatcher is called directly,
        // as the host's commonest call deserves.
        auto* r = static_cast<se::ModuleRecordA*>(instance_.record_);
        r->dispatcher(r, se::MOD_QUEUE_EVENT, 0, 0, &copy, 0.0f);
    } else {
        instance_.Trace(TraceEntry::Kind::Event, event.type, se::PinIndexOf(event), event.int_value,
                        static_cast<intptr_t>(event.int_value2), 0.0f, 0);
        instance_.Dispatch(se::MOD_QUEUE_EVENT, 0, 0, &copy, 0.0f);
    }
    const uint64_t due = instance_.Unwrapped(event.time_stamp);
    if (due_next_ == due_.size() || due >= due_.back()) {
        due_.push_back(due);
    } else {
        due_.insert(std::upper_bound(due_.begin() + static_cast<std::ptrdiff_t>(due_next_), due_.end(), due), due);
    }
}

bool Instance::ModuleQueued::DueBefore(uint32_t end) const {
    return due_next_ < due_.size() && due_[due_next_] < instance_.Unwrapped(end);
}

void Instance::ModuleQueued::Run(int32_t buffer_offset, int32_t frames) {
    const uint64_t end = instance_.frame_ + static_cast<uint64_t>(frames);
    instance_.CallBlock(buffer_offset, frames);
    if (due_.empty() && due_next_ == 0) {
        return;  // no event waited: nothing to count off
    }
    // The module delivered every event due in the block.
    while (due_next_ < due_.size() && due_[due_next_] < end) {
        ++due_next_;
    }
    // Once all are delivered the list starts again at the front, keeping
    // its room, so that queuing allocates nothing once it has grown.
    if (due_next_ == due_.size()) {
        due_.clear();
        due_next_ = 0;
    } else if (due_next_ >= 64 && 2 * due_next_ >= due_.size()) {
        // Some always wait: the delivered ones are dropped now and then.
        due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(due_next_));
        due_next_ = 0;
    }
}

std::vector<uint32_t> Instance::ModuleQueued::PendingTimes() const {
    std::vector<uint32_t> times;
    for (size_t k = due_next_; k < due_.size(); ++k) {
        times.push_back(static_cast<uint32_t>(due_[k]));
    }
    return times;
}

// ---------------------------------------------------------------------------
// Variants B and C

void Instance::HostScheduled::Reserve(size_t events) {
    if (queue_.empty()) {
        std::vector<Waiting> room;
        room.reserve(events);
        queue_ = decltype(queue_)(Later(), std::move(room));
    }
}

void* Instance::HostScheduled::Make(std::string* error) {
    void* record;
    {
        Watch watch(instance_.options_.observer, instance_.Call(ModuleCall::Kind::Create, 1, 0));
        // The instance goes along as the last argument, where Plugin::Describe passes null.
        record = instance_.plugin_.make_module()(0, 1, &HostCallbackEntry, &instance_);
    }
    if (!record && error) {
        *error = "makeModule(0, 1) returned null";
    }
    return record;
}

se::DispatcherFn Instance::HostScheduled::Dispatcher(void* record) const {
    return static_cast<se::ModuleRecordDsp*>(record)->dispatcher;
}

int32_t Instance::HostScheduled::NumberPin(const PinDescription& pin, int32_t numbered_before) const {
    // Variant B numbers only the pins its audio side has; variant C's
    // audio side numbers every pin.
    if (instance_.variant() == Variant::B && pin.gui_only()) {
        // -1 marks a pin that has no number on the audio side.
        return -1;
    }
    return numbered_before;
}

void Instance::HostScheduled::Queue(const se::SeEvent& event) {
    // The rising order number tells events with the same due frame apart by when they were queued.
    queue_.push(Waiting{event, instance_.Unwrapped(event.time_stamp), next_order_++});
}

bool Instance::HostScheduled::DueBefore(uint32_t end) const {
    return !queue_.empty() && queue_.top().due < instance_.Unwrapped(end);
}

// Alternates processing and delivery, so that each event arrives between the right two frames.
// With a block of 64 frames from 1000 and two events due at 1010, it processes 10 frames, delivers
// both, then processes 54.
void Instance::HostScheduled::Run(int32_t buffer_offset, int32_t frames) {
    Instance& in = instance_;
    const uint64_t start = in.frame_;
    const uint64_t end = start + static_cast<uint64_t>(frames);
    uint64_t c = start;
    int32_t offset = buffer_offset;
    while (!queue_.empty() && queue_.top().due < end) {
        // Copied out first, because pop destroys the queue's element.
        se::SeEvent e = queue_.top().event;
        // A late event is delivered at once.
        const uint64_t t = std::max(queue_.top().due, c);
        queue_.pop();
        const int32_t n = static_cast<int32_t>(t - c);
        if (n > 0) {
            // A sleeping module is not called, but the position below still advances, so the event
            // that wakes it meets the right clock.
            if (!in.sleep_requested_) {
                in.CallProcess(offset, n);
            }
            c = t;
            offset += n;
            in.stretch_clock_ = in.clock_ + static_cast<uint32_t>(c - start);
        }
        if (in.sleep_requested_) {
            // An event wakes a module that asked to sleep.
            in.sleep_requested_ = false;
            in.Dispatch(se::MOD_RESUME);
        }
        in.DeliverEvent(e);
    }
    // The request is read afresh here, so a module that is asleep by now is not called for the
    // rest of the block.
    if (c < end && !in.sleep_requested_) {
        in.CallProcess(offset, static_cast<int32_t>(end - c));
    }
}

std::vector<uint32_t> Instance::HostScheduled::PendingTimes() const {
    auto copy = queue_;
    std::vector<uint32_t> times;
    while (!copy.empty()) {
        // The event's original stamp is returned, not the due time used for sorting.
        times.push_back(copy.top().event.time_stamp);
        copy.pop();
    }
    return times;
}

}  // namespace modhost
