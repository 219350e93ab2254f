// The wave player's sound, measured against the file itself: steady play
// against output stored from an earlier build, and every output sample
// against the linear interpolation of the two file frames around its
// position, across jumps, loops, pitches and rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PitchTable.h"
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

// ---------------------------------------------------------------------------
// Every output sample against the file: the linear interpolation of the two
// frames around the position it sounds (silence before frame 0 and after
// the last). Going forward a position p sounds p - 1, in reverse p itself.
// With repeat on, the span's last frame runs into its first as into a
// neighbour. The position comes from the File Pos output; the files have
// 2049 frames, so that File Pos is the position over 2048 and loses
// nothing but the float's last bits.

constexpr int32_t kRefFrames = 2049;
constexpr double kPi = 3.14159265358979323846;

// The value the file gives at sounding position q.
float Reference(const TestWave& w, bool left, double q) {
    const double below = std::floor(q);
    const int64_t e = int64_t(below);
    const float f = float(q - below);
    auto frame = [&](int64_t k) { return (k < 0 || k >= w.frames) ? 0.0f : (left ? w.L(k) : w.R(k)); };
    const float a = frame(e);
    return a + (frame(e + 1) - a) * f;
}

// Frames per sample at pitch `volts`, the same float the player computes.
float Increment(float volts, uint32_t file_rate, float host_rate) {
    float rate = 0.0f, scale = 0.0f;
    EXPECT_TRUE(wave_player::SpeedFor(wave_player::PitchTable(), volts / 10.0f, float(file_rate) / host_rate, host_rate,
                                      &rate, &scale));
    return rate;
}

struct RefCase {
    std::string name;
    uint32_t file_rate = 44100;
    float host_rate = 44100.0f;
    float volts = 5.0f;
    int32_t direction = 0;
    int32_t repeat = 0, use_file_loop = 0, gate_mode = 0;
    std::pair<int32_t, int32_t> loop{0, 0};  // a sampler loop when end > 0
    int64_t samples = 3000;
    Script script;                // changes only at multiples of 256
    std::vector<int64_t> silent;  // samples that must be silent
    int64_t reverse_at = -1;      // Direction goes to Rev here
    int64_t new_file_at = -1;     // a second file is loaded here
};

struct RefRun {
    Rendered out;
    std::vector<int> file_of;  // 0 or 1: which file each sample played
    std::vector<int> reverse;  // the direction of each sample
};

class SoundAgainstTheFile : public WaveSound, public ::testing::WithParamInterface<RefCase> {
protected:
    // streaming: the gate is reported streaming, so the per-sample
    // transport runs; otherwise no input streams and the steady routine
    // plays (the scripts change inputs only at block starts, where a host
    // would send their events).
    RefRun Play(const RefCase& c, const TestWave& a, const TestWave& b, bool streaming) {
        Player p(*plugin, c.host_rate, 256, streaming);
        p.Choose(REPEAT, c.repeat);
        p.Choose(USE_FILE_LOOP, c.use_file_loop);
        p.Choose(GATE_MODE, c.gate_mode);
        p.Choose(DIRECTION, c.direction);
        p.Load(a.path);
        const float pitch = c.volts / 10.0f;
        Script script = [&](int64_t k, Controls& ctl) {
            ctl.pitch = pitch;
            if (c.script) {
                c.script(k, ctl);
            }
        };
        RefRun run;
        int file = 0;
        int rev = c.direction == REV;
        for (int64_t done = 0; done < c.samples;) {
            if (done == c.reverse_at) {
                p.Choose(DIRECTION, REV);
                rev = 1;
            }
            if (done == c.new_file_at) {
                p.Load(b.path);
                file = 1;
            }
            const Rendered part = p.Run(256, script);
            for (auto v : {&Rendered::l, &Rendered::r, &Rendered::pos, &Rendered::len}) {
                (run.out.*v).insert((run.out.*v).end(), (part.*v).begin(), (part.*v).end());
            }
            run.file_of.insert(run.file_of.end(), 256, file);
            run.reverse.insert(run.reverse.end(), 256, rev);
            done += 256;
        }
        return run;
    }
};

// The frames a repeat goes round, both played on every pass.
struct Span {
    double first = 0.0, last = 0.0;
};

