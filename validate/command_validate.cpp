// modhost validate: drives deliverables hard, each test in a child process
// of its own, and reports what a host would suffer from.
#include <dirent.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "child.h"
#include "checks.h"
#include "modhost/names.h"
#include "context.h"
#include "documented.h"
#include "findings.h"
#include "interpose.h"
#include "test_process.h"
#include "modhost/instance.h"
#include "modhost/plugin.h"
#include "samples.h"
#include "tests.h"
#include "validate/validate.h"

namespace modhost {

namespace validate {
namespace {

// The hash stays empty when the test sent none, and such a test is not compared between two
// processes.
struct TestResult {
    std::string name;
    double seconds = 0.0;
    std::vector<Finding> findings;
    std::string hash;
    bool ambiguous = false;  // it crashed or hung in a block that was to deliver events
};

// A variant-A module handles its events inside the block function. With
// the host cutting its blocks at every event, an event due at the block's
// first sample is the one being handled when the module crashed; without
// that, which one (if any) is not known, and the test is run again so.
std::string DueEvent(const ChildOutcome& out, const Settings& settings, Finding* f, bool* ambiguous) {
    // For a block of 64 frames at clock 1000, an event at 1000 gives 0 and one at 1032 gives 32,
    // both inside; one at 1064 gives 64 and belongs to a later block. For a block call, call_index
    // holds the number of frames.
    for (const auto& [pin, clock] : out.due) {
        // The unsigned difference read as signed stays right when the sample clock wraps: clock 5
        // against a block start of 4294967290 gives 11.
        const int64_t at = static_cast<int32_t>(clock - out.call_clock);
        if (at < 0 || at >= out.call_index) {
            continue;
        }
        // One event inside the block is enough to ask for a second run. No pin is named yet,
        // because the block may have ended before or after that event was handled.
        if (!settings.split_at_events) {
            *ambiguous = true;
            return "";
        }
        // With split blocks an event being handled sits on the first sample, so a later one is
        // passed over and the finding keeps no pin.
        if (at == 0) {
            f->pin = pin;
            f->clock = clock;
            return "; it was handling the event for this pin at this clock";
        }
    }
    return "";
}

// The finding for a child that did not end its test: a crash, a hang or
// an exit, with the module call it was in and the event that was due.
Finding EndFinding(const TestCase& test, const ChildOutcome& out, const Settings& settings,
                   const std::string& deliverable, bool* ambiguous) {
    Finding f;
    f.severity = Severity::Fail;
    f.test = test.name;
    // The instance is empty when the child died before it had noted one, for example while
    // loading; the deliverable's name stands in.
    f.instance = out.instance.empty() ? deliverable : out.instance;
    std::string where;
    if (!out.call.empty()) {
        where += " in the " + out.call;
    }
    // call_kind is -1 when no module call was open. The cast to a Kind below means something only
    // together with this flag, so both tests of kind check it first.
    const bool in_call = out.call_kind >= 0;
    if (in_call) {
        f.has_clock = true;
        f.clock = out.call_clock;
    }
    const auto kind = static_cast<ModuleCall::Kind>(out.call_kind);
    if (in_call && kind == ModuleCall::Kind::Event && out.call_pin >= 0) {
        f.pin = out.call_pin;
    } else if (in_call && kind == ModuleCall::Kind::Block) {
        where += DueEvent(out, settings, &f, ambiguous);
    }
    if (!out.doing.empty()) {
        where += " (the test was at: " + out.doing + ")";
    }
    switch (out.end) {
    case ChildOutcome::End::Crashed:
        f.check = Check(CheckId::Crash).name;
        f.message = "crashed with " + SignalName(out.signal) + where;
        break;
    case ChildOutcome::End::Exited:
        if (in_call) {
            // Ended inside one of the module's calls: a crash as the host
            // sees it (sanitizer builds end this way on a fault).
            f.check = Check(CheckId::Crash).name;
            f.message = "ended the process with status " + std::to_string(out.exit_status) + where;
            break;
        }
        f.check = Check(CheckId::Exit).name;
        f.message = "the process ended with status " + std::to_string(out.exit_status) + where;
        break;
    case ChildOutcome::End::TimedOut:
        f.check = Check(CheckId::Timeout).name;
        f.message = "did not finish within " + std::to_string(static_cast<int>(settings.timeout_seconds)) + " s" + where;
        break;
    // RunTest also calls this for a child that ended normally without its "done" message, and that
    // case lands here.
    default:
        f.check = Check(CheckId::Exit).name;
        f.message = "the process ended before the test did" + where;
        break;
    }
    return f;
}

// Gathers the results of one deliverable over its tests. The identity stays null until a child
// sends one, and ValidateOne takes null for "not loaded". The counts are indexed by the value of
// Severity: 0 for NOTE, 1 for WARN, 2 for FAIL.
struct DeliverableResult {
    std::string path;
    std::string deliverable;
    nlohmann::json identity;
    std::vector<TestResult> tests;
    std::vector<Finding> findings;  // of the deliverable as a whole
    ResourceCounts process, module;
    int64_t process_calls = 0;
    double seconds = 0.0;
    int counts[3] = {0, 0, 0};
};

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name. Only the last extension goes: "/plugins/Echo.v2.so" becomes "Echo.v2". A name whose only
// dot comes first is left whole.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return name;
}


// Takes the platform's file ending from a made-up name by dropping its first letter, so "x.so"
// would give ".so". A file called just like the ending is passed over. The list is sorted because
// readdir promises no order, and the report should not depend on it. A folder that cannot be
// opened gives an empty list, which CollectPaths turns into a message.
std::vector<std::string> DeliverablesIn(const std::string& dir) {
    std::vector<std::string> out;
    const std::string suffix = DeliverableFileName("x").substr(1);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(dir + "/" + name);
            }
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The inverse of Write: both must use the same keys, since a key that is absent counts as 0 and a
// misspelt one would go unnoticed.
ResourceCounts Read(const nlohmann::json& j) {
    ResourceCounts c;
    c.allocations = j.value("allocations", 0ull);
    c.reallocations = j.value("reallocations", 0ull);
    c.frees = j.value("frees", 0ull);
    c.reads = j.value("reads", 0ull);
    c.opens = j.value("opens", 0ull);
    c.load_allocations = j.value("load_allocations", 0ull);
    return c;
}

// Used both for the message from the child to the parent and for the JSON report, so a renamed key
// changes the report as well.
nlohmann::json Write(const ResourceCounts& c) {
    return {{"allocations", c.allocations},
            {"reallocations", c.reallocations},
            {"frees", c.frees},
            {"reads", c.reads},
            {"opens", c.opens},
            {"load_allocations", c.load_allocations}};
}

// Sums one child's counts into the totals of the deliverable. A new field of ResourceCounts has to
// be added here and in Read and Write, or it is lost on the way.
void Add(ResourceCounts& a, const ResourceCounts& b) {
    a.allocations += b.allocations;
    a.reallocations += b.reallocations;
    a.frees += b.frees;
    a.reads += b.reads;
    a.opens += b.opens;
    a.load_allocations += b.load_allocations;
}

// What runs in the child.
void ChildMain(const TestCase& test, const Settings& settings, const std::string& path,
               const std::string& deliverable, Channel& channel) {
    // Noted before the load, so that a crash while the library is being loaded still tells the
    // parent which file it was.
    NoteStep("loading %s", path.c_str());
    std::string error;
    auto plugin = Plugin::Load(path, &error);
    if (!plugin) {
        Finding f;
        f.severity = Severity::Fail;
        f.test = test.name;
        f.check = Check(CheckId::Load).name;
        f.instance = deliverable;
        f.message = error;
        // The load error goes first; the findings about the exports are copies of it with their
        // own severity, check and message.
        channel.Send({{"finding", ToJson(f)}});
        // What it exports may tell why.
        LintExports(path, [&](Severity severity, CheckId check, const std::string& message) {
            Finding e = f;
            e.severity = severity;
            e.check = Check(check).name;
            e.message = message;
            channel.Send({{"finding", ToJson(e)}});
        });
        // A failed load is a finished test. Without this message RunTest would add a second
        // finding, saying that the process ended too early.
        channel.Send({{"done", true}});
        return;
    }
    // The counters start from zero after the load, so the counts sent at the end cover the test
    // itself.
    ResetCounts();
    TestContext ctx(settings, *plugin, deliverable, test.name, &channel);
    try {
        test.run(ctx);
    } catch (const std::exception& e) {
        // An exception that reaches this point is reported under the validator's own check. The
        // child then goes on to send its counts and "done", so it is not taken for a crash.
        ctx.Report(Severity::Fail, CheckId::Validator, deliverable, -1, false, 0,
                   std::string("the test stopped with an exception: ") + e.what());
    }
    SelectBucket(kBucketNone);
#if defined(__SANITIZE_ADDRESS__)
    // The process ends without running the leak check at exit.
    if (__lsan_do_recoverable_leak_check() != 0) {
        ctx.Report(Severity::Warn, CheckId::Leak, deliverable, -1, false, 0,
                   "LeakSanitizer found heap blocks that nothing refers to any more (its report is on standard error)");
    }
#endif
    // The sink has to finish while the channel is still in use and before "done" goes out.
    ctx.sink().Finish();
    channel.Send({{"counts",
                   {{"process", Write(Counts(kBucketProcess))},
                    {"module", Write(Counts(kBucketModule))},
                    {"process_calls", TotalProcessCalls()}}}});
    // Must stay the last message: the parent reads it as proof that the test ran to its end, so a
    // child that dies in any step above still gets an end finding.
    channel.Send({{"done", true}});
}

// What a child started afresh needs of the settings (Windows).
nlohmann::json ToJson(const Settings& s) {
    // The keys and SettingsFromJson belong together. A setting that changes what a test does or
    // which tests are planned must be added to both, or a child started afresh runs with the
    // default.
    return {{"level", s.level},           {"seed", s.seed},
            {"timeout", s.timeout_seconds}, {"good_files", s.good_files},
            {"bad_files", s.bad_files},   {"split_at_events", s.split_at_events},
            {"trace", s.trace}};
}

// Absent keys fall back to fixed values or to the defaults of Settings, so a short request still
// gives usable settings.
Settings SettingsFromJson(const nlohmann::json& j) {
    Settings s;
    s.level = j.value("level", 5);
    s.seed = j.value("seed", static_cast<uint64_t>(1));
    s.timeout_seconds = j.value("timeout", 20.0);
    s.good_files = j.value("good_files", s.good_files);
    s.bad_files = j.value("bad_files", s.bad_files);
    s.split_at_events = j.value("split_at_events", false);
    s.trace = j.value("trace", false);
    return s;
}

// In a process started for one test (Windows): runs it and reports to the
// parent through the inherited channel.
int RunJob() {
    nlohmann::json request;
    int fd = -1;
    // Fails when the program was not started by the validator for one test, for instance when
    // somebody types --child by hand. That gives status 2.
    if (!StartedForJob(&request, &fd)) {
        std::fprintf(stderr, "modhost: --child is for the validator's own test processes\n");
        return 2;
    }
    const Settings settings = SettingsFromJson(request["settings"]);
    const std::string name = request.value("test", "");
    Channel channel(fd);
    // The plan is made again from the settings received, and the test is found by its exact name.
    // This works as long as PlanTests gives the same names for the same settings in both
    // processes.
    for (const TestCase& test : PlanTests(settings)) {
        if (test.name == name) {
            // Status 0 says only that the test was run; its findings, even a FAIL, travel through
            // the channel.
            ChildMain(test, settings, request.value("path", ""), request.value("deliverable", ""), channel);
            return 0;
        }
    }
    // No planned test has this name. No "done" was sent, so the parent reports that the process
    // ended early.
    return 3;
}

// Runs one test in a child and sorts its messages by the key they contain. Findings, hash and time
// go into the returned result; the identity and resource counts go into the given deliverable,
// which adds up over the tests. A caller that does not want those added passes a scratch object.
TestResult RunTest(const TestCase& test, const Settings& settings, const std::string& path,
                   const std::string& deliverable, DeliverableResult& result) {
    TestResult r;
    r.name = test.name;
    ChildJob job;
    // Captures by reference, which holds because RunInChild comes back with the finished outcome
    // while these variables are still alive.
    job.body = [&](Channel& channel) { ChildMain(test, settings, path, deliverable, channel); };
    job.request = {{"test", test.name}, {"settings", ToJson(settings)}, {"path", path}, {"deliverable", deliverable}};
    const ChildOutcome out = RunInChild(job, settings.timeout_seconds);
    r.seconds = out.seconds;
    bool done = false;
    for (const auto& m : out.messages) {
        if (m.contains("finding")) {
            r.findings.push_back(FindingFromJson(m["finding"]));
        } else if (m.contains("repeats")) {
            // Comes after the finding it belongs to and matches it by check and pin. Findings that
            // share both each get the count added.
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
    // Both conditions are needed: a process can end normally, for example through an exit call
    // with status 0, without having finished the test.
    if (out.end != ChildOutcome::End::Normal || !done) {
        // The end finding is pushed last, after the child's own findings. ReplaySplit relies on
        // this when it takes the back of the list.
        r.findings.push_back(EndFinding(test, out, settings, deliverable, &r.ambiguous));
    }
    return r;
}

// The severity's number is the index, so the order of the Severity values must agree with the
// places that print counts[2] as FAIL.
void Tally(DeliverableResult& d, const Finding& f) {
    ++d.counts[static_cast<int>(f.severity)];
}

// Findings made in the parent name their pin by number only.
void NamePin(const DeliverableResult& d, Finding& f) {
    if (f.pin < 0 || !f.pin_name.empty() || !d.identity.contains("pin_names")) {
        return;
    }
    const auto& names = d.identity["pin_names"];
    if (names.empty()) {
        return;
    }
    // A pin number past the end of the list takes the last name: with 5 names, pin 9 becomes
    // names[4]. The empty list was ruled out above, since size() - 1 would wrap there.
    const size_t i = std::min(static_cast<size_t>(f.pin), names.size() - 1);
    f.pin_name = names[i].get<std::string>();
}

// --json -: where stdout was, for the JSON alone.
int json_stdout = -1;
// -q: errors and warnings only, so no NOTE lines; -vv: more than -v.
bool quiet_notes = false;
bool very_verbose = false;

// Quiet mode drops the line only; the NOTE is still tallied and still appears in the JSON report.
void PrintFinding(const Finding& f) {
    if (quiet_notes && f.severity == Severity::Note) return;
    std::printf("  %s\n", Describe(f).c_str());
}

// A NOTE, so a test left out does not fail the run by itself; the timeouts that led to it already
// did.
Finding SkippedFinding(const TestCase& test, const std::string& deliverable) {
    Finding f;
    f.severity = Severity::Note;
    f.test = test.name;
    f.check = Check(CheckId::Skipped).name;
    f.instance = deliverable;
    f.message = "not run: three tests already ran out of time";
    return f;
}

// A crash or hang in a block that was to deliver events: once more with the host
// cutting its blocks at every event, so that an event is named only when
// the module crashed while it was being handled.
void ReplaySplit(const TestCase& test, const Settings& settings, DeliverableResult& d, TestResult& r) {
    Settings split = settings;
    split.split_at_events = true;
    // The second run writes its counts and identity into this object and it is then dropped.
    // Otherwise the process calls of the replayed test would be counted twice in the deliverable's
    // totals.
    DeliverableResult scratch;
    TestResult again = RunTest(test, split, d.path, d.deliverable, scratch);
    // The list cannot be empty here: the result is marked ambiguous only while EndFinding makes
    // the finding that RunTest then pushes last.
    Finding& f = r.findings.back();
    // The replay counts only if it ended the same way. If it passed, or hung where the first run
    // crashed, the first finding stays as it was, without a pin.
    const bool ended = !again.findings.empty() && again.findings.back().check == f.check;
    // A pin here means that the split run died with an event at the first sample of its block, so
    // the more exact finding replaces the first one.
    if (ended && again.findings.back().pin >= 0) {
        f = again.findings.back();
        f.message += "; found by running the test again with the host cutting its blocks at every event";
    } else if (ended) {
        // No event was being handled: the events that were due say nothing.
        f.pin = -1;
        // The message comes from the split run, so its clock and frame count describe the shorter
        // block in which the module died.
        f.message = again.findings.back().message;
    }
}

// The second run of a test that must give the same bits in two processes.
void RunTwice(const TestCase& test, const Settings& settings, DeliverableResult& d, TestResult& r) {
    // Passes the real deliverable, so the process calls and allocations of this run are part of
    // the totals too.
    TestResult again = RunTest(test, settings, d.path, d.deliverable, d);
    r.seconds += again.seconds;
    for (const Finding& f : again.findings) {
        // A finding that both runs made is listed once. Check, pin and message must agree, so a
        // message with a different number in it counts as a new finding. The push waits until the
        // inner loop is over, because it may move the elements that loop walks through.
        bool same = false;
        for (const Finding& g : r.findings) {
            same = same || (g.check == f.check && g.pin == f.pin && g.message == f.message);
        }
        if (!same) {
            r.findings.push_back(f);
        }
    }
    // An empty hash means the second run sent none, perhaps because it crashed; its end finding
    // was taken over above, and a comparison would only add a misleading second one. The caller
    // has made sure that the first hash is not empty.
    if (!again.hash.empty() && again.hash != r.hash) {
        Finding f;
        f.severity = Severity::Fail;
        f.test = test.name;
        f.check = Check(CheckId::Determinism).name;
        f.instance = d.deliverable;
        f.message = "two processes given the same seed produced different output bits (hash " + r.hash + " against " +
                    again.hash + ")";
        r.findings.push_back(f);
    }
}

// Allocations inside process calls fail, unless the module documents
// them: then those of the process call that loads a new file name (the
// first that allocates after it) are what it documents (a NOTE), and the
// others a WARN.
void AddAllocationFinding(DeliverableResult& d, const Finding& heap) {
    // Frees alone do not make this finding; they are only shown in the text. The caller must have
    // an identity, because value() on a null JSON throws; ValidateOne checks that first.
    const uint64_t all = d.process.allocations + d.process.reallocations;
    if (all == 0) {
        return;
    }
    Finding f = heap;
    f.check = Check(CheckId::Allocation).name;
    f.severity = Severity::Fail;
    f.message = "allocated heap memory inside block or process calls (" + heap.message +
                "); the block function must allocate nothing";
    if (const DocumentedBehaviour* doc = FindDocumented(d.identity.value("id", ""), f.check)) {
        // With 10 allocations, 8 of them tied to a new file name, the result is a WARN saying "2
        // of the 10". When the two numbers are equal, nothing happened elsewhere and it is a NOTE.
        const uint64_t loads = d.process.load_allocations;
        f.severity = loads == all ? Severity::Note : Severity::Warn;
        f.message = std::to_string(all - loads) + " of the " + std::to_string(all) +
                    " heap allocations inside process calls were made elsewhere than in the first process call that allocated after a new file name; documented: " +
                    doc->reason;
    }
    d.findings.push_back(f);
}

// What it did inside its process calls, over every test.
void AddRealtimeFindings(DeliverableResult& d) {
    // This finding also serves as a template: the copies made from it for allocations and files
    // inherit the test and instance names.
    Finding heap;
    heap.test = "realtime";
    heap.instance = d.deliverable;
    char text[256];
    // Without the counters the totals would be zero and would read like a good result, so the
    // report says that nothing was measured and stops here.
    if (!CountingAvailable()) {
        heap.check = Check(CheckId::Realtime).name;
        heap.message = "heap and file use inside process calls is not measured in this build";
        d.findings.push_back(heap);
        return;
    }
    heap.check = Check(CheckId::RealtimeHeap).name;
    std::snprintf(text, sizeof text, "%llu heap allocations, %llu reallocations and %llu frees inside %lld process calls",
                  static_cast<unsigned long long>(d.process.allocations),
                  static_cast<unsigned long long>(d.process.reallocations),
                  static_cast<unsigned long long>(d.process.frees), static_cast<long long>(d.process_calls));
    heap.message = text;
    // Added even when the numbers are zero, so the report shows that the measurement took place.
    // Whether they are a fault is decided in AddAllocationFinding.
    d.findings.push_back(heap);
    AddAllocationFinding(d, heap);
    // File use is counted separately and may be unavailable while heap counting works, hence its
    // own test. Nothing is added when there was none.
    if (FileCountingAvailable() && (d.process.reads > 0 || d.process.opens > 0)) {
        Finding files = heap;
        files.check = Check(CheckId::RealtimeFiles).name;
        std::snprintf(text, sizeof text, "%llu file reads and %llu file opens inside process calls",
                      static_cast<unsigned long long>(d.process.reads), static_cast<unsigned long long>(d.process.opens));
        files.message = text;
        d.findings.push_back(files);
    }
}

// Runs one test (again when it asks for two processes or crashed in a
// block that delivered several events) and reports its findings.
void RunAndReport(const TestCase& test, const Settings& settings, bool verbose, DeliverableResult& d, bool* loadable,
                  int* timeouts) {
    // The steps below depend on their order. The replay may rewrite the last finding, the second
    // run may add some, and only then are findings named, tallied and printed, so each is counted
    // once in its final form.
    TestResult r = RunTest(test, settings, d.path, d.deliverable, d);
    if (r.ambiguous) {
        ReplaySplit(test, settings, d, r);
    }
    for (const Finding& f : r.findings) {
        *timeouts += f.check == Check(CheckId::Timeout).name ? 1 : 0;
    }
    // A first run without a hash has nothing to compare, so a test that crashed before sending one
    // is not run a second time here.
    if (test.twice && !r.hash.empty()) {
        RunTwice(test, settings, d, r);
    }
    for (Finding& f : r.findings) {
        // Done after the runs because the pin names come with the identity, which a child may have
        // sent during this very test.
        NamePin(d, f);
        Tally(d, f);
        if (f.severity != Severity::Note || verbose) {
            PrintFinding(f);
        }
        *loadable = *loadable && f.check != Check(CheckId::Load).name;
    }
    if (verbose) {
        // -vv: also the hash a test's output gave, which two processes
        // must agree on.
        const std::string hash = very_verbose && !r.hash.empty() ? "  hash " + r.hash : "";
        std::printf("  ok   %-28s %6.2f s%s\n", test.name.c_str(), r.seconds, hash.c_str());
    }
    // The text must leave the buffer before the next test forks: a child gets a copy of unflushed
    // output and could print it a second time.
    std::fflush(stdout);
    d.tests.push_back(std::move(r));
}

// Runs the planned tests on one deliverable in order, stops early when it cannot be loaded, and
// adds the findings that need the totals of the whole run. It prints as it goes and returns the
// same results for the JSON report.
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
        // A load that failed once would fail again in each further test, so the rest are not run
        // and do not appear among the tests.
        if (!loadable) {
            break;
        }
        // Limits the time a hanging module can cost. At level 5 in an ordinary build a test has 20
        // s, so about a minute goes by before the remaining tests are only recorded as skipped.
        if (timeouts >= 3) {
            TestResult r;
            r.name = test.name;
            r.findings.push_back(SkippedFinding(test, d.deliverable));
            Tally(d, r.findings.back());
            d.tests.push_back(r);
            continue;
        }
        RunAndReport(test, settings, verbose, d, &loadable, &timeouts);
    }
    // Null when no child got far enough to send an identity, and then there are no process calls
    // to judge and no id to look up documented behaviour with.
    if (!d.identity.is_null()) {
        AddRealtimeFindings(d);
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

// The findings of the tests stay with their test, while those about the whole deliverable go into
// a list of their own; the three totals cover both.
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
        // Starts below the lowest severity, so -1 at the end means that there were no findings and
        // the result is "pass". Taking the maximum relies on NOTE, WARN and FAIL being numbered in
        // rising order.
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

namespace validate {
namespace {

const char kUsage[] =
    "usage: modhost validate PLUGIN|FOLDER... [--level N] [--seed S] [--json FILE] [--timeout S]\n"
    "                        [--test NAME]... [--list] [--list-checks] [-v] [--trace]\n"
    "\n"
    "Drives each deliverable hard, every test in a process of its own, and reports what a host\n"
    "would suffer from. Exit status 1 on any FAIL.\n"
    "  --level N      1 (quick) to 10 (long); default 5\n"
    "  --seed S       makes a run repeatable (the seed is printed)\n"
    "  --json FILE    the whole report as JSON\n"
    "  --timeout S    time limit of each test (default by level, longer in sanitizer builds)\n"
    "  --test NAME    only the tests whose name contains NAME (and the lint)\n"
    "  --list         the tests of the run; --list-checks the table of checks\n"
    "  -v             every test and every NOTE; --trace every event and block on stderr\n";

// Sanitizer builds run 10 to 30 times slower, and a Windows build run
// under wine starts threads and processes slowly; a clean deliverable must
// never fail on time alone.
double BuildSlowness() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // When both a sanitizer and Windows apply, the sanitizer's larger factor is used, since it is
    // tested first.
    return 30.0;
#elif defined(_WIN32)
    return 4.0;
#else
    return 1.0;
#endif
}

// Level, seed and time limit; false (with a message) for a bad level.
bool ReadSettings(const Args& args, Settings* settings) {
    const std::string level = args.Get("--level");
    if (!level.empty()) {
        // Text that is not a number gives 0 from atoi, and the range check below then refuses it.
        settings->level = std::atoi(level.c_str());
        if (settings->level < 1 || settings->level > 10) {
            std::fprintf(stderr, "modhost: the level runs from 1 (quick) to 10 (long)\n");
            return false;
        }
    }
    const std::string seed = args.Get("--seed");
    if (!seed.empty()) {
        // Base 0 also accepts 0x for hexadecimal, and reads a leading zero as octal: "010" is 8.
        settings->seed = std::strtoull(seed.c_str(), nullptr, 0);
    } else {
        // Mixes the wall clock with the steady clock, so two runs started in the same second still
        // tend to differ. The mask keeps 32 bits, so the printed seed has at most ten digits to
        // type back in.
        settings->seed = static_cast<uint64_t>(std::time(nullptr)) ^
                         (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 20);
        settings->seed &= 0xFFFFFFFFull;
    }
    // At level 5 this is 10 + 2 * 5 = 20 s, and 600 s in a sanitizer build with its factor of 30.
    settings->timeout_seconds = (10.0 + 2.0 * settings->level) * BuildSlowness();
    const std::string timeout = args.Get("--timeout");
    if (!timeout.empty()) {
        // Replaces the whole product: a limit given by hand is not stretched for slow builds.
        settings->timeout_seconds = std::atof(timeout.c_str());
    }
    settings->trace = args.Has("--trace");
    return true;
}

// The tests of the run; false (with a message) for a --test that names
// none.
bool WantedTests(const Args& args, const Settings& settings, std::vector<TestCase>* tests) {
    // The option may be given several times, so the raw list of options is searched for each
    // occurrence.
    std::vector<std::string> only;
    for (const auto& [k, v] : args.options) {
        if (k == "--test") {
            only.push_back(v);
        }
    }
    const std::vector<TestCase> planned = PlanTests(settings);
    std::vector<std::string> names;
    for (const TestCase& t : planned) {
        names.push_back(t.name);
    }
    for (const auto& pattern : only) {
        // Each pattern must match something. Otherwise a typing error next to a good pattern would
        // silently leave out the tests it was meant to choose.
        const bool matches = std::any_of(names.begin(), names.end(),
                                         [&](const std::string& n) { return n.find(pattern) != std::string::npos; });
        if (!matches) {
            std::fprintf(stderr, "modhost: --test: no test is named like '%s'%s (--list shows them)\n",
                         pattern.c_str(), DidYouMean(pattern, names).c_str());
            return false;
        }
    }
    for (const TestCase& t : planned) {
        // With no pattern everything planned is wanted. With "--test queue" it is the lint and
        // whatever has "queue" in its name. A test that fits two patterns is still added once, and
        // the planned order is kept.
        bool wanted = only.empty() || t.name == "lint";
        for (const auto& pattern : only) {
            wanted = wanted || t.name.find(pattern) != std::string::npos;
        }
        if (wanted) {
            tests->push_back(t);
        }
    }
    return true;
}

// The files named, and the deliverables in the folders named; false when a
// folder holds none.
bool CollectPaths(const Args& args, std::vector<std::string>* paths) {
    // Keeps the order of the command line, with the files of a folder sorted among themselves. The
    // first argument that gives nothing ends the collection, so no test starts on a partly wrong
    // command line. Nothing here removes duplicates.
    for (const auto& p : args.positional) {
        if (!IsFolder(p)) {
            std::string why;
            const std::string path = args.resolve(p, &why);
            if (path.empty()) {
                std::fprintf(stderr, "modhost: %s\n", why.c_str());
                return false;
            }
            paths->push_back(path);
            continue;
        }
        const auto found = DeliverablesIn(p);
        if (found.empty()) {
            std::fprintf(stderr, "modhost: no deliverables in %s\n", p.c_str());
            return false;
        }
        paths->insert(paths->end(), found.begin(), found.end());
    }
    return true;
}

int RunAll(const Args& args, Settings& settings, const std::vector<TestCase>& tests,
           const std::vector<std::string>& paths) {
    // The sample files are set up here, once it is certain that tests will run, and the settings
    // are complete only after the next two lines.
    SampleFiles samples;
    settings.good_files = samples.good();
    settings.bad_files = samples.bad();
    std::printf("modhost validate: level %d, seed %llu, %zu deliverable(s), %zu tests each\n", settings.level,
                static_cast<unsigned long long>(settings.seed), paths.size(), tests.size());
    const auto start = std::chrono::steady_clock::now();
    nlohmann::json report;
    report["level"] = settings.level;
    report["counting_available"] = CountingAvailable();
    report["file_counting_available"] = FileCountingAvailable();
    report["seed"] = settings.seed;
    report["deliverables"] = nlohmann::json::array();
    int counts[3] = {0, 0, 0};
    for (const auto& path : paths) {
        // Both spellings of the option are accepted, because the arguments are searched by the
        // text of the option.
        DeliverableResult d = ValidateOne(path, settings, tests, args.Has("-v") || args.Has("--verbose"));
        for (int k = 0; k < 3; ++k) {
            counts[k] += d.counts[k];
        }
        report["deliverables"].push_back(ToJson(d));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report["fail"] = counts[2];
    report["warn"] = counts[1];
    report["note"] = counts[0];
    report["seconds"] = seconds;
    std::printf("modhost validate: %d FAIL, %d WARN, %d NOTE in %zu deliverable(s), %.1f s (seed %llu)\n", counts[2],
                counts[1], counts[0], paths.size(), seconds, static_cast<unsigned long long>(settings.seed));
    const std::string json_path = args.Get("--json");
    if (json_path == "-") {
        // The report lines went to stderr (CommandValidate), the JSON alone
        // to stdout.
        std::fflush(stdout);
        // The descriptor is written to directly, since stdout now leads to standard error. Status
        // 0 needs both the whole text written and no FAIL; a write that took less than the full
        // text gives 1.
        const std::string text = report.dump(2) + "\n";
        return write(json_stdout, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && counts[2] == 0 ? 0 : 1;
    }
    if (!json_path.empty()) {
        std::ofstream out(json_path);
        out << report.dump(2) << "\n";
        // One test covers a file that could not be opened as well, because a failed open leaves
        // the stream in an error state that the output above does not clear.
        if (!out) {
            std::fprintf(stderr, "modhost: cannot write %s\n", json_path.c_str());
            return 1;
        }
    }
    return counts[2] > 0 ? 1 : 0;
}

}  // namespace
}  // namespace validate

// Answers the options that need no deliverable first, then reads settings, tests and paths, and
// hands over to RunAll. A bad option or a missing argument gives status 2; a path that yields
// nothing and any FAIL give 1.
int CommandValidate(const Args& args) {
    using namespace validate;
    // Must come before the rest: a child started for one test gets its settings and path from the
    // request, not from the command line.
    if (args.Has("--child")) {
        return RunJob();
    }
    if (args.Has("--help") || args.Has("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.Has("--list-checks")) {
        std::fputs(ChecksMarkdown().c_str(), stdout);
        return 0;
    }
    quiet_notes = args.common.quiet;
    very_verbose = args.common.verbose > 1;
    if (args.Get("--json") == "-") {
        // Keeps a copy of the real standard output for the JSON, then points descriptor 1 at
        // standard error. This has to happen before the first report line is printed, or that line
        // would end up in front of the JSON.
        json_stdout = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    Settings settings;
    if (!ReadSettings(args, &settings)) {
        return 2;
    }
    std::vector<TestCase> tests;
    if (!WantedTests(args, settings, &tests)) {
        return 2;
    }
    // Comes after the choice of tests, so the list respects --level and --test, and before the
    // check for arguments, so no deliverable is needed.
    if (args.Has("--list")) {
        for (const auto& t : tests) {
            std::printf("%s\n", t.name.c_str());
        }
        return 0;
    }
    if (args.positional.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::string> paths;
    if (!CollectPaths(args, &paths)) {
        return 1;
    }
    return RunAll(args, settings, tests, paths);
}

}  // namespace modhost
