// Where the variants differ, in one place: how the module numbers its
// pins, where events wait until they are due, how a block is cut, and how
// a sleeping module is woken. Variant A queues events in the module
// itself and splits its blocks on its own; variants B and C leave both to
// the host, which cuts the block at every event and calls the event
// function in between.
#pragma once

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "modhost/instance.h"

namespace modhost {

class Instance::Rules {
public:
    explicit Rules(Instance& instance) : instance_(instance) {}
    virtual ~Rules() = default;
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;

    static std::unique_ptr<Rules> For(Instance& instance);

    // Creates the audio-side object: its record, or null with a message.
    virtual void* Make(std::string* error) = 0;
    // Where the record keeps its dispatcher.
    virtual se::DispatcherFn Dispatcher(void* record) const = 0;
    // The module's number for a pin, given how many it has numbered
    // before; -1 for a pin the audio side does not see.
    virtual int32_t NumberPin(const PinDescription& pin, int32_t numbered_before) const = 0;
    // Hands an event over, to be delivered when it is due.
    virtual void Queue(const se::SeEvent& event) = 0;
    // True when an event is due before clock `end`.
    virtual bool DueBefore(uint32_t end) const = 0;
    // Runs the frames from the instance's clock, with every event due
    // among them; the instance has written its buffer addresses.
    virtual void Run(int32_t buffer_offset, int32_t frames) = 0;
    // The times of the events not yet due, in delivery order.
    virtual std::vector<uint32_t> PendingTimes() const = 0;
    virtual size_t Pending() const = 0;
    // Room for `events` waiting events, so that queuing that many later
    // allocates nothing (called while the queue is empty).
    virtual void Reserve(size_t events) = 0;

protected:
    Instance& instance_;
};

// Variant A: the module keeps its own queue (opcode 7) and cuts its block
// itself; the host only remembers when the events it handed over are due,
// to wake a sleeping module in time.
class Instance::ModuleQueued : public Instance::Rules {
public:
    using Rules::Rules;
    void* Make(std::string* error) override;
    se::DispatcherFn Dispatcher(void* record) const override;
    int32_t NumberPin(const PinDescription& pin, int32_t numbered_before) const override;
    void Queue(const se::SeEvent& event) override;
    bool DueBefore(uint32_t end) const override;
    void Run(int32_t buffer_offset, int32_t frames) override;
    std::vector<uint32_t> PendingTimes() const override;
    size_t Pending() const override { return due_.size() - due_next_; }
    void Reserve(size_t events) override;

private:
    // The due times (on the instance's unwrapped clock) of the events
    // handed over and not yet delivered, in order, from due_next_ on: a
    // host hands them over mostly in time order, so each usually joins at
    // the back.
    std::vector<uint64_t> due_;
    size_t due_next_ = 0;
};

// Variants B and C: the host holds the events, in order of time and, at
// one time, in the order they came, and cuts the block at each.
class Instance::HostScheduled : public Instance::Rules {
public:
    using Rules::Rules;
    void* Make(std::string* error) override;
    se::DispatcherFn Dispatcher(void* record) const override;
    int32_t NumberPin(const PinDescription& pin, int32_t numbered_before) const override;
    void Queue(const se::SeEvent& event) override;
    bool DueBefore(uint32_t end) const override;
    void Run(int32_t buffer_offset, int32_t frames) override;
    std::vector<uint32_t> PendingTimes() const override;
    size_t Pending() const override { return queue_.size(); }
    void Reserve(size_t events) override;

private:
    struct Waiting {
        se::SeEvent event;
        uint64_t due;    // the time stamp on the instance's unwrapped clock
        uint64_t order;  // arrival
    };
    struct Later {
        bool operator()(const Waiting& a, const Waiting& b) const {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };
    std::priority_queue<Waiting, std::vector<Waiting>, Later> queue_;
    uint64_t next_order_ = 0;
};

}  // namespace modhost
