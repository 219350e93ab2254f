// Files that the wave player plays in full, plays in part, or refuses, and
// what its reader says it does with each, word for word.
#pragma once

#include <string>
#include <vector>

#include "WavBuilder.h"

namespace wavtest {

// A table of WAVE files built in memory, each with the outcome and the exact message expected of
// the player's reader. VerdictFiles builds the entries, with valid files beside ones that each
// break a rule of format, size or chunk order. VerdictPath then turns an entry into a path on
// disk, writing its bytes unless the file is meant to be missing. Warns picks out two playable
// entries by name, so renaming those in the table changes its answer.
struct VerdictFile {
    std::string name;
    Bytes bytes;  // empty with `missing`
    bool missing = false;
    bool plays = false;
    int32_t frames = 0;   // frames it plays
    std::string message;  // the verdict's words
    // Whether modhost warns: for every file the player does not play in
    // full as it is written.
    bool Warns() const { return !plays || name == "truncated" || name == "loop_outside"; }
};

// Builds a 40-byte extensible format at 44100 Hz. Setting valid_bits apart from bits describes
// samples that do not fill their container, and pcm = false gives a sub-format other than PCM.
inline Format Extensible(uint16_t channels, uint16_t bits, int valid_bits = -1, bool pcm = true) {
    Format f = Fmt(channels, bits, 44100, 40, kExtensible);
    f.valid_bits = valid_bits;
    f.pcm_subformat = pcm;
    return f;
}

// Entries are filled by position: name, bytes, missing, plays, frames, message. The two flags
// stand side by side, so swapping them would still compile. The seconds in the messages are frames
// over rate, rounded: 1000 / 44100 = 0.0227, shown as 0.023.
inline std::vector<VerdictFile> VerdictFiles() {
    const std::vector<int32_t> s16 = TestSamples(16, 2, 1000);
    const std::vector<int32_t> mono24 = TestSamples(24, 1, 500);
    std::vector<VerdictFile> files;
    files.push_back({"extensible_16", SimpleWave(Extensible(2, 16), s16), false, true, 1000,
                     "plays 1000 frames (0.023 s) of 16-bit PCM, stereo, at 44100 Hz"});
    files.push_back({"extensible_24", SimpleWave(Extensible(1, 24), mono24), false, true, 500,
                     "plays 500 frames (0.011 s) of 24-bit PCM, mono, at 44100 Hz"});
    files.push_back(
        {"extensible_24_in_32", Riff({FmtChunk(Extensible(1, 32, 24)), {"data", Bytes(4000, 1)}}), false, false, 0,
         "plays silence: its samples hold 24 valid bits in 32; it plays only samples whose bits are all valid"});
    // Both the 32-bit width and the sub-format rule this file out; the expected message names the
    // sub-format.
    files.push_back({"extensible_float", Riff({FmtChunk(Extensible(1, 32, -1, false)), {"data", Bytes(4000, 1)}}),
                     false, false, 0,
                     "plays silence: its extensible format's sub-format is not PCM; it plays 16- and 24-bit PCM"});
    files.push_back({"three_channels", SimpleWave(Fmt(3, 16, 44100), TestSamples(16, 3, 300)), false, false, 0,
                     "plays silence: it has 3 channels; it plays mono and stereo files"});
    files.push_back({"eight_bit", Riff({FmtChunk(Fmt(1, 8, 44100)), {"data", Bytes(1000, 0x90)}}), false, false, 0,
                     "plays silence: its samples are 8-bit; it plays 16- and 24-bit PCM"});
    files.push_back(
        {"float", Riff({FmtChunk(Fmt(1, 32, 44100, 16, 3)), {"data", Bytes(4000, 1)}}), false, false, 0,
         "plays silence: its samples are 32-bit floating point (format tag 3); it plays 16- and 24-bit PCM"});
    files.push_back({"a_law", Riff({FmtChunk(Fmt(1, 8, 8000, 16, 6)), {"data", Bytes(1000, 0x55)}}), false, false, 0,
                     "plays silence: its samples are 8-bit A-law (format tag 6); it plays 16- and 24-bit PCM"});
    // The third value of the data chunk is the size its header claims, separate from the 4000
    // bytes really there. 0xFFFFFFF0 is 4294967280, past the 2 GiB limit, so the file is refused
    // rather than played in part like the truncated one.
    files.push_back(
        {"huge_data_size", Riff({FmtChunk(Fmt(2, 16, 44100)), {"data", Pcm(16, s16), int64_t(0xFFFFFFF0)}}), false,
         false, 0,
         "plays silence: its chunk list ends at a \"data\" chunk header of size 4294967280, which is beyond "
         "the 2 GiB it reads, so it finds no \"data\" chunk"});
    // A frame is 4 bytes, two channels of 16 bits, so the header claims 12000 bytes while 4000
    // follow. The file still plays, and Warns knows it by this name.
    files.push_back({"truncated", Riff({FmtChunk(Fmt(2, 16, 44100)), {"data", Pcm(16, s16), 3000 * 4}}), false, true,
                     1000,
                     "plays 1000 frames (0.023 s) of 16-bit PCM, stereo, at 44100 Hz: all the file holds, though its "
                     "\"data\" chunk claims 3000"});
    files.push_back({"missing",
                     {},
                     true,
                     false,
                     0,
                     "plays silence: the file cannot be opened (there is none by that name, or it cannot be read)"});
    files.push_back({"not_riff", Riff({FmtChunk(Fmt(2, 16, 44100)), DataChunk(16, s16)}, "WAVE", "RIFX"), false, false,
                     0, "plays silence: it is not a WAVE file (it does not begin with \"RIFF\", a size and \"WAVE\")"});
    // The same two chunks as in a playable file, only swapped, so their order alone causes the
    // refusal.
    files.push_back({"data_first", Riff({DataChunk(16, s16), FmtChunk(Fmt(2, 16, 44100))}), false, false, 0,
                     "plays silence: its \"data\" chunk comes before its \"fmt \" chunk"});
    files.push_back({"no_data", Riff({FmtChunk(Fmt(2, 16, 44100)), {"LIST", Bytes(10, 0)}}), false, false, 0,
                     "plays silence: it has no \"data\" chunk with samples in it"});
    // Frames count from 0, so the last of the 1000 is 999 and a loop end of 1000 lies one past it.
    // Warns knows this entry by name too.
    files.push_back({"loop_outside",
                     Riff({FmtChunk(Fmt(2, 16, 44100)), DataChunk(16, s16), {"smpl", SmplBody(100, 1000)}}), false,
                     true, 1000,
                     "plays 1000 frames (0.023 s) of 16-bit PCM, stereo, at 44100 Hz; its sampler loop, frames 100 "
                     "to 1000, cannot play (it is empty or backwards, or reaches outside the file), so repeat goes "
                     "over the whole file"});
    // The loop end is itself part of the loop, so 999 is the highest that fits, and the loop is
    // 900 frames long.
    files.push_back({"loop", Riff({FmtChunk(Fmt(2, 16, 44100)), DataChunk(16, s16), {"smpl", SmplBody(100, 999)}}),
                     false, true, 1000,
                     "plays 1000 frames (0.023 s) of 16-bit PCM, stereo, at 44100 Hz; repeat with Use File Loop goes "
                     "round frames 100 to 999"});
    return files;
}

// Where a file of the table lies (written on first use).
inline std::string VerdictPath(const VerdictFile& f, const std::string& dir) {
    // The name is part of the path, so names in the table must differ or one file would overwrite
    // another.
    const std::string path = dir + "/verdict_" + f.name + ".wav";
    // A missing entry gets a path but no file. Nothing here deletes one already lying there, so
    // the directory must not hold a file of that name.
    if (!f.missing) {
        WriteBytes(path, f.bytes);
    }
    return path;
}

}  // namespace wavtest
