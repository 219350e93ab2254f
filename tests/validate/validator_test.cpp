// The validator run on small deliverables that each carry one fault: it
// must find that fault, name the pin and the clock where it shows, and
// pass the same module built without a fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the validate command on small fixture modules in a separate process and checks its exit
// status and its JSON report. Validate builds the command and fills a ValidatorRun, and Findings
// flattens the nested report into one list that the tests search. A report that cannot be parsed
// is kept as a value that is not an object, so tests check is_object before they read fields. An
// exit status of -1 means the command did not end normally. Checks that depend on counting heap or
// file use are skipped when the report says the build cannot count.
struct ValidatorRun {
    int exit_status = -1;
    nlohmann::json report;
};

// The level and the seed are fixed, so repeated runs of a fixture are comparable; extra options
// are added after them. The fixture path is relative, so the tests must run in the folder that
// holds test_plugins.
ValidatorRun Validate(const std::string& fixture, const std::string& extra = "") {
    char name[] = "/tmp/validator-test-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    // Only the name is needed from here on: the command opens the file itself and writes its
    // report into it.
    close(fd);
    const std::string command = std::string(MODHOST_PATH) + " validate test_plugins/" + fixture +
                                ".so --level 1 --seed 7 --json " + name + " " + extra + " > /dev/null 2>&1";
    ValidatorRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code has to be unpacked. A command
    // ended by a signal has none and keeps -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(name);
    // The report is read whatever the exit status was, since a run that finds a fault exits with 1
    // and still writes one. The last argument turns exceptions off, so broken or empty text gives
    // a discarded value instead of throwing.
    run.report = nlohmann::json::parse(text.str(), nullptr, false);
    return run;
}

// Every finding of the run, from each test and from the whole deliverable.
std::vector<nlohmann::json> Findings(const ValidatorRun& run) {
    std::vector<nlohmann::json> out;
    // No report gives an empty list, just like a run without findings. A test that expects no
    // findings therefore has to check the report first.
    if (!run.report.is_object()) {
        return out;
    }
    // The report is const here, so indexing requires the key to exist; fields that may be absent
    // are read with value() and a default instead.
    for (const auto& d : run.report["deliverables"]) {
        for (const auto& t : d["tests"]) {
            for (const auto& f : t["findings"]) {
                out.push_back(f);
            }
        }
        for (const auto& f : d["findings"]) {
            out.push_back(f);
        }
    }
    return out;
}

// One expected finding. The fixture is named without its test_broken_ prefix, and extra holds
// further command options, for instance to run a single test.
struct Catch {
    const char* fixture;
    const char* check;
    const char* severity;
    int pin;          // -1: no pin is named
    bool clock;       // the finding names a clock
    const char* extra;
    // Stands last and has a default, so rows that need no counting can leave it out.
    int counted = 0;  // needs the heap counting (1) or the file counting too (2, not in sanitizer builds)
};

// A report without the field counts as unable to count, which leads to a skipped check rather than
// a failed one.
bool Counting(const ValidatorRun& run, int what = 1) {
    return run.report.value(what == 2 ? "file_counting_available" : "counting_available", false);
}

class ValidatorCatches : public ::testing::TestWithParam<Catch> {};

TEST_P(ValidatorCatches, TheFaultOfEachBrokenModule) {
    const Catch& c = GetParam();
    const ValidatorRun run = Validate(std::string("test_broken_") + c.fixture, c.extra);
    ASSERT_TRUE(run.report.is_object()) << "no report for " << c.fixture;
    // Without counting, the validator has nothing to base the expected finding on, so the test is
    // skipped instead of failed.
    if (c.counted && !Counting(run, c.counted)) {
        GTEST_SKIP() << "this build does not count what the module does";
    }
    bool found = false;
    std::string seen;
    for (const auto& f : Findings(run)) {
        // Collects every finding, matching or not, so that a failure shows what the validator
        // reported instead. A finding without a pin is listed as -1.
        seen += f.value("severity", "") + " " + f.value("check", "") + " pin " + std::to_string(f.value("pin", -1)) +
                ": " + f.value("message", "") + "\n";
        if (f.value("check", "") != c.check || f.value("severity", "") != c.severity) {
            continue;
        }
        // A row with pin -1 puts no condition on the pin: it also accepts a finding that names
        // one.
        if (c.pin >= 0 && f.value("pin", -1) != c.pin) {
            continue;
        }
        // Checked in one direction only: a row that expects no clock also accepts a finding that
        // has one.
        if (c.clock && !f["clock"].is_number()) {
            continue;
        }
        // The loop goes on after a match, which keeps the collected text complete.
        found = true;
    }
    EXPECT_TRUE(found) << c.fixture << ": no " << c.severity << " [" << c.check << "] on pin " << c.pin
                       << "; found:\n" << seen;
    // The exit status is checked only for rows that expect a FAIL; for WARN and NOTE rows it is
    // left open.
    if (std::string(c.severity) == "FAIL") {
        EXPECT_EQ(run.exit_status, 1);
    }
}

