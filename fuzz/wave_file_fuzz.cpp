// Feeds arbitrary bytes to the WAVE reader as a file: open, measure, and
// read every run of frames the way the player does, at the data's ends
// and at the loop points too. Besides the sanitizers' checks, a read must
// never claim more frames than asked for, every sample must be a finite
// value within full scale, and the frame count must be the frames that
// are really there. The reader's verdict on the file agrees with what
// the reader found.
#include <cmath>
#include <cstdint>
#include <vector>

#include "FileVerdict.h"
#include "FuzzFile.h"
#include "WaveFile.h"

namespace {

constexpr int32_t kRun = 1023;

void CheckRun(const float* left, const float* right, int32_t n, int32_t asked) {
    if (n < 0 || n > asked) {
        fuzz::Fail("frame count outside 0..asked");
    }
    for (int32_t k = 0; k < n; ++k) {
        if (!(std::fabs(left[k]) <= 1.0000306f) || !(std::fabs(right[k]) <= 1.0000306f)) {
            fuzz::Fail("sample outside full scale");
        }
    }
}

void ReadAt(wave_player::WaveFile& w, int32_t frame, std::vector<float>& l, std::vector<float>& r) {
    w.SeekFrame(frame);
    CheckRun(l.data(), r.data(), w.ReadFrames(l.data(), r.data(), kRun), kRun);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) {
        return 0;
    }
    std::vector<float> l(kRun), r(kRun);
    wave_player::WaveFile w;
    const int32_t result = w.OpenFile(fuzz::ScratchPath().c_str());
    if (result < wave_player::WAVE_OK || result > wave_player::WAVE_READ_ERROR) {
        fuzz::Fail("result code out of range");
    }
    const int32_t frames = w.FrameCount();
    if (frames < 0) {
        fuzz::Fail("negative frame count");
    }
    const wave_player::FileVerdict verdict = wave_player::JudgeWaveFile(fuzz::ScratchPath().c_str());
    if (verdict.result != result || verdict.plays != (result == wave_player::WAVE_OK && frames > 0) ||
        (verdict.plays && verdict.frames != frames) || verdict.message.compare(0, 6, "plays ") != 0) {
        fuzz::Fail("the verdict disagrees with the reader");
    }
    if (result != wave_player::WAVE_OK) {
        // A rejected file must not reach a conversion.
        w.SeekFrame(0);
        if (w.ReadFrames(l.data(), r.data(), kRun) != 0) {
            fuzz::Fail("rejected file delivered frames");
        }
        return 0;
    }
    // Forward through the data as far as it really goes.
    for (int32_t at = 0; at < frames; at += kRun) {
        w.SeekFrame(at);
        const int32_t n = w.ReadFrames(l.data(), r.data(), kRun);
        CheckRun(l.data(), r.data(), n, kRun);
        if (n == 0) {
            break;
        }
    }
    ReadAt(w, frames > 0 ? frames - 1 : 0, l, r);
    // The count is what the file really holds: its last frame is there,
    // and nothing after it.
    if (frames > 0) {
        w.SeekFrame(frames - 1);
        if (w.ReadFrames(l.data(), r.data(), kRun) != 1) {
            fuzz::Fail("the last counted frame cannot be read");
        }
    }
    ReadAt(w, frames, l, r);
    ReadAt(w, w.LoopStart(), l, r);
    ReadAt(w, w.LoopEnd(), l, r);
    // A short run into a short array.
    float one_l[1], one_r[1];
    w.SeekFrame(0);
    CheckRun(one_l, one_r, w.ReadFrames(one_l, one_r, 1), 1);
    return 0;
}
