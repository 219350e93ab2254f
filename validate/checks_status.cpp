// Checks on what a module says about its outputs: the status reports
// themselves (pin, code, time stamp), outputs that change while reported
// as constant (status lies), and sleep requests, which must leave behind
// a block the host can repeat.
#include "rig.h"
#include "rig_util.h"

namespace modhost::validate {

// Audits the status reports made since the last call and puts them on the
// time line of their output.
void Rig::TakeStatusReports() {
    const auto& reports = instance_->status_reports();
    const int64_t far = 4 * static_cast<int64_t>(options_.block_size) + 64;
    for (; statuses_seen_ < reports.size(); ++statuses_seen_) {
        const StatusReport& s = reports[statuses_seen_];
        const int64_t ahead = Ahead(s.reported_at, s.clock);
        const bool output = instance_->pin(s.pin).is_output();
        const bool known = s.status >= se::PS_STATIC && s.status <= se::PS_STREAMING;
        if (!output) {
            Report(Severity::Fail, CheckId::StatusInput, s.pin, s.reported_at, "reported a status for an input pin");
        }
        if (!known) {
            Report(Severity::Fail, CheckId::StatusCode, s.pin, s.reported_at,
                   Printf("reported the unknown status code %d", s.status));
        }
        if (ahead < 0) {
            Report(Severity::Fail, CheckId::StatusPast, s.pin, s.reported_at,
                   Printf("reported status %s stamped for clock %u, %lld samples before its current clock",
                          StatusName(s.status), s.clock, static_cast<long long>(-ahead)));
        } else if (ahead > far) {
            Report(Severity::Warn, CheckId::StatusFuture, s.pin, s.reported_at,
                   Printf("reported status %s stamped for clock %u, %lld samples ahead", StatusName(s.status), s.clock,
                          static_cast<long long>(ahead)));
        }
        if (output && known) {
            OutputStatus& os = output_status_[s.pin];
            os.reported = true;
            // A report stamped in the past holds from now.
            const uint32_t from = ahead < 0 ? s.reported_at : s.clock;
            auto at = std::upper_bound(os.ahead.begin(), os.ahead.end(), from,
                                       [](uint32_t t, const auto& e) { return Ahead(e.first, t) < 0; });
            os.ahead.insert(at, {from, s.status});
        }
    }
}

void Rig::CheckStatus(const Block& b) {
    TakeStatusReports();
    CheckSleep(b);
    CheckStatusLies(b);
}

// An output may change at every sample only while it is reported as
// streaming; a new PS_ONCE or PS_STATIC allows one change at its own clock.
// Only the samples the module wrote count: one that holds its value may
// stop writing.
void Rig::CheckStatusLies(const Block& b) {
    // After a lie of ours about an input, or a NaN or huge value, what the
    // module concludes about its outputs follows from what it was given.
    if (inputs_lied_ || hostile_seen_) {
        return;
    }
    for (int32_t o : audio_outputs_) {
        OutputStatus& os = output_status_[o];
        const float* buf = instance_->buffer(o);
        bool told = false;
        for (int32_t k = 0; k < b.frames; ++k) {
            const uint32_t c = b.start + static_cast<uint32_t>(k);
            bool fresh = false;
            while (!os.ahead.empty() && Ahead(os.ahead.front().first, c) >= 0) {
                fresh = fresh || os.ahead.front().first == c;
                os.status = os.ahead.front().second;
                os.since = os.ahead.front().first;
                os.ahead.erase(os.ahead.begin());
            }
            if (!b.written[o][static_cast<size_t>(k)]) {
                continue;
            }
            const uint32_t bits = BitsOf(buf[k]);
            if (!SameValue(buf[k], FloatOfBits(os.last_bits)) && os.status != se::PS_STREAMING && !fresh && !told) {
                told = true;
                const std::string change = FloatText(FloatOfBits(os.last_bits)) + " to " + FloatText(buf[k]);
                ReportUnlessDocumented(CheckId::StatusLie, o, c,
                       os.reported ? Printf("changed from %s while its last reported status was %s (from clock %u): "
                                            "what it feeds takes the output for constant",
                                            change.c_str(), StatusName(os.status), os.since)
                                   : "changed from " + change +
                                         " though it never reported a status for this output: what it feeds takes "
                                         "the output for constant");
            }
            os.last_bits = bits;
        }
    }
}

// Sleep requests, in the order the module made them, against what it had
// reported for its outputs at that moment; and the block a sleep leaves
// behind, which the host repeats until the module wakes.
void Rig::CheckSleep(const Block& b) {
    const int32_t pins = instance_->pin_count();
    std::vector<int32_t> status(static_cast<size_t>(pins), se::PS_STATIC);
    for (int32_t o : audio_outputs_) {
        status[o] = b.status_at_start[o];
    }
    for (const TraceEntry& t : instance_->trace()) {
        if (t.kind != TraceEntry::Kind::HostRequest) {
            continue;
        }
        if (t.opcode == se::HOST_SET_PIN_STATUS) {
            const int32_t p = instance_->host_pin(t.index);
            if (p >= 0) {
                status[p] = t.value;
            }
        } else if (t.opcode == se::HOST_SLEEP) {
            for (int32_t o : audio_outputs_) {
                if (status[o] == se::PS_STREAMING) {
                    Report(Severity::Warn, CheckId::SleepStreaming, o, t.clock,
                           "asked to sleep while its last report for this output was PS_STREAMING");
                }
            }
        }
    }
    if (!b.processed || !instance_->asleep()) {
        return;
    }
    for (int32_t o : audio_outputs_) {
        if (status[o] != se::PS_STREAMING && !inputs_lied_ && !hostile_seen_) {
            CheckRunOn(b, o);
        }
    }
}

// The samples it wrote in the block in which it fell asleep must hold one
// value: a module that sleeps in the call that made its last change leaves
// a half-old, half-new block behind, which the host repeats.
void Rig::CheckRunOn(const Block& b, int32_t o) {
    const float* buf = instance_->buffer(o);
    const auto& written = b.written[o];
    int32_t last = -1;
    for (int32_t k = b.frames - 1; k >= 0 && last < 0; --k) {
        last = written[static_cast<size_t>(k)] ? k : last;
    }
    for (int32_t k = 0; k < last; ++k) {
        if (written[static_cast<size_t>(k)] && !SameValue(buf[k], buf[last])) {
            ReportUnlessDocumented(CheckId::SleepRunOn, o, b.start + static_cast<uint32_t>(k),
                   Printf("asked to sleep in a block in which it wrote more than one value on this output (%s here, "
                          "%s at clock %u): the host repeats that block while the module sleeps; keep producing for "
                          "a block after the last change before sleeping",
                          FloatText(buf[k]).c_str(), FloatText(buf[last]).c_str(), b.start + static_cast<uint32_t>(last)));
            return;
        }
    }
}

}  // namespace modhost::validate
