/*
 * Defines the validator's tests and plans which of them run at a given level. A typical test draws
 * rig options, creates a Rig, lets a Scenario drive it and reports through the TestContext;
 * several also compare recorded outputs or heap counts between instances. The tests return early
 * when a rig cannot be created. PlanTests binds names to these functions, and the matrix functions
 * supply the sample rates and block sizes. The number of process calls gathers in one global as
 * rigs go away, so each test must add a rig's count before destroying it.
 */
#include "tests.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "child.h"
#include "interpose.h"
#include "rig.h"
#include "scenario.h"

namespace modhost::validate {

namespace {

// Plain shared state without a lock. RigCounter adds to it for rigs on the stack; tests that keep
// rigs in a vector add the count by hand before each reset.
int64_t g_process_calls_done = 0;  // by rigs already destroyed

// Frames a processing run lasts: about 0.02 s per level, and at least
// three whole blocks.
int64_t RunFrames(const Settings& s, float rate, int32_t block) {
    // At level 5 and 44100 Hz this is 4410 frames. A block of 4096 raises the run to 12288, so
    // that long blocks still repeat.
    const int64_t by_time = static_cast<int64_t>(rate * 0.02 * s.level);
    return std::max<int64_t>(by_time, 3 * static_cast<int64_t>(block));
}

RigOptions RandomOptions(TestContext& ctx, Rng& rng, float rate, int32_t block) {
    RigOptions o;
    o.sample_rate = rate;
    o.block_size = block;
    // For other plugins pin_count keeps its default and no number is drawn for it, so the draws
    // that follow depend on the kind of plugin.
    if (ctx.plugin().autoduplicates()) {
        static const int32_t extra[] = {0, 1, 4};
        o.pin_count = static_cast<int32_t>(ctx.plugin().pins().size()) + extra[rng.Below(3)];
    }
    // Not every host starts its clock at 0.
    o.start_clock = rng.Chance(0.5) ? 0u : static_cast<uint32_t>(rng.Below(1 << 30));
    return o;
}

std::string RigLabel(const TestContext& ctx, const RigOptions& o, int number) {
    std::string label = ctx.deliverable() + "#" + std::to_string(number) + " (" +
                        std::to_string(static_cast<int>(o.sample_rate)) + " Hz, block " + std::to_string(o.block_size);
    if (o.pin_count >= 0) {
        label += ", " + std::to_string(o.pin_count) + " pins";
    }
    return label + ")";
}

// Keeps the process-call count of rigs after they are gone.
struct RigCounter {
    // Declare it after the rig it watches. Locals are destroyed in reverse order, so the count is
    // read while the rig still exists.
    explicit RigCounter(Rig& r) : rig(r) {}
    ~RigCounter() { g_process_calls_done += rig.process_calls(); }
    Rig& rig;
};

void ReportDifference(TestContext& ctx, Rig& rig, const Difference& d, CheckId check,
                      const std::string& what) {
    const auto pins = rig.recorded_pins();
    // Recorded channels hold the audio outputs first and GUI outputs after them. A channel below
    // the number of audio outputs is therefore audio, and one past the recorded pins is reported
    // as pin -1.
    const int32_t pin = d.channel < pins.size() ? pins[d.channel] : -1;
    const bool audio = d.channel < rig.audio_outputs().size();
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s here against %s", what.c_str(), FloatText(d.a).c_str(),
                  FloatText(d.b).c_str());
    ctx.Report(Severity::Fail, check, rig.label(), pin, audio, rig.options().start_clock + static_cast<uint32_t>(d.frame),
               audio ? std::string(text) : std::string(text) + " (GUI output, at the end of block " +
                                                   std::to_string(d.frame) + ")");
}

// ---------------------------------------------------------------------------

void RunProcessing(TestContext& ctx, float rate, int32_t block) {
    RigOptions o = RandomOptions(ctx, ctx.rng(), rate, block);
    // The label is made from the finished options, so it has to come after they are drawn and
    // before the rig copies or reads them.
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    ScenarioOptions so;
    so.frames = RunFrames(ctx.settings(), rate, block);
    Scenario(ctx.Seed(1), so, ctx.settings()).Run(rig);
}

void RunFuzz(TestContext& ctx, ScenarioOptions so) {
    const auto rates = MatrixRates(ctx.settings().level);
    const auto blocks = MatrixBlocks(ctx.settings().level);
    // Levels up to 5 run one round, level 6 runs two and level 9 runs three. Each round draws its
    // own rate and block size instead of covering the whole matrix.
    const int rounds = std::max(1, ctx.settings().level / 3);
    for (int r = 0; r < rounds; ++r) {
        const float rate = ctx.rng().Pick(rates);
        const int32_t block = ctx.rng().Pick(blocks);
        RigOptions o = RandomOptions(ctx, ctx.rng(), rate, block);
        o.label = RigLabel(ctx, o, r + 1);
        Rig rig(ctx, o);
        RigCounter counter(rig);
        if (!rig.created()) {
            return;
        }
        // Without inputs there is nothing to pick an event for. The rounds share the same plugin,
        // so one note is enough and the test ends.
        if (rig.inputs().empty()) {
            ctx.Report(Severity::Note, CheckId::Fuzz, rig.label(), -1, false, 0, "has no input to send events to");
            return;
        }
        ScenarioOptions run = so;
        // Leaves room for several events when they are rare. At level 5, 8000 Hz and block 17 the
        // usual run is 800 frames, but an interval of 1000 stretches it to 4000. An interval of 0
        // changes nothing.
        run.frames = std::max<int64_t>(RunFrames(ctx.settings(), rate, block), 4 * static_cast<int64_t>(run.interval));
        Scenario(ctx.Seed(static_cast<uint64_t>(r)), run, ctx.settings()).Run(rig);
    }
}

void RunTexts(TestContext& ctx) {
    bool any = false;
    for (const auto& p : ctx.plugin().pins()) {
        any = any || (p.is_input() && p.datatype == se::PT_TEXT);
    }
    if (!any) {
        return;  // nothing to send
    }
    RigOptions o = RandomOptions(ctx, ctx.rng(), 44100.0f, 256);
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    ScenarioOptions so;
    so.frames = RunFrames(ctx.settings(), 44100.0f, 256) * 4;
    so.hostile_texts = true;
    so.interval = 97;
    Scenario scenario(ctx.Seed(1), so, ctx.settings());
    // Start must come before the direct sends below: it opens the rig and gives the inputs their
    // defaults, which the hostile texts then replace.
    scenario.Start(rig);
    // Every hostile file name in turn, then a random mix.
    std::vector<int32_t> text_pins;
    for (int32_t pin : rig.inputs()) {
        if (rig.way(pin) == PinWay::Text) {
            text_pins.push_back(pin);
        }
    }
    // Sends one text to all text pins at the same time stamp and runs four blocks, so that it
    // takes effect before the next text replaces it.
    auto send = [&](const std::vector<char>& bytes) {
        for (int32_t pin : text_pins) {
            rig.SendText(pin, bytes, se::PS_ONCE, rig.clock());
        }
        for (int k = 0; k < 4; ++k) {
            rig.RunBlock(256);
        }
    };
    for (const auto& path : ctx.settings().bad_files) {
        std::vector<char> bytes(path.begin(), path.end());
        bytes.push_back('\0');
        send(bytes);
    }
    // Fills the host's whole capacity without a terminating zero. The next send is the other
    // extreme, a text of nothing but its terminator.
    send(std::vector<char>(static_cast<size_t>(se::PIN_TEXT_CAPACITY), 'x'));
    send(std::vector<char>(1, '\0'));
    while (scenario.Step(rig)) {
    }
}

void RunHealth(TestContext& ctx) {
    RigOptions o = RandomOptions(ctx, ctx.rng(), 44100.0f, 256);
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    ScenarioOptions so;
    // Ten times the time part of RunFrames: at level 5 this is 44100 frames, one second.
    so.frames = static_cast<int64_t>(44100.0 * 0.2 * ctx.settings().level);
    Scenario(ctx.Seed(1), so, ctx.settings()).Run(rig);
}

// Streaming inputs that fall to their defaults while still reported as
// streaming: what rings on decays, and a decay into subnormal numbers
// shows. Then everything turns static, and the module may settle.
void RunDecay(TestContext& ctx) {
    const std::vector<int32_t> blocks = {64, 256};
    RigOptions o = RandomOptions(ctx, ctx.rng(), 48000.0f, ctx.rng().Pick(blocks));
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    ScenarioOptions so;
    so.frames = 48000 / 5;
    Scenario scenario(ctx.Seed(1), so, ctx.settings());
    scenario.Start(rig);
    // The noise replaces the defaults that Start has just sent, so that the module has a signal to
    // ring on. The scenario's own events may still change these inputs while it runs.
    for (int32_t pin : rig.inputs()) {
        if (rig.way(pin) == PinWay::Audio) {
            float low, high;
            rig.Range(pin, &low, &high);
            rig.SendAudio(pin, Signal::Noise(low, high, ctx.Seed(static_cast<uint64_t>(pin) + 10)), se::PS_STREAMING,
                          rig.clock());
        }
    }
    while (scenario.Step(rig)) {
    }
    for (int32_t pin : rig.inputs()) {
        if (rig.way(pin) == PinWay::Audio) {
            const PinDescription& p = rig.instance().pin(pin);
            // The default is text and is divided by ten to give the sample value, so "5" becomes
            // 0.5. Text that is no number, or a missing default, gives 0.
            const float v = static_cast<float>(std::atof(p.default_value.value_or("0").c_str()) / 10.0);
            rig.SendAudio(pin, Signal::Constant(v), se::PS_STREAMING, rig.clock());
        }
    }
    // Grows with the level, because a slow decay needs time to reach subnormal numbers: level 5
    // gives 96000 frames, two seconds. The loop rounds up to whole blocks.
    const int64_t decay = static_cast<int64_t>(48000.0 * 0.4 * ctx.settings().level);
    for (int64_t done = 0; done < decay; done += o.block_size) {
        rig.RunBlock(o.block_size);
    }
    for (int32_t pin : rig.inputs()) {
        if (rig.way(pin) == PinWay::Audio) {
            const PinDescription& p = rig.instance().pin(pin);
            const float v = static_cast<float>(std::atof(p.default_value.value_or("0").c_str()) / 10.0);
            // The value stays the same as during the decay and only the status changes, so the
            // module now learns that the inputs have stopped moving.
            rig.SendAudio(pin, Signal::Constant(v), se::PS_ONCE, rig.clock());
        }
    }
    for (int64_t done = 0; done < 48000; done += o.block_size) {
        rig.RunBlock(o.block_size);
    }
}

void RunSleep(TestContext& ctx) {
    const std::vector<int32_t> blocks = {16, 64, 256};
    RigOptions o = RandomOptions(ctx, ctx.rng(), 44100.0f, ctx.rng().Pick(blocks));
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    Instance& inst = rig.instance();
    rig.Open();
    rig.SendDefaults();
    // Stops at the first block after which the module sleeps. With 40 blocks of 16 frames it may
    // have had only 640 frames to do so.
    for (int k = 0; k < 40 && !inst.asleep(); ++k) {
        rig.RunBlock(o.block_size);
    }
    // Staying awake is allowed, so this is a note. The wake-up part below has no meaning without a
    // sleeping module.
    if (!inst.asleep()) {
        ctx.Report(Severity::Note, CheckId::Sleep, rig.label(), -1, true, rig.clock(),
                   "never asked to sleep in 40 blocks while every input held its default");
        return;
    }
    // Lets some blocks pass in sleep, so that the wake-up is not tried right at the moment of
    // falling asleep.
    for (int k = 0; k < 4; ++k) {
        rig.RunBlock(o.block_size);
    }
    bool wakeable = false;
    const uint32_t wake_at = rig.clock();
    for (int32_t pin : rig.inputs()) {
        if (rig.way(pin) == PinWay::Audio) {
            float low, high;
            rig.Range(pin, &low, &high);
            rig.SendAudio(pin, Signal::Noise(low, high, ctx.Seed(static_cast<uint64_t>(pin))), se::PS_STREAMING, wake_at);
            wakeable = true;
        }
    }
    if (!wakeable) {
        ctx.Report(Severity::Note, CheckId::Sleep, rig.label(), -1, true, wake_at,
                   "asleep, and it has no audio input whose event could wake it");
        return;
    }
    // The counters and output copies are taken after the events are sent but before a block runs,
    // so that what differs later comes from the blocks that follow the wake-up.
    const size_t reports_before = inst.status_reports().size();
    const int32_t processed_before = inst.blocks_processed();
    std::vector<std::vector<float>> before;
    for (int32_t out : rig.audio_outputs()) {
        before.emplace_back(inst.buffer(out), inst.buffer(out) + o.block_size);
    }
    for (int k = 0; k < 4; ++k) {
        rig.RunBlock(o.block_size);
    }
    const int32_t processed = inst.blocks_processed() - processed_before;
    // The event should have made the host call the module again, so no processed block in four is
    // a failure, whatever the outputs hold.
    if (processed == 0) {
        ctx.Report(Severity::Fail, CheckId::Wake, rig.label(), -1, true, wake_at,
                   "an input event did not bring it back: it was not called again");
        return;
    }
    bool changed = false;
    for (size_t c = 0; c < rig.audio_outputs().size(); ++c) {
        const float* now = inst.buffer(rig.audio_outputs()[c]);
        // Compares the latest block with the one held during sleep. NaN is unequal to itself, so
        // an output that holds NaN counts as changed.
        changed = changed || !std::equal(before[c].begin(), before[c].end(), now);
    }
    const bool reported = inst.status_reports().size() > reports_before;
    // All three signs must be missing before this warns. A module that processed two or more
    // blocks passes even if it stayed silent, since it did not go straight back to sleep.
    if (!changed && !reported && processed <= 1) {
        ctx.Report(Severity::Warn, CheckId::Wake, rig.label(), -1, true, wake_at,
                   "streaming input events woke it, but it reported no status, changed no output and went back to "
                   "sleep at once");
    }
}

// Every input takes values that are not numbers (NaN and infinities on
// audio inputs, NaN on float pins), then its default again: once every
// input is finite, the outputs must be finite too (a latch-up fails).
void RunRecovery(TestContext& ctx) {
    RigOptions o = RandomOptions(ctx, ctx.rng(), 44100.0f, 64);
    o.label = RigLabel(ctx, o, 1);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    rig.Open();
    rig.SendDefaults();
    // Counts in whole blocks and ends early once the rig has stopped.
    auto run = [&](int64_t frames) {
        for (int64_t done = 0; done < frames && !rig.stopped(); done += o.block_size) {
            rig.RunBlock(o.block_size);
        }
    };
    run(4 * o.block_size);
    const float nan = NonFiniteFloats()[0];
    for (int32_t pin : rig.inputs()) {
        // List, bool and text pins get nothing here, since they have no NaN to carry. They keep
        // the defaults sent at the start.
        const bool is_float = rig.instance().pin(pin).datatype == se::PT_FLOAT;
        if (rig.way(pin) == PinWay::Audio) {
            rig.SendAudio(pin, Signal::Sequence(NonFiniteFloats()), se::PS_STREAMING, rig.clock());
        } else if (rig.way(pin) == PinWay::Value && is_float) {
            rig.SendFloat(pin, se::PS_ONCE, nan, rig.clock());
        } else if (rig.way(pin) == PinWay::Gui && is_float) {
            rig.SetGuiFloat(pin, nan);
        }
    }
    run(8 * o.block_size);
    // Replaces each value that is not a number with a finite one. From here on, a NaN in an output
    // can come only from the module's own state.
    rig.SendDefaults();
    // Half a second gives filters and envelopes time to recover: 22050 frames, or 345 blocks of
    // 64. The held values are checked only after that.
    run(static_cast<int64_t>(o.sample_rate * 0.5f));
    rig.CheckHeldValues();
}

void RunDeterminism(TestContext& ctx) {
    const float rate = ctx.rng().Pick(MatrixRates(ctx.settings().level));
    const std::vector<int32_t> blocks = {17, 64, 256};
    const int32_t block = ctx.rng().Pick(blocks);
    // Drawn once for both instances, so that pin count, start clock, rate and block size agree.
    // Only the label changes between the runs; a second draw would make the comparison
    // meaningless.
    RigOptions o = RandomOptions(ctx, ctx.rng(), rate, block);
    o.record = true;
    ScenarioOptions so;
    so.frames = RunFrames(ctx.settings(), rate, block) * 2;
    std::vector<std::vector<float>> first;
    uint64_t hash = 0;
    {
        o.label = RigLabel(ctx, o, 1);
        Rig rig(ctx, o);
        RigCounter counter(rig);
        if (!rig.created()) {
            return;
        }
        Scenario(ctx.Seed(1), so, ctx.settings()).Run(rig);
        // Copied out because the first rig is destroyed at the end of this scope, before the
        // second one is created.
        first = rig.recorded();
        hash = rig.output_hash();
    }
    o.label = RigLabel(ctx, o, 2);
    Rig rig(ctx, o);
    RigCounter counter(rig);
    if (!rig.created()) {
        return;
    }
    Scenario(ctx.Seed(1), so, ctx.settings()).Run(rig);
    const Difference d = Compare(rig.recorded(), first);
    if (d.found) {
        ReportDifference(ctx, rig, d, CheckId::Determinism, "a second instance given the same seed gave other output bits");
    }
    char text[32];
    // The hash of the first run is sent even if the second one differed, always as 16 hexadecimal
    // digits.
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    ctx.Send("hash", text);
}

// ---------------------------------------------------------------------------
// Life cycle

int64_t NetModuleBlocks() {
    const ResourceCounts m = Counts(kBucketModule);
    const ResourceCounts p = Counts(kBucketProcess);
    // Signed, because code may free blocks that were allocated before the counting span, and the
    // net can then fall below zero.
    return static_cast<int64_t>(m.allocations + p.allocations) - static_cast<int64_t>(m.frees + p.frees);
}

void CheckLeak(TestContext& ctx, int64_t net, int instances, const std::string& what) {
    // A net of zero or less shows no leak, and without counting the number means nothing.
    if (!CountingAvailable() || net <= 0) {
        return;
    }
    ctx.Report(Severity::Warn, CheckId::Leak, ctx.deliverable(), -1, false, 0,
               std::to_string(net) + " heap blocks its own code allocated were not freed after " + what + " (" +
                   std::to_string(instances) + " instances)");
}

// Heap blocks an instance leaves after close, after a run of `blocks`
// blocks with an event every 16 samples.
int64_t LeftAfterRun(TestContext& ctx, int32_t blocks, int number) {
    const int64_t before = NetModuleBlocks();
    // The options are fixed rather than random, and the seed is the same for each call. The runs
    // of RunLeakGrowth then differ in length alone, and a longer run starts with the same events
    // as a shorter one.
    RigOptions o;
    o.block_size = 64;
    o.label = ctx.deliverable() + "#" + std::to_string(number) + " (" + std::to_string(blocks) + " blocks)";
    {
        Rig rig(ctx, o);
        RigCounter counter(rig);
        if (!rig.created()) {
            return 0;
        }
        ScenarioOptions so;
        so.frames = static_cast<int64_t>(blocks) * o.block_size;
        so.interval = 16;
        Scenario(ctx.Seed(11), so, ctx.settings()).Run(rig);
    }
    // Read after the inner scope has ended, so the rig and its instance are already gone.
    return NetModuleBlocks() - before;
}

// What is left after close must not grow with the blocks and events an
// instance was given: that is a leak per block or per event.
void RunLeakGrowth(TestContext& ctx) {
    if (!CountingAvailable()) {
        return;
    }
    LeftAfterRun(ctx, 8, 1);  // the first instance may set up what lasts
    const int64_t few = LeftAfterRun(ctx, 16, 2);
    const int64_t many = LeftAfterRun(ctx, 64, 3);
    // A constant remainder passes: 3 blocks after both runs is no growth, while 3 after the short
    // run and 12 after the long one is reported.
    if (many > few) {
        ctx.Report(Severity::Fail, CheckId::LeakGrowing, ctx.deliverable(), -1, false, 0,
                   std::to_string(many) + " heap blocks its code allocated were left after an instance ran 64 blocks "
                   "with an event every 16 samples, " + std::to_string(few) + " after 16 blocks: it leaks per block "
                   "or per event");
    }
}

void RunCreateClose(TestContext& ctx, bool open) {
    int64_t net_before = 0;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        if (round == 1) {
            // The rig of the first round has been destroyed by now. The difference at the end
            // covers the two later rounds, which is why rounds - 1 instances are reported.
            net_before = NetModuleBlocks();  // the first round may set up what lasts
        }
        RigOptions o;
        o.label = ctx.deliverable() + "#" + std::to_string(round + 1);
        Rig rig(ctx, o);
        RigCounter counter(rig);
        if (!rig.created()) {
            return;
        }
        if (open) {
            rig.Open();
        }
        rig.Close();
    }
    CheckLeak(ctx, NetModuleBlocks() - net_before, rounds - 1, open ? "open and close" : "create and close");
}

