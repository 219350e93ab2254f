// modhost validate's command line: CLI11 reads and checks it, the
// validator takes the names and values from Args.
#include <CLI/CLI.hpp>

#include <cstdlib>

#include "cli.h"
#include "cli_checks.h"

namespace modhost {

namespace {

// CLI11 writes straight into these fields while it parses. The four valued options stay text here,
// already checked by their validators, and an empty string stands for "not given".
struct ValidateOptions {
    Args args;
    std::string level, seed, json, timeout;
    std::vector<std::string> tests;
    bool list = false, trace = false, list_checks = false, child = false;
};

// A seed is a whole number, decimal or 0x hexadecimal.
std::string SeedCheck(const std::string& text) {
    char* end = nullptr;
    std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value round, so "-1" has to be refused by hand.
    // The end pointer catches trailing text: "12x" stops at the x and fails.
    const bool whole = !text.empty() && text[0] != '-' && end && *end == '\0';
    // CLI11 takes an empty string from a validator as success and any other text as the error to
    // show.
    return whole ? std::string() : "a seed is a whole number (decimal or 0x...), not '" + text + "'";
}

// Turns the typed fields back into the lists of names and values that the validator reads. The
// positionals and the common options already sit in o.args, so they come along with the copy.
Args ToArgs(const ValidateOptions& o) {
    Args a = o.args;
    const std::pair<const char*, const std::string*> valued[] = {
        {"--level", &o.level}, {"--seed", &o.seed}, {"--json", &o.json}, {"--timeout", &o.timeout}};
    for (const auto& [name, value] : valued) {
        if (!value->empty()) a.options.push_back({name, *value});
    }
    for (const auto& t : o.tests) a.options.push_back({"--test", t});
    if (o.list) a.flags.push_back("--list");
    if (o.trace) a.flags.push_back("--trace");
    if (o.list_checks) a.flags.push_back("--list-checks");
    if (o.child) a.flags.push_back("--child");
    // However often -v was given, the validator gets it once.
    if (a.common.verbose > 0) a.flags.push_back("-v");
    // The folders are worked out once and captured by value, so the function stays usable after
    // the options are gone.
    a.resolve = [dirs = PluginDirs(a.common)](const std::string& name_or_path, std::string* error) {
        return ResolvePlugin(name_or_path, dirs, error);
    };
    return a;
}

}  // namespace

CommandRun AddValidateCommand(CLI::App& program) {
    // Parsing happens after this function has returned, yet CLI11 still holds references to the
    // fields. The returned function shares ownership and keeps them alive until the command has
    // run.
    auto o = std::make_shared<ValidateOptions>();
    CLI::App* c = program.add_subcommand(
        "validate", "Drive deliverables hard and report what a host would suffer from (exit status 1 on any FAIL)");
    // Required unless the table of checks is asked for (or this is one of
    // the validator's own test processes); the validator says so.
    c->add_option("PLUGIN", o->args.positional, "Deliverables (names or paths) or folders of them");
    c->add_option("--level", o->level, "From 1 (quick) to 10 (long); default 5")->check(WholeNumber(1, 10));
    c->add_option("--seed", o->seed, "Seed of the random choices (default: from the clock; printed)")
        ->check(CLI::Validator(SeedCheck, "SEED"));
    c->add_option("--json", o->json, "Write the findings as JSON")->type_name("FILE");
    c->add_option("--timeout", o->timeout, "Time limit of each test in seconds (default 10 + 2 x level, longer in sanitizer builds and under wine)")
        ->check(NumberFrom(0.0, true));
    // Each --test takes exactly one value, so in "--test midi PLUGIN" the second word remains a
    // positional.
    c->add_option("--test", o->tests, "Run only the tests whose names contain NAME (repeatable; lint always runs)")
        ->type_name("NAME")
        ->take_all()
        ->allow_extra_args(false);
    c->add_flag("--list", o->list, "List the tests that would run, and stop");
    c->add_flag("--trace", o->trace, "Print every call made to the deliverable");
    c->add_flag("--list-checks", o->list_checks, "Print the table of checks (Markdown), and stop");
    // An empty group name keeps the flag out of the help text.
    c->add_flag("--child", o->child, "A test process of the validator's own")->group("");
    AddCommonOptions(*c, o->args.common);
    return [o] { return CommandValidate(ToArgs(*o)); };
}

}  // namespace modhost
