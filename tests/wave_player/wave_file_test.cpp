// The WAVE reader on files the tests write: accepted layouts decode to the
// samples written, every malformed shape gets its result code, and nothing
// a file says makes the reader write outside the caller's arrays.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "PitchTable.h"
#include "WaveFile.h"
#include "WavBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace wavtest;
using wave_player::WaveFile;

std::string Fixture(const std::string& name, const Bytes& bytes) {
    const fs::path dir = fs::path("test_files") / "wave_file";
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".wav")).string();
    EXPECT_TRUE(WriteBytes(path, bytes)) << path;
    return path;
}

float Expected(int bits, int32_t sample) {
    return float(double(sample) / (bits == 16 ? 32767.0 : 8388607.0));
}

constexpr int32_t kRun = 1023;
// Far from any sample value, to see which slots a read wrote.
constexpr float kUntouched = -77.0f;

struct Decoded {
    std::vector<float> left, right;
};

// Reads every frame in runs of kRun, as the player does.
Decoded ReadAll(WaveFile& w, int32_t frames) {
    Decoded d;
    std::vector<float> l(kRun), r(kRun);
    for (int32_t at = 0; at < frames; at += kRun) {
        w.SeekFrame(at);
        const int32_t n = w.ReadFrames(l.data(), r.data(), kRun);
        if (n <= 0) {
            break;
        }
        d.left.insert(d.left.end(), l.begin(), l.begin() + n);
        d.right.insert(d.right.end(), r.begin(), r.begin() + n);
    }
    return d;
}

// ---------------------------------------------------------------------------
// Accepted files

struct Accepted {
    const char* name;
    Format format;
    int32_t frames;
    std::vector<Chunk> before_fmt;  // chunks before "fmt "
    std::vector<Chunk> between;     // between "fmt " and "data"
    std::vector<Chunk> after;       // after "data"
    int32_t loop_start, loop_end;   // expected first loop
};

const Chunk kOddList{"LIST", {'I', 'N', 'F', 'O', 'x'}};  // 5 bytes and a pad byte
const Chunk kJunk{"JUNK", Bytes(12, 0xEE)};

class AcceptedFiles : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedFiles, DecodeToTheSamplesWritten) {
    const Accepted& c = GetParam();
    const std::vector<int32_t> samples = TestSamples(c.format.bits, c.format.channels, c.frames);
    std::vector<Chunk> chunks = c.before_fmt;
    chunks.push_back(FmtChunk(c.format));
    chunks.insert(chunks.end(), c.between.begin(), c.between.end());
    chunks.push_back(DataChunk(c.format.bits, samples));
    chunks.insert(chunks.end(), c.after.begin(), c.after.end());
    const std::string path = Fixture(c.name, Riff(chunks));

    WaveFile w;
    ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
    EXPECT_EQ(w.Channels(), c.format.channels);
    EXPECT_EQ(w.BitsPerSample(), c.format.bits);
    EXPECT_EQ(w.SampleRate(), c.format.rate);
    EXPECT_EQ(w.LoopStart(), c.loop_start);
    EXPECT_EQ(w.LoopEnd(), c.loop_end);
    ASSERT_EQ(w.FrameCount(), c.frames);

    const Decoded d = ReadAll(w, c.frames);
    ASSERT_EQ(int32_t(d.left.size()), c.frames);
    for (int32_t k = 0; k < c.frames; ++k) {
        const int32_t l = samples[size_t(k * c.format.channels)];
        const int32_t r = samples[size_t(k * c.format.channels + c.format.channels - 1)];
        ASSERT_FLOAT_EQ(d.left[size_t(k)], Expected(c.format.bits, l)) << "frame " << k;
        ASSERT_FLOAT_EQ(d.right[size_t(k)], Expected(c.format.bits, r)) << "frame " << k;
        if (c.format.channels == 1) {
            ASSERT_EQ(d.left[size_t(k)], d.right[size_t(k)]);
        }
    }
}

