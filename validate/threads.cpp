// The threads test: many instances of one deliverable, each on a thread of
// its own, created, opened, run through a few hundred blocks with events
// and closed, round after round, with creation and deletion on some
// threads while others process. Each instance's output must equal, bit
// for bit, that of the same instance run alone. In a ThreadSanitizer
// build every race the sanitizer reports during the test is a finding.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"
#include "scenario.h"
#include "tests.h"

#if defined(__SANITIZE_THREAD__)
#define SE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SE_THREAD_SANITIZER 1
#endif
#endif

namespace modhost::validate {

namespace {

#ifdef SE_THREAD_SANITIZER
// The sanitizer's one-line summary of each report it prints; the first
// is kept for the finding. Written under the sanitizer's own report lock.
std::atomic<int> g_race_reports{0};
char g_first_race[512];
#endif

int RaceReports() {
#ifdef SE_THREAD_SANITIZER
    return g_race_reports.load();
#else
    return 0;
#endif
}

std::string FirstRace() {
#ifdef SE_THREAD_SANITIZER
    return g_first_race;
#else
    return "";
#endif
}

// C++17 has no barrier of its own.
class Barrier {
public:
    explicit Barrier(int count) : count_(count) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = generation_;
        if (++waiting_ == count_) {
            waiting_ = 0;
            ++generation_;
            woken_.notify_all();
            return;
        }
        woken_.wait(lock, [&] { return generation != generation_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    const int count_;
    int waiting_ = 0;
    uint64_t generation_ = 0;
};

constexpr int kRounds = 3;
// Kinds of life per round: threads t and t + kKinds live the same life
// (the same settings and events), so that identical instances run side by
// side too, and one lone run serves every life of its kind.
constexpr int kKinds = 4;

// One instance's life: how the host sets it up and what it is sent.
struct Life {
    RigOptions options;
    ScenarioOptions scenario;
    uint64_t seed = 0;
    size_t lone = 0;  // the life whose lone run stands for this one
};

int ThreadCount() {
    return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

// A few hundred blocks per life, more at higher levels.
int64_t Blocks(int level) {
    return 128 + 32 * static_cast<int64_t>(level);
}

Life DrawLife(TestContext& ctx, Rng& rng) {
    static const float kRates[] = {44100.0f, 48000.0f, 96000.0f};
    static const int32_t kBlockSizes[] = {16, 32, 64};
    static const int32_t kExtraPins[] = {0, 1, 4};
    Life life;
    RigOptions& o = life.options;
    o.sample_rate = kRates[rng.Below(3)];
    o.block_size = kBlockSizes[rng.Below(3)];
    if (ctx.plugin().autoduplicates()) {
        o.pin_count = static_cast<int32_t>(ctx.plugin().pins().size()) + kExtraPins[rng.Below(3)];
    }
    o.start_clock = rng.Chance(0.5) ? 0u : static_cast<uint32_t>(rng.Below(1 << 30));
    o.record = true;
    life.scenario.frames = Blocks(ctx.settings().level) * o.block_size;
    life.seed = rng.Next();
    return life;
}

// Life r * threads + t is thread t's life in round r.
std::vector<Life> PlanLives(TestContext& ctx, int threads) {
    Rng rng(ctx.Seed(41));
    std::vector<Life> lives;
    for (int r = 0; r < kRounds; ++r) {
        const size_t first = lives.size();
        for (int t = 0; t < threads; ++t) {
            const bool new_kind = t < kKinds;
            Life life = new_kind ? DrawLife(ctx, rng) : lives[first + static_cast<size_t>(t % kKinds)];
            life.lone = new_kind ? lives.size() : life.lone;
            life.options.label =
                ctx.deliverable() + " thread " + std::to_string(t + 1) + " round " + std::to_string(r + 1);
            lives.push_back(life);
        }
    }
    return lives;
}

// One life, in two halves, so that the halves can fall into different
// phases of the threaded run. Its rig's checks report into a context of
// its own that sends nothing: what they find alone the other tests find
// too; only a difference between the lone and the threaded run counts.
class Run {
public:
    Run(const TestContext& parent, const Life& life)
        : ctx_(parent.settings(), parent.plugin(), parent.deliverable(), parent.test(), nullptr),
          rig_(ctx_, life.options),
          scenario_(life.seed, life.scenario, parent.settings()),
          half_(life.scenario.frames / 2) {}

    bool created() const { return rig_.created(); }
    // Opens the instance the rig created, sends the defaults, runs half.
    void FirstHalf() {
        scenario_.Start(rig_);
        while (scenario_.frames_done() < half_ && scenario_.Step(rig_)) {
        }
    }
    void SecondHalf() {
        while (scenario_.Step(rig_)) {
        }
        rig_.Close();
    }
    const Rig& rig() const { return rig_; }
    int32_t found(Severity s) { return ctx_.sink().count(s); }

    // Asks for the deliverable's identity texts again, on this thread
    // (variant A through the open instance), and says how they differ from
    // those read at load; a host may describe a deliverable on any thread
    // while others run its instances.
    std::string IdentityChange() {
        se::ModuleInfo info;
        std::memset(&info, 0, sizeof info);
        const Plugin& plugin = ctx_.plugin();
        if (plugin.variant() == Variant::A) {
            rig_.instance().Dispatch(se::MOD_GET_MODULE_INFO, 0, 0, &info, 0.0f);
        } else {
            plugin.get_module_properties()(0, &info);
        }
        const ModuleDescription& d = plugin.description();
        const auto same = [](const char* text, const std::string& expected) { return text && expected == text; };
        if (same(info.name, d.name) && same(info.id, d.id) && same(info.about, d.about)) {
            return "";
        }
        return "its identity texts read \"" + std::string(info.id ? info.id : "(null)") +
               "\" as id while other instances ran on other threads, \"" + d.id + "\" at load";
    }

private:
    TestContext ctx_;
    Rig rig_;
    Scenario scenario_;
    int64_t half_;
};

struct Recording {
    bool created = false;
    std::vector<std::vector<float>> outputs;
    // Which pin each recorded channel is, and how many are audio outputs.
    std::vector<int32_t> pins;
    size_t audio_channels = 0;
    // Distinct findings of the rig's checks.
    int32_t fails = 0, warnings = 0;
    int64_t process_calls = 0;
    std::string identity;  // how the identity texts changed, if they did
    std::string error;     // an exception that ended the life

    void Take(Run& run) {
        const Rig& rig = run.rig();
        outputs = rig.recorded();
        pins = rig.recorded_pins();
        audio_channels = rig.audio_outputs().size();
        fails = run.found(Severity::Fail);
        warnings = run.found(Severity::Warn);
        process_calls = rig.process_calls();
    }
};

// One thread's share of one life: a life lasts two phases, opening and
// the first half in one, the second half and closing in the next. `run`
// carries the life from one phase to the next.
void LivePhase(const TestContext& ctx, const Life& life, bool starts, std::unique_ptr<Run>& run,
               Recording& result) {
    if (starts) {
        run = std::make_unique<Run>(ctx, life);
        result.created = run->created();
        if (run->created()) {
            run->FirstHalf();
            result.identity = run->IdentityChange();
        }
        return;
    }
    if (run->created()) {
        run->SecondHalf();
        result.Take(*run);
    }
    run.reset();
}

Recording LiveAlone(const TestContext& ctx, const Life& life) {
    Recording out;
    std::unique_ptr<Run> run;
    LivePhase(ctx, life, true, run, out);
    if (out.created) {
        LivePhase(ctx, life, false, run, out);
        // The heap and file counting is per thread, so only the calls made
        // on this thread go with it.
        AddProcessCalls(out.process_calls);
    }
    return out;
}

// Thread t starts its lives in even phases when t is even and in odd
// phases when t is odd. So in every phase half the threads create and
// open instances and the other half close theirs, while both halves
// process; the barrier between phases is the only order between threads.
void LiveOnThread(const TestContext& ctx, const std::vector<Life>& lives, int threads, int t, Barrier& barrier,
                  std::vector<Recording>& results) {
    const int phases = 2 * kRounds + 1;
    std::unique_ptr<Run> run;
    bool failed = false;
    for (int p = 0; p < phases; ++p) {
        const int local = p - t % 2;
        if (!failed && local >= 0 && local < 2 * kRounds) {
            const size_t life = static_cast<size_t>(local / 2 * threads + t);
            try {
                LivePhase(ctx, lives[life], local % 2 == 0, run, results[life]);
            } catch (const std::exception& e) {
                // The other threads still wait for this one at every phase.
                failed = true;
                run.reset();
                results[life].error = e.what();
            }
        }
        barrier.Wait();
    }
}

void ReportDifference(TestContext& ctx, const Life& life, const Recording& lone, const Difference& d) {
    const int32_t pin = d.channel < lone.pins.size() ? lone.pins[d.channel] : -1;
    const bool audio = d.channel < lone.audio_channels;
    std::string text = "with other instances on other threads it gave " + FloatText(d.a) + " where it gave " +
                       FloatText(d.b) + " alone";
    if (!audio) {
        text += " (GUI output, at the end of block " + std::to_string(d.frame) + ")";
    }
    ctx.Report(Severity::Fail, CheckId::Threads, life.options.label, pin, audio,
               life.options.start_clock + static_cast<uint32_t>(d.frame), text);
}

void CompareLives(TestContext& ctx, const Life& life, const Recording& alone, const Recording& together) {
    const std::string& label = life.options.label;
    if (!together.error.empty()) {
        ctx.Report(Severity::Fail, CheckId::Validator, label, -1, false, 0,
                   "a thread of the test stopped with an exception: " + together.error);
        return;
    }
    if (!together.created) {
        ctx.Report(Severity::Fail, CheckId::Threads, label, -1, false, 0,
                   "the instance could not be created while others ran on other threads");
        return;
    }
    if (!together.identity.empty()) {
        ctx.Report(Severity::Fail, CheckId::Threads, label, -1, false, 0, together.identity);
    }
    const Difference d = Compare(together.outputs, alone.outputs);
    if (d.found) {
        ReportDifference(ctx, life, alone, d);
    }
    if (together.fails != alone.fails || together.warnings != alone.warnings) {
        ctx.Report(Severity::Fail, CheckId::Threads, label, -1, false, 0,
                   "the host's checks found " + std::to_string(together.fails) + " FAIL and " +
                       std::to_string(together.warnings) + " WARN kinds of finding with other instances on other "
                       "threads, against " + std::to_string(alone.fails) + " and " + std::to_string(alone.warnings) +
                       " alone");
    }
}

}  // namespace

void RunThreads(TestContext& ctx) {
    const int threads = ThreadCount();
    const std::vector<Life> lives = PlanLives(ctx, threads);

    // Every kind of life alone first, on this thread.
    std::vector<Recording> alone(lives.size());
    for (size_t i = 0; i < lives.size(); ++i) {
        if (lives[i].lone != i) {
            continue;
        }
        alone[i] = LiveAlone(ctx, lives[i]);
        if (!alone[i].created) {
            ctx.Report(Severity::Fail, CheckId::Create, lives[i].options.label, -1, false, 0,
                       "the instance could not be created");
            return;
        }
    }

    const int races_before = RaceReports();
    std::vector<Recording> together(lives.size());
    Barrier barrier(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(LiveOnThread, std::cref(ctx), std::cref(lives), threads, t, std::ref(barrier),
                             std::ref(together));
    }
    for (auto& w : workers) {
        w.join();
    }

    for (size_t i = 0; i < lives.size(); ++i) {
        CompareLives(ctx, lives[i], alone[lives[i].lone], together[i]);
    }
    const int races = RaceReports() - races_before;
    if (races > 0) {
        ctx.Report(Severity::Fail, CheckId::Race, ctx.deliverable(), -1, false, 0,
                   std::to_string(races) + " data race(s) reported with " + std::to_string(threads) +
                       " instances on as many threads; the first: " + FirstRace());
    }
}

}  // namespace modhost::validate

#ifdef SE_THREAD_SANITIZER
// The sanitizer calls this (a weak hook of its own) with the summary line
// of every report; the program's definition takes its place.
extern "C" __attribute__((visibility("default"))) void __sanitizer_report_error_summary(const char* summary) {
    using namespace modhost::validate;
    if (g_race_reports.fetch_add(1) == 0) {
        std::snprintf(g_first_race, sizeof g_first_race, "%s", summary);
    }
    std::fprintf(stderr, "%s\n", summary);
}
#endif
