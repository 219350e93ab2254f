// Checks on the values a module produces: outputs that are not finite
// while the inputs are, outputs that stay so after the inputs are finite
// again (a latch-up), subnormal outputs, and outputs that carry the
// validator's own input guard pattern (a read past an input buffer).
#include <algorithm>
#include <cmath>

#include "rig.h"
#include "rig_util.h"

namespace modhost::validate {

namespace {

// Inputs this large overflow float arithmetic; what follows from them is
// no fault of the module's until they are gone.
bool Hostile(float v) {
    return !std::isfinite(v) || std::fabs(v) >= 1e20f;
}

// The input marks, kept through arithmetic on NaNs as x86 keeps payloads.
bool InputMark(float v, const char** where) {
    const uint32_t bits = BitsOf(v) & 0x7FFFFFFFu;
    if (bits == kInputGuardBits) {
        *where = "past the end of its input buffer";
        return true;
    }
    if (bits == kInputTailBits) {
        *where = "past the frames handed over in its input buffer";
        return true;
    }
    return false;
}

}  // namespace

void Rig::NoteInput(float v) {
    if (!std::isfinite(v)) {
        nonfinite_input_ = true;
    } else if (Subnormal(v)) {
        subnormal_input_ = true;
    } else if (std::fabs(v) >= 1e20f) {
        extreme_input_ = true;
    }
    hostile_in_block_ = hostile_in_block_ || Hostile(v);
}

void Rig::NoteValueInput(int32_t pin, float v) {
    value_hostile_.at(pin) = Hostile(v) ? 1 : 0;
    NoteInput(v);
}

// Called once the inputs of a block are filled: from the end of the last
// block with a hostile input on, the module has to recover.
void Rig::NoteInputBlock(uint32_t end) {
    bool hostile = hostile_in_block_;
    for (char h : value_hostile_) {
        hostile = hostile || h;
    }
    if (hostile) {
        hostile_seen_ = true;
        hostile_until_ = end;
    }
    hostile_in_block_ = false;
}

void Rig::CheckValues(const Block& b) {
    for (int32_t o : audio_outputs_) {
        const float* buf = instance_->buffer(o);
        const auto& written = b.written[o];
        // What it wrote, and what changed (a latch-up may write the same NaN
        // again and again).
        for (int32_t k = 0; k < b.frames; ++k) {
            if (written[static_cast<size_t>(k)] || BitsOf(buf[k]) != BitsOf(saved_[o][static_cast<size_t>(k)])) {
                CheckValueHealth(o, b.start + static_cast<uint32_t>(k), buf[k]);
            }
        }
    }
    for (int32_t g : gui_outputs_) {
        if (instance_->pin(g).datatype == se::PT_FLOAT) {
            CheckValueHealth(g, b.end, instance_->gui_float(g));
        }
    }
}

// What the outputs hold now, written or not: a module that fell asleep with
// a NaN in its buffer keeps it there for ever.
void Rig::CheckHeldValues() {
    if (!instance_ || !instance_->is_open()) {
        return;
    }
    const int32_t frames = std::min<int32_t>(options_.block_size, static_cast<int32_t>(frames_run_));
    for (int32_t o : audio_outputs_) {
        const float* buf = instance_->buffer(o);
        for (int32_t k = 0; k < frames; ++k) {
            if (!std::isfinite(buf[k])) {
                CheckValueHealth(o, instance_->clock(), buf[k]);
                break;
            }
        }
    }
    for (int32_t g : gui_outputs_) {
        if (instance_->pin(g).datatype == se::PT_FLOAT) {
            CheckValueHealth(g, instance_->clock(), instance_->gui_float(g));
        }
    }
}

void Rig::CheckValueHealth(int32_t pin, uint32_t clock, float v) {
    const char* where = nullptr;
    if (InputMark(v, &where)) {
        Report(Severity::Fail, CheckId::ReadPastInput, pin, clock,
               "output " + FloatText(v) + " is the validator's input guard pattern: it read " + where);
        return;
    }
    std::string reason;
    if (!std::isfinite(v)) {
        const int64_t settle = 4 * static_cast<int64_t>(options_.block_size) + static_cast<int64_t>(options_.sample_rate * 0.05f);
        const int64_t since = Ahead(hostile_until_, clock);
        if (hostile_seen_ && since <= settle) {
            return;  // follows from what it was given
        }
        const CheckId id = hostile_seen_ ? CheckId::LatchUp : CheckId::NonFinite;
        const std::string what =
            hostile_seen_ ? Printf("output %s %lld samples after every input was finite and below 1e20 again: it "
                                   "does not recover",
                                   FloatText(v).c_str(), static_cast<long long>(since))
                          : "output " + FloatText(v) + " while every input is finite";
        if (Documented("non-finite", &reason)) {
            Report(Severity::Note, id, pin, clock, what + "; documented: " + reason);
        } else {
            Report(Severity::Fail, id, pin, clock, what);
        }
    } else if (Subnormal(v)) {
        if (subnormal_input_ || nonfinite_input_) {
            return;
        }
        if (Documented("subnormal", &reason)) {
            Report(Severity::Note, CheckId::Subnormal, pin, clock,
                   "output " + FloatText(v) + " is subnormal, documented: " + reason);
        } else {
            Report(ctx_.settings().subnormal_fails() ? Severity::Fail : Severity::Warn, CheckId::Subnormal, pin, clock,
                   "output " + FloatText(v) + " is subnormal (slow on most processors) while no input is");
        }
    }
}

}  // namespace modhost::validate
