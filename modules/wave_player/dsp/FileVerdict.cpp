/*
 * Turns the outcome of opening a wave file into a record and one English sentence. JudgeWaveFile
 * opens the file; on failure Refusal chooses the wording by result code and leaves format and
 * chunk problems to FormatRefusal and MissingChunk, which question the reader again. A file that
 * opens but gives no frames is also reported as silence. Otherwise the frame counts and the loop
 * are judged, and Plays words the record, so its fields must be filled in first.
 */
#include "FileVerdict.h"

#include <cstdio>

#include "WaveFile.h"

namespace wave_player {

namespace {

constexpr const char* kWhatItPlays = "it plays 16- and 24-bit PCM";

// The arguments travel as long long, so each conversion in the format needs the ll length (%lld,
// %llu, %llX). Text beyond 199 characters is cut off; arguments the format does not use are
// ignored.
std::string Printf(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// A chunk id as its four characters, or in hex when they are not text.
std::string IdText(uint32_t id) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, the order in which RIFF stores an id: 0x61746164 gives "data".
        const char c = char((id >> (8 * i)) & 0xFF);
        // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or
        // unsigned (above 0x7E).
        if (c < 0x20 || c > 0x7E) {
            return Printf("0x%08llX", id);
        }
        s += c;
    }
    return "\"" + s + "\"";
}

std::string FormatRefusal(const WaveFile& w) {
    const uint16_t tag = w.FormatTag();
    const int32_t bits = w.BitsPerSample();
    const int32_t channels = w.Channels();
    if (tag == 0xFFFE) {
        if (!w.HasPcmSubFormat()) {
            return std::string("its extensible format's sub-format is not PCM; ") + kWhatItPlays;
        }
        // An extensible file that passes both tests goes on to the same channel, width and frame
        // checks as plain PCM, tag 1.
        if (w.ValidBits() != bits) {
            return Printf("its samples hold %lld valid bits in %lld; it plays only samples whose bits are all valid",
                          w.ValidBits(), bits);
        }
    } else if (tag != 1) {
        const char* name = tag == 3                  ? "floating point"
                           : tag == 6                ? "A-law"
                           : tag == 7                ? "mu-law"
                           : tag == 2 || tag == 0x11 ? "ADPCM"
                                                     : nullptr;
        const std::string what =
            name ? Printf("its samples are %lld-bit ", bits) + name : std::string("its format is not PCM");
        return what + Printf(" (format tag %lld); ", tag) + kWhatItPlays;
    }
    if (channels != 1 && channels != 2) {
        return Printf("it has %lld channels; it plays mono and stereo files", channels);
    }
    if (bits != 16 && bits != 24) {
        return Printf("its samples are %lld-bit; ", bits) + kWhatItPlays;
    }
    // Here bits is 16 or 24, so the division is exact: stereo at 24 bits needs 2 x 3 = 6 bytes,
    // and a frame of 8 is refused.
    if (w.BlockAlign() != channels * (bits / 8)) {
        return Printf("its frames are %lld bytes, not %lld (%lld channels of %lld bytes)", w.BlockAlign(),
                      channels * (bits / 8), channels, bits / 8);
    }
    // Reached by elimination, so a new reason for WAVE_UNSUPPORTED in the reader needs its own
    // test above, or it would be reported as a zero rate.
    return "its sample rate is 0";
}

std::string MissingChunk(const WaveFile& w) {
    // Without a format the "fmt " chunk is the one named, whether or not the data chunk is lacking
    // too.
    const char* missing = w.HasFormat() ? "\"data\" chunk" : "\"fmt \" chunk";
    switch (w.HowScanEnded()) {
    case WaveFile::SCAN_DATA_FIRST:
        return "its \"data\" chunk comes before its \"fmt \" chunk";
    case WaveFile::SCAN_BAD_HEADER:
        return "its chunk list ends at a " + IdText(w.EndingChunkId()) + " chunk header " +
               Printf("of size %llu, which is beyond the 2 GiB it reads", w.EndingChunkSize()) + ", so it finds no " +
               missing;
    default:
        return std::string("it has no ") + missing + (w.HasFormat() ? " with samples in it" : "");
    }
}

std::string Refusal(const WaveFile& w, int32_t result) {
    switch (result) {
    case WAVE_CANNOT_OPEN:
        return "the file cannot be opened (there is none by that name, or it cannot be read)";
    case WAVE_NOT_WAVE:
        return "it is not a WAVE file (it does not begin with \"RIFF\", a size and \"WAVE\")";
    case WAVE_UNSUPPORTED:
        return FormatRefusal(w);
    case WAVE_MISSING_CHUNK:
        return MissingChunk(w);
    default:
        return "reading its chunk headers failed";
    }
}

// Expects a file that opened and has frames, since the duration divides by sample_rate. The loop
// is mentioned at most once: before the shortfall note if it plays, after it if not.
std::string Plays(const FileVerdict& v) {
    char text[200];
    std::snprintf(text, sizeof text, "plays %d frame%s (%.3f s) of %d-bit PCM, %s, at %u Hz", int(v.frames),
                  v.frames == 1 ? "" : "s", double(v.frames) / double(v.sample_rate), int(v.bits),
                  v.channels == 1 ? "mono" : "stereo", unsigned(v.sample_rate));
    std::string s = text;
    if (v.loop_plays) {
        s += Printf("; repeat with Use File Loop goes round frames %lld to %lld", v.loop_start, v.loop_end);
    }
    if (v.frames < v.claimed_frames) {
        s += Printf(": all the file holds, though its \"data\" chunk claims %lld", v.claimed_frames);
    }
    if (v.has_loop && !v.loop_plays) {
        s += Printf(
            "; its sampler loop, frames %lld to %lld, cannot play (it is empty or backwards, or reaches "
            "outside the file), so repeat goes over the whole file",
            v.loop_start, v.loop_end);
    }
    return s;
}

}  // namespace

