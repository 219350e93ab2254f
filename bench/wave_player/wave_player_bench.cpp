// The wave player's render cost per output sample for forward, reverse
// and pitched play, driven through our host one 1024-sample block per
// iteration, against a baseline that does the same job in the plainest
// way: libsndfile reads the same file into floats in runs of 1023 frames
// whenever the position leaves them, and a loop interpolates linearly.
// Both loop over the whole file, so every run includes its file reads.
//
// The player runs twice: with every control static (the host reports no
// input as streaming, the common case) and with every control streaming,
// where it must look at each input on every sample.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WavBuilder.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kFrames = 441000;  // 10 s at 44.1 kHz

// Playing speeds: 5 V plays as recorded, 5.7 V about 1.62 times faster.
constexpr float kPitchRecorded = 0.5f;
constexpr float kPitchUp = 0.57f;

const std::string& FilePath(int bits) {
    static std::string paths[2];
    std::string& path = paths[bits == 24];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("wave_player_bench_" + std::to_string(bits) + ".wav"))
                   .string();
        wavtest::Format f;
        f.bits = uint16_t(bits);
        f.channels = 2;
        wavtest::WriteBytes(path, wavtest::SimpleWave(f, wavtest::TestSamples(bits, 2, kFrames)));
    }
    return path;
}

// ---------------------------------------------------------------------------
// The player through our host

struct PlayerSetup {
    std::unique_ptr<modhost::Plugin> plugin;
    std::unique_ptr<modhost::Instance> inst;
};

bool MakePlayer(PlayerSetup& s, int bits, bool reverse, float pitch, bool streaming, benchmark::State& state) {
    std::string error;
    s.plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, "wave_player"), &error);
    if (!s.plugin) {
        state.SkipWithError(error.c_str());
        return false;
    }
    modhost::InstanceOptions o;
    o.block_size = kBlock;
    o.trace = false;
    s.inst = modhost::Instance::Create(*s.plugin, o, &error);
    if (!s.inst) {
        state.SkipWithError(error.c_str());
        return false;
    }
    s.inst->Open();
    const float values[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, pitch};  // gate .. pitch
    for (int32_t pin = 0; pin < 7; ++pin) {
        if (pin == 2) {
            continue;
        }
        float* b = s.inst->buffer(pin);
        for (int32_t i = 0; i < kBlock; ++i) {
            b[i] = values[pin < 2 ? pin : pin - 1];
        }
    }
    // Gate, Rewind, File Pos, Start Adj, End Adj and Pitch.
    for (int32_t pin : {0, 1, 3, 4, 5, 6}) {
        s.inst->SendPinEvent(pin, streaming ? se::PS_STREAMING : se::PS_STATIC, 0, 0);
    }
    s.inst->SendPinEvent(8, se::PS_STATIC, 1, 0);  // repeat: loop over the file
    s.inst->SendPinEvent(7, se::PS_STATIC, reverse ? 1 : 0, 0);
    s.inst->SetPinText(2, FilePath(bits));
    s.inst->SendPinEvent(2, se::PS_ONCE, 0, 0);
    s.inst->Process(kBlock);
    return true;
}

