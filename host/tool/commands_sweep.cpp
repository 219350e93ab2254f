// modhost sweep: a module's outputs against one input held at each value
// of a range in turn (a transfer curve: a balance law, a level, a
// mapping), drawn as an SVG plot with a panel per output and written as
// CSV.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli_checks.h"
#include "output_files.h"
#include "response_parts.h"

namespace modhost {

namespace {

// Measures a transfer curve point by point and writes it as SVG, CSV or both. Run checks the
// output paths, has BaseOf build a template Patch, then calls Measure once per curve; Measure
// copies the template for each point, runs it and keeps the last sample of every output. The
// results gather in a Sweep, which SweepPlot and SweepCsv only read. Both files are written after
// the last curve is measured, so a failing point ends the command before either write.
struct SweepOptions {
    CommonOptions common;
    std::string plugin, pin, output, csv, each, title;
    std::vector<std::string> sets;
    double from = 0.0, to = 1.0;
    int points = 101;
};

// Hands the code back so that a caller can report and return in one statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "modhost: %s\n", message.c_str());
    return code;
}

// Each held value settles for this long; the last sample is the answer.
constexpr double kSettleSeconds = 0.01;

// The indexes must agree: volts has one entry per label, each with one row per output, each row
// with one value per x.
struct Sweep {
    std::vector<double> x;
    std::vector<std::string> outputs;                     // recorded, in pin order
    std::vector<std::string> labels;                      // one per --each value
    std::vector<std::vector<std::vector<double>>> volts;  // [each][output][point]
};

// The module with the --set values; its audio outputs as the record.
int BaseOf(const SweepOptions& o, Patch* base, std::vector<std::string>* outputs) {
    std::string error;
    PatchModule m{"m", ResolvePlugin(o.plugin, PluginDirs(o.common), &error), -1, {}};
    if (m.plugin.empty())
        return Fail(1, error);
    // Loaded here just to read the pins and the name; the runs in Measure are built from the path
    // kept in the patch.
    auto plugin = Plugin::Load(m.plugin, &error);
    if (!plugin)
        return Fail(1, error);
    for (const std::string& v : o.sets) {
        // The split is at the first '=', so a value may itself contain one.
        const size_t eq = v.find('=');
        if (eq == std::string::npos)
            return Fail(2, "--set takes PIN=VALUE, not '" + v + "'");
        SetValue(m, v.substr(0, eq), ParseValue(v.substr(eq + 1)));
    }
    for (const auto& p : plugin->pins()) {
        if (p.is_audio() && p.is_output()) {
            // Name and record entry are pushed together, so index r means the same output in
            // outputs, in the record and in the measured rows.
            outputs->push_back(TrimBlanks(p.name));
            base->record.push_back({"m", TrimBlanks(p.name)});
        }
    }
    if (outputs->empty())
        return Fail(1, plugin->description().name + " has no audio output");
    base->sample_rate = 48000.0f;
    // At 48000 Hz, 0.01 s is about 480 frames for each point.
    base->seconds = kSettleSeconds;
    base->modules.push_back(m);
    return 0;
}

int Measure(const SweepOptions& o, const Patch& base, const std::string& each_pin, const std::string& each_value,
            std::vector<std::vector<double>>* volts) {
    // One empty row per recorded output; each point then appends one value to every row.
    volts->assign(base.record.size(), {});
    for (int k = 0; k < o.points; ++k) {
        // Every point gets its own copy and its own runner, so no state of the module carries over
        // from the point before. The price is a full build per point.
        Patch patch = base;
        // From 0 to 10 with 101 points, k = 50 gives 0 + 10 * 50 / 100 = 5. Both ends are
        // included, and a start above the end sweeps downwards. The divisor needs at least two
        // points, which the check on --points ensures.
        const double x = o.from + (o.to - o.from) * k / (o.points - 1);
        if (!each_pin.empty())
            SetValue(patch.modules[0], each_pin, ParseValue(each_value));
        SetValue(patch.modules[0], o.pin, PinValue::Of(x));
        std::string error;
        auto runner = PatchRunner::Build(patch, {}, &error);
        if (!runner)
            return Fail(1, o.plugin + ": " + error);
        runner->Run();
        // Recorded samples are scaled by ten to volts, so 0.5 becomes 5 V. Reading the last sample
        // needs a run of at least one frame.
        for (size_t r = 0; r < base.record.size(); ++r)
            (*volts)[r].push_back(10.0 * runner->recorded()[r].back());
    }
    return 0;
}

Plot SweepPlot(const SweepOptions& o, const Sweep& s) {
    Plot plot;
    plot.title = o.title.empty() ? o.plugin + ": outputs against " + o.pin : o.title;
    plot.panel_height = 220;
    for (size_t r = 0; r < s.outputs.size(); ++r) {
        PlotPanel panel;
        panel.title = s.outputs[r];
        panel.x.label = o.pin + " (V)";
        panel.y.label = "Output (V)";
        // A single curve needs no legend; without --each its label is empty anyway.
        panel.legend = s.labels.size() > 1;
        for (size_t e = 0; e < s.labels.size(); ++e) {
            PlotSeries series;
            series.label = s.labels[e];
            series.x = s.x;
            series.y = s.volts[e][r];
            panel.series.push_back(series);
        }
        plot.panels.push_back(panel);
    }
    return plot;
}

// One row per curve, output and point: 2 curves, 2 outputs and 101 points make 404 rows below the
// header. Without --each the curve column is empty.
std::string SweepCsv(const SweepOptions& o, const Sweep& s) {
    std::string out = "curve,output," + o.pin + ",volts\n";
    char line[64];
    for (size_t e = 0; e < s.labels.size(); ++e) {
        for (size_t r = 0; r < s.outputs.size(); ++r) {
            for (size_t k = 0; k < s.x.size(); ++k) {
                // Only the two numbers go through the fixed buffer; labels and output names can be
                // long and are appended as strings.
                std::snprintf(line, sizeof line, ",%.6g,%.6g\n", s.x[k], s.volts[e][r][k]);
                out += s.labels[e] + "," + s.outputs[r] + line;
            }
        }
    }
    return out;
}

int Run(const SweepOptions& o) {
    if (o.output.empty() && o.csv.empty())
        return Fail(2, "sweep needs -o OUT.svg or --csv OUT.csv (or both)");
    const std::vector<OutputPath> outputs = {{"-o", o.output}, {"--csv", o.csv}};
    std::string error;
    if (!CheckDistinct(outputs, {}, &error))
        return Fail(2, error);
    if (!CheckWritable(outputs, &error))
        return Fail(1, error);
    Patch base;
    Sweep s;
    if (const int status = BaseOf(o, &base, &s.outputs))
        return status;
    const size_t eq = o.each.find('=');
    if (!o.each.empty() && eq == std::string::npos)
        return Fail(2, "--each takes PIN=V1,V2,...");
    const std::string each_pin = o.each.empty() ? "" : o.each.substr(0, eq);
    // One empty label makes the loop below run once without --each, and the empty pin name tells
    // Measure to set nothing extra. "--each Mix=0,5" gives two labels and so two curves.
    s.labels = {""};
    if (!o.each.empty())
        s.labels = SplitCommas(o.each.substr(eq + 1));
    // Must stay the same formula as in Measure, since the plot and the CSV pair x and volts by
    // index.
    for (int k = 0; k < o.points; ++k)
        s.x.push_back(o.from + (o.to - o.from) * k / (o.points - 1));
    for (const std::string& label : s.labels) {
        // The new entry is added first so that Measure can fill it in place; the pointer holds
        // because volts does not grow during the call.
        s.volts.emplace_back();
        if (const int status = Measure(o, base, each_pin, label, &s.volts.back()))
            return status;
    }
    if (!o.csv.empty() && !WriteTextFile(o.csv, SweepCsv(o, s), &error))
        return Fail(1, error);
    if (!o.output.empty() && !WriteTextFile(o.output, RenderSvg(SweepPlot(o, s)), &error))
        return Fail(1, error);
    // Goes to stderr because stdout may be carrying the SVG or the CSV.
    for (const std::string* path : {&o.output, &o.csv}) {
        if (!o.common.quiet && !path->empty() && *path != "-")
            std::fprintf(stderr, "wrote %s\n", path->c_str());
    }
    return 0;
}

}  // namespace

