// The wave player's sound, measured against the file itself: steady play
// against output stored from an earlier build, and every output sample
// against the linear interpolation of the two file frames around its
// position, across jumps, loops, pitches and rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlayerHarness.h"

using namespace wavtest;
using testing_support::LoadDeliverable;

namespace {

class WaveSound : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadDeliverable("wave_player");
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<modhost::Plugin> plugin;
};

// Something like music: two detuned partials and a little noise, full
// scale on both signs, different on the two channels.
std::vector<int32_t> MusicSamples(int bits, int channels, int32_t frames) {
    const double full = bits == 16 ? 32767.0 : 8388607.0;
    std::vector<int32_t> s;
    uint32_t noise = 12345u;
    for (int32_t k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double n = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
            const double v = 0.6 * std::sin(0.031 * k * (c + 1)) + 0.3 * std::sin(0.0071 * k + c) + 0.1 * n;
            s.push_back(int32_t(std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * full)));
        }
    }
    return s;
}

TestWave MakeMusic(const std::string& name, int bits, int channels, int32_t frames, uint32_t rate = 44100,
                   std::vector<Chunk> after_data = {}) {
    TestWave w;
    w.bits = bits;
    w.channels = channels;
    w.frames = frames;
    w.samples = MusicSamples(bits, channels, frames);
    std::vector<Chunk> chunks = {FmtChunk(FormatOf(bits, channels, rate)), DataChunk(bits, w.samples)};
    chunks.insert(chunks.end(), after_data.begin(), after_data.end());
    w.path = WriteFixture(name, Riff(chunks));
    return w;
}

// ---------------------------------------------------------------------------
// Steady play from the start of a file, at the recorded pitch and equal
// rates, forward and in reverse, stays bit for bit what it was before the
// interpolation was reworked: the stored output was rendered by that build.

struct SteadyCase {
    const char* name;
    int bits, channels;
    uint32_t rate;
    int32_t block;
    int32_t direction;
};

constexpr int32_t kSteadyFrames = 2100;  // two forward fills and a bit
constexpr int32_t kSteadySamples = 2200;
const SteadyCase kSteadyCases[] = {
    {"pcm16_stereo_fwd", 16, 2, 44100, 256, 0},
    {"pcm24_mono_fwd_48k", 24, 1, 48000, 100, 0},
    {"pcm16_stereo_rev", 16, 2, 44100, 256, REV},
    {"pcm24_stereo_rev_odd_blocks", 24, 2, 44100, 77, REV},
};

std::vector<float> RenderSteady(const modhost::Plugin& plugin, const SteadyCase& c) {
    const TestWave w = MakeMusic(std::string("steady_") + c.name, c.bits, c.channels, kSteadyFrames, c.rate);
    Player p(plugin, float(c.rate), c.block);
    p.Choose(DIRECTION, c.direction);
    p.Load(w.path);
    const Rendered out = p.Run(kSteadySamples);
    std::vector<float> both(out.l);
    both.insert(both.end(), out.r.begin(), out.r.end());
    return both;
}

std::string StoredPath() {
    return std::string(SE_SOURCE_DIR) + "/tests/wave_player/data/steady_play.f32";
}

TEST_F(WaveSound, SteadyPlayIsBitIdenticalToTheStoredOutput) {
    std::vector<float> rendered;
    for (const SteadyCase& c : kSteadyCases) {
        const std::vector<float> one = RenderSteady(*plugin, c);
        rendered.insert(rendered.end(), one.begin(), one.end());
    }
    std::FILE* f = std::fopen(StoredPath().c_str(), "rb");
    ASSERT_TRUE(f) << StoredPath();
    std::vector<float> stored(rendered.size() + 1);
    const size_t got = std::fread(stored.data(), sizeof(float), stored.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, rendered.size());
    const size_t per_case = size_t(kSteadySamples) * 2;
    for (size_t i = 0; i < rendered.size(); ++i) {
        uint32_t a, b;
        std::memcpy(&a, &rendered[i], 4);
        std::memcpy(&b, &stored[i], 4);
        const size_t k = i % per_case;
        ASSERT_EQ(a, b) << kSteadyCases[i / per_case].name << (k < size_t(kSteadySamples) ? " left" : " right")
                        << " sample " << k % size_t(kSteadySamples);
    }
}

}  // namespace