FileVerdict JudgeWaveFile(const char* path) {
    FileVerdict v;
    WaveFile w;
    // A null path is replaced by an empty one, so OpenFile is never handed a null pointer.
    v.result = w.OpenFile(path ? path : "");
    if (v.result != WAVE_OK) {
        v.message = "plays silence: " + Refusal(w, v.result);
        return v;
    }
    v.frames = w.FrameCount();
    v.channels = w.Channels();
    v.bits = w.BitsPerSample();
    v.sample_rate = w.SampleRate();
    // Counts whole frames only: 4410 bytes at 4 per frame claim 1102, and the last 2 bytes are
    // dropped. The test avoids a division by zero.
    v.claimed_frames = w.BlockAlign() > 0 ? w.DataSize() / w.BlockAlign() : 0;
    // The result remains WAVE_OK on this path, so callers must look at plays, not result, to learn
    // whether anything sounds.
    if (v.frames <= 0) {
        v.message = v.claimed_frames > 0 ? "plays silence: the file ends before the first frame of its \"data\" chunk"
                                         : "plays silence: its \"data\" chunk holds no whole frame";
        return v;
    }
    v.plays = true;
    v.loop_start = w.LoopStart();
    v.loop_end = w.LoopEnd();
    // A loop from 0 to 0 counts as none, so it cannot clear as_written below.
    v.has_loop = v.loop_start != 0 || v.loop_end != 0;
    v.loop_plays = LoopPlays(v.loop_start, v.loop_end, v.frames);
    // A file with 1000 of 1200 claimed frames still plays, but is not as written; neither is a
    // complete file whose loop cannot play.
    v.as_written = v.frames >= v.claimed_frames && (!v.has_loop || v.loop_plays);
    v.message = Plays(v);
    return v;
}

}  // namespace wave_player