Format Extensible(uint16_t channels, uint16_t bits) {
    Format f = Fmt(channels, bits, 48000, 40, kExtensible);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AcceptedFiles,
    ::testing::Values(
        Accepted{"pcm16_mono_fmt16", Fmt(1, 16, 44100), 3000, {}, {}, {}, 0, 0},
        Accepted{"pcm16_stereo", Fmt(2, 16, 22050), 2100, {}, {}, {}, 0, 0},
        Accepted{"pcm24_mono", Fmt(1, 24, 48000), 1500, {}, {}, {}, 0, 0},
        Accepted{"pcm24_stereo", Fmt(2, 24, 96000), 2047, {}, {}, {}, 0, 0},
        Accepted{"pcm16_fmt18", Fmt(2, 16, 8000, 18), 100, {}, {}, {}, 0, 0},
        Accepted{"ext16_stereo", Extensible(2, 16), 1024, {}, {}, {}, 0, 0},
        Accepted{"ext24_mono", Extensible(1, 24), 1023, {}, {}, {}, 0, 0},
        // An odd-sized chunk before "fmt ": its pad byte must be skipped.
        Accepted{"odd_chunk_before_fmt", Fmt(1, 16, 44100), 50, {kOddList, kJunk}, {kOddList}, {}, 0, 0},
        Accepted{"smpl_before_data", Fmt(1, 24, 44100), 40, {}, {{"smpl", SmplBody(3, 30)}}, {}, 3, 30},
        Accepted{"smpl_before_fmt", Fmt(2, 16, 44100), 40, {{"smpl", SmplBody(1, 2)}}, {}, {}, 1, 2},
        // 5 mono 24-bit frames: an odd data size, so a pad byte precedes
        // the sampler chunk after the data.
        Accepted{"smpl_after_odd_data", Fmt(1, 24, 44100), 5, {}, {}, {{"smpl", SmplBody(1, 4)}}, 1, 4},
        Accepted{"chunk_after_data", Fmt(2, 24, 44100), 1030, {}, {}, {{"LIST", Bytes(300, 0x7F)}}, 0, 0},
        // Empty chunks, of any id, are passed over like any other.
        Accepted{"zero_size_chunks", Fmt(2, 16, 44100), 60, {{"JUNK", {}}, {"fmt ", {}}},
                 {{"LIST", {}}, {"data", {}}, {"smpl", {}}}, {{"smpl", SmplBody(2, 7)}}, 2, 7},
        // A sampler chunk that holds no loop record: no loop.
        Accepted{"smpl_without_loops", Fmt(1, 16, 44100), 20, {}, {}, {{"smpl", SmplBody(0, 0, 0, false)}}, 0, 0},
        Accepted{"smpl_loop_count_zero", Fmt(1, 16, 44100), 20, {}, {}, {{"smpl", SmplBody(5, 9, 0)}}, 0, 0},
        // Loop points are passed on as the file gives them; the player
        // treats positions outside the file as silence.
        Accepted{"smpl_hostile_loop", Fmt(1, 16, 44100), 20, {}, {}, {{"smpl", SmplBody(-5, 0x7FFFFFFF)}}, -5,
                 0x7FFFFFFF}),
    [](const ::testing::TestParamInfo<Accepted>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Conversion

TEST(WaveFileConversion, FullScaleValuesConvertExactly) {
    struct Case {
        int bits;
        int32_t sample;
        float value;
    } cases[] = {
        {16, 32767, 1.0f}, {16, -32768, -1.0000305f}, {16, 0, 0.0f}, {16, -1, -1.0f / 32767.0f},
        {24, 8388607, 1.0f}, {24, -8388608, -1.0000001f}, {24, 0, 0.0f}, {24, -1, -1.0f / 8388607.0f},
    };
    for (const Case& c : cases) {
        const std::string path =
            Fixture("full_scale_" + std::to_string(c.bits) + "_" + std::to_string(c.sample),
                    SimpleWave(Fmt(2, uint16_t(c.bits), 44100), {c.sample, c.sample, 0, c.sample}));
        WaveFile w;
        ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
        float l[kRun], r[kRun];
        w.SeekFrame(0);
        ASSERT_EQ(w.ReadFrames(l, r, kRun), 2);
        EXPECT_EQ(l[0], c.value) << c.bits << "-bit " << c.sample;
        EXPECT_EQ(r[0], c.value) << c.bits << "-bit " << c.sample;
        EXPECT_EQ(l[1], 0.0f);
        EXPECT_EQ(r[1], c.value);
    }
}

// The player reads while its thread truncates; the samples must still be
// the nearest floats, so a file's full scale still plays as exactly 1.0.
TEST(WaveFileConversion, EveryRoundingModeGivesTheNearestValues) {
    std::vector<int32_t> all16;
    for (int32_t s = -32768; s <= 32767; ++s) {
        all16.push_back(s);
    }
    std::vector<int32_t> some24 = {-8388608, -8388607, -1, 0, 1, 8388606, 8388607};
    for (int32_t s = -8388608; s <= 8388607; s += 61) {
        some24.push_back(s);
    }
    struct Depth {
        int bits;
        const std::vector<int32_t>* samples;
        float scale;
    } depths[] = {{16, &all16, 1.0f / 32767.0f}, {24, &some24, 1.0f / 8388607.0f}};
    for (const Depth& d : depths) {
        const std::string path = Fixture("every_value_" + std::to_string(d.bits),
                                         SimpleWave(Fmt(1, uint16_t(d.bits), 44100), *d.samples));
        const int32_t frames = int32_t(d.samples->size());
        for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
            WaveFile w;
            ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
            ASSERT_EQ(std::fesetround(mode), 0);
            const Decoded got = ReadAll(w, frames);
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(int32_t(got.left.size()), frames);
            int32_t wrong = 0;
            for (int32_t k = 0; k < frames; ++k) {
                // The product in single precision, rounded to nearest.
                const float nearest = float((*d.samples)[size_t(k)]) * d.scale;
                wrong += got.left[size_t(k)] != nearest;
            }
            EXPECT_EQ(wrong, 0) << d.bits << "-bit, rounding mode " << mode;
        }
    }
}

// ---------------------------------------------------------------------------
// Reading at the end of the data

TEST(WaveFileRead, StopsAtTheEndOfTheDataEvenWhenAChunkFollows) {
    for (int bits : {16, 24}) {
        for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
            const int32_t frames = 2000;
            const std::vector<int32_t> s = TestSamples(bits, channels, frames);
            // A following chunk full of loud bytes that must not become samples.
            const std::string path = Fixture(
                "end_" + std::to_string(bits) + "_" + std::to_string(channels),
                Riff({FmtChunk(Fmt(channels, uint16_t(bits), 44100)), DataChunk(bits, s), {"LIST", Bytes(8000, 0x7F)}}));
            WaveFile w;
            ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
            std::vector<float> l(kRun, kUntouched), r(kRun, kUntouched);
            w.SeekFrame(frames - 3);
            ASSERT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 3);
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(l[size_t(k)], Expected(bits, s[size_t((frames - 3 + k) * channels)]));
            }
            for (int32_t k = 3; k < kRun; ++k) {
                ASSERT_EQ(l[size_t(k)], kUntouched) << "slot " << k;
                ASSERT_EQ(r[size_t(k)], kUntouched) << "slot " << k;
            }
            w.SeekFrame(frames);
            EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 0);
        }
    }
}