void RunMany(TestContext& ctx) {
    // Level 1 gives 12 instances and level 5 gives 28.
    const int count = 8 + 4 * ctx.settings().level;
    int64_t net_before = 0;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            net_before = NetModuleBlocks();
        }
        // Seeded anew in each round, so both rounds use the same options and the same closing
        // order, and the second repeats what the first already set up.
        Rng rng(ctx.Seed(100));
        RigOptions o = RandomOptions(ctx, rng, 44100.0f, 64);
        o.record = true;
        std::vector<std::unique_ptr<Rig>> rigs;
        std::vector<std::unique_ptr<Scenario>> scenarios;
        ScenarioOptions so;
        so.frames = 64 * 12;
        for (int i = 0; i < count; ++i) {
            o.label = RigLabel(ctx, o, i + 1);
            rigs.push_back(std::make_unique<Rig>(ctx, o));
            if (!rigs.back()->created()) {
                return;
            }
            // The instances all get the same seed and options, so their outputs must agree bit for
            // bit; a difference points to state shared between them.
            scenarios.push_back(std::make_unique<Scenario>(ctx.Seed(7), so, ctx.settings()));
        }
        for (int i = 0; i < count; ++i) {
            scenarios[i]->Start(*rigs[i]);
        }
        bool more = true;
        while (more) {
            more = false;
            for (int i = 0; i < count; ++i) {
                // Step stands on the left so that it runs each time. With `more` first, the short
                // circuit would skip the remaining instances as soon as one had frames left.
                more = scenarios[i]->Step(*rigs[i]) || more;
            }
        }
        // The first round looks for interference and the second for leaks, so one comparison is
        // enough.
        if (round == 0) {
            for (int i = 1; i < count; ++i) {
                const Difference d = Compare(rigs[i]->recorded(), rigs[0]->recorded());
                if (d.found) {
                    ReportDifference(ctx, *rigs[i], d, CheckId::Interference,
                                     "instances given the same input differ while " + std::to_string(count) +
                                         " are alive; " + rigs[0]->label() + " had");
                    // One differing instance proves the point, and further reports would repeat
                    // it.
                    break;
                }
            }
        }
        // Closed in an order of their own.
        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            order[static_cast<size_t>(i)] = i;
        }
        // Shuffles the closing order by swapping each place with one at or below it, so a place
        // may also keep its entry.
        for (int i = count - 1; i > 0; --i) {
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(rng.Below(i + 1))]);
        }
        for (int i : order) {
            // These rigs have no RigCounter, so the calls are added before reset destroys the rig.
            g_process_calls_done += rigs[static_cast<size_t>(i)]->process_calls();
            rigs[static_cast<size_t>(i)].reset();
        }
    }
    // Only the second round lies between the two readings, so `count` is the number of instances
    // it covers.
    CheckLeak(ctx, NetModuleBlocks() - net_before, count, "all were closed");
}