CommandRun AddSweepCommand(CLI::App& program) {
    // The callback's copy of the pointer keeps the options alive after this function returns,
    // while CLI11 writes into them during parsing.
    auto o = std::make_shared<SweepOptions>();
    CLI::App* c = program.add_subcommand(
        "sweep", "A module's audio outputs against one input held at each value of a range (a transfer curve)");
    c->add_option("PLUGIN", o->plugin, "A deliverable's name or path")->required();
    c->add_option("--pin", o->pin, "The input swept, in its units")->required()->type_name("PIN");
    c->add_option("--from", o->from, "First value")->required()->check(NumberFrom(-1e30));
    c->add_option("--to", o->to, "Last value")->required()->check(NumberFrom(-1e30));
    c->add_option("--points", o->points, "Values measured")->capture_default_str()->check(WholeNumber(2, 10000));
    // Each --set takes exactly one value, so a positional argument after it is not swallowed, and
    // repeated ones are all kept in order.
    c->add_option("--set", o->sets, "Set an input, in its units or by item name (repeatable)")
        ->type_name("PIN=VALUE")
        ->take_all()
        ->allow_extra_args(false);
    c->add_option("--each", o->each, "One curve per value")->type_name("PIN=V1,V2,...");
    c->add_option("-o,--output", o->output, "SVG plot to write (- for stdout)")->type_name("FILE");
    c->add_option("--csv", o->csv, "Also write the numbers as CSV (- for stdout)")->type_name("FILE");
    c->add_option("--title", o->title, "Title of the plot");
    AddCommonOptions(*c, o->common);
    return [o] { return Run(*o); };
}

}  // namespace modhost
