// Writes a bundle's manifest.ttl and plug-in description from the
// deliverable itself and its descriptor: it loads the deliverable through
// our host library, reads its identity and pins, and writes what the
// adapter will present, with the class, human name, units, groups and
// port properties the module's descriptor gives.
//
//   se_lv2_describe DELIVERABLE_FILE NAME BUNDLE_DIR ADAPTER_FILE_NAME
//   se_lv2_describe --markdown DELIVERABLE_FILE NAME   (the port table, for the docs)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "modhost/plugin.h"
#include "port_map.h"
#include "port_table.h"

namespace {

// Description writes this block first. A prefix used in the plug-in description needs its line
// here, because a Turtle parser rejects a name whose prefix is undeclared; Manifest carries its
// own two.
const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n";

// A Turtle string literal.
std::string Quoted(const std::string& s) {
    // A quoted Turtle string may not hold a raw quote, backslash or line break, so a"b is written
    // as "a\"b". Bytes outside the cases below pass unchanged, which keeps UTF-8 text whole.
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// A number as a Turtle decimal or double, exactly as the adapter holds it.
std::string Number(float v) {
    char buf[32];
    // Nine significant digits are enough to read any finite float back to the same value, and the
    // longest such text, about 15 characters, fits the buffer.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    std::string s = buf;
    // A bare 10 would be a Turtle integer, so it becomes 10.0; 0.5 has its point and 1e+10 its
    // exponent, and both stay as they are.
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

// The project's release (CMake's project version) and who answers for it.
#ifndef SE_VERSION_MINOR
#define SE_VERSION_MINOR 0
#endif
#ifndef SE_VERSION_MICRO
#define SE_VERSION_MICRO 0
#endif
// As the LICENSE file says.
const char* const kMaintainer = "The SE modules authors";
const char* const kLicenseUri = "http://opensource.org/licenses/MIT";
// The unit of audio pins: one volt is a tenth of a sample's full scale.
const char* const kVoltUri = "urn:se-modules:lv2:units#volt";

const char* ClassOf(se::PluginClass c) {
    // With no default label, a compiler that checks enum switches can report an enumerator added
    // without a case. A value that matches none counts as a utility.
    switch (c) {
    case se::PluginClass::Filter: return "lv2:FilterPlugin";
    case se::PluginClass::Equaliser: return "lv2:EQPlugin";
    case se::PluginClass::Mixer: return "lv2:MixerPlugin";
    case se::PluginClass::Spatial: return "lv2:SpatialPlugin";
    case se::PluginClass::Delay: return "lv2:DelayPlugin";
    case se::PluginClass::Utility: return "lv2:UtilityPlugin";
    case se::PluginClass::Function: return "lv2:FunctionPlugin";
    case se::PluginClass::Constant: return "lv2:ConstantPlugin";
    case se::PluginClass::Generator: return "lv2:GeneratorPlugin";
    }
    return "lv2:UtilityPlugin";
}

// The unit as the LV2 units extension names it; empty for none.
std::string UnitOf(se::Unit u) {
    // Volts gives a full URI in angle brackets, the other units a prefixed name; the volt is our
    // own resource, so WriteResources has to define it in the same file.
    switch (u) {
    case se::Unit::None: return "";
    case se::Unit::Volts: return std::string("<") + kVoltUri + ">";
    case se::Unit::Hz: return "units:hz";
    case se::Unit::Octaves: return "units:oct";
    case se::Unit::Decibels: return "units:db";
    case se::Unit::Seconds: return "units:s";
    case se::Unit::Milliseconds: return "units:ms";
    }
    return "";
}

bool IsInput(const selv2::PortSpec& p) {
    using selv2::PortKind;
    return p.kind == PortKind::AudioIn || p.kind == PortKind::ControlIn || p.kind == PortKind::AtomIn;
}

bool IsControl(const selv2::PortSpec& p) {
    return p.kind == selv2::PortKind::ControlIn || p.kind == selv2::PortKind::ControlOut;
}

// The stereo group a port belongs to, or empty.
std::string GroupOf(const selv2::BundleSpec& b, const selv2::PortSpec& p) {
    // Channel 0 means no stereo side. A left input of plug-in urn:x gives <urn:x#stereo_in>, and
    // both fragments have to match the ones WriteResources defines.
    if (p.channel == 0) {
        return "";
    }
    return "<" + b.uri + (IsInput(p) ? "#stereo_in>" : "#stereo_out>");
}

void WriteControl(std::ostream& o, const selv2::PortSpec& p) {
    // WritePort leaves its last statement open, so each piece added here starts with its own
    // semicolon and none ends with one.
    o << " ;\n\t\tlv2:default " << Number(p.default_value) << " ;\n\t\tlv2:minimum " << Number(p.minimum)
      << " ;\n\t\tlv2:maximum " << Number(p.maximum);
    const std::string unit = UnitOf(p.unit);
    // The value of a toggle or list is a state or an index, not a quantity, so it gets no unit.
    // WriteResources repeats this test for volts; if the two drifted apart, a port could name a
    // volt unit that the file never defines.
    if (!unit.empty() && !p.toggled && !p.enumeration) {
        o << " ;\n\t\tunits:unit " << unit;
    }
    std::vector<std::string> props;
    if (p.toggled) {
        props.push_back("lv2:toggled");
    }
    if (p.trigger) {
        props.push_back("pprops:trigger");
    }
    if (p.enumeration) {
        props.push_back("lv2:enumeration");
        props.push_back("lv2:integer");
    }
    if (p.logarithmic) {
        props.push_back("pprops:logarithmic");
    }
    // This property makes hosts multiply the bounds by the sample rate, which is how NumberRange
    // states them without a rate: a maximum of 0.5 means 22050 at 44100 Hz.
    if (p.rate_relative) {
        props.push_back("lv2:sampleRate");
    }
    if (p.not_automatic) {
        props.push_back("pprops:notAutomatic");
    }
    for (size_t k = 0; k < props.size(); ++k) {
        o << (k == 0 ? " ;\n\t\tlv2:portProperty " : " , ") << props[k];
    }
    for (size_t k = 0; k < p.points.size(); ++k) {
        o << (k == 0 ? " ;\n\t\tlv2:scalePoint " : " ,\n\t\t\t") << "[ rdfs:label " << Quoted(p.points[k].label)
          << " ; rdf:value " << Number(p.points[k].value) << " ]";
    }
}

void WritePort(std::ostream& o, const selv2::BundleSpec& b, const selv2::PortSpec& p, size_t index) {
    using selv2::PortKind;
    o << "\t[\n\t\ta lv2:" << (IsInput(p) ? "InputPort" : "OutputPort") << " , ";
    switch (p.kind) {
    case PortKind::AudioIn:
    case PortKind::AudioOut: o << "lv2:AudioPort"; break;
    case PortKind::ControlIn:
    case PortKind::ControlOut: o << "lv2:ControlPort"; break;
    default: o << "atom:AtomPort"; break;
    }
    // The index is the port's place in b.ports, and hosts connect ports by it, so reordering that
    // vector changes the interface the adapter has to match.
    o << " ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol " << Quoted(p.symbol) << " ;\n\t\tlv2:name "
      << Quoted(p.name);
    const std::string group = GroupOf(b, p);
    if (!group.empty()) {
        o << " ;\n\t\tpg:group " << group << " ;\n\t\tlv2:designation " << (p.channel == 1 ? "pg:left" : "pg:right");
    }
    // Hosts look for the lv2:control designation to find the port for messages such as patch:Set;
    // here it goes on both the input and the output.
    if (p.kind == PortKind::AtomIn || p.kind == PortKind::AtomOut) {
        o << " ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports patch:Message ;\n"
             "\t\tlv2:designation lv2:control";
    }
    if (IsControl(p)) {
        WriteControl(o, p);
    }
    o << "\n\t]";
}

// The resources the plug-in refers to: its file parameter, its stereo
// groups and the volt unit.
void WriteResources(std::ostream& o, const selv2::BundleSpec& b, bool* has_in, bool* has_out) {
    // One pass finds which shared resources the ports need, and just those are written. The two
    // flags are only ever set to true, so the caller must clear them first.
    bool volts = false;
    for (const selv2::PortSpec& p : b.ports) {
        if (p.channel != 0) {
            (IsInput(p) ? *has_in : *has_out) = true;
        }
        volts = volts || (IsControl(p) && p.unit == se::Unit::Volts && !p.toggled && !p.enumeration);
    }
    // A negative file_pin means that the module takes no file. Description names the same URI
    // under patch:writable, which ties the parameter to the plug-in.
    if (b.file_pin >= 0) {
        o << "<" << selv2::FileParameterUri(b.deliverable)
          << ">\n\ta lv2:Parameter ;\n\trdfs:label \"file\" ;\n\trdfs:comment "
          << Quoted("the WAVE file to play (." + b.file_extension + ")") << " ;\n\trdfs:range atom:Path .\n\n";
    }
    if (*has_in) {
        o << "<" << b.uri << "#stereo_in>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:name \"Stereo In\" ;\n"
          << "\tlv2:symbol \"stereo_in\" .\n\n";
    }
    if (*has_out) {
        o << "<" << b.uri << "#stereo_out>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:name \"Stereo Out\" ;\n"
          << "\tlv2:symbol \"stereo_out\" .\n\n";
    }
    if (volts) {
        o << "<" << kVoltUri << ">\n\ta units:Unit ;\n\trdfs:label \"volt\" ;\n\tunits:symbol \"V\" ;\n"
          << "\tunits:render \"%f V\" .\n\n";
    }
}

std::string Description(const selv2::BundleSpec& b) {
    std::ostringstream o;
    o << kPrefixes << "\n";
    bool has_in = false, has_out = false;
    // This has to run before the plug-in's own statement: it fills has_in and has_out, and the
    // main input and output lines below may name just the groups it has defined.
    WriteResources(o, b, &has_in, &has_out);
    o << "<" << b.uri << ">\n\ta lv2:Plugin , " << ClassOf(b.plugin_class) << " , doap:Project ;\n\tdoap:name " << Quoted(b.name)
      << " ;\n\trdfs:comment " << Quoted(b.about) << " ;\n\tdoap:license <" << kLicenseUri
      << "> ;\n\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << Quoted(kMaintainer)
      << "\n\t] ;\n\tlv2:minorVersion " << SE_VERSION_MINOR << " ;\n\tlv2:microVersion " << SE_VERSION_MICRO
      << " ;\n";
    if (has_in) {
        o << "\tpg:mainInput <" << b.uri << "#stereo_in> ;\n";
    }
    if (has_out) {
        o << "\tpg:mainOutput <" << b.uri << "#stereo_out> ;\n";
    }
    // run() makes no heap, lock or file call (the player's files are read
    // on the worker), so every plug-in is hard real-time capable.
    o << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , log:log";
    const std::string file = selv2::FileParameterUri(b.deliverable);
    // The leading comma carries on the optional feature list written just above, so no other
    // statement may come between the two. Only a module with a file asks for the worker, state and
    // patch parts, and for it urid:map is required.
    if (b.file_pin >= 0) {
        o << " , work:schedule , state:mapPath ;\n\tlv2:requiredFeature urid:map ;\n"
             "\tlv2:extensionData work:interface , state:interface ;\n\tpatch:writable <"
          << file << ">";
    }
    o << " ;\n\tlv2:port\n";
    for (size_t i = 0; i < b.ports.size(); ++i) {
        WritePort(o, b, b.ports[i], i);
        o << (i + 1 < b.ports.size() ? " ,\n" : " .\n");
    }
    return o.str();
}

// Hosts read each bundle's manifest at discovery, so it holds just the identity, the binary and a
// pointer to the rest. The two relative names resolve against the bundle's directory, and the
// seeAlso one has to match the file name main writes.
std::string Manifest(const selv2::BundleSpec& b, const std::string& adapter) {
    std::ostringstream o;
    o << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
      << "<" << b.uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << adapter << "> ;\n\tlv2:minorVersion "
      << SE_VERSION_MINOR << " ;\n\tlv2:microVersion " << SE_VERSION_MICRO << " ;\n\trdfs:seeAlso <"
      << b.deliverable << ".ttl> .\n";
    return o.str();
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    // The flag counts as an argument, so the table form has argc 4 and the bundle form 5. Exit
    // code 2 means wrong usage, 1 a failed load or write.
    const bool markdown = argc == 4 && std::string(argv[1]) == "--markdown";
    if (argc != 5 && !markdown) {
        std::cerr << "usage: se_lv2_describe DELIVERABLE_FILE NAME BUNDLE_DIR ADAPTER_FILE_NAME\n"
                     "       se_lv2_describe --markdown DELIVERABLE_FILE NAME\n";
        return 2;
    }
    const char* file = argv[markdown ? 2 : 1];
    std::string error;
    auto plugin = modhost::Plugin::Load(file, &error);
    if (!plugin) {
        std::cerr << file << ": " << error << "\n";
        return 1;
    }
    // No rate is given here, so a top that follows the sample rate comes out as a multiple of it,
    // as lv2:sampleRate needs.
    const selv2::BundleSpec b = selv2::DescribeBundle(argv[markdown ? 3 : 2], *plugin);
    if (markdown) {
        std::cout << selv2::PortTableMarkdown(b);
        return 0;
    }
    const std::string dir = argv[3];
    // The description is written only once the manifest has succeeded, and the directory must
    // already exist, since ofstream creates none.
    if (!Write(dir + "/manifest.ttl", Manifest(b, argv[4])) || !Write(dir + "/" + b.deliverable + ".ttl", Description(b))) {
        std::cerr << "cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