void RunRates(TestContext& ctx) {
    const auto rates = MatrixRates(ctx.settings().level);
    const int32_t block = 64;
    ScenarioOptions so;
    // Level 5 gives 3072 frames, the same number at each rate, so the high rates cover less time.
    so.frames = 1024 + 2048 * ctx.settings().level / 5;
    Rng rng(ctx.Seed(3));
    // Both passes start from this one set of options and change only rate and label, so a lone
    // instance and its partner have the same pins and start clock.
    RigOptions base = RandomOptions(ctx, rng, 44100.0f, block);
    base.record = true;
    // Each rate alone first.
    std::vector<std::vector<std::vector<float>>> lone;
    for (size_t r = 0; r < rates.size(); ++r) {
        RigOptions o = base;
        o.sample_rate = rates[r];
        o.label = RigLabel(ctx, o, static_cast<int>(r + 1)) + " alone";
        Rig rig(ctx, o);
        RigCounter counter(rig);
        if (!rig.created()) {
            return;
        }
        Scenario(ctx.Seed(9), so, ctx.settings()).Run(rig);
        // Stored at the index of its rate. The comparison below relies on both passes walking the
        // rates in the same order.
        lone.push_back(rig.recorded());
    }
    // Then all of them open at once, driven block by block in turn.
    std::vector<std::unique_ptr<Rig>> rigs;
    std::vector<std::unique_ptr<Scenario>> scenarios;
    for (size_t r = 0; r < rates.size(); ++r) {
        RigOptions o = base;
        o.sample_rate = rates[r];
        o.label = RigLabel(ctx, o, static_cast<int>(r + 1));
        rigs.push_back(std::make_unique<Rig>(ctx, o));
        if (!rigs.back()->created()) {
            return;
        }
        scenarios.push_back(std::make_unique<Scenario>(ctx.Seed(9), so, ctx.settings()));
    }
    for (size_t r = 0; r < rates.size(); ++r) {
        scenarios[r]->Start(*rigs[r]);
    }
    bool more = true;
    while (more) {
        more = false;
        for (size_t r = 0; r < rates.size(); ++r) {
            // Each pass gives every instance one block, which interleaves the rates as closely as
            // possible. Step is called first here too, so that none is skipped.
            more = scenarios[r]->Step(*rigs[r]) || more;
        }
    }
    for (size_t r = 0; r < rates.size(); ++r) {
        // The seed matches the lone run's, so a difference can come from the other instances, for
        // example from tables for one rate kept in static storage.
        const Difference d = Compare(rigs[r]->recorded(), lone[r]);
        if (d.found) {
            ReportDifference(ctx, *rigs[r], d, CheckId::Rates,
                             "with instances at other sample rates open in the same process, it differs from a lone "
                             "instance at its rate, which had");
        }
        g_process_calls_done += rigs[r]->process_calls();
        rigs[r].reset();
    }
}

}  // namespace

