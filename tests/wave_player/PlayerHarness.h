// Drives the wave player deliverable through our host, sample by sample:
// a script sets the input values of every sample, and the four outputs are
// collected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WavBuilder.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "plugins.h"

namespace wavtest {

// A Player holds one open instance and runs it block by block: it fills the six input buffers from
// the script, processes, and appends the four output buffers to a Rendered. Its sample counter
// carries on from one Run to the next, so a script sees positions counted from the Player's
// creation. Load and Choose send events stamped with the current clock, so they belong before the
// Run they are to affect. MakeWave writes a test file and keeps its integer samples, from which L
// and R give the values to expect. The enumerators are used as pin indexes, so they must follow
// the plugin's pin order.
enum PlayerPin : int32_t {
    GATE = 0,
    REWIND = 1,
    FILE_NAME = 2,
    FILE_POS_IN = 3,
    START_ADJ = 4,
    END_ADJ = 5,
    PITCH = 6,
    DIRECTION = 7,
    REPEAT = 8,
    USE_FILE_LOOP = 9,
    REWIND_MODE = 10,
    GATE_MODE = 11,
    OUT_L = 12,
    OUT_R = 13,
    FILE_POS_OUT = 14,
    PLAY_LENGTH_OUT = 15,
};

constexpr int32_t REV = 1, ON = 1, TRIGGER = 1, FILE_POS_MODE = 1;

// Input values of one sample; 1.0 stands for 10 V. The defaults play
// the whole file at the recorded speed with the gate open.
struct Controls {
    float gate = 1.0f;
    float rewind = 0.0f;
    float file_pos = 0.0f;
    float start = 0.0f;
    float end = 1.0f;
    float pitch = 0.5f;
};

using Script = std::function<void(int64_t k, Controls& c)>;

// One entry per sample in each list, all of equal length. Index 0 is the first sample of that Run,
// not of the Player's whole life.
struct Rendered {
    std::vector<float> l, r, pos, len;
};

// The path is relative to the working directory, and the folders are created on demand. Tests that
// use the same name share one file, so names should differ.
inline std::string FixturePath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path("test_files") / "wave_player";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".wav")).string();
}

inline std::string WriteFixture(const std::string& name, const Bytes& bytes) {
    const std::string path = FixturePath(name);
    // A failed write is recorded but does not stop the test, and the path is returned all the
    // same.
    EXPECT_TRUE(WriteBytes(path, bytes)) << path;
    return path;
}

// A file of distinct samples and what the reader makes of each frame.
struct TestWave {
    std::string path;
    int bits = 16;
    int channels = 1;
    int32_t frames = 0;
    std::vector<int32_t> samples;

    // Dividing by the positive full scale makes the largest sample 1.0, so the most negative one
    // lands just below -1.
    float Scale() const { return bits == 16 ? 1.0f / 32767.0f : 1.0f / 8388607.0f; }
    float L(int64_t k) const { return float(samples[size_t(k * channels)]) * Scale(); }
    // Samples are interleaved: stereo frame 3 has its left sample at index 6 and its right at 7.
    // In mono the added term is 0, so R equals L. The caller keeps k below frames.
    float R(int64_t k) const { return float(samples[size_t(k * channels + channels - 1)]) * Scale(); }
};

inline Format FormatOf(int bits, int channels, uint32_t rate) {
    Format f;
    f.bits = uint16_t(bits);
    f.channels = uint16_t(channels);
    f.rate = rate;
    return f;
}

inline TestWave MakeWave(const std::string& name, int bits, int channels, int32_t frames, uint32_t rate = 44100,
                         std::vector<Chunk> after_data = {}) {
    TestWave w;
    w.bits = bits;
    w.channels = channels;
    w.frames = frames;
    w.samples = TestSamples(bits, channels, frames);
    std::vector<Chunk> chunks = {FmtChunk(FormatOf(bits, channels, rate)), DataChunk(bits, w.samples)};
    // Extra chunks follow the sample data, so a reader meets them only after passing it.
    chunks.insert(chunks.end(), after_data.begin(), after_data.end());
    w.path = WriteFixture(name, Riff(chunks));
    return w;
}

class Player {
public:
    // streaming: report the gate as streaming, so that a render routine
    // (not the idle one) is chosen.
    explicit Player(const modhost::Plugin& plugin, float rate = 44100.0f, int32_t block = 256,
                    bool streaming = true, int32_t guard_samples = 8) {
        modhost::InstanceOptions o;
        o.sample_rate = rate;
        o.block_size = block;
        o.guard_samples = guard_samples;
        inst = testing_support::MakeInstance(plugin, o);
        block_ = block;
        inst->Open();
        if (streaming) {
            inst->SendPinEvent(GATE, se::PS_STREAMING, 0, inst->clock());
        }
    }

    void Load(const std::string& path) {
        // The text has to be in place before the event, which only announces that the pin changed.
        inst->SetPinText(FILE_NAME, path);
        inst->SendPinEvent(FILE_NAME, se::PS_ONCE, 0, inst->clock());
    }
    void Choose(int32_t pin, int32_t item, int32_t status = se::PS_STATIC) {
        inst->SendPinEvent(pin, status, item, inst->clock());
    }

    Rendered Run(int64_t frames, const Script& script = {}) {
        Rendered out;
        for (int64_t done = 0; done < frames;) {
            // The last block may be short: 600 frames at a block size of 256 run as 256, 256 and
            // 88.
            const int32_t n = int32_t(std::min<int64_t>(block_, frames - done));
            // The order here must match the assignments to in[0] to in[5] below. FILE_NAME is left
            // out because its text goes in through Load.
            float* in[6] = {inst->buffer(GATE),      inst->buffer(REWIND), inst->buffer(FILE_POS_IN),
                            inst->buffer(START_ADJ), inst->buffer(END_ADJ), inst->buffer(PITCH)};
            for (int32_t i = 0; i < n; ++i) {
                // Every sample starts from the defaults, so a script sets only what differs and
                // must set it again for each sample it should hold for.
                Controls c;
                if (script) {
                    script(sample_ + i, c);
                }
                in[0][i] = c.gate;
                in[1][i] = c.rewind;
                in[2][i] = c.file_pos;
                in[3][i] = c.start;
                in[4][i] = c.end;
                in[5][i] = c.pitch;
            }
            EXPECT_TRUE(inst->Process(n));
            const float* o[4] = {inst->buffer(OUT_L), inst->buffer(OUT_R), inst->buffer(FILE_POS_OUT),
                                 inst->buffer(PLAY_LENGTH_OUT)};
            // The outputs are copied before the next round, as the following Process call reuses
            // the buffers.
            out.l.insert(out.l.end(), o[0], o[0] + n);
            out.r.insert(out.r.end(), o[1], o[1] + n);
            out.pos.insert(out.pos.end(), o[2], o[2] + n);
            out.len.insert(out.len.end(), o[3], o[3] + n);
            done += n;
            sample_ += n;
        }
        // Checks that nothing was written beyond the ends of the buffers, including after a short
        // last block.
        EXPECT_TRUE(inst->GuardsIntact());
        return out;
    }

    int64_t sample() const { return sample_; }
    std::unique_ptr<modhost::Instance> inst;

private:
    int32_t block_ = 256;
    int64_t sample_ = 0;
};

}  // namespace wavtest
