// Writes a bundle's manifest.ttl and plug-in description from the
// deliverable itself: it loads the deliverable through our host library,
// reads its identity and pins, and writes what the adapter will present.
//
//   se_lv2_describe DELIVERABLE_FILE NAME BUNDLE_DIR ADAPTER_FILE_NAME
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "modhost/plugin.h"
#include "port_map.h"

namespace {

const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n";

// A Turtle string literal.
std::string Quoted(const std::string& s) {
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
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

void WritePort(std::ostream& o, const selv2::PortSpec& p, size_t index) {
    using selv2::PortKind;
    const bool input = p.kind == PortKind::AudioIn || p.kind == PortKind::ControlIn || p.kind == PortKind::AtomIn;
    o << "\t[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , ";
    switch (p.kind) {
    case PortKind::AudioIn:
    case PortKind::AudioOut: o << "lv2:AudioPort"; break;
    case PortKind::ControlIn:
    case PortKind::ControlOut: o << "lv2:ControlPort"; break;
    default: o << "atom:AtomPort"; break;
    }
    o << " ;\n\t\tlv2:index " << index << " ;\n\t\tlv2:symbol " << Quoted(p.symbol) << " ;\n\t\tlv2:name "
      << Quoted(p.name);
    if (p.kind == PortKind::AtomIn || p.kind == PortKind::AtomOut) {
        o << " ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports patch:Message ;\n"
             "\t\tlv2:designation lv2:control";
    }
    if (p.kind == PortKind::ControlIn || p.kind == PortKind::ControlOut) {
        o << " ;\n\t\tlv2:default " << Number(p.default_value) << " ;\n\t\tlv2:minimum " << Number(p.minimum)
          << " ;\n\t\tlv2:maximum " << Number(p.maximum);
        if (p.toggled) {
            o << " ;\n\t\tlv2:portProperty lv2:toggled";
        }
        if (p.enumeration) {
            o << " ;\n\t\tlv2:portProperty lv2:enumeration , lv2:integer";
            for (size_t k = 0; k < p.points.size(); ++k) {
                o << (k == 0 ? " ;\n\t\tlv2:scalePoint " : " ,\n\t\t\t") << "[ rdfs:label "
                  << Quoted(p.points[k].label) << " ; rdf:value " << Number(p.points[k].value) << " ]";
            }
        }
    }
    o << "\n\t]";
}

std::string Description(const selv2::BundleSpec& b) {
    std::ostringstream o;
    o << kPrefixes << "\n";
    const std::string file = selv2::FileParameterUri(b.deliverable);
    if (b.file_pin >= 0) {
        o << "<" << file << ">\n\ta lv2:Parameter ;\n\trdfs:label \"file\" ;\n\trdfs:comment "
          << Quoted("the WAVE file to play (." + b.file_extension + ")") << " ;\n\trdfs:range atom:Path .\n\n";
    }
    o << "<" << b.uri << ">\n\ta lv2:Plugin ;\n\tdoap:name " << Quoted(b.name) << " ;\n\trdfs:comment "
      << Quoted(b.about) << " ;\n";
    // run() makes no heap, lock or file call (the player's files are read
    // on the worker), so every plug-in is hard real-time capable.
    o << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , log:log";
    if (b.file_pin >= 0) {
        o << " , work:schedule , state:mapPath ;\n\tlv2:requiredFeature urid:map ;\n"
             "\tlv2:extensionData work:interface , state:interface ;\n\tpatch:writable <"
          << file << ">";
    }
    o << " ;\n\tlv2:port\n";
    for (size_t i = 0; i < b.ports.size(); ++i) {
        WritePort(o, b.ports[i], i);
        o << (i + 1 < b.ports.size() ? " ,\n" : " .\n");
    }
    return o.str();
}

std::string Manifest(const selv2::BundleSpec& b, const std::string& adapter) {
    std::ostringstream o;
    o << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
      << "<" << b.uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << adapter << "> ;\n\trdfs:seeAlso <"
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
    if (argc != 5) {
        std::cerr << "usage: se_lv2_describe DELIVERABLE_FILE NAME BUNDLE_DIR ADAPTER_FILE_NAME\n";
        return 2;
    }
    std::string error;
    auto plugin = modhost::Plugin::Load(argv[1], &error);
    if (!plugin) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    const selv2::BundleSpec b = selv2::DescribeBundle(argv[2], *plugin);
    const std::string dir = argv[3];
    if (!Write(dir + "/manifest.ttl", Manifest(b, argv[4])) || !Write(dir + "/" + b.deliverable + ".ttl", Description(b))) {
        std::cerr << "cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