// A fixture may stand in several rows, one for each finding it has to cause: bad_pins has five.
// Each row becomes a test of its own with its own validator run.
INSTANTIATE_TEST_SUITE_P(
    Faults, ValidatorCatches,
    ::testing::Values(Catch{"overrun", "guard", "FAIL", 1, true, ""},
                      Catch{"past_frames", "past-frames", "FAIL", 1, true, ""},
                      Catch{"unwritten", "unwritten", "FAIL", 1, true, ""},
                      Catch{"crash_on_event", "crash", "FAIL", 2, true, ""},
                      Catch{"past_status", "status-past", "FAIL", 1, true, ""},
                      Catch{"hang", "timeout", "FAIL", 2, true, "--timeout 2 --test fuzz.every-10"},
                      Catch{"nan", "non-finite", "FAIL", 1, true, ""},
                      Catch{"subnormal", "subnormal", "WARN", 1, true, ""},
                      Catch{"sleep_streaming", "sleep-streaming", "WARN", 1, true, ""},
                      Catch{"input_write", "input-written", "FAIL", 0, true, ""},
                      Catch{"stale_clock", "event-stuck", "FAIL", -1, true, ""},
                      Catch{"shared_state", "interference", "FAIL", 1, true, ""},
                      Catch{"shared_state", "determinism", "FAIL", 1, true, ""},
                      Catch{"leaks", "leak", "WARN", -1, false, "", 1},
                      Catch{"leaks_per_event", "leak-growing", "FAIL", -1, false, "", 1},
                      Catch{"allocates", "allocation", "FAIL", -1, false, "", 1},
                      Catch{"status_lie", "status-lie", "FAIL", 1, true, ""},
                      Catch{"no_status", "status-lie", "FAIL", 1, true, ""},
                      Catch{"sleep_at_change", "sleep-run-on", "FAIL", 1, true, ""},
                      Catch{"wrong_record", "request-record", "FAIL", -1, true, ""},
                      Catch{"latch_up", "latch-up", "FAIL", 1, true, ""},
                      Catch{"fp_state", "fp-state", "FAIL", -1, true, ""},
                      Catch{"read_past_input", "read-past-input", "FAIL", 1, true, ""},
                      Catch{"dsp_silent_routine", "routine-unannounced", "FAIL", -1, true, ""},
                      Catch{"extra_exports", "exports-extra", "FAIL", -1, false, "--test lint"},
                      Catch{"both_exports", "exports", "FAIL", -1, false, "--test lint"},
                      Catch{"reads_files", "realtime-files", "NOTE", -1, false, "", 2},
                      Catch{"bad_pins", "pin-default", "FAIL", 0, false, "--test lint"},
                      Catch{"bad_pins", "pin-default", "FAIL", 2, false, "--test lint"},
                      Catch{"bad_pins", "autoduplicate", "FAIL", 0, false, "--test lint"},
                      Catch{"bad_pins", "pin-flags", "FAIL", 1, false, "--test lint"},
                      Catch{"bad_pins", "pin-name", "FAIL", 2, false, "--test lint"}),
    [](const ::testing::TestParamInfo<Catch>& info) {
        // Test names have to be unique and may hold only letters, digits and underscores. The
        // index separates rows that share a fixture, and the check is left out because names such
        // as sleep-run-on contain hyphens.
        return std::string(info.param.fixture) + "_" + std::to_string(info.index);
    });

