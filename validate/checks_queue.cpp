// Checks on a variant-A module's own event queue: once every event it was
// given is due, the queue must be empty; and when it is not, the cause.
#include "rig.h"
#include "rig_util.h"

namespace modhost::validate {

void Rig::CheckQueue(const Block& b) {
    if (!b.processed || instance_->variant() != Variant::A) {
        return;
    }
    // The host knows which events the module's own queue should still hold.
    if (instance_->pending_events() != 0 || instance_->Dispatch(se::MOD_QUEUE_EMPTY) == 1) {
        return;
    }
    if (stray_seen_) {
        return;  // its requests went to no one (request-record): that is the cause
    }
    const char* cause =
        resume_without_clock_
            ? "it did not ask for the sample clock (request 3) when it was resumed after a sleep, so its clock lags "
              "the host's and the event waits for a time that has passed"
            : "it did not take a due event from its queue";
    Report(Severity::Fail, CheckId::EventStuck, -1, b.end,
           std::string("an event stays in its queue after the block that ended here, though every event it was "
                       "given was due before: ") +
               cause);
}

}  // namespace modhost::validate