int64_t TotalProcessCalls() {
    return g_process_calls_done;
}

// Adds calls counted elsewhere to the total that the rigs here feed.
void AddProcessCalls(int64_t calls) {
    g_process_calls_done += calls;
}

std::vector<float> MatrixRates(int level) {
    // The number of rates grows from 3 to 6 at level 3, to 9 at level 7 and to 11 at level 9.
    if (level <= 2) {
        return {8000.0f, 44100.0f, 192000.0f};
    }
    std::vector<float> rates = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    if (level >= 7) {
        rates.insert(rates.end(), {11025.0f, 32000.0f, 88200.0f});
    }
    if (level >= 9) {
        rates.insert(rates.end(), {1000.0f, 384000.0f});
    }
    return rates;
}

std::vector<int32_t> MatrixBlocks(int level) {
    // Gives 4 sizes up to level 2, then 7, 10 from level 7 and 11 from level 9. Sizes such as 1,
    // 17 and 511 catch code that expects a power of two or a multiple of four.
    if (level <= 2) {
        return {1, 17, 256, 4096};
    }
    std::vector<int32_t> blocks = {1, 2, 17, 64, 256, 1024, 4096};
    if (level >= 7) {
        blocks.insert(blocks.end(), {3, 100, 511});
    }
    if (level >= 9) {
        blocks.push_back(8192);
    }
    return blocks;
}

