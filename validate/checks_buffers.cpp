// Checks on the buffers around each block: guard samples before and after
// every buffer, writes past the frames handed over, streaming outputs left
// unwritten, writes into inputs.
#include "rig.h"
#include "rig_util.h"

namespace modhost::validate {

// Fills the first and last guard_samples of each pin's storage with a known pattern, which
// CheckGuards later looks for. Inputs get another pattern than outputs, so a guard value that
// turns up in an output tells of a read past an input. A negative option counts as 0.
void Rig::ArmGuards() {
    const size_t guard = static_cast<size_t>(std::max(options_.guard_samples, 0));
    for (int32_t p = 0; p < instance_->pin_count(); ++p) {
        auto& s = instance_->storage(p);
        // Storage too short for two guards is skipped. CheckGuards has to skip by the same test,
        // or it would judge samples that were never armed.
        if (s.size() < 2 * guard) {
            continue;
        }
        const float g = FloatOfBits(instance_->pin(p).is_input() ? kInputGuardBits : kGuardBits);
        std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(guard), g);
        std::fill(s.end() - static_cast<std::ptrdiff_t>(guard), s.end(), g);
    }
}

// Stops at the first changed sample and gives its place relative to the buffer's start. With 16
// guard samples and blocks of 64, the last sample before the buffer is -1 and the first one after
// it is 64. The two results are left untouched when it returns true.
bool Rig::CheckGuards(int32_t* pin, int32_t* offset) {
    const size_t guard = static_cast<size_t>(std::max(options_.guard_samples, 0));
    for (int32_t p = 0; p < instance_->pin_count(); ++p) {
        const auto& s = instance_->storage(p);
        if (s.size() < 2 * guard) {
            continue;
        }
        const uint32_t want = instance_->pin(p).is_input() ? kInputGuardBits : kGuardBits;
        for (size_t k = 0; k < guard; ++k) {
            if (BitsOf(s[k]) != want) {
                *pin = p;
                *offset = static_cast<int32_t>(k) - static_cast<int32_t>(guard);
                return false;
            }
            if (BitsOf(s[s.size() - guard + k]) != want) {
                *pin = p;
                *offset = options_.block_size + static_cast<int32_t>(k);
                return false;
            }
        }
    }
    return true;
}

void Rig::CheckBuffers(Block& b) {
    int32_t bad_pin = -1, bad_offset = 0;
    if (!CheckGuards(&bad_pin, &bad_offset)) {
        Report(Severity::Fail, CheckId::Guard, bad_pin, b.start,
               Printf("wrote outside its buffer: the guard sample at offset %d of a buffer of %d frames was "
                      "changed during a block of %d frames",
                      bad_offset, options_.block_size, b.frames));
        // Re-armed, so that the next write is seen too.
        ArmGuards();
    }
    for (int32_t o : audio_outputs_) {
        float* buf = instance_->buffer(o);
        // The tail behind the handed-over frames was filled with its own pattern, and one finding
        // per output and block is enough.
        for (int32_t k = b.frames; k < b.frames + b.tail; ++k) {
            if (BitsOf(buf[k]) != kTailBits) {
                Report(Severity::Fail, CheckId::PastFrames, o, b.start + static_cast<uint32_t>(k),
                       Printf("wrote past the %d frames it was handed (buffer sample %d of %d)", b.frames, k,
                              options_.block_size));
                break;
            }
        }
        // Has to follow the tail test, since it replaces the pattern with the earlier contents.
        std::copy(saved_[o].begin() + b.frames, saved_[o].end(), buf + b.frames);
        const uint32_t marker = b.prefilled[o] ? kUnwrittenBits : kHeldBits;
        auto& written = b.written[o];
        written.assign(static_cast<size_t>(b.frames), 1);
        int32_t missing = 0, first = -1;
        for (int32_t k = 0; k < b.frames; ++k) {
            // Compared as bits, because a NaN is unequal even to itself as a float.
            if (BitsOf(buf[k]) != marker) {
                continue;
            }
            written[static_cast<size_t>(k)] = 0;
            // Every surviving marker clears its written flag, but only covered samples of a
            // prefilled output count as missing. If samples 10 to 12 are such, missing is 3 and
            // first is 10.
            if (b.prefilled[o] && b.covered[static_cast<size_t>(k)]) {
                ++missing;
                first = first < 0 ? k : first;
            }
            // What the buffer held before, as any host's buffer would.
            buf[k] = saved_[o][static_cast<size_t>(k)];
        }
        if (missing > 0) {
            Report(Severity::Fail, CheckId::Unwritten, o, b.start + static_cast<uint32_t>(first),
                   Printf("left %d of the %d samples of the block unwritten on an output it last reported as "
                          "streaming",
                          missing, b.frames));
        }
    }
    for (int32_t i : audio_inputs_) {
        const float* buf = instance_->buffer(i);
        for (int32_t k = 0; k < b.frames + b.tail; ++k) {
            // Within the frames the reference is the copy of the input; behind them it is the
            // fixed tail pattern.
            const bool changed = k < b.frames ? BitsOf(buf[k]) != BitsOf(input_copy_[i][static_cast<size_t>(k)])
                                              : BitsOf(buf[k]) != kInputTailBits;
            if (changed) {
                Report(Severity::Fail, CheckId::InputWritten, i, b.start + static_cast<uint32_t>(k),
                       Printf("wrote into the buffer of an input (sample %d; the block had %d frames)", k, b.frames));
                break;
            }
        }
    }
}

}  // namespace modhost::validate