TEST(WaveFileRead, TruncatedDataCountsAndDeliversWhatIsThere) {
    // The data chunk claims 1000 frames; 300 and a half are in the file.
    const std::vector<int32_t> s = TestSamples(16, 2, 300);
    Bytes pcm = Pcm(16, s);
    pcm.push_back(0x12);
    pcm.push_back(0x34);
    Bytes file = Riff({FmtChunk(Fmt(2, 16, 44100)), {"data", pcm, 1000 * 4}});
    const std::string path = Fixture("truncated", file);
    WaveFile w;
    ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
    EXPECT_EQ(w.FrameCount(), 300);
    std::vector<float> l(kRun), r(kRun);
    w.SeekFrame(0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 300);
    w.SeekFrame(300);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 0);
    w.SeekFrame(299);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 1);
}

TEST(WaveFileRead, APartialFrameAtTheEndIsNotASample) {
    // 24-bit stereo, 4 frames and 5 stray bytes of a fifth.
    Bytes data = Pcm(24, TestSamples(24, 2, 4));
    for (int i = 0; i < 5; ++i) {
        data.push_back(0x55);
    }
    const std::string path = Fixture("partial_frame", Riff({FmtChunk(Fmt(2, 24, 44100)), {"data", data}}));
    WaveFile w;
    ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
    EXPECT_EQ(w.FrameCount(), 4);
    std::vector<float> l(kRun, kUntouched), r(kRun, kUntouched);
    w.SeekFrame(0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 4);
    EXPECT_EQ(l[4], kUntouched);
    EXPECT_EQ(r[4], kUntouched);
}