void RunPlayer(benchmark::State& state, int bits, bool reverse, float pitch, bool streaming) {
    PlayerSetup s;
    if (!MakePlayer(s, bits, reverse, pitch, streaming, state)) {
        return;
    }
    const float* out = s.inst->buffer(12);
    for (auto _ : state) {
        s.inst->Process(kBlock);
        benchmark::DoNotOptimize(out[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// ---------------------------------------------------------------------------
// Baseline: libsndfile plus linear interpolation

class SndfileInterpolator {
public:
    SndfileInterpolator(const std::string& path, float increment) : m_increment(increment) {
        SF_INFO info{};
        m_file = sf_open(path.c_str(), SFM_READ, &info);
        if (m_file) {
            m_frames = info.frames;
            m_channels = info.channels;
            m_buf.resize(size_t(1024 * m_channels));
        }
        m_pos = increment < 0.0f ? double(m_frames - 1) : 0.0;
    }
    ~SndfileInterpolator() {
        if (m_file) {
            sf_close(m_file);
        }
    }
    bool ok() const { return m_file != nullptr && m_frames > 2; }

    // The reads happen in an outer loop, the samples in a function of
    // their own that calls nothing, with the state in locals. Written as
    // one loop with the libsndfile calls inside, the position cannot stay
    // in a register (no vector register survives a call on x86-64 Linux):
    // it went through the stack on every sample, on the one chain that
    // every sample waits for, and the increment was reloaded after every
    // store to an output, which may alias it. That made this baseline run
    // at about half the speed of the plain job it stands for.
    void Render(float* left, float* right, int32_t n) {
        const double last = double(m_frames - 1);
        int32_t k = 0;
        while (k < n) {
            if (m_pos >= last) {
                m_pos -= last;
            } else if (m_pos < 0.0) {
                m_pos += last;
            }
            const sf_count_t e = sf_count_t(m_pos);
            if (e < m_start || e + 1 >= m_start + m_count) {
                // Reverse play reads the frame after e too, so that the
                // run serves e itself.
                m_start = m_increment > 0.0f ? e : std::max<sf_count_t>(e - 1021, 0);
                sf_seek(m_file, m_start, SEEK_SET);
                m_count = sf_readf_float(m_file, m_buf.data(), 1023);
            }
            k += Interpolate(m_buf.data(), m_channels, int32_t(m_start), int32_t(m_start + m_count), last,
                             m_increment, &m_pos, left + k, right + k, n - k);
        }
    }

    // Plays from the frames [start, end) in `buf` until a position needs
    // frames outside them; returns the samples played. Frame numbers are
    // 32-bit here: a 64-bit conversion per sample would cost a library
    // call on a 32-bit x86.
    __attribute__((noinline)) static int32_t Interpolate(const float* buf, int ch, int32_t start,
                                                         int32_t end, double last, float increment,
                                                         double* position, float* left, float* right,
                                                         int32_t n) {
        double pos = *position;
        int32_t k = 0;
        for (; k < n; ++k) {
            if (pos >= last) {
                pos -= last;
            } else if (pos < 0.0) {
                pos += last;
            }
            const int32_t e = int32_t(pos);
            if (e < start || e + 1 >= end) {
                break;
            }
            const float f = float(pos - double(e));
            const float* a = &buf[size_t((e - start) * ch)];
            const float* b = a + ch;
            left[k] = a[0] + (b[0] - a[0]) * f;
            right[k] = a[ch - 1] + (b[ch - 1] - a[ch - 1]) * f;
            pos += increment;
        }
        *position = pos;
        return k;
    }

private:
    SNDFILE* m_file = nullptr;
    sf_count_t m_frames = 0;
    int m_channels = 1;
    std::vector<float> m_buf;
    sf_count_t m_start = 0;
    sf_count_t m_count = 0;
    double m_pos = 0.0;
    float m_increment;
};

void RunSndfile(benchmark::State& state, int bits, float increment) {
    SndfileInterpolator player(FilePath(bits), increment);
    if (!player.ok()) {
        state.SkipWithError("libsndfile could not open the file");
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        player.Render(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

const float kUp = float(std::pow(2.0, 0.7));  // what 5.7 V plays at

void BM_PlayerForward(benchmark::State& s) { RunPlayer(s, 16, false, kPitchRecorded, false); }
void BM_PlayerReverse(benchmark::State& s) { RunPlayer(s, 16, true, kPitchRecorded, false); }
void BM_PlayerPitched(benchmark::State& s) { RunPlayer(s, 16, false, kPitchUp, false); }
void BM_PlayerForward24(benchmark::State& s) { RunPlayer(s, 24, false, kPitchRecorded, false); }
void BM_PlayerForwardStreaming(benchmark::State& s) { RunPlayer(s, 16, false, kPitchRecorded, true); }
void BM_PlayerReverseStreaming(benchmark::State& s) { RunPlayer(s, 16, true, kPitchRecorded, true); }
void BM_PlayerPitchedStreaming(benchmark::State& s) { RunPlayer(s, 16, false, kPitchUp, true); }
void BM_PlayerForward24Streaming(benchmark::State& s) { RunPlayer(s, 24, false, kPitchRecorded, true); }
void BM_SndfileForward(benchmark::State& s) { RunSndfile(s, 16, 1.0f); }
void BM_SndfileReverse(benchmark::State& s) { RunSndfile(s, 16, -1.0f); }
void BM_SndfilePitched(benchmark::State& s) { RunSndfile(s, 16, kUp); }
void BM_SndfileForward24(benchmark::State& s) { RunSndfile(s, 24, 1.0f); }

BENCHMARK(BM_SndfileForward)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerForward)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerForwardStreaming)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_SndfileReverse)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerReverse)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerReverseStreaming)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_SndfilePitched)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerPitched)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerPitchedStreaming)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_SndfileForward24)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerForward24)->ComputeStatistics("min", bench_support::Fastest);
BENCHMARK(BM_PlayerForward24Streaming)->ComputeStatistics("min", bench_support::Fastest);

}  // namespace

int main(int argc, char** argv) {
    // Five short repetitions of each, interleaved in a random order so that
    // a change in the machine's load falls on the player and its baseline
    // alike; the fastest of each counts (its "min" statistic, see the
    // reporter). The command line may say otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char min_time[] = "--benchmark_min_time=0.2";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, min_time, interleave});
    int count = int(args.size());
    return bench_support::RunWithRatios(count, args.data(),
                                        {{"BM_PlayerForward", "BM_SndfileForward"},
                                         {"BM_PlayerReverse", "BM_SndfileReverse"},
                                         {"BM_PlayerPitched", "BM_SndfilePitched"},
                                         {"BM_PlayerForward24", "BM_SndfileForward24"},
                                         {"BM_PlayerForwardStreaming", "BM_SndfileForward"},
                                         {"BM_PlayerReverseStreaming", "BM_SndfileReverse"},
                                         {"BM_PlayerPitchedStreaming", "BM_SndfilePitched"},
                                         {"BM_PlayerForward24Streaming", "BM_SndfileForward24"}});
}
