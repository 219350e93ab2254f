// modhost response: the frequency response of a deliverable or a patch
// from one input to one output, measured from an impulse rendered through
// the host, drawn as an SVG plot and optionally written as CSV. For the
// biquad filter the exact cookbook curve can be drawn beside it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "cli_checks.h"
#include "modhost/names.h"
#include "output_files.h"
#include "patch_json.h"
#include "response_parts.h"
#include "signal_pins.h"

namespace modhost {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than its ending.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Returns the code it was given so that callers can print and leave in one statement. Here 2 goes
// with options that can't be used as given, 1 with a source, pin or file that fails.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "modhost: %s\n", message.c_str());
    return code;
}

// "module.pin" for a patch, or "pin" of the one module.
bool SplitPin(const ResponseSetup& s, const std::string& text, std::string* module, std::string* pin) {
    if (s.single) {
        *module = s.single_name;
        *pin = text;
        // With one module the whole text is the pin, so a pin name may itself contain a dot.
        return true;
    }
    // The first dot divides: "osc.a.b" is pin "a.b" of module "osc". Texts such as "osc", ".a" and
    // "osc." are refused, and then module and pin are left untouched.
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        return false;
    *module = text.substr(0, dot);
    *pin = text.substr(dot + 1);
    return true;
}

// The patch measured: the patch file, or one module of the deliverable.
int LoadSource(const ResponseOptions& o, ResponseSetup* s) {
    s->dirs = PluginDirs(o.common);
    // The ending alone decides: a source ending in ".json" is read as a patch, and anything else
    // is resolved as a deliverable.
    s->single = !EndsWith(o.source, ".json");
    std::string error;
    if (s->single) {
        // The module is named after the file, without directory or library ending:
        // "build/filter.so" gives "filter". SplitPin and ResolveEnds find the module by this name
        // later.
        s->single_name = o.source.substr(o.source.find_last_of('/') + 1);
        if (EndsWith(s->single_name, ".so") || EndsWith(s->single_name, ".dll")) {
            s->single_name = s->single_name.substr(0, s->single_name.find_last_of('.'));
        }
        PatchModule m;
        m.name = s->single_name;
        m.plugin = ResolvePlugin(o.source, s->dirs, &error);
        if (m.plugin.empty())
            return Fail(1, error);
        s->base.modules.push_back(m);
        s->base.sample_rate = 48000.0f;
    } else if (!LoadPatchFile(o.source, &s->base, &error)) {
        return Fail(1, error);
    }
    // NaN stands for a rate not given. One that is given replaces either the patch's rate or the
    // 48000 set above for a single module.
    if (!std::isnan(o.rate))
        s->base.sample_rate = static_cast<float>(o.rate);
    if (o.block > 0)
        s->base.block_size = o.block;
    s->base.seconds = o.seconds;
    // Timed changes would move pins while the response is being recorded, so the measured patch
    // has none.
    s->base.changes.clear();
    // Read back after the narrowing to float, so the band is later checked against the rate the
    // patch really has.
    s->rate = s->base.sample_rate;
    return 0;
}

// A deliverable's one signal input or output (its descriptor says which
// pins carry signal), for --from or --to left out; empty with a message
// when it has none or several.
std::string OnlySignalPin(const Instance& inst, bool input, std::string* error) {
    // Gathers the names of all matching pins first, because the message for several lists them:
    // "--from is needed: name one of In L, In R".
    std::vector<std::string> names;
    for (int32_t i = 0; i < inst.pin_count(); ++i) {
        const PinDescription& p = inst.pin(i);
        if (input ? SignalInput(inst.plugin(), p) : SignalOutput(inst.plugin(), p))
            names.push_back(TrimBlanks(p.name));
    }
    if (names.size() == 1)
        return names[0];
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    *error = std::string(input ? "--from" : "--to") + " is needed: " +
             (names.empty() ? "the module has no signal " + std::string(input ? "input" : "output")
                            : "name one of " + list);
    return "";
}