TEST(WaveFileRead, RefusesRunsItCannotHoldAndFilesNotOpen) {
    const std::string path = Fixture("small", SimpleWave(Fmt(2, 24, 44100), TestSamples(24, 2, 10)));
    std::vector<float> l(kRun, kUntouched), r(kRun, kUntouched);
    WaveFile unopened;
    EXPECT_EQ(unopened.ReadFrames(l.data(), r.data(), kRun), 0);
    EXPECT_EQ(unopened.FrameCount(), 0);

    WaveFile w;
    ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
    w.SeekFrame(0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), 0), 0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), -5), 0);
    // 6 bytes a frame times this count does not fit a 32-bit byte count.
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(w.ReadFrames(nullptr, r.data(), kRun), 0);
    EXPECT_EQ(l[0], kUntouched);
    // A frame number far past the data: the offset is computed without
    // overflow and nothing is read there.
    const int64_t far = w.SeekFrame(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(far, w.DataStart() + int64_t(6) * std::numeric_limits<int32_t>::max());
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 0);
    // And the reader still works afterwards.
    w.SeekFrame(0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 10);
    // Opening twice is refused; the open file stays usable.
    EXPECT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_CANNOT_OPEN);
    EXPECT_EQ(w.FrameCount(), 10);
}

// ---------------------------------------------------------------------------
// Malformed files

struct Rejected {
    const char* name;
    Bytes bytes;
    int32_t code;
};

Format With(Format f, int Format::*field, int v) {
    f.*field = v;
    return f;
}

std::vector<Rejected> RejectedCases() {
    using namespace wave_player;
    const std::vector<int32_t> s = TestSamples(16, 2, 8);
    const Chunk data = DataChunk(16, s);
    const Chunk fmt = FmtChunk(Fmt(2, 16, 44100));
    auto wave = [&](Format f) { return Riff({FmtChunk(f), data}); };
    Format ext_valid = Extensible(1, 24);
    ext_valid.valid_bits = 20;
    Format ext_float = Extensible(2, 16);
    ext_float.pcm_subformat = false;
    Format rate0 = Fmt(2, 16, 0);

    Bytes header_cut = Riff({fmt, data});
    header_cut.resize(12 + 8 + 16 + 5);  // ends inside the data chunk's header

    Bytes fmt_cut = Riff({fmt});
    fmt_cut.resize(12 + 8 + 6);  // the format body stops after the channel count

    return {
        {"empty", {}, WAVE_NOT_WAVE},
        {"eleven_bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, WAVE_NOT_WAVE},
        {"rifx", Riff({fmt, data}, "WAVE", "RIFX"), WAVE_NOT_WAVE},
        {"avi_form", Riff({fmt, data}, "AVI "), WAVE_NOT_WAVE},
        {"pcm8", wave(Fmt(1, 8, 44100)), WAVE_UNSUPPORTED},
        {"pcm32", wave(Fmt(2, 32, 44100)), WAVE_UNSUPPORTED},
        {"float32", wave(Fmt(1, 32, 44100, 16, 3)), WAVE_UNSUPPORTED},
        {"three_channels", wave(Fmt(3, 16, 44100)), WAVE_UNSUPPORTED},
        {"zero_channels", wave(Fmt(0, 16, 44100)), WAVE_UNSUPPORTED},
        {"ext_valid_bits_differ", wave(ext_valid), WAVE_UNSUPPORTED},
        {"ext_float_subformat", wave(ext_float), WAVE_UNSUPPORTED},
        // A frame size other than one sample per channel would make the
        // conversions step past the caller's arrays or the raw buffer.
        {"block_align_larger", wave(With(Fmt(2, 16, 44100), &Format::block_align, 8)), WAVE_UNSUPPORTED},
        {"block_align_smaller", wave(With(Fmt(2, 24, 44100), &Format::block_align, 1)), WAVE_UNSUPPORTED},
        {"block_align_zero", wave(With(Fmt(1, 16, 44100), &Format::block_align, 0)), WAVE_UNSUPPORTED},
        {"sample_rate_zero", wave(rate0), WAVE_UNSUPPORTED},
        // A good format chunk followed by a bad one: the last one counts.
        {"second_fmt_bad", Riff({fmt, FmtChunk(With(Fmt(2, 16, 44100), &Format::block_align, 1)), data}),
         WAVE_UNSUPPORTED},
        {"fmt_cut_by_end_of_file", fmt_cut, WAVE_UNSUPPORTED},
        {"data_before_fmt", Riff({data, fmt}), WAVE_MISSING_CHUNK},
        {"fmt_without_data", Riff({fmt, {"LIST", Bytes(10, 1)}}), WAVE_MISSING_CHUNK},
        {"no_chunks", Riff({}), WAVE_MISSING_CHUNK},
        {"data_size_zero", Riff({fmt, {"data", {}}}), WAVE_MISSING_CHUNK},
        {"data_size_top_bit", Riff({fmt, {"data", Pcm(16, s), 0x80000010}}), WAVE_MISSING_CHUNK},
        {"header_cut_by_end_of_file", header_cut, WAVE_MISSING_CHUNK},
        // Sizes that point far past the end or backwards end the scan.
        {"huge_chunk_before_fmt", Riff({{"JUNK", Bytes(4, 0), 0x7FFFFFFF}, fmt, data}), WAVE_MISSING_CHUNK},
        {"negative_chunk_before_fmt", Riff({{"JUNK", Bytes(4, 0), 0xFFFFFFF8}, fmt, data}), WAVE_MISSING_CHUNK},
        {"huge_fmt_size", Riff({{"fmt ", FmtBody(Fmt(2, 16, 44100)), 0x7FFFFFFF}, data}), WAVE_MISSING_CHUNK},
        // The id read as a signed word is negative (top bit of its last byte).
        {"id_top_bit", Riff({{"JNK\xC0", Bytes(4, 0)}, fmt, data}), WAVE_MISSING_CHUNK},
        {"id_zero", Riff({{std::string(4, '\0'), Bytes(4, 0)}, fmt, data}), WAVE_MISSING_CHUNK},
    };
}

TEST(WaveFileMalformed, EachShapeGetsItsCodeAndReadsNothing) {
    for (const Rejected& c : RejectedCases()) {
        const std::string path = Fixture(std::string("bad_") + c.name, c.bytes);
        WaveFile w;
        EXPECT_EQ(w.OpenFile(path.c_str()), c.code) << c.name;
        std::vector<float> l(kRun, kUntouched), r(kRun, kUntouched);
        w.SeekFrame(0);
        // A rejected format never reaches a conversion.
        if (c.code == wave_player::WAVE_UNSUPPORTED || c.code == wave_player::WAVE_NOT_WAVE) {
            EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 0) << c.name;
            EXPECT_EQ(l[0], kUntouched) << c.name;
        }
    }
}

