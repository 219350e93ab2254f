// modhost validate: drives deliverables hard, each test in a child process
// of its own, and reports what a host would suffer from.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "child.h"
#include "cli.h"
#include "modhost/names.h"
#include "context.h"
#include "findings.h"
#include "interpose.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "samples.h"
#include "tests.h"

namespace modhost {

namespace validate {
namespace {

// What one test came to. The hash stays empty if the test sent none, and crashed also covers a
// process that exited inside a module call, as EndFinding gives both the same check.
struct TestResult {
    std::string name;
    double seconds = 0.0;
    std::vector<Finding> findings;
    std::string hash;
    bool crashed = false;
    bool ambiguous = false;  // the crash happened in a block that delivered events for several pins
};

// The finding for a child that did not end its test: a crash, a hang or
// an exit, with the module call it was in and the event that was due.
Finding EndFinding(const TestCase& test, const ChildOutcome& out, const Settings& settings,
                   const std::string& deliverable, bool* ambiguous) {
    Finding f;
    f.severity = Severity::Fail;
    f.test = test.name;
    // A child that died before it noted an instance is reported under the deliverable's own name.
    f.instance = out.instance.empty() ? deliverable : out.instance;
    std::string where;
    if (!out.call.empty()) {
        where += " in the " + out.call;
    }
    // RunInChild fills in the call fields only when the child was inside a module call, so a
    // negative kind means there was none.
    const bool in_call = out.call_kind >= 0;
    if (in_call) {
        f.has_clock = true;
        f.clock = out.call_clock;
    }
    const auto kind = static_cast<ModuleCall::Kind>(out.call_kind);
    // An event call carries its own pin, so nothing has to be worked out from the due list.
    if (in_call && kind == ModuleCall::Kind::Event && out.call_pin >= 0) {
        f.pin = out.call_pin;
    } else if (in_call && kind == ModuleCall::Kind::Block) {
        // The module delivers its events inside the block function: name
        // the events this block was to deliver.
        std::vector<std::pair<int32_t, uint32_t>> candidates;
        for (const auto& [pin, clock] : out.due) {
            // The signed difference survives a clock that wraps: an event at 4 in a block that
            // began at 4294967290 gives 10, not a huge number.
            const int64_t at = static_cast<int32_t>(clock - out.call_clock);
            // A block of 64 frames at clock 1000 could deliver events at 1000 to 1063. When the
            // host splits at events, each event starts a block, so only one at clock 1000 itself
            // can be meant.
            if (at >= 0 && at < out.call_index && (!settings.split_at_events || at == 0)) {
                candidates.push_back({pin, clock});
            }
        }
        // Several events for the same pin still count as one pin; the finding then takes the clock
        // of the first one listed. Events for different pins leave the cause open, which
        // ValidateOne may settle with a second run.
        bool one_pin = !candidates.empty();
        for (const auto& c : candidates) {
            one_pin = one_pin && c.first == candidates.front().first;
        }
        if (one_pin) {
            f.pin = candidates.front().first;
            f.clock = candidates.front().second;
            where += "; it was to deliver the event for this pin at this clock";
        } else if (!candidates.empty()) {
            *ambiguous = true;
            where += "; it was to deliver events for";
            // Gives " pin 3 at 1000, pin 5 at 1010," and the last comma is taken off after the
            // loop.
            for (const auto& c : candidates) {
                where += " pin " + std::to_string(c.first) + " at " + std::to_string(c.second) + ",";
            }
            where.pop_back();
        }
    }
    // This text also carries RunInChild's own failures, such as "could not fork", which arrive as
    // an exit with status -1.
    if (!out.doing.empty()) {
        where += " (the test was at: " + out.doing + ")";
    }
    switch (out.end) {
    case ChildOutcome::End::Crashed:
        f.check = "crash";
        f.message = "crashed with " + SignalName(out.signal) + where;
        break;
    case ChildOutcome::End::Exited:
        if (in_call) {
            // Ended inside one of the module's calls: a crash as the host
            // sees it (sanitizer builds end this way on a fault).
            f.check = "crash";
            f.message = "ended the process with status " + std::to_string(out.exit_status) + where;
            break;
        }
        f.check = "exit";
        f.message = "the process ended with status " + std::to_string(out.exit_status) + where;
        break;
    case ChildOutcome::End::TimedOut:
        f.check = "timeout";
        f.message = "did not finish within " + std::to_string(static_cast<int>(settings.timeout_seconds)) + " s" + where;
        break;
    // The child ended with status 0 but never sent its "done" message, for example because
    // something called exit(0) in the middle of the test.
    default:
        f.check = "exit";
        f.message = "the process ended before the test did" + where;
        break;
    }
    return f;
}

// Everything gathered about one deliverable over its tests. RunTest adds to it directly, and the
// totals are filled in as findings are tallied.
struct DeliverableResult {
    std::string path;
    std::string deliverable;
    // Null until a test reports it. ValidateOne takes a null identity at the end to mean that the
    // deliverable was not loaded.
    nlohmann::json identity;
    std::vector<TestResult> tests;
    std::vector<Finding> findings;  // of the deliverable as a whole
    // Sums over the tests that ran to their end; a child that dies earlier never sends its counts.
    ResourceCounts process, module;
    int64_t process_calls = 0;
    double seconds = 0.0;
    // Indexed by the value of Severity: 0 for notes, 1 for warnings, 2 for failures.
    int counts[3] = {0, 0, 0};
};

// Drops the folder and the last extension: "/a/synth.v2.so" gives "synth.v2". A path without a
// slash works too, since npos + 1 is 0, and a leading dot is not taken for an extension.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return name;
}

// False as well when the path does not exist; the command then tries the argument as a plugin
// name.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lists the files that carry the platform's deliverable ending, without going into subfolders. A
// folder that cannot be opened gives an empty list, just like one with nothing in it.
std::vector<std::string> DeliverablesIn(const std::string& dir) {
    std::vector<std::string> out;
    // Takes the ending from a made-up name by cutting off its one-letter stem, so that "x.so"
    // would give ".so".
    const std::string suffix = DeliverableFileName("x").substr(1);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The strict comparison of sizes leaves out a file whose whole name is the ending.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(dir + "/" + name);
            }
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the reports of two runs comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// The counterpart of Write: the keys must match, because a missing one silently reads as zero.
ResourceCounts Read(const nlohmann::json& j) {
    ResourceCounts c;
    c.allocations = j.value("allocations", 0ull);
    c.reallocations = j.value("reallocations", 0ull);
    c.frees = j.value("frees", 0ull);
    c.reads = j.value("reads", 0ull);
    c.opens = j.value("opens", 0ull);
    return c;
}

nlohmann::json Write(const ResourceCounts& c) {
    return {{"allocations", c.allocations},
            {"reallocations", c.reallocations},
            {"frees", c.frees},
            {"reads", c.reads},
            {"opens", c.opens}};
}

void Add(ResourceCounts& a, const ResourceCounts& b) {
    a.allocations += b.allocations;
    a.reallocations += b.reallocations;
    a.frees += b.frees;
    a.reads += b.reads;
    a.opens += b.opens;
}

// What runs in the child.
void ChildMain(const TestCase& test, const Settings& settings, const std::string& path,
               const std::string& deliverable, Channel& channel) {
    // Noted before the load, so that a crash while the library is being loaded is reported with
    // its path.
    NoteStep("loading %s", path.c_str());
    std::string error;
    auto plugin = Plugin::Load(path, &error);
    if (!plugin) {
        Finding f;
        f.severity = Severity::Fail;
        f.test = test.name;
        f.check = "load";
        f.instance = deliverable;
        f.message = error;
        // A failed load is a complete result: "done" follows the finding, so RunTest does not add
        // a second finding for a child that ended early.
        channel.Send({{"finding", ToJson(f)}});
        channel.Send({{"done", true}});
        return;
    }
    // Starts the counts afresh, so that what loading allocated is not charged to the test.
    ResetCounts();
    TestContext ctx(settings, *plugin, deliverable, test.name, &channel);
    try {
        // An exception becomes a finding and the child carries on to send its counts and "done";
        // the findings already sent stand.
        test.run(ctx);
    } catch (const std::exception& e) {
        ctx.Report(Severity::Fail, "validator", deliverable, -1, false, 0,
                   std::string("the test stopped with an exception: ") + e.what());
    }
    // Leaves the counted buckets before the sink finishes and the JSON below is built, since that
    // work can allocate too.
    SelectBucket(kBucketNone);
    ctx.sink().Finish();
    channel.Send({{"counts",
                   {{"process", Write(Counts(kBucketProcess))},
                    {"module", Write(Counts(kBucketModule))},
                    {"process_calls", TotalProcessCalls()}}}});
    // Has to be the last message: the parent takes its absence as a test that was cut short.
    channel.Send({{"done", true}});
}

// Runs one test in a child and sorts its messages by the key each one carries. Findings and the
// hash go into the returned result, while identity and counts go into the deliverable's. A child
// that ended badly keeps the findings it had already sent and gets one more, always placed last,
// which ValidateOne relies on when it replaces it.
TestResult RunTest(const TestCase& test, const Settings& settings, const std::string& path,
                   const std::string& deliverable, DeliverableResult& result) {
    TestResult r;
    r.name = test.name;
    const ChildOutcome out = RunInChild(
        [&](Channel& channel) { ChildMain(test, settings, path, deliverable, channel); }, settings.timeout_seconds);
    r.seconds = out.seconds;
    bool done = false;
    for (const auto& m : out.messages) {
        if (m.contains("finding")) {
            r.findings.push_back(FindingFromJson(m["finding"]));
        } else if (m.contains("repeats")) {
            // A repeat count belongs to findings already received with the same check and pin, so
            // it has to arrive after them. A finding with 1 repeat and a message counting 4 ends
            // at 5.
            const auto& rep = m["repeats"];
            for (auto& f : r.findings) {
                if (f.check == rep.value("check", "") && f.pin == rep.value("pin", -1)) {
                    f.repeats += rep.value("count", 0);
                }
            }
        } else if (m.contains("identity")) {
            result.identity = m["identity"];
        } else if (m.contains("counts")) {
            Add(result.process, Read(m["counts"]["process"]));
            Add(result.module, Read(m["counts"]["module"]));
            result.process_calls += m["counts"].value("process_calls", 0ll);
        } else if (m.contains("hash")) {
            r.hash = m["hash"].get<std::string>();
        } else if (m.contains("done")) {
            done = true;
        }
    }
    // Both conditions are needed: a process can exit with status 0 without having finished its
    // test.
    if (out.end != ChildOutcome::End::Normal || !done) {
        r.findings.push_back(EndFinding(test, out, settings, deliverable, &r.ambiguous));
        r.crashed = r.findings.back().check == "crash";
    }
    return r;
}

void Tally(DeliverableResult& d, const Finding& f) {
    ++d.counts[static_cast<int>(f.severity)];
}

// Findings made in the parent name their pin by number only.
void NamePin(const DeliverableResult& d, Finding& f) {
    // Leaves alone a finding that has no pin, already has a name, or belongs to a deliverable
    // whose pin names were never reported.
    if (f.pin < 0 || !f.pin_name.empty() || !d.identity.contains("pin_names")) {
        return;
    }
    const auto& names = d.identity["pin_names"];
    if (names.empty()) {
        return;
    }
    // A pin past the end of the list takes the last name: with three names, pin 7 gets names[2].
    const size_t i = std::min(static_cast<size_t>(f.pin), names.size() - 1);
    f.pin_name = names[i].get<std::string>();
}

void PrintFinding(const Finding& f) {
    std::printf("  %s\n", Describe(f).c_str());
}

// Runs the planned tests one after another and returns their findings and totals. Each result
// passes through the same steps: a possible second run to place a crash, a possible second run to
// compare output, then naming, tallying and printing. The order matters, since tallying must see
// the final set of findings.
DeliverableResult ValidateOne(const std::string& path, const Settings& settings, const std::vector<TestCase>& tests,
                              bool verbose) {
    DeliverableResult d;
    d.path = path;
    d.deliverable = BaseName(path);
    const auto start = std::chrono::steady_clock::now();
    std::printf("== %s (%s)\n", d.deliverable.c_str(), path.c_str());
    std::fflush(stdout);
    bool loadable = true;
    int timeouts = 0;
    for (const TestCase& test : tests) {
        // The load finding that cleared this flag is already recorded, and no other test could get
        // further. The remaining tests do not appear in the result at all.
        if (!loadable) {
            break;
        }
        // Bounds the time lost on a deliverable that hangs. Unlike after a failed load, each test
        // left out still gets an entry, with a note that says why.
        if (timeouts >= 3) {
            Finding f;
            f.severity = Severity::Note;
            f.test = test.name;
            f.check = "skipped";
            f.instance = d.deliverable;
            f.message = "not run: three tests already ran out of time";
            TestResult r;
            r.name = test.name;
            r.findings.push_back(f);
            Tally(d, f);
            d.tests.push_back(r);
            continue;
        }
        TestResult r = RunTest(test, settings, path, d.deliverable, d);
        if (r.crashed && r.ambiguous && d.identity.value("variant", "") == "A") {
            // Once more with the host cutting its blocks at every event, so
            // that the crash shows which one the module could not take.
            Settings split = settings;
            split.split_at_events = true;
            // Takes the identity and counts of the extra run, so that they do not enter the
            // deliverable's totals.
            DeliverableResult scratch;
            TestResult again = RunTest(test, split, path, d.deliverable, scratch);
            // The new finding is used only if the crash came back and now points to one pin;
            // otherwise the first, ambiguous one stays.
            if (again.crashed && !again.ambiguous && !again.findings.empty() && again.findings.back().pin >= 0) {
                Finding f = again.findings.back();
                f.message += "; found by running the test again with the host cutting its blocks at every event";
                // The last finding is the one for the crash, because RunTest appends it after
                // those the child sent.
                r.findings.back() = f;
            }
        }
        for (const Finding& f : r.findings) {
            if (f.check == "timeout") {
                ++timeouts;
            }
        }
        // Without a hash from the first run there is nothing to compare, so the second is not
        // made.
        if (test.twice && !r.hash.empty()) {
            TestResult again = RunTest(test, settings, path, d.deliverable, d);
            r.seconds += again.seconds;
            for (const Finding& f : again.findings) {
                bool same = false;
                for (const Finding& g : r.findings) {
                    // Both runs usually find the same things; only what the second one adds is
                    // kept, judged by check, pin and message.
                    same = same || (g.check == f.check && g.pin == f.pin && g.message == f.message);
                }
                if (!same) {
                    r.findings.push_back(f);
                }
            }
            // A second run that sent no hash is no proof of differing output, so it is not
            // compared.
            if (!again.hash.empty() && again.hash != r.hash) {
                Finding f;
                f.severity = Severity::Fail;
                f.test = test.name;
                f.check = "determinism";
                f.instance = d.deliverable;
                f.message = "two processes given the same seed produced different output bits (hash " + r.hash +
                            " against " + again.hash + ")";
                r.findings.push_back(f);
            }
        }
        for (Finding& f : r.findings) {
            // Done here because the identity, with its pin names, is known only once the child's
            // messages have been read.
            NamePin(d, f);
            Tally(d, f);
            // Notes are counted even when they are not printed, so the totals can exceed the lines
            // shown.
            if (f.severity != Severity::Note || verbose) {
                PrintFinding(f);
            }
            if (f.check == "load") {
                loadable = false;
            }
        }
        if (verbose) {
            std::printf("  ok   %-28s %6.2f s\n", test.name.c_str(), r.seconds);
        }
        std::fflush(stdout);
        d.tests.push_back(std::move(r));
    }
    // Without an identity no instance was described, so a line about its process calls would mean
    // nothing.
    if (!d.identity.is_null()) {
        // What it did inside its process calls, over every test.
        Finding heap;
        heap.test = "realtime";
        heap.instance = d.deliverable;
        if (!CountingAvailable()) {
            heap.check = "realtime";
            heap.message = "heap and file use inside process calls is not measured in this build (it brings its own "
                           "allocator)";
            d.findings.push_back(heap);
        } else {
            // Large enough: the fixed words take 66 characters and four numbers at most 20 each,
            // 146 in all.
            char text[256];
            heap.check = "realtime-heap";
            std::snprintf(text, sizeof text,
                          "%llu heap allocations, %llu reallocations and %llu frees inside %lld process calls",
                          static_cast<unsigned long long>(d.process.allocations),
                          static_cast<unsigned long long>(d.process.reallocations),
                          static_cast<unsigned long long>(d.process.frees), static_cast<long long>(d.process_calls));
            heap.message = text;
            d.findings.push_back(heap);
            if (d.process.reads > 0 || d.process.opens > 0) {
                // Copies the test and instance from the heap finding, which is already stored;
                // only the check and message change.
                Finding files = heap;
                files.check = "realtime-files";
                std::snprintf(text, sizeof text, "%llu file reads and %llu file opens inside process calls",
                              static_cast<unsigned long long>(d.process.reads),
                              static_cast<unsigned long long>(d.process.opens));
                files.message = text;
                d.findings.push_back(files);
            }
        }
        // These cover all tests together and are printed whether or not verbose is set.
        for (const Finding& f : d.findings) {
            Tally(d, f);
            PrintFinding(f);
        }
    }
    d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string what = d.identity.is_null() ? std::string("not loaded")
                                            : "\"" + d.identity.value("name", "") + "\", variant " +
                                                  d.identity.value("variant", "?") + ", " +
                                                  std::to_string(d.identity.value("pins", 0)) + " pins";
    std::printf("  %s: %zu tests, %d FAIL, %d WARN, %d NOTE (%.1f s)\n", what.c_str(), d.tests.size(), d.counts[2],
                d.counts[1], d.counts[0], d.seconds);
    std::fflush(stdout);
    return d;
}

// Builds the deliverable's part of the report. Findings of single tests stay under their test,
// while those drawn from all tests go into the outer "findings" list, so a reader who wants the
// totals needs both.
nlohmann::json ToJson(const DeliverableResult& d) {
    nlohmann::json j;
    j["path"] = d.path;
    j["deliverable"] = d.deliverable;
    j["identity"] = d.identity;
    j["seconds"] = d.seconds;
    j["fail"] = d.counts[2];
    j["warn"] = d.counts[1];
    j["note"] = d.counts[0];
    j["process_calls"] = d.process_calls;
    j["inside_process_calls"] = Write(d.process);
    j["tests"] = nlohmann::json::array();
    for (const auto& t : d.tests) {
        nlohmann::json jt;
        jt["name"] = t.name;
        jt["seconds"] = t.seconds;
        // Starts below every severity, so a test without findings stays at -1 and passes. One with
        // a note (0) and a failure (2) ends at 2 and is named after the failure.
        int worst = -1;
        jt["findings"] = nlohmann::json::array();
        for (const auto& f : t.findings) {
            jt["findings"].push_back(validate::ToJson(f));
            worst = std::max(worst, static_cast<int>(f.severity));
        }
        jt["result"] = worst < 0 ? "pass" : SeverityName(static_cast<Severity>(worst));
        j["tests"].push_back(jt);
    }
    j["findings"] = nlohmann::json::array();
    for (const auto& f : d.findings) {
        j["findings"].push_back(validate::ToJson(f));
    }
    return j;
}

}  // namespace
}  // namespace validate

