// The LV2 port table of a bundle as Markdown, for the module reference
// pages (cmake/module-docs.sh writes it below each page's marker line).
#include "port_table.h"

#include <cstdio>
#include <sstream>

#include "registry.h"

namespace selv2 {

namespace {

// Turns a BundleSpec into Markdown: a heading, a paragraph on the bundle, a table with one row per
// port and, for bundles with a file pin, a closing note on the file parameter. PortTableMarkdown
// drives it and takes each cell's text from a helper that looks at one PortSpec. The helpers keep
// no state, so the text depends only on the spec passed in.
const char* ClassLabel(se::PluginClass c) {
    switch (c) {
    case se::PluginClass::Filter:
        return "FilterPlugin";
    case se::PluginClass::Equaliser:
        return "EQPlugin";
    case se::PluginClass::Mixer:
        return "MixerPlugin";
    case se::PluginClass::Spatial:
        return "SpatialPlugin";
    case se::PluginClass::Delay:
        return "DelayPlugin";
    case se::PluginClass::Utility:
        return "UtilityPlugin";
    case se::PluginClass::Function:
        return "FunctionPlugin";
    case se::PluginClass::Constant:
        return "ConstantPlugin";
    case se::PluginClass::Generator:
        return "GeneratorPlugin";
    }
    return "UtilityPlugin";
}

// Seven significant digits hide the noise of a float widened to double: 0.1f prints as 0.1, not
// 0.1000000015.
std::string Shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

const char* KindText(PortKind k) {
    switch (k) {
    case PortKind::AudioIn:
        return "audio in";
    case PortKind::AudioOut:
        return "audio out";
    case PortKind::ControlIn:
        return "control in";
    case PortKind::ControlOut:
        return "control out";
    case PortKind::AtomIn:
        return "patch messages in";
    case PortKind::AtomOut:
        return "patch messages out";
    }
    return "";
}

const char* UnitText(const PortSpec& p) {
    return p.toggled || p.enumeration ? "" : se_facts::UnitName(p.unit);
}

// The match is exact, so a value that equals no scale point falls through to its plain number.
std::string Label(const PortSpec& p, float v) {
    for (const ScalePoint& s : p.points) {
        if (s.value == v) {
            return s.label;
        }
    }
    return Shown(v);
}

// Range and default as a host shows them; rate-relative ones at 48 kHz.
std::string RangeText(const PortSpec& p) {
    if (p.kind != PortKind::ControlIn && p.kind != PortKind::ControlOut) {
        return "";
    }
    // Tested before the list and number forms, so a toggle never shows its numeric bounds.
    if (p.toggled) {
        return p.kind == PortKind::ControlIn ? std::string("off, on; ") + (p.default_value > 0 ? "on" : "off")
                                             : "off, on";
    }
    if (p.enumeration) {
        // A long list (the routers' inputs) by its first and last item.
        std::string items;
        // Six items are still written out in full; seven become "first … last".
        const bool long_list = p.points.size() > 6;
        for (size_t k = 0; k < p.points.size(); ++k) {
            if (long_list && k > 0 && k + 1 < p.points.size()) {
                if (k == 1) {
                    items += " … ";
                }
                continue;
            }
            // In a long list the ellipsis brings its own spaces, so the last item takes no comma.
            items += (k == 0 || long_list ? "" : ", ") + p.points[k].label;
        }
        return items + "; " + Label(p, p.default_value);
    }
    if (p.rate_relative) {
        // Bottom and default are stored as multiples of the rate, so 1000 / 48000 comes back as
        // 1000. The top stays a multiple, such as 0.5, because it moves with the running rate.
        // This needs a spec described without a sample rate; values already in Hz would be scaled
        // again.
        return Shown(p.minimum * kDescribedRate) + " to " + Shown(p.maximum) + " x the sample rate; " +
               Shown(p.default_value * kDescribedRate) + " (at 48 kHz)";
    }
    const std::string range = Shown(p.minimum) + " to " + Shown(p.maximum);
    // An output's value is reported by the module, so no default is given for it.
    return p.kind == PortKind::ControlIn ? range + "; " + Shown(p.default_value) : range;
}

std::string Properties(const PortSpec& p) {
    std::string out;
    auto add = [&](const char* s) { out += (out.empty() ? "" : ", ") + std::string(s); };
    if (p.channel != 0) {
        const bool in = p.kind == PortKind::AudioIn || p.kind == PortKind::ControlIn;
        add(p.channel == 1 ? (in ? "left of the stereo input" : "left of the stereo output")
                           : (in ? "right of the stereo input" : "right of the stereo output"));
    }
    if (p.logarithmic)
        add("logarithmic");
    // Trigger wins over toggle: a port with both flags is listed as a trigger only, though its
    // range still reads "off, on".
    if (p.trigger)
        add("trigger");
    else if (p.toggled)
        add("toggle");
    if (p.enumeration)
        add("enumeration");
    if (p.not_automatic)
        add("not automatable");
    return out;
}

}  // namespace

std::string PortTableMarkdown(const BundleSpec& b) {
    std::ostringstream o;
    o << "## In LV2 hosts\n\n"
      << "The bundle `" << b.deliverable << ".lv2`, URI `" << b.uri << "`, shown as \"" << b.name
      << "\",\nclass `lv2:" << ClassLabel(b.plugin_class) << "` (see [LV2](../lv2.md) for how pins become ports).\n"
      << "Symbols are what `jalv -c SYMBOL=VALUE` and `lv2apply -c SYMBOL VALUE` take;\n"
      << "audio ports carry samples (1.0 = 10 V), control ports are in the unit shown.\n\n"
      << "| # | Port | Symbol | Kind | Unit | Range; default | Properties |\n|---|---|---|---|---|---|---|\n";
    // The first column is the position in the port list, not the host pin, which is -1 for atom
    // ports.
    for (size_t i = 0; i < b.ports.size(); ++i) {
        const PortSpec& p = b.ports[i];
        o << "| " << i << " | " << p.name << " | `" << p.symbol << "` | " << KindText(p.kind) << " | " << UnitText(p)
          << " | " << RangeText(p) << " | " << Properties(p) << " |\n";
    }
    // Pin 0 counts as a file pin; only a negative index means there is none.
    if (b.file_pin >= 0) {
        o << "\nThe file to play is the parameter `" << FileParameterUri(b.deliverable)
          << "` (an `atom:Path`), set with `patch:Set` on the Control port and saved with the plug-in's state.\n";
    }
    return o.str();
}

}  // namespace selv2