TEST(WaveFileMalformed, MissingFileCannotBeOpened) {
    WaveFile w;
    EXPECT_EQ(w.OpenFile((fs::path("test_files") / "wave_file" / "no_such_file.wav").string().c_str()),
              wave_player::WAVE_CANNOT_OPEN);
    EXPECT_EQ(w.FrameCount(), 0);
    EXPECT_EQ(w.OpenFile(nullptr), wave_player::WAVE_CANNOT_OPEN);
}

// ---------------------------------------------------------------------------
// The file may change while it is open

void Overwrite(const std::string& path, long offset, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

TEST(WaveFileFrameCount, MeasuresTheDataAfreshAndSurvivesAHostileRewrite) {
    const std::vector<int32_t> s = TestSamples(16, 1, 100);
    const Bytes file = Riff({{"JUNK", Bytes(4, 0)}, FmtChunk(Fmt(1, 16, 44100)), DataChunk(16, s)});
    const std::string path = Fixture("rewritten", file);
    WaveFile w;
    ASSERT_EQ(w.OpenFile(path.c_str()), wave_player::WAVE_OK);
    EXPECT_EQ(w.FrameCount(), 100);

    // The data chunk's size shrinks to 40 frames.
    const long data_size_at = 12 + 12 + 24 + 4;
    Bytes size;
    Put32(size, 80);
    Overwrite(path, data_size_at, size);
    EXPECT_EQ(w.FrameCount(), 40);
    std::vector<float> l(kRun), r(kRun);
    w.SeekFrame(0);
    EXPECT_EQ(w.ReadFrames(l.data(), r.data(), kRun), 40);

    // The first chunk now claims a size of -8: passing over it naively
    // would land on the same header again, forever.
    Bytes back;
    Put32(back, uint32_t(-8));
    Overwrite(path, 16, back);
    EXPECT_EQ(w.FrameCount(), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The pitch table, shared by every instance on any thread

namespace {

TEST(PitchTable, EveryThreadGetsTheOneFinishedTable) {
    const float* seen[4] = {};
    std::vector<std::thread> threads;
    for (const float*& s : seen) {
        threads.emplace_back([&s] { s = wave_player::PitchTable(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const float* s : seen) {
        ASSERT_EQ(s, seen[0]);
    }
    const float* t = seen[0];
    EXPECT_EQ(t[384], 1.0f);
    EXPECT_EQ(t[0], std::ldexp(1.0f, -15));
    EXPECT_EQ(t[512], 32.0f);
    for (int32_t i = 1; i < wave_player::kPitchEntries; ++i) {
        ASSERT_GT(t[i], t[i - 1]) << i;
    }
}

}  // namespace