// Reads the options, chooses the tests, resolves the deliverables and validates each in turn.
// Returns 2 for wrong usage, 1 when a deliverable cannot be found, the report cannot be written or
// a test fails, and 0 otherwise; warnings and notes do not change the result.
int CommandValidate(const Args& args) {
    using namespace validate;
    if (args.positional.empty()) {
        std::fprintf(stderr,
                     "usage: modhost validate PLUGIN|FOLDER... [--level N] [--seed S] [--json FILE] [--timeout S]\n"
                     "                        [--test NAME]... [--list] [-v] [--trace]\n");
        return 2;
    }
    Settings settings;
    const std::string level = args.Get("--level");
    if (!level.empty()) {
        // atoi gives 0 for text that is not a number, which the range check then turns away.
        settings.level = std::atoi(level.c_str());
        if (settings.level < 1 || settings.level > 10) {
            std::fprintf(stderr, "modhost: the level runs from 1 (quick) to 10 (long)\n");
            return 2;
        }
    }
    const std::string seed = args.Get("--seed");
    if (!seed.empty()) {
        // Base 0 takes the notation from the prefix: "31" and "0x1F" give the same seed, and "037"
        // does too, as octal.
        settings.seed = std::strtoull(seed.c_str(), nullptr, 0);
    } else {
        // Mixes the wall clock with a counter moved up by 20 bits, so runs started within the same
        // second can still differ.
        settings.seed = static_cast<uint64_t>(std::time(nullptr)) ^
                        (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 20);
        // Keeps 32 bits, at most 4294967295, so the seed stays short enough to type in again.
        // After this cut the counter adds only its lowest 12 bits.
        settings.seed &= 0xFFFFFFFFull;
    }
    // Higher levels get more time: 12 s per test at level 1, 30 s at level 10. An explicit
    // --timeout replaces this.
    settings.timeout_seconds = 10.0 + 2.0 * settings.level;
    const std::string timeout = args.Get("--timeout");
    if (!timeout.empty()) {
        settings.timeout_seconds = std::atof(timeout.c_str());
    }
    settings.trace = args.Has("--trace");
    std::vector<std::string> only;
    // Walks the options directly, because --test may be given several times and every value
    // counts.
    for (const auto& [k, v] : args.options) {
        if (k == "--test") {
            only.push_back(v);
        }
    }
    std::vector<TestCase> tests;
    // Planning takes the settings, so the level and seed have to be final before this point.
    const std::vector<TestCase> planned = PlanTests(settings);
    std::vector<std::string> names;
    for (const TestCase& t : planned) names.push_back(t.name);
    // Every pattern has to match some test; a misspelt one would otherwise drop out unnoticed
    // while the others ran.
    for (const auto& pattern : only) {
        const bool matches = std::any_of(names.begin(), names.end(),
                                         [&](const std::string& n) { return n.find(pattern) != std::string::npos; });
        if (!matches) {
            std::fprintf(stderr, "modhost: --test: no test is named like '%s'%s (--list shows them)\n",
                         pattern.c_str(), DidYouMean(pattern, names).c_str());
            return 2;
        }
    }
    for (const TestCase& t : planned) {
        // The "lint" test stays in the plan whatever is asked for. With --test heap the run has
        // "lint" and each test with "heap" in its name.
        bool wanted = only.empty() || t.name == "lint";
        for (const auto& pattern : only) {
            wanted = wanted || t.name.find(pattern) != std::string::npos;
        }
        if (wanted) {
            tests.push_back(t);
        }
    }
    // Comes after the selection, so it lists just the tests that would run.
    if (args.Has("--list")) {
        for (const auto& t : tests) {
            std::printf("%s\n", t.name.c_str());
        }
        return 0;
    }

    std::vector<std::string> paths;
    const auto dirs = PluginDirs(args.common);
    for (const auto& p : args.positional) {
        if (IsDirectory(p)) {
            const auto found = DeliverablesIn(p);
            // An empty folder or an unknown name ends the command before any test starts, so no
            // deliverable is left out unnoticed.
            if (found.empty()) {
                std::fprintf(stderr, "modhost: no deliverables in %s\n", p.c_str());
                return 1;
            }
            paths.insert(paths.end(), found.begin(), found.end());
        } else {
            std::string why;
            const std::string path = ResolvePlugin(p, dirs, &why);
            if (path.empty()) {
                std::fprintf(stderr, "modhost: %s\n", why.c_str());
                return 1;
            }
            paths.push_back(path);
        }
    }

    // Made only once all paths are resolved, and kept in scope until the command returns, past the
    // last child that is handed these files.
    SampleFiles samples;
    settings.good_files = samples.good();
    settings.bad_files = samples.bad();

    // The seed is printed before the first test, so that even a run that is broken off can be
    // repeated with --seed.
    std::printf("modhost validate: level %d, seed %llu, %zu deliverable(s), %zu tests each\n", settings.level,
                static_cast<unsigned long long>(settings.seed), paths.size(), tests.size());
    const auto start = std::chrono::steady_clock::now();
    nlohmann::json report;
    report["level"] = settings.level;
    report["counting_available"] = CountingAvailable();
    report["seed"] = settings.seed;
    report["deliverables"] = nlohmann::json::array();
    int fails = 0, warns = 0, notes = 0;
    for (const auto& path : paths) {
        DeliverableResult d = ValidateOne(path, settings, tests, args.Has("-v") || args.Has("--verbose"));
        fails += d.counts[2];
        warns += d.counts[1];
        notes += d.counts[0];
        report["deliverables"].push_back(ToJson(d));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report["fail"] = fails;
    report["warn"] = warns;
    report["note"] = notes;
    report["seconds"] = seconds;
    std::printf("modhost validate: %d FAIL, %d WARN, %d NOTE in %zu deliverable(s), %.1f s (seed %llu)\n", fails,
                warns, notes, paths.size(), seconds, static_cast<unsigned long long>(settings.seed));
    const std::string json_path = args.Get("--json");
    if (!json_path.empty()) {
        // A file that could not be opened leaves the stream failed, and writing to it does
        // nothing, so the check after the write covers both cases.
        std::ofstream out(json_path);
        out << report.dump(2) << "\n";
        if (!out) {
            std::fprintf(stderr, "modhost: cannot write %s\n", json_path.c_str());
            return 1;
        }
    }
    return fails > 0 ? 1 : 0;
}

}  // namespace modhost
