// The validator's tests. Each runs in a child process of its own with a
// fresh instance (or several) of the deliverable under test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "context.h"

namespace modhost::validate {

struct TestCase {
    std::string name;
    std::function<void(TestContext&)> run;
    // Run in two processes; the two must send the same "hash".
    bool twice = false;
};

// Every test of a run at the settings' level, in the order they run.
std::vector<TestCase> PlanTests(const Settings& settings);

// The sample rates and block sizes of the processing matrix at a level.
std::vector<float> MatrixRates(int level);
std::vector<int32_t> MatrixBlocks(int level);

// The description lint (lint.cpp); it also sends the deliverable's
// identity to the parent.
void RunLint(TestContext& ctx);

// The exports lint, from the file alone, so that it also runs when the
// deliverable does not load.
using ExportFinding = std::function<void(Severity, CheckId, const std::string&)>;
void LintExports(const std::string& path, const ExportFinding& report);

// Many instances on many threads at once (threads.cpp).
void RunThreads(TestContext& ctx);

// Process calls made by every rig of the current process; tests that
// keep their rigs themselves add theirs.
int64_t TotalProcessCalls();
void AddProcessCalls(int64_t calls);

}  // namespace modhost::validate
