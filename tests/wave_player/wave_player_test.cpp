// The wave player deliverable, driven through our host: identity and pins,
// forward and reverse play, rates and pitch, every gate and repeat mode
// with rewind and File Pos, loop points, truncated files, idle and sleep,
// and hostile files and inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PlayerHarness.h"
#include "modhost/patch.h"

using namespace wavtest;
using testing_support::LoadDeliverable;

namespace {

class WavePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = LoadDeliverable("wave_player");
        ASSERT_TRUE(plugin);
    }
    std::unique_ptr<modhost::Plugin> plugin;
};

// Every entry from `from` on equals 0 (both channels).
void ExpectSilentFrom(const Rendered& out, size_t from, size_t to = size_t(-1)) {
    to = std::min(to, out.l.size());
    for (size_t k = from; k < to; ++k) {
        ASSERT_EQ(out.l[k], 0.0f) << "sample " << k;
        ASSERT_EQ(out.r[k], 0.0f) << "sample " << k;
    }
}

// Output sample k equals frame `frame` of the file, both channels.
#define EXPECT_FRAME(out, k, w, frame)                                                   \
    do {                                                                                 \
        ASSERT_EQ((out).l[size_t(k)], (w).L(frame)) << "sample " << (k) << " frame " << (frame); \
        ASSERT_EQ((out).r[size_t(k)], (w).R(frame)) << "sample " << (k) << " frame " << (frame); \
    } while (0)

// ---------------------------------------------------------------------------
// Identity and pins