// Whether the validator and its modules were built with ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// One family of compilers announces the sanitizer with a macro, the other through __has_feature.
// That query sits in an #if of its own, because a compiler without it could not parse it as part
// of the outer condition.
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Looks only at findings of severity FAIL. Here pin -1 matches just those that name no pin, unlike
// the table above, where it accepts any.
bool HasFinding(const ValidatorRun& run, const std::string& check, int pin, const std::string& text = "") {
    for (const auto& f : Findings(run)) {
        if (f.value("check", "") == check && f.value("severity", "") == "FAIL" && f.value("pin", -1) == pin &&
            f.value("message", "").find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Process calls of instances on different threads that overlap on one
// unguarded counter: the outputs differ from the lone runs, and under
// ThreadSanitizer the race itself is named. The same module without the
// fault passes.
TEST(ValidatorThreads, CatchesCallsThatShareAnUnguardedCounter) {
    // Limits both runs to the thread test, so their exit statuses depend on it and not on other
    // checks.
    const std::string threads_only = "--test threads --timeout 300";
    const ValidatorRun broken = Validate("test_broken_overlap", threads_only);
    ASSERT_TRUE(broken.report.is_object());
    // The finding has to be on pin 1 and its message has to contain "alone", so a threads failure
    // of another kind does not count.
    EXPECT_TRUE(HasFinding(broken, "threads", 1, "alone"));
    if (kThreadSanitizer) {
        // The race has to be reported with the fixture's source file in its message, which places
        // it in the module and not in the host.
        EXPECT_TRUE(HasFinding(broken, "race", -1, "broken.cpp"));
    }
    EXPECT_EQ(broken.exit_status, 1);

    // The counterpart run: without it, a validator that reports thread faults for every module
    // would pass this test too.
    const ValidatorRun careful = Validate("test_broken_none", threads_only);
    ASSERT_TRUE(careful.report.is_object());
    EXPECT_EQ(careful.exit_status, 0);
    EXPECT_FALSE(HasFinding(careful, "threads", 1));
}


class ValidatorPasses : public ::testing::TestWithParam<const char*> {};

// Both careful modules, of variant A and of variant B.
TEST_P(ValidatorPasses, TheSameModuleWithoutAFault) {
    const ValidatorRun run = Validate(GetParam());
    ASSERT_TRUE(run.report.is_object());
    std::string seen;
    for (const auto& f : Findings(run)) {
        // Notes are allowed even for a careful module. Anything else is collected as text, so the
        // comparison with an empty string prints the unexpected findings when it fails.
        if (f.value("severity", "") != "NOTE") {
            seen += f.value("check", "") + ": " + f.value("message", "") + "\n";
        }
    }
    EXPECT_EQ(seen, "");
    EXPECT_EQ(run.exit_status, 0);
    // Where the build cannot count, a 0 would say nothing about the module, so the number is
    // checked only where counting is available.
    if (Counting(run)) {
        EXPECT_EQ(run.report["deliverables"][0]["inside_process_calls"]["allocations"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Careful, ValidatorPasses, ::testing::Values("test_broken_none", "test_broken_dsp_none"));

TEST(Validator, CountsHeapAllocationsInsideProcessCalls) {
    const ValidatorRun run = Validate("test_broken_allocates", "--test process");
    ASSERT_TRUE(run.report.is_object());
    if (!Counting(run)) {
        GTEST_SKIP() << "this build does not count heap and file use";
    }
    const auto& inside = run.report["deliverables"][0]["inside_process_calls"];
    // The module allocates in every run of its process routine, and the
    // framework runs it at least once in every call of the block function.
    EXPECT_GE(inside["allocations"].get<int64_t>(), run.report["deliverables"][0]["process_calls"].get<int64_t>());
    // If no block was processed, the comparison above would hold as 0 against 0; this line rules
    // that out.
    EXPECT_GT(inside["allocations"].get<int64_t>(), 0);
}

// What the command prints, and its exit status.
int Output(const std::string& arguments, std::string* out) {
    char name[] = "/tmp/validator-out-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    // Only standard output reaches the file and standard error is dropped, so text found in the
    // result was printed to standard output. The help test relies on this.
    const int status = std::system((std::string(MODHOST_PATH) + " " + arguments + " > " + name + " 2>/dev/null").c_str());
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    *out = text.str();
    std::remove(name);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Validator, TheDocumentationCarriesTheTableOfChecks) {
    std::string table;
    ASSERT_EQ(Output("validate --list-checks", &table), 0);
    // One known row is checked first, so the comparison below works with a real table.
    EXPECT_NE(table.find("| `status-lie` | status |"), std::string::npos);
    std::ifstream in(std::string(SE_SOURCE_DIR) + "/docs/validate.md");
    std::stringstream doc;
    doc << in.rdbuf();
    // The table has to stand directly between the two markers, byte for byte and with its final
    // line break. A row that is missing, changed or left over in the document makes the search
    // fail.
    EXPECT_NE(doc.str().find("<!-- checks begin -->\n" + table + "<!-- checks end -->"), std::string::npos)
        << "docs/validate.md differs from `modhost validate --list-checks`:\n" << table;
}

TEST(Validator, HelpGoesToStandardOutput) {
    std::string help;
    EXPECT_EQ(Output("validate --help", &help), 0);
    EXPECT_NE(help.find("--list-checks"), std::string::npos);
}

TEST(Validator, TheSameSeedGivesTheSameFindings) {
    const ValidatorRun a = Validate("test_broken_nan");
    const ValidatorRun b = Validate("test_broken_nan");
    ASSERT_TRUE(a.report.is_object() && b.report.is_object());
    std::vector<std::string> fa, fb;
    // Each finding is turned into text with all its fields, so the comparison covers messages,
    // pins and clocks as well as the order of the findings. Validate passes the same seed in both
    // runs.
    for (const auto& f : Findings(a)) fa.push_back(f.dump());
    for (const auto& f : Findings(b)) fb.push_back(f.dump());
    EXPECT_EQ(fa, fb);
}

}  // namespace
