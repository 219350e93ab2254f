#include "port_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace selv2 {

namespace {

// Audio inputs that carry the signal a module processes. Every other audio
// input is a value the user sets (a frequency, a gain, a level, the wave
// player's gate and positions), which an LV2 host shows as a control.
const char* const kSignalInputs[] = {"Input", "Add Signal", "Audio_L", "Audio_R", "Signal In"};
// Audio outputs that report a value rather than carry a signal.
const char* const kValueOutputs[] = {"File Pos", "Play Length (ms)"};

// Copies of the repeating last pin per bundle: the routers get one signal
// input per channel, so that every choice can pick its own input.
struct Repeats {
    const char* deliverable;
    int32_t count;
};
const Repeats kRepeats[] = {
    {"multi_choice16", 16}, {"multi_choice12", 12}, {"autolist_values", 8},
    {"conjunction", 4},     {"value_fanout", 4},
};
constexpr int32_t kDefaultRepeats = 4;

// Ranges of control pins that neither carry a range nor name one; the
// interface's own "0 - 10 volts" is the default for all others.
struct Range {
    const char* pin;
    float minimum, maximum;
};
const Range kRanges[] = {
    {"a0", -10.0f, 10.0f}, {"a1", -10.0f, 10.0f}, {"a2", -10.0f, 10.0f},
    {"b1", -10.0f, 10.0f}, {"b2", -10.0f, 10.0f}, {"Value In", -10.0f, 10.0f},
    {"Value Out", -10.0f, 10.0f}, {"Play Length (ms)", 0.0f, 3600000.0f},
};

bool Listed(const char* const* begin, const char* const* end, const std::string& name) {
    return std::any_of(begin, end, [&](const char* s) { return name == s; });
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// An LV2 symbol: lower-case letters, digits and underscores, not starting
// with a digit.
std::string Symbol(const std::string& name) {
    std::string out;
    for (char c : Lower(name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) {
        out = "pin_" + out;
    }
    return out;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? s : s.substr(a, b - a + 1);
}

// The range of an audio pin used as a control, in its shown units: the
// pin's own "max,min,max,min", a "+/-N" in its name, a known range, or
// 0 to 10 volts.
void AudioRange(const modhost::PinDescription& pin, PortSpec& port) {
    port.minimum = 0.0f;
    port.maximum = 10.0f;
    if (pin.extra) {
        char* end = nullptr;
        const double hi = std::strtod(pin.extra->c_str(), &end);
        if (end && *end == ',') {
            const double lo = std::strtod(end + 1, nullptr);
            port.minimum = static_cast<float>(std::min(lo, hi));
            port.maximum = static_cast<float>(std::max(lo, hi));
            return;
        }
    }
    const size_t pm = pin.name.find("+/-");
    if (pm != std::string::npos) {
        const float n = std::strtof(pin.name.c_str() + pm + 3, nullptr);
        if (n > 0.0f) {
            port.minimum = -n;
            port.maximum = n;
            return;
        }
    }
    for (const Range& r : kRanges) {
        if (pin.name == r.pin) {
            port.minimum = r.minimum;
            port.maximum = r.maximum;
        }
    }
}

float DefaultOf(const modhost::PinDescription& pin) {
    return pin.default_value ? std::strtof(pin.default_value->c_str(), nullptr) : 0.0f;
}

bool OffOn(const std::vector<std::string>& items) {
    return items.size() == 2 && Lower(items[0]) == "off" && Lower(items[1]) == "on";
}

PortKind KindOf(const modhost::PinDescription& pin) {
    if (pin.is_audio()) {
        if (pin.is_input()) {
            return Listed(std::begin(kSignalInputs), std::end(kSignalInputs), pin.name) ? PortKind::AudioIn
                                                                                         : PortKind::ControlIn;
        }
        return Listed(std::begin(kValueOutputs), std::end(kValueOutputs), pin.name) ? PortKind::ControlOut
                                                                                     : PortKind::AudioOut;
    }
    return pin.is_input() ? PortKind::ControlIn : PortKind::ControlOut;
}

void ControlRange(const modhost::PinDescription& pin, const std::vector<std::string>& repeat_names,
                  PortSpec& port) {
    switch (pin.datatype) {
    case se::PT_AUDIO:
        port.volts = true;
        AudioRange(pin, port);
        break;
    case se::PT_LIST: {
        std::vector<std::string> items = pin.extra && *pin.extra == "{AUTO}" ? repeat_names : pin.list_items();
        port.minimum = 0.0f;
        port.maximum = static_cast<float>(std::max<size_t>(items.size(), 1) - 1);
        if (OffOn(items)) {
            port.toggled = true;
            break;
        }
        port.enumeration = true;
        for (size_t i = 0; i < items.size(); ++i) {
            port.points.push_back({items[i], static_cast<float>(i)});
        }
        break;
    }
    case se::PT_BOOL:
        port.toggled = true;
        port.minimum = 0.0f;
        port.maximum = 1.0f;
        break;
    default:  // PT_FLOAT
        AudioRange(pin, port);
        break;
    }
    // An output starts at 0 (or the nearest value of its range) until the
    // module reports.
    port.default_value = ClampControl(port, port.kind == PortKind::ControlIn ? DefaultOf(pin) : 0.0f);
}

}  // namespace

std::string PluginUri(const std::string& deliverable) {
    return "urn:se-modules:lv2:" + deliverable;
}

std::string FileParameterUri(const std::string& deliverable) {
    return PluginUri(deliverable) + "#file";
}

int32_t RepeatCount(const std::string& deliverable, const modhost::Plugin& plugin) {
    if (!plugin.autoduplicates()) {
        return 0;
    }
    for (const Repeats& r : kRepeats) {
        if (deliverable == r.deliverable) {
            return r.count;
        }
    }
    return kDefaultRepeats;
}

float ClampControl(const PortSpec& port, float shown) {
    if (!std::isfinite(shown)) {
        return port.default_value;
    }
    float v = std::min(std::max(shown, port.minimum), port.maximum);
    if (port.toggled) {
        v = v > 0.0f ? 1.0f : 0.0f;
    } else if (port.enumeration) {
        v = std::nearbyint(v);
    }
    return v;
}

BundleSpec DescribeBundle(const std::string& deliverable, const modhost::Plugin& plugin) {
    BundleSpec b;
    b.deliverable = deliverable;
    b.uri = PluginUri(deliverable);
    b.name = plugin.description().name;
    b.about = plugin.description().about;
    const auto& described = plugin.pins();
    b.repeats = RepeatCount(deliverable, plugin);
    b.pin_count = static_cast<int32_t>(described.size()) + (b.repeats > 0 ? b.repeats - 1 : 0);
    const int32_t first_repeat = static_cast<int32_t>(described.size()) - 1;

    std::vector<std::string> repeat_names;
    for (int32_t k = 0; k < b.repeats; ++k) {
        repeat_names.push_back(Trimmed(described.back().name) + " " + std::to_string(k + 1));
    }
    std::set<std::string> symbols;
    for (int32_t i = 0; i < b.pin_count; ++i) {
        const modhost::PinDescription& pin = i <= first_repeat ? described[i] : described.back();
        if (pin.datatype == se::PT_TEXT) {
            if ((pin.flags & se::PF_FILENAME) && b.file_pin < 0) {
                b.file_pin = i;
                b.file_extension = pin.extra.value_or("");
            }
            continue;
        }
        PortSpec port;
        port.pin = i;
        port.kind = KindOf(pin);
        port.name = b.repeats > 0 && i >= first_repeat ? repeat_names[i - first_repeat] : Trimmed(pin.name);
        port.symbol = Symbol(port.name);
        if (symbols.count(port.symbol)) {
            port.symbol += pin.is_output() ? "_out" : "_in";
        }
        symbols.insert(port.symbol);
        if (port.kind == PortKind::ControlIn || port.kind == PortKind::ControlOut) {
            ControlRange(pin, repeat_names, port);
        }
        b.ports.push_back(port);
    }
    if (b.file_pin >= 0) {
        PortSpec in;
        in.kind = PortKind::AtomIn;
        in.symbol = "control";
        in.name = "Control";
        PortSpec out = in;
        out.kind = PortKind::AtomOut;
        out.symbol = "notify";
        out.name = "Notify";
        b.ports.push_back(in);
        b.ports.push_back(out);
    }
    return b;
}

}  // namespace selv2
