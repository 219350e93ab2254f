// How a deliverable looks to an LV2 host: its URI, how many pins it gets
// when its last pin repeats, and one LV2 port per pin. What each pin is
// (signal or control, its unit, range and symbol) comes from the module's
// own descriptor (descriptor.h in its folder), the rest from the loaded
// deliverable. The description generator writes this as Turtle and the
// adapter drives the module by it, so both always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModuleFacts.h"
#include "modhost/plugin.h"

namespace selv2 {

enum class PortKind {
    AudioIn,     // a signal the module processes, sample for sample
    AudioOut,
    ControlIn,   // a value the user sets, in the units the pin shows
    ControlOut,  // a value the module reports, in the units the pin shows
    AtomIn,      // patch messages (the file parameter)
    AtomOut,     // replies to patch messages
};

struct ScalePoint {
    std::string label;
    float value = 0.0f;
};

struct PortSpec {
    PortKind kind = PortKind::AudioIn;
    int32_t pin = -1;  // the host pin it stands for; -1 for the atom ports
    std::string symbol;
    std::string name;
    // Control ports: range and default in the pin's own units.
    float minimum = 0.0f;
    float maximum = 1.0f;
    float default_value = 0.0f;
    bool toggled = false;
    bool enumeration = false;
    std::vector<ScalePoint> points;
    // True for audio pins carried by a control port: the sample the module
    // sees is one tenth of the port's value.
    bool volts = false;
    se::Unit unit = se::Unit::None;
    bool logarithmic = false;
    // The description states range and default as multiples of the sample
    // rate (lv2:sampleRate); the adapter holds them in the unit itself.
    bool rate_relative = false;
    // A rate-relative port as the adapter holds it, in Hz at the running
    // rate. Hosts differ in whether they scale such a port's default by
    // the rate (Ardour and Carla do, lilv's tools do not), so a value of
    // at most 0.5 is taken as the unscaled number from the description,
    // a multiple of the rate it was written for: no frequency the port
    // offers is that low.
    bool in_hz = false;
    bool trigger = false;
    bool not_automatic = false;
    // 0, or the channel of a stereo pair: 1 left, 2 right.
    int channel = 0;
};

struct BundleSpec {
    std::string deliverable;  // the deliverable's file name without suffix
    std::string uri;
    std::string name;         // what a host shows: the descriptor's human name
    std::string module_name;  // the name the module gives itself
    std::string about;
    se::PluginClass plugin_class = se::PluginClass::Utility;
    int32_t pin_count = 0;    // host pins, repeats included
    int32_t repeats = 0;      // copies of an auto-duplicated last pin
    int32_t file_pin = -1;    // the host pin of a file-name text pin, if any
    std::string file_extension;
    std::vector<PortSpec> ports;
};

// The URI of a deliverable's plug-in, and of its file parameter.
std::string PluginUri(const std::string& deliverable);
std::string FileParameterUri(const std::string& deliverable);

// How many copies of its auto-duplicated last pin a bundle gives a
// deliverable (0 when its last pin does not repeat).
int32_t RepeatCount(const std::string& deliverable, const modhost::Plugin& plugin);

// The rate for which the description states the bottom and default of a
// rate-relative port (lv2:sampleRate makes every bound a multiple of the
// rate: a 1000 Hz default is written as 1000 / 48000).
constexpr double kDescribedRate = 48000.0;

// The LV2 view of a loaded deliverable. With a sample rate (the adapter),
// a rate-relative port holds the module's own bottom and default and tops
// at half the rate; without one (0), range and default are multiples of
// the rate, as the description writes them.
BundleSpec DescribeBundle(const std::string& deliverable, const modhost::Plugin& plugin, double rate = 0.0);

// The control value a port holds when `shown` is asked for: clamped into
// its range, a whole item for lists, 0 or 1 for toggles.
float ClampControl(const PortSpec& port, float shown);

}  // namespace selv2