// The two pins, resolved once on the patch as it is. A single deliverable
// with one signal input and one signal output needs neither named.
int ResolveEnds(const ResponseOptions& o, ResponseSetup* s) {
    // Tested before anything is built, since pins are looked up by default only for a single
    // deliverable.
    if (!s->single && (o.from.empty() || o.to.empty()))
        return Fail(2, "a patch needs --from and --to (module.pin)");
    std::string error;
    // This instance serves only to look up pins and ends with the function. What is kept in the
    // setup is text, never a pointer into it.
    auto probe = PatchRunner::Build(s->base, s->dirs, &error);
    if (!probe)
        return Fail(1, error);
    std::string from = o.from, to = o.to;
    // Null for a patch, whose two ends are known to be given by now, so the defaults are skipped.
    if (Instance* only = s->single ? probe->instance(s->single_name) : nullptr) {
        // The assignment happens only when --from was left out. If it still yields an empty name,
        // OnlySignalPin has already filled in the message.
        if (from.empty() && (from = OnlySignalPin(*only, true, &error)).empty())
            return Fail(2, error);
        if (to.empty() && (to = OnlySignalPin(*only, false, &error)).empty())
            return Fail(2, error);
    }
    if (!SplitPin(*s, from, &s->from_module, &s->from_pin) || !SplitPin(*s, to, &s->to_module, &s->to_pin)) {
        return Fail(2, "pins of a patch are named module.pin");
    }
    // The names as given or found are kept here, because from_pin and to_pin are replaced below by
    // their resolved form.
    s->from_text = from;
    s->to_text = to;
    Instance* fi = probe->instance(s->from_module);
    Instance* ti = probe->instance(s->to_module);
    if (!fi || !ti)
        return Fail(1, "no module '" + (fi ? s->to_module : s->from_module) + "' in the patch");
    const std::string f = ResolvePin(*fi, s->from_pin, se::DIR_IN);
    const std::string t = ResolvePin(*ti, s->to_pin, se::DIR_OUT);
    // A resolved pin is one leading character followed by the pin's index, which atoi reads from
    // the second character. The test for empty must come first, as there would be no index to
    // read.
    if (f.empty() || !fi->pin(std::atoi(f.c_str() + 1)).is_audio()) {
        return Fail(1, "'" + s->from_pin + "' is not an audio input of '" + s->from_module + "'" +
                           DidYouMean(s->from_pin, fi->PinNames(se::DIR_IN)));
    }
    if (t.empty() || !ti->pin(std::atoi(t.c_str() + 1)).is_audio()) {
        return Fail(1, "'" + s->to_pin + "' is not an audio output of '" + s->to_module + "'" +
                           DidYouMean(s->to_pin, ti->PinNames(se::DIR_OUT)));
    }
    // Stored only once both ends have passed, so the messages above still show the pin as the user
    // wrote it.
    s->from_pin = f;
    s->to_pin = t;
    return 0;
}

// --set values, then the curves to draw (--each) and the band.
int ApplySettings(const ResponseOptions& o, ResponseSetup* s) {
    for (const std::string& v : o.sets) {
        // Only the first equals sign divides, so a value may contain more of them. The module must
        // exist in the patch, or the pointer used below would be null.
        const size_t eq = v.find('=');
        std::string module, pin;
        if (eq == std::string::npos || !SplitPin(*s, v.substr(0, eq), &module, &pin) || !FindModule(s->base, module)) {
            return Fail(2, "--set takes PIN=VALUE (module.pin=VALUE for a patch): '" + v + "'");
        }
        SetValue(*FindModule(s->base, module), pin, ParseValue(v.substr(eq + 1)));
    }
    if (!o.each.empty()) {
        const size_t eq = o.each.find('=');
        if (eq == std::string::npos || !SplitPin(*s, o.each.substr(0, eq), &s->each_module, &s->each_pin) ||
            !FindModule(s->base, s->each_module)) {
            return Fail(2, "--each takes PIN=V1,V2,...");
        }
        s->each_values = SplitCommas(o.each.substr(eq + 1));
    }
    // Without --each one entry is still added, so the list of curves to draw is never empty.
    if (s->each_values.empty())
        s->each_values.push_back("");
    s->low = o.low;
    // The default stops just short of half the rate: 23952 Hz at 48000 Hz.
    s->high = std::isnan(o.high) ? s->rate * 0.499 : o.high;
    // The first two tests are written negated so that a NaN fails them too. An upper end of
    // exactly half the rate is accepted.
    if (!(s->low > 0.0) || !(s->high > s->low) || s->high > s->rate / 2.0) {
        return Fail(2, "the band must lie between 0 and half the sample rate");
    }
    s->freqs.resize(static_cast<size_t>(o.points));
    for (int k = 0; k < o.points; ++k) {
        // Equal ratios, not equal steps: 20 to 20000 Hz in 4 points gives 20, 200, 2000 and 20000.
        // It needs at least 2 points, since one would divide by zero; the --points option enforces
        // that.
        s->freqs[static_cast<size_t>(k)] = s->low * std::pow(s->high / s->low, static_cast<double>(k) / (o.points - 1));
    }
    return 0;
}