// The span of a case at sample k: the file's loop (the whole file without
// one), or Start Adj to End Adj.
Span SpanAt(const RefCase& c, int64_t k) {
    const float last_frame = float(kRefFrames - 1);
    if (c.use_file_loop) {
        return c.loop.second > 0 ? Span{double(c.loop.first), double(c.loop.second)} : Span{0.0, last_frame};
    }
    Controls ctl;
    if (c.script) {
        c.script(k, ctl);
    }
    return {std::max(0.0, double(ctl.start * last_frame)), std::min(double(last_frame), double(ctl.end * last_frame))};
}

// The sound at sounding position q with repeat on: between the span's last
// frame and its first the line from the one to the other, as between any
// two neighbouring frames; elsewhere the file itself.
float LoopReference(const TestWave& w, bool left, double q, const Span& span, bool reverse) {
    const bool seam = reverse ? (q < span.first && q > span.first - 1.0) : (q > span.last && q < span.last + 1.0);
    if (!seam) {
        return Reference(w, left, q);
    }
    const float f = float(reverse ? q - (span.first - 1.0) : q - span.last);
    const float a = Reference(w, left, span.last);
    return a + (Reference(w, left, span.first) - a) * f;
}

// A sounding position that went past the end of the span comes round.
double Round(double q, const Span& span, bool reverse) {
    const double length = span.last - span.first + 1.0;
    if (!reverse && q >= span.last + 1.0) {
        return q - length;
    }
    if (reverse && q <= span.first - 1.0) {
        return q + length;
    }
    return q;
}

TEST_P(SoundAgainstTheFile, EverySampleIsTheFileAtItsPosition) {
    const RefCase& c = GetParam();
    std::vector<Chunk> smpl;
    if (c.loop.second > 0) {
        smpl.push_back({"smpl", SmplBody(c.loop.first, c.loop.second)});
    }
    const TestWave a = MakeMusic(std::string("ref_a_") + c.name, 16, 2, kRefFrames, c.file_rate, smpl);
    const TestWave b = MakeMusic(std::string("ref_b_") + c.name, 24, 1, kRefFrames, c.file_rate);
    const float inc = Increment(c.volts, c.file_rate, c.host_rate);
    const RefRun run = Play(c, a, b, true);
    const Rendered& out = run.out;
    int64_t checked = 0;
    // Where the next sample would sound if nothing moved the position:
    // File Pos out stays within 0 to 10 V, so near the ends of the file
    // the position is followed from sample to sample instead.
    // The load puts forward play at position 0, which sounds frame -1;
    // reverse play at the last frame, or with repeat on where it was (0).
    double next = c.direction != REV ? -1.0 : (c.repeat ? 0.0 : double(kRefFrames - 1));
    for (size_t k = 0; k < out.l.size(); ++k) {
        const TestWave& w = run.file_of[k] ? b : a;
        const bool rev = run.reverse[k];
        const double step = rev ? -double(inc) : double(inc);
        const Span span = SpanAt(c, int64_t(k));
        double sounds;
        if (out.pos[k] > 0.0f && out.pos[k] < 1.0f) {
            // The position before this sample's step.
            const double before = double(out.pos[k]) * (kRefFrames - 1) - step;
            sounds = rev ? before : before - 1.0;
        } else {
            sounds = c.repeat ? Round(next, span, rev) : next;
        }
        next = sounds + step;
        if (std::find(c.silent.begin(), c.silent.end(), int64_t(k)) != c.silent.end()) {
            ASSERT_EQ(out.l[k], 0.0f) << c.name << " sample " << k;
            continue;
        }
        const float want_l = c.repeat ? LoopReference(w, true, sounds, span, rev) : Reference(w, true, sounds);
        const float want_r = c.repeat ? LoopReference(w, false, sounds, span, rev) : Reference(w, false, sounds);
        ASSERT_NEAR(out.l[k], want_l, 2e-4) << c.name << " sample " << k << " sounds " << sounds;
        ASSERT_NEAR(out.r[k], want_r, 2e-4) << c.name << " sample " << k << " sounds " << sounds;
        checked += out.l[k] != 0.0f;
    }
    // Most samples are sound: the reference is not met by silence.
    EXPECT_GT(checked, int64_t(out.l.size()) * 3 / 4) << c.name;

    // The steady routine, which plays straight from the window while no
    // input streams, gives the very same bits.
    const RefRun steady = Play(c, a, b, false);
    for (size_t k = 0; k < out.l.size(); ++k) {
        ASSERT_EQ(steady.out.l[k], out.l[k]) << c.name << " sample " << k;
        ASSERT_EQ(steady.out.r[k], out.r[k]) << c.name << " sample " << k;
        ASSERT_EQ(steady.out.pos[k], out.pos[k]) << c.name << " sample " << k;
        ASSERT_EQ(steady.out.len[k], out.len[k]) << c.name << " sample " << k;
    }
}

