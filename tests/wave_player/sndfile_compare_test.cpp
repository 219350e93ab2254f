// Files written by libsndfile, a common tool: the player's output, one
// frame late, equals libsndfile's own decoding of the file, sample for
// sample, for 16- and 24-bit, mono and stereo.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PlayerHarness.h"

using namespace wavtest;

namespace {

struct Case {
    int bits, channels;
};

class LibsndfileFiles : public ::testing::TestWithParam<Case> {};

TEST_P(LibsndfileFiles, PlayOneFrameLateExactlyAsLibsndfileDecodesThem) {
    const Case c = GetParam();
    const int32_t frames = 5000;
    const std::string path = FixturePath("sndfile_" + std::to_string(c.bits) + "_" + std::to_string(c.channels));

    // Full-scale noise with both extremes, written as 32-bit integers that
    // libsndfile reduces to the file's depth.
    std::mt19937 rng(1234u + uint32_t(c.bits * 10 + c.channels));
    std::vector<int32_t> written(size_t(frames) * size_t(c.channels));
    for (int32_t& s : written) {
        s = int32_t(rng());
    }
    written[0] = INT32_MAX;
    written[1] = INT32_MIN;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = c.channels;
    info.format = SF_FORMAT_WAV | (c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_int(out, written.data(), frames), frames);
    sf_close(out);

    // libsndfile's decoding, as integers of the file's depth.
    SF_INFO read_info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read_info);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(read_info.frames, frames);
    std::vector<int32_t> decoded(written.size());
    ASSERT_EQ(sf_readf_int(in, decoded.data(), frames), frames);
    sf_close(in);
    const int shift = 32 - c.bits;
    const float scale = c.bits == 16 ? 1.0f / 32767.0f : 1.0f / 8388607.0f;
    auto value = [&](int32_t k, int ch) {
        // libsndfile hands the sample back in the top bits.
        return float(decoded[size_t(k * c.channels + ch)] / (int32_t(1) << shift)) * scale;
    };

    auto plugin = testing_support::LoadDeliverable("wave_player");
    ASSERT_TRUE(plugin);
    Player p(*plugin);
    p.Load(path);
    const Rendered r = p.Run(frames);
    for (int32_t k = 0; k + 1 < frames; ++k) {
        ASSERT_EQ(r.l[size_t(k + 1)], value(k, 0)) << "frame " << k;
        ASSERT_EQ(r.r[size_t(k + 1)], value(k, c.channels - 1)) << "frame " << k;
    }
    // Full scale plays as exactly 1.0, and the most negative value a bit
    // beyond -1.
    EXPECT_EQ(r.l[1], 1.0f);
    if (c.channels == 2) {
        EXPECT_EQ(r.r[1], c.bits == 16 ? -1.0000305f : -1.0000001f);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LibsndfileFiles,
                         ::testing::Values(Case{16, 1}, Case{16, 2}, Case{24, 1}, Case{24, 2}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "pcm" + std::to_string(i.param.bits) + (i.param.channels == 1 ? "_mono" : "_stereo");
                         });

}  // namespace