int Response(const ResponseOptions& o) {
    if (o.output.empty() && o.csv.empty())
        return Fail(2, "response needs -o OUT.svg or --csv OUT.csv (or both)");
    const std::vector<OutputPath> outputs = {{"-o", o.output}, {"--csv", o.csv}};
    std::string error;
    // A patch file is passed along as an input, because an output with the same path would
    // overwrite it. For a deliverable that entry is empty.
    if (!CheckDistinct(outputs, {EndsWith(o.source, ".json") ? o.source : std::string()}, &error)) {
        return Fail(2, error);
    }
    // Asked before the measurement, so that a bad path is reported without waiting for the render.
    if (!CheckWritable(outputs, &error))
        return Fail(1, error);
    ResponseSetup s;
    std::vector<Curve> curves;
    // The order matters: ResolveEnds builds the patch that LoadSource filled in, and ApplySettings
    // needs its rate and modules. The first stage to return non-zero ends the command with that
    // status, its message already printed.
    for (auto stage : {LoadSource, ResolveEnds, ApplySettings}) {
        if (const int status = stage(o, &s))
            return status;
    }
    if (const int status = Measure(o, s, &curves))
        return status;
    // What goes to stdout as a file leaves the words to stderr.
    FILE* words = o.output == "-" || o.csv == "-" ? stderr : stdout;
    if (!o.common.quiet)
        PrintCurves(curves, s.freqs, words);
    if (!o.csv.empty()) {
        // The CSV goes first, so if writing it fails no plot is written.
        if (!WriteTextFile(o.csv, CsvText(curves, s.freqs), &error))
            return Fail(1, error);
        if (!o.common.quiet && o.csv != "-")
            std::fprintf(words, "wrote %s\n", o.csv.c_str());
    }
    if (!o.output.empty()) {
        if (!WriteTextFile(o.output, RenderSvg(ResponsePlot(o, s, curves)), &error))
            return Fail(1, error);
        if (!o.common.quiet && o.output != "-")
            std::fprintf(words, "wrote %s\n", o.output.c_str());
    }
    return 0;
}

}  // namespace

CommandRun AddResponseCommand(CLI::App& program) {
    // The options are shared because the parser fills them in after this function has returned.
    // The command returned at the end holds its own reference and reads them when run.
    auto o = std::make_shared<ResponseOptions>();
    CLI::App* c = program.add_subcommand(
        "response", "Frequency response from an impulse, as an SVG plot and CSV (pins of a patch are module.pin)");
    c->add_option("SOURCE", o->source, "A deliverable (name or path) or a patch file (.json)")->required();
    c->add_option("--from", o->from, "The audio input the impulse goes into (default: a deliverable's one signal input)")
        ->type_name("PIN");
    c->add_option("--to", o->to, "The audio output measured (default: a deliverable's one signal output)")
        ->type_name("PIN");
    c->add_option("-o,--output", o->output, "SVG plot to write (- for stdout)")->type_name("FILE");
    c->add_option("--csv", o->csv, "Also write the numbers as CSV (- for stdout)")->type_name("FILE");
    // Each --set takes exactly one value, so a SOURCE written after it is not swallowed as
    // another. Repeated uses are all collected, in order.
    c->add_option("--set", o->sets, "Set an input, in its units or by item name (repeatable)")
        ->type_name("PIN=VALUE")
        ->take_all()
        ->allow_extra_args(false);
    c->add_option("--each", o->each, "One curve per value")->type_name("PIN=V1,V2,...");
    c->add_option("--exact", o->exact, "Draw the exact reference curve beside each measured one")
        ->check(CLI::IsMember({"cookbook"}));
    c->add_option("--rate", o->rate, "Sample rate in Hz (default 48000, or the patch's)")->check(NumberFrom(0.0, true));
    c->add_option("--block", o->block, "Host block size in frames")->check(WholeNumber(1, 1 << 20));
    c->add_option("--seconds", o->seconds, "Length of the measured impulse response")
        ->capture_default_str()
        ->check(NumberFrom(0.0, true));
    c->add_option("--amplitude", o->amplitude, "Height of the impulse in volts")
        ->capture_default_str()
        ->check(NumberFrom(0.0, true));
    c->add_option("--low", o->low, "Lowest frequency drawn, Hz")->capture_default_str()->check(NumberFrom(0.0, true));
    c->add_option("--high", o->high, "Highest frequency drawn, Hz (default: just below half the rate)")
        ->check(NumberFrom(0.0, true));
    c->add_option("--points", o->points, "Frequencies measured")->capture_default_str()->check(WholeNumber(2, 100000));
    c->add_option("--title", o->title, "Title of the plot");
    AddCommonOptions(*c, o->common);
    return [o] { return Response(*o); };
}

}  // namespace modhost
