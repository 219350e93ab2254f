// Writes the fuzzers' seed corpus into the folder given as the argument:
// small valid files of every layout the reader accepts and one file of
// each malformed shape it must refuse, so that fuzzing starts from inputs
// that already reach deep into the chunk scan and the conversions.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "WavBuilder.h"

using namespace wavtest;

namespace {

// Each pair is a file name without its extension and the file's bytes. main writes them all into
// one folder, so a repeated name would overwrite an earlier seed.
std::vector<std::pair<std::string, Bytes>> Seeds() {
    std::vector<std::pair<std::string, Bytes>> out;
    auto add = [&](const std::string& name, Bytes b) { out.emplace_back(name, std::move(b)); };
    for (int bits : {16, 24}) {
        for (uint16_t ch : {uint16_t(1), uint16_t(2)}) {
            // Bits and channels together keep the names of the four passes apart, as in pcm16_mono
            // and pcm24_stereo.
            const std::string tag = std::to_string(bits) + (ch == 1 ? "_mono" : "_stereo");
            const std::vector<int32_t> s = TestSamples(bits, ch, 40);
            add("pcm" + tag, SimpleWave(Fmt(ch, uint16_t(bits), 44100), s));
            add("ext" + tag, SimpleWave(Fmt(ch, uint16_t(bits), 48000, 40, kExtensible), s));
            add("smpl_after" + tag, Riff({FmtChunk(Fmt(ch, uint16_t(bits), 22050)), DataChunk(bits, s),
                                          {"smpl", SmplBody(4, 30)}}));
            // Here the scan meets the loop points before it knows the format, and has to step over
            // a chunk of odd length, which RIFF pads to an even one.
            add("smpl_before" + tag, Riff({{"smpl", SmplBody(2, 9)}, {"LIST", Bytes(5, 'x')},
                                           FmtChunk(Fmt(ch, uint16_t(bits), 8000, 18)), DataChunk(bits, s)}));
            // The header declares ten times the bytes present: 40 mono samples of 16 bits are 80
            // bytes, declared as 800.
            add("truncated" + tag, Riff({FmtChunk(Fmt(ch, uint16_t(bits), 44100)),
                                         {"data", Pcm(bits, s), int64_t(Pcm(bits, s).size()) * 10}}));
        }
    }
    const std::vector<int32_t> s = TestSamples(16, 2, 16);
    const Chunk fmt = FmtChunk(Fmt(2, 16, 44100));
    const Chunk data = DataChunk(16, s);
    Format big_align = Fmt(2, 16, 44100);
    // A 16-bit stereo frame takes 4 bytes, so 8 contradicts the other fields; the zero below would
    // be a division by zero if used to count frames.
    big_align.block_align = 8;
    Format zero_align = Fmt(2, 16, 44100);
    zero_align.block_align = 0;
    add("bad_block_align", Riff({FmtChunk(big_align), data}));
    add("bad_block_align_zero", Riff({FmtChunk(zero_align), data}));
    add("bad_rate_zero", Riff({FmtChunk(Fmt(2, 16, 0)), data}));
    add("bad_pcm8", Riff({FmtChunk(Fmt(1, 8, 44100)), data}));
    add("bad_float", Riff({FmtChunk(Fmt(1, 32, 44100, 16, 3)), data}));
    add("bad_three_channels", Riff({FmtChunk(Fmt(3, 16, 44100)), data}));
    add("bad_data_first", Riff({data, fmt}));
    add("bad_no_data", Riff({fmt}));
    // Read as a signed 32-bit number, this size is negative.
    add("bad_data_size_top_bit", Riff({fmt, {"data", Pcm(16, s), 0x80000010}}));
    add("bad_huge_chunk", Riff({{"JUNK", Bytes(4, 0), 0x7FFFFFFF}, fmt, data}));
    // As a signed number this is -8, the length of a chunk header: a scan that adds it after
    // reading the header lands on the same chunk again, forever.
    add("bad_negative_chunk", Riff({{"JUNK", Bytes(4, 0), 0xFFFFFFF8}, fmt, data}));
    add("bad_hostile_loop", Riff({fmt, data, {"smpl", SmplBody(-100, 0x7FFFFFFF)}}));
    // Ten bytes end inside the fixed 36-byte part of a smpl chunk, before any loop entry.
    add("bad_short_smpl", Riff({fmt, data, {"smpl", Bytes(10, 1)}}));
    add("bad_not_riff", Riff({fmt, data}, "WAVE", "RIFX"));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (const auto& seed : Seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.first + ".wav";
        // The first failure ends the run, leaving the seeds already written in place.
        if (!WriteBytes(path, seed.second)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