TEST_F(WavePlayer, DescribesItselfAsAVariantBModule) {
    EXPECT_EQ(plugin->variant(), modhost::Variant::B);
    const auto& d = plugin->description();
    EXPECT_EQ(d.name, "QV_Reelmont2+");
    EXPECT_EQ(d.id, "morvane Reelmont2+ module ");
    EXPECT_EQ(d.sdk_version, 2170);
    // A title line with the version, credit lines, two blank lines, then
    // the fixed text, which has no line feed after its last line.
    const std::string first_line = d.about.substr(0, d.about.find('\n'));
    EXPECT_NE(first_line.find("V1.0.1"), std::string::npos);
    EXPECT_NE(d.about.find("\n\n\nPlays 16-bit and 24-bit PCM WAVE files recorded at any sample rate.\n"),
              std::string::npos);
    EXPECT_NE(d.about.find("\n   Gate\n\t- Trigger mode - Starts play."), std::string::npos);
    const std::string tail = "   Play Length (ms) - Playing time from start to end of file, adjusted\n"
                             "\tfor Start Adj, End Adj, and Pitch.";
    ASSERT_GE(d.about.size(), tail.size());
    EXPECT_EQ(d.about.substr(d.about.size() - tail.size()), tail);

    // Index 1: only the framework version is written.
    se::ModuleInfo info;
    std::memset(&info, 0xAB, sizeof info);
    se::ModuleInfo before = info;
    EXPECT_EQ(plugin->get_module_properties()(1, &info), 0);
    EXPECT_EQ(info.sdk_version, 2170);
    EXPECT_EQ(std::memcmp(&info, &before, offsetof(se::ModuleInfo, sdk_version)), 0);
    // Only kind 1 of index 0 makes a module.
    EXPECT_EQ(plugin->make_module()(0, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(plugin->make_module()(1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(plugin->make_module()(0, 3, nullptr, nullptr), nullptr);
}

TEST_F(WavePlayer, DescribesItsSixteenPins) {
    struct Expected {
        const char* name;
        int32_t direction, datatype;
        const char* default_value;
        const char* extra;
        int32_t flags;
    } expected[] = {
        {"Gate", se::DIR_IN, se::PT_AUDIO, "0", nullptr, 0},
        {"Rewind", se::DIR_IN, se::PT_AUDIO, "0", nullptr, 0},
        {"Wave File in", se::DIR_IN, se::PT_TEXT, nullptr, "wav", se::PF_FILENAME},
        {"File Pos", se::DIR_IN, se::PT_AUDIO, "0", nullptr, 0},
        {"Start Adj", se::DIR_IN, se::PT_AUDIO, "0", nullptr, 0},
        {"End Adj", se::DIR_IN, se::PT_AUDIO, "10", nullptr, 0},
        {"Pitch", se::DIR_IN, se::PT_AUDIO, "5", nullptr, 0},
        {"Direction", se::DIR_IN, se::PT_LIST, "0", "Fwd,Rev", 0},
        {"Repeat", se::DIR_IN, se::PT_LIST, "0", "Off,On", 0},
        {"Use File Loop", se::DIR_IN, se::PT_LIST, "0", "Off,On", 0},
        {"Rewind Mode", se::DIR_IN, se::PT_LIST, "0", "Full,File Pos", 0},
        {"Gate Mode", se::DIR_IN, se::PT_LIST, "0", "Off/On,Trigger", 0},
        {"Output L", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
        {"Output R", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
        {"File Pos", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
        {"Play Length (ms)", se::DIR_OUT, se::PT_AUDIO, nullptr, nullptr, 0},
    };
    const auto& pins = plugin->pins();
    ASSERT_EQ(pins.size(), std::size(expected));
    for (size_t i = 0; i < pins.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(pins[i].name, e.name);
        EXPECT_EQ(pins[i].direction, e.direction);
        EXPECT_EQ(pins[i].datatype, e.datatype);
        EXPECT_EQ(pins[i].default_value.value_or("<null>"), e.default_value ? e.default_value : "<null>");
        EXPECT_EQ(pins[i].extra.value_or("<null>"), e.extra ? e.extra : "<null>");
        EXPECT_EQ(pins[i].flags, e.flags);
        EXPECT_TRUE(pins[i].has_variable);
        EXPECT_TRUE(pins[i].reserved_clear);
    }
}

// ---------------------------------------------------------------------------
// Forward and reverse play

struct Layout {
    int bits, channels;
};
std::string LayoutName(const ::testing::TestParamInfo<Layout>& i) {
    return "pcm" + std::to_string(i.param.bits) + (i.param.channels == 1 ? "_mono" : "_stereo");
}

class ForwardPlay : public WavePlayer, public ::testing::WithParamInterface<Layout> {};

TEST_P(ForwardPlay, SampleKIsFrameKMinusOneAcrossFillsAndBlocksUpToTheLastFrame) {
    const Layout& f = GetParam();
    const TestWave w = MakeWave("forward_" + std::to_string(f.bits) + "_" + std::to_string(f.channels), f.bits,
                                f.channels, 3000);
    Player p(*plugin);
    p.Load(w.path);
    const Rendered out = p.Run(w.frames + 20);
    // The first sample comes from the zeroed slot before the first frame.
    EXPECT_EQ(out.l[0], 0.0f);
    EXPECT_EQ(out.r[0], 0.0f);
    for (int32_t k = 1; k <= w.frames; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
    // Past the end adjustment (the last frame, which plays) nothing plays.
    ExpectSilentFrom(out, size_t(w.frames) + 1);

    // File Pos: 0 at the first frame, exactly 1.0 (10 V) at the last, and
    // no further however far the position runs on.
    EXPECT_EQ(out.pos[size_t(w.frames - 2)], 1.0f);
    EXPECT_FLOAT_EQ(out.pos[0], 1.0f / float(w.frames - 1));
    for (size_t k = size_t(w.frames - 2); k < out.pos.size(); ++k) {
        ASSERT_EQ(out.pos[k], 1.0f) << k;
    }
    // Play Length at the defaults: (frames - 1) x 100 / 44100.
    for (size_t k = 0; k < out.len.size(); ++k) {
        ASSERT_FLOAT_EQ(out.len[k], float((w.frames - 1) * 100.0 / 44100.0)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForwardPlay,
                         ::testing::Values(Layout{16, 1}, Layout{16, 2}, Layout{24, 1}, Layout{24, 2}), LayoutName);

struct ReverseCase {
    int bits, channels;
    int32_t frames;
};

class ReversePlay : public WavePlayer, public ::testing::WithParamInterface<ReverseCase> {};

TEST_P(ReversePlay, SampleKIsFrameFramesMinusOneMinusK) {
    const ReverseCase& c = GetParam();
    const TestWave w = MakeWave("reverse_" + std::to_string(c.bits) + "_" + std::to_string(c.channels) + "_" +
                                    std::to_string(c.frames),
                                c.bits, c.channels, c.frames);
    Player p(*plugin);
    p.Choose(DIRECTION, REV);
    p.Load(w.path);
    const Rendered out = p.Run(w.frames + 20);
    for (int32_t k = 0; k < w.frames; ++k) {
        EXPECT_FRAME(out, k, w, w.frames - 1 - k);
    }
    ExpectSilentFrom(out, size_t(w.frames));
    EXPECT_FLOAT_EQ(out.pos[0], float(w.frames - 2) / float(w.frames - 1));
    // 0 V at the first frame, and no lower after it.
    for (size_t k = size_t(w.frames - 2); k < out.pos.size(); ++k) {
        ASSERT_EQ(out.pos[k], 0.0f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReversePlay,
                         ::testing::Values(ReverseCase{16, 2, 3000}, ReverseCase{24, 1, 3000},
                                           ReverseCase{16, 1, 500}, ReverseCase{24, 2, 1023},
                                           ReverseCase{16, 2, 1024}, ReverseCase{16, 1, 2046}),
                         [](const ::testing::TestParamInfo<ReverseCase>& i) {
                             return "pcm" + std::to_string(i.param.bits) + "_ch" +
                                    std::to_string(i.param.channels) + "_" + std::to_string(i.param.frames);
                         });

TEST_F(WavePlayer, ChangingDirectionWhilePlayingReversesAtThePosition) {
    const TestWave w = MakeWave("direction_change", 16, 2, 3000);
    Player p(*plugin);
    p.Load(w.path);
    p.Run(500);
    p.Choose(DIRECTION, REV);
    const Rendered out = p.Run(499);
    // The last forward sample sounded frame 499 (forward play is one
    // frame late); reverse play sounds the position itself, 500 and down:
    // the turn mirrors the sound about frame 500.
    for (int32_t j = 0; j < 499; ++j) {
        EXPECT_FRAME(out, j, w, 500 - j);
    }
}

// ---------------------------------------------------------------------------
// Rates and pitch

struct RateCase {
    const char* name;
    uint32_t file_rate;
    float host_rate;
    float first_pitch;  // the first sample's pitch
    float pitch;        // every later sample's pitch
    double increment;   // expected frames per sample from then on
    double tolerance;
};

class Rates : public WavePlayer, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Rates, IncrementAndPlayLengthFollowPitchAndBothRates) {
    const RateCase& c = GetParam();
    const TestWave w = MakeWave(std::string("rate_") + c.name, 16, 1, 20001, c.file_rate);
    Player p(*plugin, c.host_rate);
    p.Load(w.path);
    const int64_t n = 3000;
    const Rendered out = p.Run(n, [&](int64_t k, Controls& ctl) { ctl.pitch = k == 0 ? c.first_pitch : c.pitch; });
    // The position after each sample, read back from File Pos.
    const double span = w.frames - 1;
    const double inc = (double(out.pos[size_t(n - 1)]) - double(out.pos[9])) * span / double(n - 10);
    EXPECT_NEAR(inc, c.increment, c.tolerance) << c.name;
    const double length = span * 100.0 / (c.increment * c.host_rate);
    EXPECT_NEAR(out.len[size_t(n - 1)], length, length * 1e-5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rates,
    ::testing::Values(RateCase{"same_rate_5V", 44100, 44100.0f, 0.5f, 0.5f, 1.0, 1e-6},
                      RateCase{"half_rate_5V", 22050, 44100.0f, 0.5f, 0.5f, 0.5, 5e-7},
                      RateCase{"half_rate_0V", 22050, 44100.0f, 0.5f, 0.0f, 0.015625, 1e-8},
                      RateCase{"half_rate_6V", 22050, 44100.0f, 0.5f, 0.6f, 1.000088, 1.5e-6},
                      RateCase{"half_rate_4V", 22050, 44100.0f, 0.5f, 0.4f, 0.250022, 1e-6},
                      RateCase{"half_rate_10V_keeps_the_speed", 22050, 44100.0f, 0.5f, 1.0f, 0.5, 5e-7},
                      RateCase{"half_rate_minus_10_5V_keeps_the_speed", 22050, 44100.0f, 0.5f, -1.05f, 0.5, 5e-7},
                      RateCase{"file_48k_host_44k1", 48000, 44100.0f, 0.5f, 0.5f, 48000.0 / 44100.0, 1e-6},
                      RateCase{"file_44k1_host_96k", 44100, 96000.0f, 0.5f, 0.5f, 44100.0 / 96000.0, 1e-6},
                      // A pitch of exactly 0 V sets the speed after a load
                      // like any other value.
                      RateCase{"pitch_exactly_0_from_the_start", 22050, 44100.0f, 0.0f, 0.0f, 0.015625, 1e-8}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

TEST_F(WavePlayer, PitchExactlyZeroAfterAReloadSetsTheSpeed) {
    // The first file plays at 5 V; the second is loaded while the pitch
    // input rests at exactly 0 V, which must not keep the old speed.
    const TestWave a = MakeWave("pitch0_reload_a", 16, 1, 3000);
    const TestWave b = MakeWave("pitch0_reload_b", 16, 1, 3001);
    Player p(*plugin);
    p.Load(a.path);
    p.Run(100);
    p.Load(b.path);
    const Rendered out = p.Run(1000, [](int64_t, Controls& c) { c.pitch = 0.0f; });
    // 0 V is 2^-5 of the recorded speed: 1/32 frame per sample.
    const double moved = double(out.pos[999] - out.pos[499]) * 3000.0;
    EXPECT_NEAR(moved, 500.0 / 32.0, 1e-3);
    EXPECT_NEAR(out.len[999], 3000.0 * 100.0 * 32.0 / 44100.0, 1e-2);
}

// ---------------------------------------------------------------------------
// Gate and repeat modes, rewind and File Pos

TEST_F(WavePlayer, TriggerStepPlaysToTheEndAndOnlyARewindAllowsAnother) {
    const TestWave w = MakeWave("trigger", 16, 2, 600);
    Player p(*plugin);
    p.Choose(GATE_MODE, TRIGGER);
    p.Load(w.path);
    const Rendered out = p.Run(2300, [](int64_t k, Controls& c) {
        c.gate = ((k >= 10 && k < 15) || (k >= 1000 && k < 1005) || (k >= 1600 && k < 1605)) ? 0.3f : 0.0f;
        c.rewind = (k >= 1500 && k < 1510) ? 1.0f : 0.0f;
    });
    ExpectSilentFrom(out, 0, 11);
    // Play goes on after the gate falls, to the last frame.
    for (int32_t j = 1; j <= w.frames; ++j) {
        EXPECT_FRAME(out, 10 + j, w, j - 1);
    }
    // A second step after the end plays nothing; the rewind alone neither.
    ExpectSilentFrom(out, 11 + size_t(w.frames), 1601);
    for (int32_t j = 1; j <= w.frames; ++j) {
        EXPECT_FRAME(out, 1600 + j, w, j - 1);
    }
}

TEST_F(WavePlayer, TriggerNeedsTheGateToRestAtExactlyZero) {
    const TestWave w = MakeWave("trigger_zero", 16, 1, 600);
    Player p(*plugin);
    p.Choose(GATE_MODE, TRIGGER);
    p.Load(w.path);
    const Rendered out = p.Run(2700, [](int64_t k, Controls& c) {
        if (k < 5) {
            c.gate = 0.0f;
        } else if (k < 990) {
            c.gate = -0.5f;  // a step to a negative value triggers too
        } else if (k < 2000) {
            c.gate = (k & 1) ? 0.4f : -0.4f;  // changes, but never rests at 0
        } else {
            c.gate = k == 2000 ? 0.0f : 0.4f;
        }
        c.rewind = (k >= 1000 && k < 1003) ? -0.2f : 0.0f;  // a negative step rewinds
    });
    for (int32_t j = 1; j <= w.frames; ++j) {
        EXPECT_FRAME(out, 5 + j, w, j - 1);
    }
    ExpectSilentFrom(out, 6 + size_t(w.frames), 2002);
    for (int32_t j = 1; j <= w.frames; ++j) {
        EXPECT_FRAME(out, 2001 + j, w, j - 1);
    }
}

TEST_F(WavePlayer, OffOnGateHoldsThePositionWhileClosed) {
    const TestWave w = MakeWave("offon", 24, 2, 1001);
    Player p(*plugin);
    p.Load(w.path);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rendered out = p.Run(600, [&](int64_t k, Controls& c) {
        if (k >= 100 && k < 150) {
            c.gate = -1.0f;
        } else if (k >= 150 && k < 180) {
            c.gate = 0.0f;
        } else if (k >= 180 && k < 200) {
            c.gate = nan;
        }
    });
    for (int32_t k = 1; k < 100; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
    ExpectSilentFrom(out, 100, 200);
    for (size_t k = 100; k < 200; ++k) {
        ASSERT_EQ(out.pos[k], out.pos[99]) << k;
    }
    for (int32_t j = 0; j < 400; ++j) {
        EXPECT_FRAME(out, 200 + j, w, 99 + j);
    }
}

TEST_F(WavePlayer, FullRewindInReverseGoesToTheEndAdjustment) {
    const TestWave w = MakeWave("rewind_rev", 16, 2, 1001);
    Player p(*plugin);
    p.Choose(DIRECTION, REV);
    p.Load(w.path);
    const Rendered out = p.Run(600, [](int64_t k, Controls& c) {
        c.end = 0.5f;  // frame 500; the load put the position at 1000, outside
        c.rewind = k >= 10 ? 1.0f : 0.0f;
    });
    ExpectSilentFrom(out, 0, 10);
    for (int32_t j = 0; j <= 500; ++j) {
        EXPECT_FRAME(out, 10 + j, w, 500 - j);
    }
    ExpectSilentFrom(out, 511);
}

class FilePosRewind : public WavePlayer, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FilePosRewind, GoesToFilePosInEitherDirection) {
    const bool rev = GetParam() == REV;
    const TestWave w = MakeWave(rev ? "filepos_rewind_rev" : "filepos_rewind_fwd", 16, 1, 1001);
    Player p(*plugin);
    p.Choose(DIRECTION, GetParam());
    p.Choose(REWIND_MODE, FILE_POS_MODE);
    p.Load(w.path);
    const Rendered out = p.Run(400, [](int64_t k, Controls& c) {
        c.file_pos = 0.25f;  // frame 250
        c.rewind = (k >= 200 && k < 210) ? 1.0f : 0.0f;
    });
    // The first sample sees File Pos change from 0: it moves the position
    // and is silent.
    ExpectSilentFrom(out, 0, 1);
    EXPECT_EQ(out.pos[0], 0.25f);
    for (int64_t from : {int64_t(1), int64_t(200)}) {
        for (int32_t j = 1; j < 150; ++j) {
            if (rev) {
                EXPECT_FRAME(out, from + j, w, 250 - j);
            } else {
                EXPECT_FRAME(out, from + j, w, 249 + j);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, FilePosRewind, ::testing::Values(0, REV),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "Rev" : "Fwd"; });

struct FilePosCase {
    const char* name;
    int32_t gate_mode, repeat;
    bool plays_on;  // play resumes after the silent sample
};

class FilePosChange : public WavePlayer, public ::testing::WithParamInterface<FilePosCase> {};

TEST_P(FilePosChange, MovesThePositionWithOneSilentSample) {
    const FilePosCase& c = GetParam();
    const TestWave w = MakeWave(std::string("filepos_change_") + c.name, 16, 2, 1001);
    Player p(*plugin);
    p.Choose(GATE_MODE, c.gate_mode);
    p.Choose(REPEAT, c.repeat);
    p.Load(w.path);
    const Rendered out = p.Run(400, [&](int64_t k, Controls& c2) {
        if (c.gate_mode == TRIGGER) {
            c2.gate = k == 0 ? 0.0f : 1.0f;
        }
        c2.file_pos = k < 100 ? 0.0f : 0.5f;  // frame 500
    });
    EXPECT_FRAME(out, 99, w, c.gate_mode == TRIGGER ? 97 : 98);
    ExpectSilentFrom(out, 100, 101);
    EXPECT_EQ(out.pos[100], 0.5f);
    if (c.plays_on) {
        for (int32_t j = 1; j < 200; ++j) {
            EXPECT_FRAME(out, 100 + j, w, 498 + j);
        }
    } else {
        ExpectSilentFrom(out, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FilePosChange,
                         ::testing::Values(FilePosCase{"offon", 0, 0, true}, FilePosCase{"offon_repeat", 0, ON, true},
                                           // A change of File Pos stops a trigger play...
                                           FilePosCase{"trigger", TRIGGER, 0, false},
                                           // ...but not a repeating one.
                                           FilePosCase{"trigger_repeat", TRIGGER, ON, true}),
                         [](const ::testing::TestParamInfo<FilePosCase>& i) { return std::string(i.param.name); });

struct RewindCase {
    int32_t gate_mode, repeat, rewind_mode;
};

class RewindModes : public WavePlayer, public ::testing::WithParamInterface<RewindCase> {};

TEST_P(RewindModes, ARewindStepMovesPlayToItsTarget) {
    const RewindCase& c = GetParam();
    const TestWave w = MakeWave("rewind_" + std::to_string(c.gate_mode) + std::to_string(c.repeat) +
                                    std::to_string(c.rewind_mode),
                                16, 2, 1001);
    Player p(*plugin);
    p.Choose(GATE_MODE, c.gate_mode);
    p.Choose(REPEAT, c.repeat);
    p.Choose(REWIND_MODE, c.rewind_mode);
    p.Load(w.path);
    const Rendered out = p.Run(450, [](int64_t k, Controls& ctl) {
        ctl.start = 0.2f;     // frame 200: the Full rewind's target going forward
        ctl.file_pos = 0.6f;  // frame 600: the first sample moves there; File Pos rewind's target
        ctl.gate = k >= 1 ? 1.0f : 0.0f;  // a trigger step after that silent sample
        ctl.rewind = (k >= 300 && k < 305) ? 1.0f : 0.0f;
    });
    ExpectSilentFrom(out, 0, 1);
    for (int32_t j = 1; j < 299; ++j) {
        EXPECT_FRAME(out, 1 + j, w, 599 + j);
    }
    // Play goes on from the target, one frame late like all forward play:
    // its first sample is the frame before the target.
    const int32_t target = c.rewind_mode == FILE_POS_MODE ? 600 : 200;
    for (int32_t j = 0; j < 150; ++j) {
        EXPECT_FRAME(out, 300 + j, w, target - 1 + j);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, RewindModes,
    ::testing::Values(RewindCase{0, 0, 0}, RewindCase{0, 0, FILE_POS_MODE}, RewindCase{0, ON, 0},
                      RewindCase{0, ON, FILE_POS_MODE}, RewindCase{TRIGGER, 0, 0}, RewindCase{TRIGGER, 0, FILE_POS_MODE},
                      RewindCase{TRIGGER, ON, 0}, RewindCase{TRIGGER, ON, FILE_POS_MODE}),
    [](const ::testing::TestParamInfo<RewindCase>& i) {
        return std::string(i.param.gate_mode == TRIGGER ? "trigger" : "offon") + (i.param.repeat ? "_repeat" : "") +
               (i.param.rewind_mode == FILE_POS_MODE ? "_to_file_pos" : "_full");
    });

class HalfSpeed : public WavePlayer, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HalfSpeed, InterpolatesBetweenNeighbouringFrames) {
    // A 22.05 kHz file on a 44.1 kHz host: half a frame per sample.
    const bool rev = GetParam() == REV;
    const TestWave w = MakeWave(rev ? "half_speed_rev" : "half_speed_fwd", 24, 2, 1500, 22050);
    Player p(*plugin);
    p.Choose(DIRECTION, GetParam());
    p.Load(w.path);
    const Rendered out = p.Run(2900);
    auto between = [&](int64_t e, float f, bool left) {
        const float a = left ? w.L(e) : w.R(e);
        const float b = left ? w.L(e + 1) : w.R(e + 1);
        return a + (b - a) * f;
    };
    for (int64_t k = 2; k < 2900; ++k) {
        // Forward play sounds one frame late; reverse play at the position.
        const double position = rev ? (w.frames - 1) - 0.5 * double(k) : 0.5 * double(k) - 1.0;
        const int64_t e = int64_t(position);
        const float f = float(position - double(e));
        ASSERT_NEAR(out.l[size_t(k)], between(e, f, true), 2e-7) << "sample " << k;
        ASSERT_NEAR(out.r[size_t(k)], between(e, f, false), 2e-7) << "sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, HalfSpeed, ::testing::Values(0, REV),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "Rev" : "Fwd"; });

TEST_F(WavePlayer, AFilePosThatChangesEverySampleSilencesThePlayer) {
    const TestWave w = MakeWave("filepos_stream", 16, 1, 1001);
    Player p(*plugin);
    p.Load(w.path);
    const Rendered out = p.Run(600, [](int64_t k, Controls& c) { c.file_pos = float(k) * 1e-4f; });
    ExpectSilentFrom(out, 1);
}

TEST_F(WavePlayer, RepeatWrapsBetweenStartAndEndInBothDirections) {
    const TestWave w = MakeWave("repeat_wrap", 16, 2, 1001);
    auto script = [](int64_t, Controls& c) {
        c.start = 0.1f;  // frame 100
        c.end = 0.2f;    // frame 200
    };
    {
        Player p(*plugin);
        p.Choose(REPEAT, ON);
        p.Load(w.path);
        const Rendered out = p.Run(600, script);
        // From 0 (a repeating load keeps the position) up to the end, frame
        // 200 included, then around from the start: 101 frames a pass.
        for (int32_t k = 1; k <= 201; ++k) {
            EXPECT_FRAME(out, k, w, k - 1);
        }
        for (int32_t k = 202; k < 600; ++k) {
            EXPECT_FRAME(out, k, w, 100 + (k - 202) % 101);
        }
    }
    {
        Player p(*plugin);
        p.Choose(REPEAT, ON);
        p.Choose(DIRECTION, REV);
        p.Load(w.path);
        const Rendered out = p.Run(600, script);
        // Position 0 is before the start: it wraps to the end at once, and
        // goes down to the start, frame 100 included.
        for (int32_t k = 0; k < 600; ++k) {
            EXPECT_FRAME(out, k, w, 200 - k % 101);
        }
    }
}

TEST_F(WavePlayer, RepeatInFilePosRewindModeWrapsToFilePos) {
    const TestWave w = MakeWave("repeat_filepos", 16, 1, 1001);
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Choose(REWIND_MODE, FILE_POS_MODE);
    p.Load(w.path);
    const Rendered out = p.Run(800, [](int64_t, Controls& c) {
        c.file_pos = 0.3f;  // frame 300
        c.end = 0.5f;       // frame 500
    });
    ExpectSilentFrom(out, 0, 1);  // the File Pos step from 0
    // The step put the position at 300, which sounds 299 (forward play is
    // one frame late); play goes on to the end, frame 500 included, and
    // then round frames 300 .. 500.
    for (int32_t k = 1; k <= 202; ++k) {
        EXPECT_FRAME(out, k, w, 298 + k);
    }
    for (int32_t k = 203; k < 800; ++k) {
        EXPECT_FRAME(out, k, w, 300 + (k - 203) % 201);
    }
}

TEST_F(WavePlayer, RepeatUsesTheFileLoopPoints) {
    const TestWave w = MakeWave("loop_points", 16, 2, 3000, 44100, {{"smpl", SmplBody(1000, 2000)}});
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Choose(USE_FILE_LOOP, ON);
    p.Load(w.path);
    const Rendered out = p.Run(6000);
    // Up to the loop end, frame 2000 included (forward play is one frame
    // late)...
    for (int32_t k = 1; k <= 2001; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
    // ...then frames 1000 .. 2000 over and over: 1001 frames a cycle.
    for (int64_t k = 2002; k < 6000; ++k) {
        EXPECT_FRAME(out, k, w, 1000 + (k - 2002) % 1001);
    }
    for (size_t k = 0; k < out.pos.size(); ++k) {
        ASSERT_LE(out.pos[k], 2002.0f / 2999.0f + 1e-6f) << k;
    }
}

TEST_F(WavePlayer, ReverseRepeatWrapsAtTheLoopStartToTheLoopEnd) {
    const TestWave w = MakeWave("loop_points_rev", 24, 1, 3000, 44100, {{"smpl", SmplBody(1000, 2000)}});
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Choose(USE_FILE_LOOP, ON);
    p.Choose(DIRECTION, REV);
    p.Load(w.path);
    const Rendered out = p.Run(4000);
    // Position 0 lies before the loop start: to the loop end at once, then
    // down to the loop start, frame 1000 included, and around.
    for (int32_t k = 0; k < 4000; ++k) {
        EXPECT_FRAME(out, k, w, 2000 - k % 1001);
    }
}

TEST_F(WavePlayer, UseFileLoopWithoutASamplerChunkLoopsOverTheWholeFile) {
    const TestWave w = MakeWave("loop_whole", 16, 1, 700);
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Choose(USE_FILE_LOOP, ON);
    p.Load(w.path);
    const Rendered out = p.Run(2100, [](int64_t, Controls& c) { c.start = 0.5f; });  // not the loop start
    // Every frame, the last included, and around: 700 samples a cycle.
    for (int32_t k = 1; k <= 700; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
        EXPECT_FRAME(out, k + 700, w, k - 1);
    }
}

TEST_F(WavePlayer, RepeatWithStartAboveEndHoldsOneValue) {
    const TestWave w = MakeWave("start_above_end", 16, 2, 1001);
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Load(w.path);
    const Rendered out = p.Run(1000, [](int64_t, Controls& c) {
        c.start = 0.6f;  // frame 600
        c.end = 0.4f;    // frame 400
    });
    // Play runs up to frame 400 and then holds frame 600, the start.
    for (int32_t k = 402; k < 1000; ++k) {
        EXPECT_FRAME(out, k, w, 600);
    }
}

TEST_F(WavePlayer, NoRepeatWithEndBelowStartPlaysNothing) {
    const TestWave w = MakeWave("end_below_start", 16, 2, 1001);
    Player p(*plugin);
    p.Load(w.path);
    const Rendered out = p.Run(1000, [](int64_t k, Controls& c) {
        c.start = 0.6f;
        c.end = 0.4f;
        c.rewind = k >= 500 ? 1.0f : 0.0f;  // to the start: still outside
    });
    ExpectSilentFrom(out, 0);
}

// Files of one, two and three frames: every frame sounds, in order, in
// both directions, once per pass on repeat (over the whole file, by Start
// and End Adj or by the file's loop, which for a file without one is the
// whole file too); File Pos stays within 0 to 10 V.
struct TinyCase {
    int32_t frames, direction, repeat, use_file_loop;
    std::vector<int32_t> first;  // the frames the first samples sound (-1: silence)
    std::vector<int32_t> cycle;  // then these, over and over (empty: silence)
};

class TinyFiles : public WavePlayer, public ::testing::WithParamInterface<TinyCase> {};

TEST_P(TinyFiles, PlayEveryFrameOncePerPass) {
    const TinyCase& c = GetParam();
    const TestWave w = MakeWave("tiny_" + std::to_string(c.frames), 16, 2, c.frames);
    Player p(*plugin);
    p.Choose(DIRECTION, c.direction);
    p.Choose(REPEAT, c.repeat);
    p.Choose(USE_FILE_LOOP, c.use_file_loop);
    p.Load(w.path);
    const Rendered out = p.Run(40);
    for (size_t k = 0; k < out.l.size(); ++k) {
        int32_t frame = -1;
        if (k < c.first.size()) {
            frame = c.first[k];
        } else if (!c.cycle.empty()) {
            frame = c.cycle[(k - c.first.size()) % c.cycle.size()];
        }
        if (frame < 0) {
            ExpectSilentFrom(out, k, k + 1);
        } else {
            EXPECT_FRAME(out, k, w, frame);
        }
        ASSERT_GE(out.pos[k], 0.0f) << k;
        ASSERT_LE(out.pos[k], 1.0f) << k;
        if (c.frames == 1) {
            ASSERT_EQ(out.pos[k], 0.0f) << k;
            ASSERT_EQ(out.len[k], 0.0f) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TinyFiles,
    ::testing::Values(
        // Forward play sounds one frame late: its first sample is silence.
        TinyCase{1, 0, 0, 0, {-1, 0}, {}}, TinyCase{1, REV, 0, 0, {0}, {}},
        TinyCase{1, 0, ON, 0, {-1}, {0}}, TinyCase{1, REV, ON, 0, {}, {0}},
        TinyCase{1, 0, ON, ON, {-1}, {0}}, TinyCase{1, REV, ON, ON, {}, {0}},
        TinyCase{2, 0, 0, 0, {-1, 0, 1}, {}}, TinyCase{2, REV, 0, 0, {1, 0}, {}},
        // A repeating load keeps the position, 0: reverse play sounds frame
        // 0 and goes round to the last.
        TinyCase{2, 0, ON, 0, {-1}, {0, 1}}, TinyCase{2, REV, ON, 0, {}, {0, 1}},
        TinyCase{2, 0, ON, ON, {-1}, {0, 1}}, TinyCase{2, REV, ON, ON, {}, {0, 1}},
        TinyCase{3, 0, ON, 0, {-1}, {0, 1, 2}}, TinyCase{3, REV, ON, 0, {}, {0, 2, 1}},
        TinyCase{3, 0, ON, ON, {-1}, {0, 1, 2}}, TinyCase{3, REV, ON, ON, {}, {0, 2, 1}}),
    [](const ::testing::TestParamInfo<TinyCase>& i) {
        return std::to_string(i.param.frames) + "_frames" + (i.param.direction ? "_rev" : "_fwd") +
               (i.param.repeat ? (i.param.use_file_loop ? "_file_loop" : "_repeat") : "");
    });

// ---------------------------------------------------------------------------
// Truncated files

// A file whose data chunk claims 3000 frames of which 1200 are there.
TestWave TruncatedWave(const std::string& name, int bits) {
    TestWave w;
    w.bits = bits;
    w.channels = 2;
    w.frames = 1200;
    w.samples = TestSamples(bits, 2, 1200);
    const int32_t frame_bytes = bits / 8 * 2;
    w.path = WriteFixture(name, Riff({FmtChunk(FormatOf(bits, 2, 44100)), {"data", Pcm(bits, w.samples), 3000 * frame_bytes}}));
    return w;
}

TEST_F(WavePlayer, ATruncatedFileIsAsLongAsTheFramesItHolds) {
    const TestWave w = TruncatedWave("truncated_fwd", 16);
    Player p(*plugin);
    p.Load(w.path);
    const Rendered out = p.Run(1600);
    for (int32_t k = 1; k <= 1200; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
    // The end adjustment's 10 V is the real last frame: play stops there.
    ExpectSilentFrom(out, 1201);
    EXPECT_EQ(out.pos[1198], 1.0f);
    EXPECT_FLOAT_EQ(out.len[0], float(1199 * 100.0 / 44100.0));
}

TEST_F(WavePlayer, ATruncatedFilePlaysInReverseFromItsRealEnd) {
    const TestWave w = TruncatedWave("truncated_rev", 24);
    Player p(*plugin);
    p.Choose(DIRECTION, REV);
    p.Load(w.path);
    const Rendered out = p.Run(1300);
    for (int32_t k = 0; k < 1200; ++k) {
        EXPECT_FRAME(out, k, w, 1199 - k);
    }
    ExpectSilentFrom(out, 1200);
}

TEST_F(WavePlayer, ATruncatedFileRepeatsOverTheFramesItHolds) {
    const TestWave w = TruncatedWave("truncated_repeat", 16);
    Player p(*plugin, 44100.0f, 256);
    p.Choose(REPEAT, ON);
    p.Choose(GATE_MODE, TRIGGER);
    p.Load(w.path);
    const Rendered out = p.Run(5000, [](int64_t k, Controls& c) { c.gate = k < 1 ? 0.0f : 1.0f; });
    // From frame 0 up to the real last frame and around, every 1200
    // samples; it never falls silent for long, so it never sleeps.
    for (int32_t k = 2; k <= 1201; ++k) {
        EXPECT_FRAME(out, k, w, k - 2);
    }
    for (size_t k = 1202; k + 1200 < out.l.size(); ++k) {
        EXPECT_FRAME(out, k, w, (k - 1202) % 1200);
        ASSERT_EQ(out.pos[k + 1200], out.pos[k]) << k;
    }
    EXPECT_EQ(p.inst->sleep_requests(), 0);
}

// ---------------------------------------------------------------------------
// Idle and sleep

int32_t CountStatus(const modhost::Instance& inst, size_t from, int32_t status) {
    int32_t n = 0;
    const auto& s = inst.status_reports();
    for (size_t i = from; i < s.size(); ++i) {
        n += s[i].status == status && s[i].pin >= OUT_L && s[i].pin <= PLAY_LENGTH_OUT;
    }
    return n;
}

TEST_F(WavePlayer, MoreThanABlockOfSilenceGoesIdleThenSleeps) {
    // A host that sends no event at all: the routine installed at open runs
    // until the silence exceeds a block.
    Player p(*plugin, 44100.0f, 64, /*streaming=*/false);
    auto closed = [](int64_t, Controls& c) { c.gate = 0.0f; };
    p.Run(64, closed);
    const int32_t changes = p.inst->routine_changes();
    EXPECT_EQ(p.inst->sleep_requests(), 0);
    // Sample 64 is the 65th silent one: the idle routine takes over...
    p.Run(64, closed);
    EXPECT_EQ(p.inst->routine_changes(), changes + 1);
    EXPECT_EQ(p.inst->sleep_requests(), 0);
    const size_t before = p.inst->status_reports().size();
    // ...and on its first call, with the count still above the block,
    // reports the four outputs as changing once and sleeps.
    p.Run(64, closed);
    EXPECT_EQ(p.inst->sleep_requests(), 1);
    EXPECT_TRUE(p.inst->asleep());
    EXPECT_EQ(CountStatus(*p.inst, before, se::PS_ONCE), 4);
    const int32_t processed = p.inst->blocks_processed();
    p.Run(640, closed);
    EXPECT_EQ(p.inst->blocks_processed(), processed);
}

TEST_F(WavePlayer, WhileAnInputStreamsItGoesIdleButStaysAwake) {
    // A streaming gate may open at any sample without an event, so the
    // player must keep listening to it however long it has been silent.
    const TestWave w = MakeWave("awake", 16, 1, 3000);
    Player p(*plugin, 44100.0f, 64);
    p.Load(w.path);
    auto gate = [](int64_t k, Controls& c) { c.gate = k < 64 * 10 ? 0.0f : 1.0f; };
    Rendered out = p.Run(64, gate);  // the events are in: a render routine
    const int32_t changes = p.inst->routine_changes();
    const Rendered rest = p.Run(64 * 19, gate);
    out.l.insert(out.l.end(), rest.l.begin(), rest.l.end());
    out.r.insert(out.r.end(), rest.r.begin(), rest.r.end());
    EXPECT_EQ(p.inst->routine_changes(), changes + 1);  // to the idle routine
    EXPECT_EQ(p.inst->sleep_requests(), 0);
    EXPECT_FRAME(out, 64 * 10 + 1, w, 0);
    EXPECT_FRAME(out, 64 * 10 + 300, w, 299);
    // Once the gate is announced static (and closed), it sleeps.
    p.Choose(GATE, 0, se::PS_STATIC);
    p.Run(64 * 4, [](int64_t, Controls& c) { c.gate = 0.0f; });
    EXPECT_EQ(p.inst->sleep_requests(), 1);
}

TEST_F(WavePlayer, AnEventWakesItAndReportsTheOutputsStreaming) {
    const TestWave w = MakeWave("wake", 16, 1, 3000);
    Player p(*plugin, 44100.0f, 64, /*streaming=*/false);
    p.Load(w.path);
    p.Run(64 * 4, [](int64_t, Controls& c) { c.gate = 0.0f; });
    ASSERT_TRUE(p.inst->asleep());
    const size_t before = p.inst->status_reports().size();
    // The gate opens, announced by its event.
    p.Choose(GATE, 0, se::PS_STREAMING);
    const Rendered out = p.Run(64);
    EXPECT_FALSE(p.inst->asleep());
    EXPECT_EQ(CountStatus(*p.inst, before, se::PS_STREAMING), 4);
    // It plays from where it was.
    EXPECT_FRAME(out, 1, w, 0);
}

TEST_F(WavePlayer, WithNoStreamingInputTheIdleRoutineRendersAndSleeps) {
    const TestWave w = MakeWave("idle_plays", 16, 2, 500);
    Player p(*plugin, 44100.0f, 128, /*streaming=*/false);
    p.Load(w.path);
    // Static inputs: the idle routine is chosen, and it still plays.
    const Rendered out = p.Run(500);
    for (int32_t k = 1; k < 500; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
    EXPECT_EQ(p.inst->sleep_requests(), 0);
    p.Run(128 * 3);
    EXPECT_EQ(p.inst->sleep_requests(), 1);
    // A static event while asleep: the outputs are reported streaming, and
    // with no streaming input the idle routine stays.
    const size_t before = p.inst->status_reports().size();
    const int32_t changes = p.inst->routine_changes();
    p.Choose(REPEAT, 0);
    p.Run(128);
    EXPECT_EQ(CountStatus(*p.inst, before, se::PS_STREAMING), 4);
    EXPECT_EQ(p.inst->routine_changes(), changes);
}

// Runs `blocks` whole blocks and returns the ones (counted from the start)
// in which the player asked to sleep. The host repeats that block while
// the player sleeps and what File Pos and Play Length feed takes them for
// constant from the PS_ONCE on, so each must hold one value over it.
std::vector<int64_t> RunCheckingSleeps(Player& p, int32_t block, int64_t blocks, const Script& script,
                                       Rendered* all) {
    std::vector<int64_t> slept;
    for (int64_t b = 0; b < blocks; ++b) {
        const int32_t before = p.inst->sleep_requests();
        const int64_t at = p.sample() / block;
        const Rendered out = p.Run(block, script);
        all->l.insert(all->l.end(), out.l.begin(), out.l.end());
        all->r.insert(all->r.end(), out.r.begin(), out.r.end());
        all->pos.insert(all->pos.end(), out.pos.begin(), out.pos.end());
        all->len.insert(all->len.end(), out.len.begin(), out.len.end());
        if (p.inst->sleep_requests() == before) {
            continue;
        }
        slept.push_back(at);
        const auto held = [&](const std::vector<float>& v) {
            return size_t(std::count(v.begin(), v.end(), v.back()));
        };
        EXPECT_EQ(held(out.pos), size_t(block)) << "File Pos moved in block " << at;
        EXPECT_EQ(held(out.len), size_t(block)) << "Play Length moved in block " << at;
    }
    return slept;
}

TEST_F(WavePlayer, ASilentPositionThatStillMovesKeepsItAwake) {
    // Repeat on with File Pos before the file: the position moves on
    // through the silence ahead of frame 0, and File Pos out with it. A
    // player that slept there would freeze a moving output it had just
    // called constant, and never arrive at the file.
    const TestWave w = MakeWave("moving_silence", 16, 1, 3001);
    Player p(*plugin, 44100.0f, 64, /*streaming=*/false);
    p.Load(w.path);
    p.Choose(REPEAT, ON);
    Rendered out;
    const auto slept = RunCheckingSleeps(p, 64, 40, [](int64_t, Controls& c) { c.file_pos = -0.5f; }, &out);
    EXPECT_TRUE(slept.empty());
    // Sample 0 moved the position to -1500; it reached 0 at sample 1501.
    // File Pos out holds at 0 V meanwhile.
    ExpectSilentFrom(out, 0, 1502);
    EXPECT_EQ(out.pos[100], 0.0f);
    EXPECT_EQ(out.pos[101], 0.0f);
    EXPECT_FRAME(out, 1502, w, 0);
    EXPECT_FRAME(out, 2000, w, 498);
}

TEST_F(WavePlayer, AnInputChangeDelaysTheSleepByABlock) {
    // Played, then silent for blocks under a streaming gate. Then, in the
    // middle of a block, the gate is announced static and Start Adj steps,
    // which moves Play Length out: the player may sleep only once that
    // value has held for a whole block.
    const TestWave w = MakeWave("late_change", 16, 1, 3000);
    Player p(*plugin, 44100.0f, 64);
    p.Load(w.path);
    auto script = [](int64_t k, Controls& c) {
        c.gate = k < 100 ? 1.0f : 0.0f;
        c.start = k < 64 * 10 + 10 ? 0.0f : 0.25f;
    };
    Rendered out;
    EXPECT_TRUE(RunCheckingSleeps(p, 64, 10, script, &out).empty());
    p.inst->SendPinEvent(GATE, se::PS_STATIC, 0, p.inst->clock() + 10);
    p.inst->SendPinEvent(START_ADJ, se::PS_ONCE, 0, p.inst->clock() + 10);
    const auto slept = RunCheckingSleeps(p, 64, 4, script, &out);
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_EQ(slept[0], 11);
    EXPECT_NE(out.len[64 * 10 + 9], out.len[64 * 10 + 10]);
}

// ---------------------------------------------------------------------------
// Hostile files, names and inputs

TEST_F(WavePlayer, FilesThatCannotBePlayedGiveSilenceInEveryMode) {
    const std::vector<int32_t> s = TestSamples(16, 2, 2000);
    Format big_align = FormatOf(16, 2, 44100);
    big_align.block_align = 8;
    Format no_rate = FormatOf(16, 2, 0);
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"big_align", Riff({FmtChunk(big_align), DataChunk(16, s)})},
        {"no_rate", Riff({FmtChunk(no_rate), DataChunk(16, s)})},
        {"float", Riff({FmtChunk(FormatOf(32, 1, 44100)), DataChunk(16, s)})},
        {"data_first", Riff({DataChunk(16, s), FmtChunk(FormatOf(16, 2, 44100))})},
        {"not_riff", Riff({FmtChunk(FormatOf(16, 2, 44100)), DataChunk(16, s)}, "WAVE", "RIFX")},
        {"empty", {}},
        {"huge_chunk", Riff({{"JUNK", Bytes(4, 0), 0x7FFFFFFF}, FmtChunk(FormatOf(16, 2, 44100)), DataChunk(16, s)})},
    };
    std::vector<std::string> paths = {FixturePath("does_not_exist_anywhere")};
    for (const auto& f : files) {
        paths.push_back(WriteFixture("hostile_" + f.first, f.second));
    }
    for (const std::string& path : paths) {
        for (int32_t mode = 0; mode < 8; ++mode) {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            Player p(*plugin);
            p.Choose(REPEAT, mode & 1);
            p.Choose(DIRECTION, (mode >> 1) & 1);
            p.Choose(GATE_MODE, (mode >> 2) & 1);
            p.Load(path);
            const Rendered out = p.Run(3000, [](int64_t k, Controls& c) { c.gate = (k % 700) < 350 ? 1.0f : 0.0f; });
            ExpectSilentFrom(out, 0);
            for (size_t k = 0; k < out.pos.size(); ++k) {
                ASSERT_EQ(out.pos[k], 0.0f);
                ASSERT_EQ(out.len[k], 0.0f);
            }
        }
    }
}

TEST_F(WavePlayer, HostileLoopPointsAreHarmless) {
    for (auto loop : {std::pair<int32_t, int32_t>{-500, 0x7FFFFFFF}, {0x7FFFFFF0, 5}, {2999, 2999}, {-9, -3}}) {
        const TestWave w = MakeWave("hostile_loop", 16, 2, 3000, 44100, {{"smpl", SmplBody(loop.first, loop.second)}});
        for (int32_t dir : {0, REV}) {
            Player p(*plugin);
            p.Choose(REPEAT, ON);
            p.Choose(USE_FILE_LOOP, ON);
            p.Choose(DIRECTION, dir);
            p.Load(w.path);
            const Rendered out = p.Run(5000);
            for (size_t k = 0; k < out.l.size(); ++k) {
                ASSERT_LE(std::fabs(out.l[k]), 1.0000306f) << k;
            }
        }
    }
}

TEST_F(WavePlayer, NonNumbersAndHugeInputsNeverLeaveTheFile) {
    // Short, so that play wraps and ends within the run.
    const TestWave w = MakeWave("hostile_inputs", 16, 2, 700);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e9f, -1.0e9f, 0.99999f, -1.00390625f};
    float Controls::*fields[] = {&Controls::gate,  &Controls::rewind, &Controls::file_pos,
                                 &Controls::start, &Controls::end,    &Controls::pitch};
    for (float Controls::*field : fields) {
        for (float v : values) {
            for (int32_t mode = 0; mode < 8; ++mode) {
                Player p(*plugin, 44100.0f, 256);
                p.Choose(REPEAT, mode & 1);
                p.Choose(DIRECTION, (mode >> 1) & 1);
                p.Choose(REWIND_MODE, (mode >> 2) & 1);
                p.Load(w.path);
                // The value arrives after some normal play, and alternates
                // with a normal value so that every step and jump happens.
                // Rewind steps now and then make start, end or File Pos the
                // position.
                const Rendered out = p.Run(2500, [&](int64_t k, Controls& c) {
                    c.rewind = (k % 250) < 3 ? 1.0f : 0.0f;
                    if (k >= 300 && (k / 100) % 2 == 1) {
                        c.*field = v;
                    }
                });
                for (size_t k = 0; k < out.l.size(); ++k) {
                    ASSERT_LE(std::fabs(out.l[k]), 1.0000306f) << "sample " << k << " value " << v;
                    ASSERT_LE(std::fabs(out.r[k]), 1.0000306f) << "sample " << k << " value " << v;
                }
            }
        }
    }
}

TEST_F(WavePlayer, AFileNameThatFillsTheWholeTextIsCutToFit) {
    const TestWave w = MakeWave("long_name", 16, 1, 500);
    // 299 bytes that name the file (padded with "./"), then a 300th byte,
    // and no terminating zero at all.
    ASSERT_LT(w.path.size(), 298u);
    const std::string name = "." + std::string(298 - w.path.size(), '/') + w.path;
    ASSERT_EQ(name.size(), 299u) << name;
    std::vector<char> text(name.begin(), name.end());
    text.push_back('Z');
    ASSERT_EQ(text.size(), 300u);
    Player p(*plugin);
    p.inst->SetPinTextBytes(FILE_NAME, text);
    p.inst->SendPinEvent(FILE_NAME, se::PS_ONCE, 0, p.inst->clock());
    const Rendered out = p.Run(400);
#if defined(_WIN32)
    // The Windows file API refuses names this long: silence.
    ExpectSilentFrom(out, 0);
#else
    for (int32_t k = 1; k < 400; ++k) {
        EXPECT_FRAME(out, k, w, k - 1);
    }
#endif
}

TEST_F(WavePlayer, ANewFileNameReloadsEvenWhileAsleepOrPlaying) {
    const TestWave a = MakeWave("reload_a", 16, 2, 2000);
    const TestWave b = MakeWave("reload_b", 24, 1, 800, 22050);
    Player p(*plugin);
    p.Load(a.path);
    p.Run(700);
    p.Load(FixturePath("reload_missing"));
    const Rendered silent = p.Run(300);
    ExpectSilentFrom(silent, 0);
    p.Load(b.path);
    // Half the rate: sample k is at position k / 2.
    const Rendered out = p.Run(1000);
    for (int32_t k = 2; k < 1000; k += 2) {
        EXPECT_FRAME(out, k, b, k / 2 - 1);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The example patch: the tone file in examples/, a pitch sweep, repeat.

namespace {

TEST(WavePlayerPatch, TheExamplePlaysItsToneOnRepeatWhilePitchSweepsUp) {
    modhost::Patch patch;
    patch.sample_rate = 44100.0f;
    patch.block_size = 256;
    patch.seconds = 4.0;
    patch.base_dir = std::string(SE_SOURCE_DIR) + "/examples";
    modhost::PatchModule m;
    m.name = "player";
    m.plugin = "wave_player";
    m.values = {{"Wave File in", modhost::PinValue::TextOf("wave_player_tone.wav")},
                {"Gate", modhost::PinValue::Of(10.0)},
                {"Pitch", modhost::PinValue::RampOf(4.0, 6.0, 4.0)},
                {"Repeat", modhost::PinValue::ItemNamed("On")},
                {"Use File Loop", modhost::PinValue::ItemNamed("On")}};
    patch.modules.push_back(m);
    patch.record = {{"player", "Output L"}, {"player", "Output R"}};
    std::string error;
    auto runner = modhost::PatchRunner::Build(patch, {SE_PLUGIN_DIR}, &error);
    ASSERT_TRUE(runner) << error;
    runner->Start();
    runner->Run();
    const std::vector<float>& left = runner->recorded().at(0);
    const std::vector<float>& right = runner->recorded().at(1);
    ASSERT_EQ(left.size(), size_t(4 * 44100));
    EXPECT_EQ(left, right);  // a mono file
    // Sound all the way (the loop holds it), at a rising pitch: rising
    // zero crossings, an octave below the recorded 225 Hz at the start and
    // an octave above at the end.
    std::vector<double> hz;
    const size_t window = 44100 / 4;
    for (size_t at = 0; at + window <= left.size(); at += window) {
        float peak = 0.0f;
        int32_t crossings = 0;
        for (size_t k = at + 1; k < at + window; ++k) {
            peak = std::max(peak, std::fabs(left[k]));
            crossings += left[k - 1] < 0.0f && left[k] >= 0.0f;
        }
        EXPECT_GT(peak, 0.3f) << "window at " << at;
        hz.push_back(crossings * 4.0);
    }
    for (size_t i = 1; i < hz.size(); ++i) {
        EXPECT_GE(hz[i], hz[i - 1] - 8.0) << i;
    }
    EXPECT_NEAR(hz.front(), 225.0 * std::pow(2.0, -0.875), 25.0);
    EXPECT_NEAR(hz.back(), 225.0 * std::pow(2.0, 0.875), 40.0);
}

TEST(WavePlayerPatch, TheExampleToneLoopsWithoutATick) {
    // The file's loop ends on the frame before the one that continues into
    // its start, the way sound editors write it, so going round is a step
    // like any other of the tone.
    auto plugin = LoadDeliverable("wave_player");
    ASSERT_TRUE(plugin);
    Player p(*plugin);
    p.Choose(REPEAT, ON);
    p.Choose(USE_FILE_LOOP, ON);
    p.Load(std::string(SE_SOURCE_DIR) + "/examples/wave_player_tone.wav");
    const Rendered out = p.Run(60000);
    std::vector<size_t> wraps;  // where File Pos out jumps back
    for (size_t k = 1; k < out.pos.size(); ++k) {
        if (out.pos[k] < out.pos[k - 1] - 0.1f) {
            wraps.push_back(k);
        }
    }
    ASSERT_GE(wraps.size(), 2u);
    // Passes of equal length: 7840 frames at half a frame per sample.
    for (size_t i = 1; i < wraps.size(); ++i) {
        EXPECT_EQ(wraps[i] - wraps[i - 1], 15680u);
    }
    double at_wraps = 0.0, elsewhere = 0.0;
    for (size_t k = wraps[0] - 1000; k < out.l.size(); ++k) {
        const double d = std::fabs(double(out.l[k]) - double(out.l[k - 1]));
        const bool near = std::any_of(wraps.begin(), wraps.end(), [&](size_t w) { return k + 3 >= w && k <= w + 3; });
        (near ? at_wraps : elsewhere) = std::max(near ? at_wraps : elsewhere, d);
    }
    EXPECT_GT(elsewhere, 0.01);
    EXPECT_LE(at_wraps, elsewhere * 1.1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loops that cannot play count as no loop.

namespace {

class UnplayableLoops : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {
protected:
    void SetUp() override {
        plugin = LoadDeliverable("wave_player");
        ASSERT_TRUE(plugin);
    }
    Rendered Play(const std::string& path, int32_t direction) {
        Player p(*plugin);
        p.Choose(REPEAT, ON);
        p.Choose(USE_FILE_LOOP, ON);
        p.Choose(DIRECTION, direction);
        p.Load(path);
        return p.Run(2000);
    }
    std::unique_ptr<modhost::Plugin> plugin;
};

TEST_P(UnplayableLoops, RepeatOverTheWholeFileAsWithoutALoop) {
    const auto [start, end] = GetParam();
    const TestWave plain = MakeWave("loop_absent", 16, 2, 700);
    const TestWave looped = MakeWave("loop_unplayable", 16, 2, 700, 44100, {{"smpl", SmplBody(start, end)}});
    for (int32_t dir : {0, REV}) {
        SCOPED_TRACE(dir);
        const Rendered want = Play(plain.path, dir);
        const Rendered got = Play(looped.path, dir);
        EXPECT_EQ(got.l, want.l);
        EXPECT_EQ(got.pos, want.pos);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnplayableLoops,
                         ::testing::Values(std::pair<int32_t, int32_t>{300, 300},  // empty
                                           std::pair<int32_t, int32_t>{500, 200},  // backwards
                                           std::pair<int32_t, int32_t>{-5, 200},   // before the file
                                           std::pair<int32_t, int32_t>{100, 700},  // past the last frame
                                           std::pair<int32_t, int32_t>{800, 900},  // wholly past it
                                           std::pair<int32_t, int32_t>{0, 0}),
                         [](const ::testing::TestParamInfo<std::pair<int32_t, int32_t>>& i) {
                             return "loop_" + std::to_string(i.index);
                         });

}  // namespace
