// modhost apply: one module on an audio file, without a patch, as sox or
// lv2apply would run an effect. The module's signal inputs take the
// file's channels in order and its signal outputs are written.
#include <CLI/CLI.hpp>

#include <memory>

#include "modhost/plugin.h"
#include "render_parts.h"
#include "response_parts.h"
#include "signal_pins.h"

namespace modhost {

namespace {

// Turns one module and one audio file into an in-memory Patch and hands it to RenderPatch, the
// path a loaded patch file takes as well. MakePatch binds file channels to signal inputs, adds the
// --set values, records the signal outputs and takes rate and length from the file. The options
// are shared with the returned callback, which must run only after CLI11 has parsed into them.
struct ApplyOptions {
    RenderOptions render;
    std::string plugin, input;
    std::vector<std::string> sets;
};

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "modhost: %s\n", message.c_str());
    return code;
}

// The patch of one module named "m" with the file's channels on its
// signal inputs; 0, or the exit status.
int MakePatch(const ApplyOptions& o, Patch* patch) {
    std::string error;
    const std::string path = ResolvePlugin(o.plugin, PluginDirs(o.render.common), &error);
    std::unique_ptr<Plugin> plugin = path.empty() ? nullptr : Plugin::Load(path, &error);
    std::vector<std::vector<float>> channels;
    int rate = 0;
    // The three steps share one error string and stop at the first failure, so the message comes
    // from the step that failed.
    if (!plugin || !ReadAudio(o.input, &channels, &rate, &error))
        return Fail(1, error);
    PatchModule m{"m", path, -1, {}};
    std::vector<std::string> used;
    size_t channel = 0;
    for (const auto& p : plugin->pins()) {
        // Signal inputs left over once the channels run out get no value: a mono file on a module
        // with two such inputs drives only the first.
        if (!SignalInput(*plugin, p) || channel >= channels.size())
            continue;
        auto samples = std::make_shared<const std::vector<float>>(channels[channel]);
        m.values.push_back(
            {TrimBlanks(p.name), PinValue::SamplesOf(samples, rate, o.input, static_cast<int>(channel))});
        // The increment comes after the value above took the zero-based index; from here the count
        // serves as the one-based number shown and as the total bound.
        used.push_back("channel " + std::to_string(++channel) + " -> '" + TrimBlanks(p.name) + "'");
    }
    // Surplus channels are refused, not dropped: two channels on a module with one signal input
    // leave channel at 1, and 1 < 2 ends with status 2.
    if (channel < channels.size()) {
        return Fail(2, "'" + o.input + "' has " + std::to_string(channels.size()) + " channel(s) and " +
                           plugin->description().name + " takes " + std::to_string(channel) + " signal input(s)");
    }
    for (const std::string& v : o.sets) {
        const size_t eq = v.find('=');
        if (eq == std::string::npos)
            return Fail(2, "--set takes PIN=VALUE, not '" + v + "'");
        m.values.push_back({v.substr(0, eq), ParseValue(v.substr(eq + 1))});
    }
    for (const auto& p : plugin->pins()) {
        // Pin order here becomes the channel order of the written file.
        if (SignalOutput(*plugin, p))
            patch->record.push_back({"m", TrimBlanks(p.name)});
    }
    if (patch->record.empty())
        return Fail(1, plugin->description().name + " has no signal output to write");
    std::string outs;
    for (const auto& r : patch->record)
        outs += (outs.empty() ? "'" : ", '") + r.pin + "'";
    if (!o.render.common.quiet) {
        std::string ins;
        for (const auto& u : used)
            ins += (ins.empty() ? "" : ", ") + u;
        // With the audio on stdout, this line must go to stderr or it would end up inside the
        // stream.
        std::fprintf(o.render.output == "-" ? stderr : stdout, "apply: %s; writing %s\n",
                     ins.empty() ? "no signal input" : ins.c_str(), outs.c_str());
    }
    patch->sample_rate = static_cast<float>(rate);
    // 96000 samples at 48000 Hz give 2.0 seconds.
    patch->seconds = channels.empty() ? 0.0 : static_cast<double>(channels[0].size()) / rate;
    patch->modules.push_back(std::move(m));
    return 0;
}

}  // namespace

CommandRun AddApplyCommand(CLI::App& program) {
    auto o = std::make_shared<ApplyOptions>();
    CLI::App* c = program.add_subcommand(
        "apply", "Run one module on an audio file: its channels into the signal inputs, the signal outputs written");
    c->add_option("PLUGIN", o->plugin, "A deliverable's name or path")->required();
    c->add_option("INPUT", o->input, "The audio file played into the module")->required();
    AddOutputOptions(*c, o->render);
    c->add_option("--set", o->sets, "Set an input, in its units or by item name (repeatable)")
        ->type_name("PIN=VALUE")
        ->take_all()
        ->allow_extra_args(false);
    AddCommonOptions(*c, o->render.common);
    return [o] {
        Patch patch;
        if (const int status = MakePatch(*o, &patch))
            return status;
        // RenderPatch names its messages after this field and checks the output paths against it,
        // so the audio file stands in for the patch file.
        o->render.patch = o->input;
        return RenderPatch(o->render, std::move(patch));
    };
}

}  // namespace modhost