RefCase Case(const char* name) {
    RefCase c;
    c.name = name;
    return c;
}

std::vector<RefCase> RefCases() {
    std::vector<RefCase> cases;
    {
        // A loop longer than the buffers: every wrap needs a fill.
        RefCase c = Case("wrap_fwd");
        c.repeat = ON;
        c.use_file_loop = ON;
        c.loop = {500, 1799};
        c.samples = 5120;
        cases.push_back(c);
        c.name = "wrap_rev_pitched";
        c.direction = REV;
        c.volts = 6.3f;
        cases.push_back(c);
        c.name = "wrap_fwd_short_loop_pitched";
        c.direction = 0;
        c.loop = {1000, 1099};
        c.volts = 4.7f;
        cases.push_back(c);
    }
    {
        // Rewind to a fractional start, past the buffers' reach.
        RefCase c = Case("rewind");
        c.repeat = ON;
        c.script = [](int64_t k, Controls& ctl) {
            ctl.start = 0.3f;
            ctl.rewind = (k >= 1536 && k < 1792) ? 1.0f : 0.0f;
        };
        c.samples = 2560;
        cases.push_back(c);
        c.name = "rewind_rev";
        c.direction = REV;
        c.script = [](int64_t k, Controls& ctl) {
            ctl.end = 0.9f;
            ctl.rewind = (k >= 1024 && k < 1280) ? 1.0f : 0.0f;
        };
        cases.push_back(c);
    }
    {
        // A trigger, play, and a retrigger: rewind and a new gate step.
        RefCase c = Case("retrigger");
        c.gate_mode = TRIGGER;
        c.repeat = ON;
        c.script = [](int64_t k, Controls& ctl) {
            ctl.gate = (k < 256 || (k >= 1280 && k < 1536)) ? 0.0f : 1.0f;
            ctl.rewind = (k >= 1280 && k < 1536) ? 1.0f : 0.0f;
        };
        c.samples = 2560;
        for (int64_t k = 0; k < 256; ++k) {
            c.silent.push_back(k);
        }
        cases.push_back(c);
    }
    {
        // File Pos moves the position: one silent sample, then play.
        RefCase c = Case("file_pos_jump");
        c.repeat = ON;
        c.script = [](int64_t k, Controls& ctl) { ctl.file_pos = k < 768 ? 0.0f : (k < 1792 ? 0.7f : 0.1f); };
        c.silent = {768, 1792};
        c.samples = 2560;
        cases.push_back(c);
    }
    {
        RefCase c = Case("file_change");
        c.new_file_at = 1024;
        c.samples = 2048;
        cases.push_back(c);
        c.name = "file_change_rev";
        c.direction = REV;
        cases.push_back(c);
    }
    {
        RefCase c = Case("direction_change");
        c.reverse_at = 1280;
        c.volts = 5.5f;
        c.samples = 2560;
        cases.push_back(c);
    }
    // Every pitch, both ways, looping over the whole file.
    for (float v : {-10.0f, -6.0f, -1.0f, 0.0f, 2.5f, 4.0f, 6.0f, 7.0f, 8.5f, 9.99f}) {
        for (int32_t dir : {0, REV}) {
            RefCase c = Case("");
            c.name = "pitch_" + std::to_string(int(std::lround(std::fabs(v) * 100))) + (v < 0 ? "_below" : "") +
                     (dir ? "_rev" : "_fwd");
            c.volts = v;
            c.direction = dir;
            c.repeat = ON;
            c.use_file_loop = ON;
            c.samples = 4096;
            cases.push_back(c);
        }
    }
    // File rates other than the host's.
    for (auto [file_rate, host_rate, name] :
         {std::tuple<uint32_t, float, const char*>{48000, 44100.0f, "file_48k_host_44k1"},
          {22050, 44100.0f, "file_22k05_host_44k1"},
          {44100, 96000.0f, "file_44k1_host_96k"}}) {
        RefCase c = Case(name);
        c.file_rate = file_rate;
        c.host_rate = host_rate;
        c.samples = 4096;
        c.repeat = ON;
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundAgainstTheFile, ::testing::ValuesIn(RefCases()),
                         [](const ::testing::TestParamInfo<RefCase>& i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Repeats that touch the file's first or last frame, at pitch ratios below,
// at and above 1 and in both directions, against the sound the file's
// frames make when their span is played round and round: the last frame
// runs into the first as into a neighbour. Each file holds a sine with a
// whole number of cycles over the span, starting at 0 on its first frame,
// so that the wrap falls where the sine is steepest and a clean wrap is a
// step like the largest of the others: near every wrap the output may step
// no more than it does anywhere else in the render (plus 10%).

struct EdgeCase {
    const char* how;      // "ends": Start/End Adj, "loop": the file's loop, "whole": Use File Loop without one,
                          // "file_pos": File Pos to End Adj (forward) or Start Adj to File Pos (reverse)
    int32_t first, last;  // the span, in frames of a 2049-frame file
    uint32_t file_rate;   // on a 44.1 kHz host: the pitch ratio
    int32_t direction;
};

constexpr int32_t kEdgeFrames = 2049;
constexpr int64_t kEdgeSamples = 10000;

class EdgeRepeat : public WaveSound, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeRepeat, WrapsAreNoLouderThanAnyOtherStep) {
    const EdgeCase& c = GetParam();
    const std::string how = c.how;
    const bool rev = c.direction == REV;
    const double first = c.first, last = c.last, length = last - first + 1.0;
    const int32_t cycles = int32_t(std::lround(length / 100.0));
    std::vector<int32_t> s;
    for (int32_t k = 0; k < kEdgeFrames; ++k) {
        s.push_back(int32_t(std::lround(0.9 * 32767.0 * std::sin(2.0 * kPi * cycles * (k - first) / length))));
    }
    std::vector<Chunk> chunks = {FmtChunk(FormatOf(16, 1, c.file_rate)), DataChunk(16, s)};
    if (how == "loop") {
        chunks.push_back({"smpl", SmplBody(c.first, c.last)});
    }
    TestWave w;
    w.frames = kEdgeFrames;
    w.samples = s;
    w.path = WriteFixture("edge_" + how + "_" + std::to_string(c.first) + "_" + std::to_string(c.last) + "_" +
                              std::to_string(c.file_rate) + (rev ? "_rev" : "_fwd"),
                          Riff(chunks));

    // "file_pos": in File Pos rewind mode repeat goes round from File Pos
    // to End Adj going forward, from Start Adj to File Pos in reverse.
    const bool to_file_pos = how == "file_pos";
    const float at_first = float(c.first) / float(kEdgeFrames - 1), at_last = float(c.last) / float(kEdgeFrames - 1);
    const float file_pos = to_file_pos ? (rev ? at_last : at_first) : 0.0f;
    Player p(*plugin, 44100.0f, 256);
    p.Choose(REPEAT, ON);
    p.Choose(USE_FILE_LOOP, how == "ends" || to_file_pos ? 0 : ON);
    p.Choose(REWIND_MODE, to_file_pos ? FILE_POS_MODE : 0);
    p.Choose(DIRECTION, c.direction);
    p.Load(w.path);
    const Rendered out = p.Run(kEdgeSamples, [&](int64_t, Controls& ctl) {
        if (how == "ends") {
            ctl.start = at_first;
            ctl.end = at_last;
        }
        if (to_file_pos) {
            ctl.file_pos = file_pos;
            (rev ? ctl.start : ctl.end) = rev ? at_first : at_last;
        }
    });

    // The reference: the position moves by the increment each sample and
    // goes round the span once it passes its end; forward play starts at
    // frame -1 (silence before the file), reverse at frame 0, where a
    // repeating load leaves it. A File Pos away from 0 moves the position
    // there on the first sample, which is silent.
    const double step = double(float(c.file_rate) / 44100.0f) * (rev ? -1.0 : 1.0);
    double q = rev ? 0.0 : -1.0;
    int64_t from = 0;
    if (file_pos != 0.0f) {
        ASSERT_EQ(out.l[0], 0.0f);
        q = double(float(kEdgeFrames - 1) * file_pos) - (rev ? 0.0 : 1.0);
        from = 1;
    }
    std::vector<int64_t> wraps;
    for (int64_t k = from; k < kEdgeSamples; ++k) {
        if (!rev && q >= last + 1.0) {
            q -= length;
            wraps.push_back(k);
        } else if (rev && q <= first - 1.0) {
            // From below the span (the start, before the first pass) a
            // repeat begins at its last frame.
            q = first - 1.0 - q < -step ? q + length : last;
            wraps.push_back(k);
        }
        float want;
        if (!rev && q > last) {
            want = Reference(w, true, last) + (Reference(w, true, first) - Reference(w, true, last)) * float(q - last);
        } else if (rev && q < first && q > first - 1.0) {
            want = Reference(w, true, last) +
                   (Reference(w, true, first) - Reference(w, true, last)) * float(q - (first - 1.0));
        } else {
            want = Reference(w, true, q);
        }
        ASSERT_NEAR(out.l[size_t(k)], want, 1e-5) << "sample " << k << " sounds " << q;
        q += step;
    }
    ASSERT_GE(wraps.size(), 2u);

    // Steps near a wrap against all others, leaving out the first samples
    // (play starting from the silence before the file).
    auto near_wrap = [&](int64_t k) {
        for (int64_t at : wraps) {
            if (k >= at - 3 && k <= at + 3) {
                return true;
            }
        }
        return false;
    };
    double at_wraps = 0.0, elsewhere = 0.0;
    for (int64_t k = 4; k < kEdgeSamples; ++k) {
        const double d = std::fabs(double(out.l[size_t(k)]) - double(out.l[size_t(k - 1)]));
        (near_wrap(k) ? at_wraps : elsewhere) = std::max(near_wrap(k) ? at_wraps : elsewhere, d);
    }
    EXPECT_GT(elsewhere, 0.0);
    EXPECT_LE(at_wraps, elsewhere * 1.1) << "largest step near a wrap " << at_wraps << ", elsewhere " << elsewhere;
}

std::vector<EdgeCase> EdgeCases() {
    struct Span {
        const char* how;
        int32_t first, last;
    };
    const Span spans[] = {{"ends", 0, 2048},    {"whole", 0, 2048},    {"loop", 0, 2048},
                          {"ends", 0, 1024},    {"loop", 0, 1024},     {"ends", 1024, 2048},
                          {"loop", 1024, 2048}, {"file_pos", 0, 1024}, {"file_pos", 1024, 2048}};
    // Pitch ratios 0.5, 0.7, 1, 1.3 and 2.
    const uint32_t rates[] = {22050, 30870, 44100, 57330, 88200};
    std::vector<EdgeCase> cases;
    for (const Span& span : spans) {
        for (uint32_t rate : rates) {
            for (int32_t dir : {0, REV}) {
                cases.push_back({span.how, span.first, span.last, rate, dir});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Spans, EdgeRepeat, ::testing::ValuesIn(EdgeCases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                             return std::string(i.param.how) + "_" + std::to_string(i.param.first) + "_" +
                                    std::to_string(i.param.last) + "_ratio_" +
                                    std::to_string(i.param.file_rate * 10 / 44100) +
                                    (i.param.direction ? "_rev" : "_fwd");
                         });

// ---------------------------------------------------------------------------
// Whole 100-frame sine cycles, the loop over one of them, on repeat at the
// recorded pitch and the file's own rate: the output is the sine, exactly
// periodic.

TEST_F(WaveSound, ASingleCycleLoopPlaysTheSineWithPeriodOneHundred) {
    for (auto loop : {std::pair<int32_t, int32_t>{0, 99}, {300, 399}}) {
        SCOPED_TRACE(loop.first);
        std::vector<int32_t> s;
        for (int32_t k = 0; k < 1000; ++k) {
            s.push_back(int32_t(std::lround(32767.0 * std::sin(2.0 * kPi * k / 100.0))));
        }
        const std::string path = WriteFixture(
            "sine_cycles",
            Riff({FmtChunk(FormatOf(16, 1, 44100)), DataChunk(16, s), {"smpl", SmplBody(loop.first, loop.second)}}));
        Player p(*plugin);
        p.Choose(REPEAT, ON);
        p.Choose(USE_FILE_LOOP, ON);
        p.Load(path);
        const Rendered out = p.Run(3000);
        // After the first pass into the loop, every sample repeats 100 later
        // and is the sine (forward play sounds one frame late).
        const size_t from = size_t(loop.second) + 2;
        for (size_t k = from; k + 100 < out.l.size(); ++k) {
            ASSERT_EQ(out.l[k + 100], out.l[k]) << k;
        }
        for (size_t k = 1; k < out.l.size(); ++k) {
            ASSERT_NEAR(out.l[k], std::sin(2.0 * kPi * double(k - 1) / 100.0), 0.02) << k;
        }
    }
}

}  // namespace
