/*
 * Turns a loaded module and its facts from the registry into the port list that an LV2 plug-in
 * shows. DescribeBundle walks the pins in order: PinPort gives each pin but a text pin a kind, a
 * name and, for controls, a range, while the first file name pin becomes a parameter served by two
 * atom ports at the end. Labels, symbols and defaults given by the facts win over the module's
 * own. Nothing is kept between calls, but within one call the repeat count and names must be ready
 * before any port is built.
 */
#include "port_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "registry.h"

namespace selv2 {

namespace {

// What a deliverable without a descriptor gets for every pin: audio
// carried as audio, anything else a control of 0 to 10 V.
constexpr se::PinFacts kNoFacts = {0,       nullptr, se::PinRole::Signal, se::Unit::Volts, 0.0f, 10.0f,
                                   nullptr, nullptr, se::HINT_NONE,       nullptr};

std::string Lower(std::string s) {
    for (char& c : s) {
        // tolower is undefined for most negative values, which a plain char may hold, hence the
        // cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// An LV2 symbol: lower-case letters, digits and underscores, not starting
// with a digit.
std::string Symbol(const std::string& name) {
    // A run of other characters becomes one underscore and the ends get none: "Pitch (Hz)" gives
    // pitch_hz, and "2 In" gives pin_2_in.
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

float DefaultOf(const modhost::PinDescription& pin, const se::PinFacts& facts) {
    if (facts.host_default) {
        return std::strtof(facts.host_default, nullptr);
    }
    return pin.default_value ? std::strtof(pin.default_value->c_str(), nullptr) : 0.0f;
}

bool OffOn(const std::vector<std::string>& items) {
    return items.size() == 2 && Lower(items[0]) == "off" && Lower(items[1]) == "on";
}

PortKind KindOf(const modhost::PinDescription& pin, const se::PinFacts& facts) {
    if (pin.is_audio()) {
        // An audio pin may still be carried as a control: an input is audio just for the Signal
        // role, an output is a control just for Value. With kNoFacts both stay audio.
        if (pin.is_input()) {
            return facts.role == se::PinRole::Signal ? PortKind::AudioIn : PortKind::ControlIn;
        }
        return facts.role == se::PinRole::Value ? PortKind::ControlOut : PortKind::AudioOut;
    }
    return pin.is_input() ? PortKind::ControlIn : PortKind::ControlOut;
}

// A list pin: a toggle for "off, on", otherwise an enumeration of its
// items (for "{AUTO}", the names of the repeated pins).
void ListRange(const modhost::PinDescription& pin, const std::vector<std::string>& repeat_names, PortSpec& port) {
    std::vector<std::string> items = pin.extra && *pin.extra == "{AUTO}" ? repeat_names : pin.list_items();
    port.minimum = 0.0f;
    // Three items give a top of 2; the max with 1 keeps an empty list at 0 instead of letting the
    // unsigned subtraction wrap.
    port.maximum = static_cast<float>(std::max<size_t>(items.size(), 1) - 1);
    if (OffOn(items)) {
        port.toggled = true;
        return;
    }
    port.enumeration = true;
    for (size_t i = 0; i < items.size(); ++i) {
        port.points.push_back({items[i], static_cast<float>(i)});
    }
}

// The range of a number: the descriptor's. A top that follows the sample
// rate is the descriptor's fraction of it; without a rate (the
// description) range and default are stated as multiples of the rate, as
// written for 48 kHz.
void NumberRange(const se::PinFacts& facts, double rate, PortSpec& port) {
    port.minimum = facts.minimum;
    port.maximum = facts.maximum;
    if (facts.hints & se::HINT_TOP_FOLLOWS_RATE) {
        port.rate_relative = true;
        port.in_hz = rate > 0.0;
        // With a top_of_rate of 0.5, a rate of 44100 gives a maximum of 22050, and no rate gives
        // 0.5.
        port.minimum = static_cast<float>(rate > 0.0 ? facts.minimum : facts.minimum / kDescribedRate);
        port.maximum = static_cast<float>(rate > 0.0 ? facts.top_of_rate * rate : facts.top_of_rate);
    }
    // This comes last so that an on/off pin ends with 0 to 1 whatever range was set above.
    if (facts.hints & (se::HINT_TOGGLE | se::HINT_TRIGGER)) {
        port.toggled = true;
        port.minimum = 0.0f;
        port.maximum = 1.0f;
    }
}

void ControlRange(const modhost::PinDescription& pin, const se::PinFacts& facts,
                  const std::vector<std::string>& repeat_names, double rate, PortSpec& port) {
    port.unit = facts.unit;
    port.logarithmic = (facts.hints & se::HINT_LOGARITHMIC) != 0;
    port.trigger = (facts.hints & se::HINT_TRIGGER) != 0;
    port.not_automatic = (facts.hints & se::HINT_NOT_AUTOMATABLE) != 0;
    switch (pin.datatype) {
    case se::PT_LIST:
        port.unit = se::Unit::None;
        ListRange(pin, repeat_names, port);
        break;
    case se::PT_BOOL:
        port.unit = se::Unit::None;
        port.toggled = true;
        port.minimum = 0.0f;
        port.maximum = 1.0f;
        break;
    case se::PT_AUDIO:
        port.volts = true;
        NumberRange(facts, rate, port);
        break;
    default:  // PT_FLOAT
        NumberRange(facts, rate, port);
        break;
    }
    // An output starts at 0 (or the nearest value of its range) until the
    // module reports.
    float def = port.kind == PortKind::ControlIn ? DefaultOf(pin, facts) : 0.0f;
    // The default must be in the same multiples as the range before it is clamped; left in Hz,
    // 1000 would be cut down to a top of 0.5.
    if (port.rate_relative && rate <= 0.0) {
        def = static_cast<float>(def / kDescribedRate);
    }
    port.default_value = ClampControl(port, def);
}

// The pins of a bundle past the described ones copy its repeating last pin;
// they are named after its symbol and label with a number.
struct Naming {
    std::string symbol;
    std::string label;
};

Naming NameOf(const modhost::PinDescription& pin, const se::PinFacts& facts) {
    Naming n;
    n.label = facts.label ? facts.label : Trimmed(pin.name);
    n.symbol = facts.symbol ? facts.symbol : Symbol(n.label);
    return n;
}

PortSpec PinPort(const BundleSpec& b, const modhost::Plugin& plugin, int32_t i, const se::ModuleFacts* facts,
                 const std::vector<std::string>& repeat_names, double rate) {
    const auto& described = plugin.pins();
    const int32_t first_repeat = static_cast<int32_t>(described.size()) - 1;
    // With three described pins and four repeats, first_repeat is 2 and pins 2 to 5 are numbered 1
    // to 4; pins past 2 take their description and facts row from the last described one.
    const bool repeated = b.repeats > 0 && i >= first_repeat;
    const modhost::PinDescription& pin = i <= first_repeat ? described[i] : described.back();
    const se::PinFacts* row = facts ? se_facts::PinRow(*facts, std::min(i, first_repeat)) : nullptr;
    const se::PinFacts& f = row ? *row : kNoFacts;
    PortSpec port;
    port.pin = i;
    port.kind = KindOf(pin, f);
    const Naming n = NameOf(pin, f);
    port.name = repeated ? repeat_names[i - first_repeat] : n.label;
    port.symbol = repeated ? n.symbol + "_" + std::to_string(i - first_repeat + 1) : n.symbol;
    port.channel = (f.hints & se::HINT_LEFT) ? 1 : (f.hints & se::HINT_RIGHT) ? 2 : 0;
    if (port.kind == PortKind::ControlIn || port.kind == PortKind::ControlOut) {
        ControlRange(pin, f, repeat_names, rate, port);
    }
    return port;
}

void AddAtomPorts(BundleSpec& b) {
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

}  // namespace

std::string PluginUri(const std::string& deliverable) {
    // Hosts save this URI in sessions, so changing it would cut those off from the plug-in.
    return "urn:se-modules:lv2:" + deliverable;
}

std::string FileParameterUri(const std::string& deliverable) {
    return PluginUri(deliverable) + "#file";
}

int32_t RepeatCount(const std::string& deliverable, const modhost::Plugin& plugin) {
    if (!plugin.autoduplicates()) {
        return 0;
    }
    const se::ModuleFacts* facts = se_facts::ByDeliverable(deliverable);
    // A deliverable without a descriptor gets a few copies.
    return facts && facts->repeats > 0 ? facts->repeats : 4;
}

float ClampControl(const PortSpec& port, float shown) {
    // A NaN would pass through the min and max below unchanged, so it and the infinities give the
    // default instead.
    if (!std::isfinite(shown)) {
        return port.default_value;
    }
    // On a port held in Hz, a value up to 0.5 is taken as a fraction of the rate, as the
    // description states it: 0.25 becomes a quarter of kDescribedRate. The clamp must follow,
    // since at a lower actual rate the result may lie above the range.
    if (port.in_hz && shown > 0.0f && shown <= 0.5f) {
        shown = static_cast<float>(shown * kDescribedRate);
    }
    float v = std::min(std::max(shown, port.minimum), port.maximum);
    if (port.toggled) {
        v = v > 0.0f ? 1.0f : 0.0f;
    } else if (port.enumeration) {
        v = std::nearbyint(v);
    }
    return v;
}

BundleSpec DescribeBundle(const std::string& deliverable, const modhost::Plugin& plugin, double rate) {
    BundleSpec b;
    const se::ModuleFacts* facts = se_facts::ByDeliverable(deliverable);
    b.deliverable = deliverable;
    b.uri = PluginUri(deliverable);
    b.module_name = plugin.description().name;
    b.name = facts ? facts->human_name : b.module_name;
    b.plugin_class = facts ? facts->plugin_class : se::PluginClass::Utility;
    b.about = plugin.description().about;
    const auto& described = plugin.pins();
    // The code below takes the last described pin, which an empty list lacks; the identity is
    // already filled in.
    if (described.empty()) {
        return b;
    }
    b.repeats = RepeatCount(deliverable, plugin);
    // The count of repeats includes the last described pin, hence the minus one: 3 described pins
    // with 4 repeats make 6.
    b.pin_count = static_cast<int32_t>(described.size()) + (b.repeats > 0 ? b.repeats - 1 : 0);

    const se::PinFacts* last = facts ? se_facts::PinRow(*facts, static_cast<int32_t>(described.size()) - 1) : nullptr;
    const Naming repeat = NameOf(described.back(), last ? *last : kNoFacts);
    std::vector<std::string> repeat_names;
    for (int32_t k = 0; k < b.repeats; ++k) {
        repeat_names.push_back(repeat.label + " " + std::to_string(k + 1));
    }
    std::set<std::string> symbols;
    for (int32_t i = 0; i < b.pin_count; ++i) {
        const modhost::PinDescription& pin =
            i < static_cast<int32_t>(described.size()) ? described[i] : described.back();
        if (pin.datatype == se::PT_TEXT) {
            // The first file name pin becomes the parameter. No text pin gets a port, so port
            // indexes may differ from pin numbers, and port.pin keeps the link.
            if ((pin.flags & se::PF_FILENAME) && b.file_pin < 0) {
                b.file_pin = i;
                b.file_extension = pin.extra.value_or("");
            }
            continue;
        }
        PortSpec port = PinPort(b, plugin, i, facts, repeat_names, rate);
        // LV2 requires distinct symbols within a plug-in: when an input and a later output are
        // both named signal, the output becomes signal_out.
        if (symbols.count(port.symbol)) {
            port.symbol += pin.is_output() ? "_out" : "_in";
        }
        symbols.insert(port.symbol);
        b.ports.push_back(port);
    }
    // The atom ports go last, so they don't shift the index of a pin's port.
    if (b.file_pin >= 0) {
        AddAtomPorts(b);
    }
    return b;
}

}  // namespace selv2
