// Patches: what is refused before anything runs, how statuses travel
// along wires, and how host sources and timed changes reach inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "modhost/patch.h"

using namespace modhost;

namespace {

// These folders are handed to Build throughout this file, so modules such as unit_delay and
// test_sleeper are looked up by name in the same places. The second one is a relative path.
const std::vector<std::string> kDirs = {SE_PLUGIN_DIR, "test_plugins"};

// The tests lean on two properties of this module: its output is its input one sample later, and a
// value given in volts appears as a tenth of that number in the samples, so 2.5 becomes 0.25. The
// pin count and values stay at their defaults until a test sets them.
PatchModule Delay(const std::string& name) {
    PatchModule m;
    m.name = name;
    m.plugin = "unit_delay";
    return m;
}

// A patch that builds after all is reported with EXPECT, since gtest's ASSERT macros cannot be
// used in a function that returns a value. The caller then goes on to the remaining cases.
std::string BuildError(const Patch& p) {
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    EXPECT_FALSE(runner) << "the patch should have been refused";
    return error;
}

// A patch that must be refused, and the text its message must hold.
struct RefusedCase {
    // Only printed when a case fails, to tell which one it was.
    const char* what;
    Patch patch;
    const char* message;
};

// The message is searched for as a fragment, so a case need only spell out the part that names the
// place and the fault.
void ExpectRefused(const std::vector<RefusedCase>& cases) {
    for (const auto& c : cases) {
        const std::string error = BuildError(c.patch);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace

// Each case builds its own patch with a single fault and copies it into the table, so no fault can
// hide behind another. Modules, wires and records are counted from 1 in the messages.
TEST(PatchBuild, RefusesBadPatchesNamingThePlace) {
    std::vector<RefusedCase> cases;
    {
        Patch p;
        PatchModule m;
        m.name = "x";
        m.plugin = "no_such_module";
        p.modules = {m};
        cases.push_back({"unknown module", p, "module 1 ('x'): unknown module 'no_such_module'"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b")};
        // A wire reads: source module, output pin, target module, input pin. Here the source is
        // right and only the target pin's name is wrong.
        p.wires = {{"a", "Out", "b", "Input"}};
        cases.push_back({"unknown pin", p, "module 'b' has no input pin 'Input'"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b")};
        // The pin does exist on a, but as an input, so the lookup must take the direction into
        // account and not just the name.
        p.wires = {{"a", "Signal In", "b", "Signal In"}};
        cases.push_back({"input used as output", p, "module 'a' has no output pin 'Signal In'"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.modules[0].values = {{"Signal In", PinValue::ItemNamed("LP")}};
        cases.push_back({"wrong type", p, "'a.Signal In': wrong type"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("a")};
        cases.push_back({"name twice", p, "module 2 ('a'): the name is used twice"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b"), Delay("c")};
        // Either wire would be accepted alone. An input takes one source, so the second wire to
        // reach it is the one named.
        p.wires = {{"a", "Out", "c", "Signal In"}, {"b", "Out", "c", "Signal In"}};
        cases.push_back({"two wires into one input", p, "wire 2"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.record = {{"a", "Nothing"}};
        cases.push_back({"record unknown pin", p, "record 1 ('a.Nothing'): unknown pin"});
    }
    {
        Patch p;
        p.block_size = 0;
        cases.push_back({"block size", p, "patch: block_size 0 is not between 1 and 1048576"});
    }
    ExpectRefused(cases);
}

TEST(PatchRun, PassesStatusReportsAlongWiresAtTheirClock) {
    Patch p;
    p.block_size = 64;
    p.modules = {Delay("a"), Delay("b")};
    p.modules[0].values = {{"Signal In", PinValue::Of(2.5)}};
    p.wires = {{"a", "Out", "b", "Signal In"}};
    p.record = {{"b", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    // Four blocks of 64 frames, so the run goes on well after both reports and would show a later,
    // superfluous one as the last in the list.
    runner->RunFrames(256);
    // a's input is constant from clock 0: a reports a change once at 1, b
    // hears of it at 1 and reports its own at 2.
    const auto& ra = runner->instance("a")->status_reports();
    const auto& rb = runner->instance("b")->status_reports();
    ASSERT_FALSE(ra.empty());
    EXPECT_EQ(ra.back().status, se::PS_ONCE);
    EXPECT_EQ(ra.back().clock, 1u);
    ASSERT_FALSE(rb.empty());
    EXPECT_EQ(rb.back().status, se::PS_ONCE);
    EXPECT_EQ(rb.back().clock, 2u);
    const auto& out = runner->recorded()[0];
    ASSERT_EQ(out.size(), 256u);
    // The value is at a's input from frame 0, leaves a at frame 1 and leaves b at frame 2, so the
    // first two frames are still silent.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.25f) << "2.5 V is the sample 0.25, two samples late";
    EXPECT_EQ(out[255], 0.25f);
}

TEST(PatchRun, ChangesAConstantInputAtItsSampleWithAnEvent) {
    Patch p;
    p.block_size = 64;
    p.modules = {Delay("a")};
    p.modules[0].values = {{"Signal In", PinValue::Of(1.0)}};
    // The time is written as a frame divided by 44100, the sample rate this patch has by default.
    // Frame 100 lies 36 frames into the second block, so a change applied only at block borders
    // would miss it.
    p.changes = {{100.0 / 44100.0, "a", "Signal In", PinValue::Of(-3.0)}};
    p.record = {{"a", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(256);
    const auto& out = runner->recorded()[0];
    // Output frame 100 still carries the input of frame 99, which is 1 V or 0.1. The new value
    // entered at frame 100 and comes out at 101 as -0.3.
    EXPECT_EQ(out[100], 0.1f);
    EXPECT_EQ(out[101], -0.3f);
    const auto& reports = runner->instance("a")->status_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().clock, 101u);
}

// Changes given out of time order take effect in time order, those at the
// same frame in the order the patch gives them, and many within one block
// (more than a block's worth in all) each land at their own sample.
TEST(PatchRun, AppliesChangesInTimeOrderEachAtItsSample) {
    Patch p;
    p.block_size = 16;
    p.modules = {Delay("a")};
    p.modules[0].values = {{"Signal In", PinValue::Of(0.0)}};
    std::vector<double> expected(200, 0.0);
    std::vector<PatchChange> changes;
    // The odd frames are added from 199 down to 1, which makes 100 changes in reverse time order.
    // With blocks of 16 frames, eight of them fall within each full block.
    for (int k = 199; k >= 1; k -= 2) {
        changes.push_back({k / 44100.0, "a", "Signal In", PinValue::Of(k / 100.0)});
    }
    // Two at frame 50: the later one in the patch wins.
    changes.push_back({50 / 44100.0, "a", "Signal In", PinValue::Of(-1.0)});
    changes.push_back({50 / 44100.0, "a", "Signal In", PinValue::Of(-2.0)});
    for (const auto& c : changes) p.changes.push_back(c);
    double held = 0.0;
    for (int f = 0; f < 200; ++f) {
        if (f % 2 == 1) held = f / 100.0;
        // The value at frame 50 lasts a single frame: 0.49 holds at 49, -2.0 at 50, and the change
        // at 51 brings 0.51.
        if (f == 50) held = -2.0;
        expected[f] = held;
    }
    p.record = {{"a", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    // One frame more than expected holds, because the input of frame 199 only appears at output
    // frame 200.
    runner->RunFrames(201);
    const auto& out = runner->recorded()[0];
    for (int f = 0; f < 200; ++f) {
        // The delay's output is its input one sample late; a sample is a
        // tenth of the shown value.
        ASSERT_EQ(out[f + 1], static_cast<float>(expected[f] / 10.0)) << f;
    }
}

TEST(PatchRun, GivesEveryInputItsInitialEventAtTheStart) {
    Patch p;
    p.block_size = 32;
    PatchModule s;
    s.name = "s";
    s.plugin = "test_sleeper";
    // The fourth pin is the repeat of Choice, which adds one more input that must receive an
    // initial event.
    s.pin_count = 4;
    s.values = {{"In", PinValue::SineOf(100.0, 1.0)}, {"Choice", PinValue::ItemNamed("Three")}};
    p.modules = {s};
    p.record = {{"s", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    // Exactly one block, so the count of calls is 1. Three initial events add 0.003, which gives
    // 1.003.
    runner->RunFrames(32);
    // Pins In, Choice and its repeat each got one event before the first
    // call: the output shows calls + events / 1000.
    EXPECT_FLOAT_EQ(runner->recorded()[0][0], 1.003f);
    const auto& reports = runner->instance("s")->status_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, se::PS_STREAMING);
}

// These patches are built in code and never pass through the JSON reader, so Build has to enforce
// the ranges itself. The values are chosen to be valid doubles that would overflow or point
// outside a list once converted.
TEST(PatchBuild, RefusesHostileValuesNamingTheKey) {
    std::vector<RefusedCase> cases;
    {
        Patch p;
        p.modules = {Delay("a")};
        p.modules[0].pin_count = 1;
        cases.push_back({"too few pins", p, "pin_count 1 is below the 2 pins the module describes"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.changes = {{1e15, "a", "Signal In", PinValue::Of(1.0)}};
        cases.push_back({"change too late", p, "change 1 ('a.Signal In'): time 1e+15 is not between 0 and 86400"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        // 1e308 is finite as a double but far above the largest 32-bit float, about 3.4e38, so the
        // check must come before the conversion.
        p.modules[0].values = {{"Signal In", PinValue::Of(1e308)}};
        cases.push_back({"too large", p, "'a.Signal In': wrong type: value 1e+308 does not fit a 32-bit float"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.modules[0].values = {{"Signal In", PinValue::SineOf(100.0, 1e300)}};
        cases.push_back({"sine too large", p, "sine amplitude 1e+300 does not fit a 32-bit float"});
    }
    {
        Patch p;
        PatchModule s;
        s.name = "s";
        s.plugin = "test_sleeper";
        // A number given to a list pin is an item index. This list has three items, so 0 to 2 are
        // accepted and 99 is not.
        s.values = {{"Choice", PinValue::Of(99)}};
        p.modules = {s};
        cases.push_back({"list index", p, "'s.Choice': wrong type: value 99 is not an item index from 0 to 2"});
    }
    {
        Patch p;
        p.sample_rate = 0.001f;
        p.modules = {Delay("a")};
        cases.push_back({"sample rate", p, "patch: sample_rate 0.001 is not between 1 and"});
    }
    {
        Patch p;
        // Rate and length are each at the top of their permitted range; only their product is too
        // much. 1e7 Hz for 86400 seconds is 864 billion frames, or about 3.5 terabytes of 4-byte
        // samples for one recorded pin. The refusal has to come from Build, before such lists are
        // allocated.
        p.sample_rate = 1e7f;
        p.seconds = 86400.0;
        p.modules = {Delay("a")};
        p.record = {{"a", "Out"}, {"a", "Out"}};
        cases.push_back({"memory", p, "of recorded samples), more than the"});
    }
    ExpectRefused(cases);
}

TEST(PatchBuild, CountsTheRecordedSamplesOnlyWhenTheyAreKept) {
    Patch p;
    p.seconds = 60.0;
    p.modules = {Delay("a")};
    p.record = {{"a", "Out"}};
    RunnerOptions tight;
    // One MiB is 1048576 bytes, while 60 seconds at 44100 Hz in 4-byte samples need 10584000,
    // about ten times as much.
    tight.memory_limit = 1 << 20;
    std::string error;
    EXPECT_FALSE(PatchRunner::Build(p, kDirs, &error, tight));
    EXPECT_NE(error.find("of recorded samples"), std::string::npos) << error;
    // The same options are used again with only a sink added. The samples are then handed on block
    // by block and no longer count towards the limit, so the same patch must build.
    tight.sink = [](const std::vector<const float*>&, int32_t) {};
    EXPECT_TRUE(PatchRunner::Build(p, kDirs, &error, tight)) << error;
}

TEST(PatchRun, HandsEveryRecordedBlockToASinkInsteadOfKeepingIt) {
    Patch p;
    p.block_size = 100;
    p.modules = {Delay("a")};
    p.modules[0].values = {{"Signal In", PinValue::SineOf(300.0, 4.0)}};
    // Inputs can be recorded as well as outputs. The two channels carry different samples, one
    // being the other a frame later, so swapped channels would be noticed.
    p.record = {{"a", "Out"}, {"a", "Signal In"}};
    std::string error;
    auto kept = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(kept) << error;
    kept->RunFrames(1050);
    std::vector<std::vector<float>> streamed(2);
    std::vector<int32_t> blocks;
    RunnerOptions o;
    // The sink appends the samples to its own lists during the call and keeps no pointer from
    // channels afterwards. It captures those lists by reference, so they must outlive the run.
    o.sink = [&](const std::vector<const float*>& channels, int32_t frames) {
        ASSERT_EQ(channels.size(), 2u);
        blocks.push_back(frames);
        for (size_t c = 0; c < 2; ++c) streamed[c].insert(streamed[c].end(), channels[c], channels[c] + frames);
    };
    auto sunk = PatchRunner::Build(p, kDirs, &error, o);
    ASSERT_TRUE(sunk) << error;
    sunk->RunFrames(1050);
    EXPECT_TRUE(sunk->recorded().empty());
    EXPECT_EQ(streamed, kept->recorded());
    // 1050 frames in blocks of 100 give ten full blocks and a last one of 50. The sink must be
    // told that shorter length, or it would copy frames that were not rendered.
    EXPECT_EQ(blocks.size(), 11u);
    EXPECT_EQ(blocks.back(), 50);
}

TEST(PatchRun, GivesAWiredInputOnlyTheStatusItsSourceReports) {
    // b hears of a's output once, at 1 (no placeholder at 0 first), and so
    // reports its own change once, at 2.
    Patch p;
    p.block_size = 64;
    p.modules = {Delay("a"), Delay("b")};
    p.modules[0].values = {{"Signal In", PinValue::Of(2.5)}};
    p.wires = {{"a", "Out", "b", "Signal In"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(256);
    const auto& rb = runner->instance("b")->status_reports();
    // The exact count matters here: a placeholder report at clock 0 would leave the last entry
    // correct and show only as a second one.
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(rb[0].status, se::PS_ONCE);
    EXPECT_EQ(rb[0].clock, 2u);
}

TEST(PatchRun, PassesAChangeDownAChainOfUnitDelaysWithOneEventPerDelay) {
    // The chain is longer than several blocks of 64 frames, so both values must travel across
    // block borders on their way through it.
    const int n = 300;
    Patch p;
    p.block_size = 64;
    for (int i = 0; i < n; ++i) {
        p.modules.push_back(Delay("d" + std::to_string(i)));
        if (i > 0) p.wires.push_back({"d" + std::to_string(i - 1), "Out", "d" + std::to_string(i), "Signal In"});
    }
    p.modules[0].values = {{"Signal In", PinValue::Of(1.0)}};
    p.changes = {{0.01, "d0", "Signal In", PinValue::Of(2.0)}};
    p.record = {{"d" + std::to_string(n - 1), "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(2048);
    size_t reports = 0;
    for (int i = 0; i < n; ++i) reports += runner->instance("d" + std::to_string(i))->status_reports().size();
    // The first value and the change, one report each per delay.
    EXPECT_EQ(reports, 2u * n);
    // 0.01 seconds is frame 441. With 300 delays the first value leaves the chain at frame 300 and
    // the change at frame 741, so the last frames at which the old values are still seen are 299
    // and 740. The run of 2048 frames covers them all.
    const int64_t at = std::llround(0.01 * 44100.0);
    const auto& out = runner->recorded()[0];
    EXPECT_EQ(out[n - 1], 0.0f);
    EXPECT_EQ(out[n], 0.1f);
    EXPECT_EQ(out[at + n - 1], 0.1f);
    EXPECT_EQ(out[at + n], 0.2f);
}

TEST(PatchRun, ABalanceAfterTwoUnitDelaysFollowsAStreamingInput) {
    // A placeholder status ahead of the real one made the second delay
    // report a change once after its streaming report, and the balance
    // then repeated one stale block for the rest of the render.
    for (int32_t block : {16, 64, 256}) {
        Patch p;
        p.block_size = block;
        PatchModule balance;
        balance.name = "bal";
        balance.plugin = "stereo_balance";
        p.modules = {Delay("a"), Delay("b"), balance};
        // At 44100 Hz a 441 Hz sine repeats every 100 samples. None of the block sizes is a
        // multiple of 100, so a block repeated by mistake does not coincide with the right
        // samples.
        p.modules[0].values = {{"Signal In", PinValue::SineOf(441.0, 4.0)}};
        p.wires = {{"a", "Out", "b", "Signal In"}, {"b", "Out", "bal", "Audio_L"}, {"b", "Out", "bal", "Audio_R"}};
        // The input is recorded next to the result, so the test compares two channels of one run
        // and need not compute the sine itself.
        p.record = {{"a", "Signal In"}, {"bal", "Left"}};
        std::string error;
        auto runner = PatchRunner::Build(p, kDirs, &error);
        ASSERT_TRUE(runner) << error;
        runner->RunFrames(2000);
        const auto& in = runner->recorded()[0];
        const auto& out = runner->recorded()[1];
        int32_t wrong = 0;
        // Two unit delays make the output two samples late, and the balance adds no delay or gain
        // of its own on Left. The loop starts at 2 because k - 2 would otherwise wrap around, and
        // it counts mismatches so that a bad run gives one failure instead of thousands.
        for (size_t k = 2; k < out.size(); ++k) wrong += out[k] != in[k - 2];
        EXPECT_EQ(wrong, 0) << "block size " << block;
    }
}