std::vector<TestCase> PlanTests(const Settings& settings) {
    std::vector<TestCase> tests;
    tests.push_back({"lint", RunLint});
    tests.push_back({"lifecycle.create-close", [](TestContext& c) { RunCreateClose(c, false); }});
    tests.push_back({"lifecycle.open-close", [](TestContext& c) { RunCreateClose(c, true); }});
    tests.push_back({"lifecycle.many", RunMany});
    tests.push_back({"lifecycle.rates", RunRates});
    tests.push_back({"lifecycle.leak-growth", RunLeakGrowth});
    // One test for each pair, named like process.44100x256. At level 5 that makes 6 rates times 7
    // block sizes, or 42 tests.
    for (float rate : MatrixRates(settings.level)) {
        for (int32_t block : MatrixBlocks(settings.level)) {
            tests.push_back({"process." + std::to_string(static_cast<int>(rate)) + "x" + std::to_string(block),
                             [rate, block](TestContext& c) { RunProcessing(c, rate, block); }});
        }
    }
    for (int32_t interval : {1, 10, 100, 1000}) {
        // The interval is captured by value, because the function runs long after this loop has
        // ended.
        tests.push_back({"fuzz.every-" + std::to_string(interval), [interval](TestContext& c) {
                             ScenarioOptions so;
                             so.values = ValueSet::Hostile;
                             so.interval = interval;
                             RunFuzz(c, so);
                         }});
    }
    tests.push_back({"fuzz.block-edges", [](TestContext& c) {
                         ScenarioOptions so;
                         so.values = ValueSet::Hostile;
                         so.edges = true;
                         // With no cuts the blocks keep their full length, except perhaps the
                         // last. In a block of 64 the extra events then fall on samples 0 and 63.
                         so.cut_chance = 0.0;
                         RunFuzz(c, so);
                     }});
    tests.push_back({"fuzz.same-time", [](TestContext& c) {
                         ScenarioOptions so;
                         so.values = ValueSet::Hostile;
                         so.bursts = true;
                         RunFuzz(c, so);
                     }});
    tests.push_back({"fuzz.non-finite", [](TestContext& c) {
                         ScenarioOptions so;
                         so.values = ValueSet::NonFinite;
                         RunFuzz(c, so);
                     }});
    tests.push_back({"fuzz.texts", RunTexts});
    tests.push_back({"health.run", RunHealth});
    tests.push_back({"health.decay", RunDecay});
    tests.push_back({"health.recovery", RunRecovery});
    tests.push_back({"sleep", RunSleep});
    tests.push_back({"determinism", RunDeterminism, true});
    tests.push_back({"threads", RunThreads});
    return tests;
}

}  // namespace modhost::validate
