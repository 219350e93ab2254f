// What an LV2 host is shown of a deliverable, as the port map makes it
// from the deliverable and its descriptor: signals as audio ports, values
// the user sets as controls in their units and ranges, readable symbols,
// stereo pairs, and a frequency whose top is half the sample rate.
#include <gtest/gtest.h>

#include <set>

#include "plugins.h"
#include "port_map.h"
#include "registry.h"

using testing_support::LoadDeliverable;

namespace {

const selv2::PortSpec* Port(const selv2::BundleSpec& b, const std::string& symbol) {
    for (const selv2::PortSpec& p : b.ports) {
        if (p.symbol == symbol) {
            return &p;
        }
    }
    ADD_FAILURE() << b.deliverable << " has no port '" << symbol << "'";
    return nullptr;
}

struct PortCase {
    const char* deliverable;
    const char* symbol;
    selv2::PortKind kind;
    const char* name;
    int channel;  // of a stereo pair
};

TEST(PortMap, KindsNamesAndPairsFollowTheDescriptor) {
    using K = selv2::PortKind;
    const PortCase cases[] = {
        {"stereo_balance", "audio_l", K::AudioIn, "Left In", 1},
        {"stereo_balance", "audio_r", K::AudioIn, "Right In", 2},
        {"stereo_balance", "volume", K::ControlIn, "Volume", 0},
        {"stereo_balance", "right", K::AudioOut, "Right", 2},
        {"biquad_filter", "input", K::AudioIn, "Input", 0},
        {"biquad_filter", "output", K::AudioOut, "Output", 0},
        {"biquad_filter", "a0", K::ControlIn, "a0", 0},
        {"wave_player", "gate", K::ControlIn, "Gate", 0},
        {"wave_player", "file_pos", K::ControlIn, "File Pos", 0},
        {"wave_player", "file_pos_out", K::ControlOut, "File Pos Out", 0},
        {"wave_player", "output_l", K::AudioOut, "Output L", 1},
        {"autolist_values", "zero", K::AudioOut, "Zero", 0},
        {"autolist_values", "value_8", K::AudioOut, "Value 8", 0},
        {"multi_choice12", "add_signal_12", K::AudioIn, "Add Signal 12", 0},
        {"multi_choice12", "level12", K::ControlIn, "Level12", 0},
        {"unit_delay", "signal_in", K::AudioIn, "Signal In", 0},
        {"conjunction", "input_4", K::ControlIn, "Input 4", 0},
        {"value_fanout", "value_out_4", K::ControlOut, "Value Out 4", 0},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string(c.deliverable) + " " + c.symbol);
        auto plugin = LoadDeliverable(c.deliverable);
        ASSERT_TRUE(plugin);
        const selv2::BundleSpec b = selv2::DescribeBundle(c.deliverable, *plugin);
        const selv2::PortSpec* p = Port(b, c.symbol);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->channel, c.channel);
    }
}

TEST(PortMap, SymbolsAreUniqueAndReadable) {
    for (const se::ModuleFacts* f : se_facts::All()) {
        auto plugin = LoadDeliverable(f->deliverable);
        ASSERT_TRUE(plugin);
        const selv2::BundleSpec b = selv2::DescribeBundle(f->deliverable, *plugin);
        std::set<std::string> seen;
        for (const selv2::PortSpec& p : b.ports) {
            EXPECT_TRUE(seen.insert(p.symbol).second) << f->deliverable << ": " << p.symbol;
            // No symbol made up for a name without letters, no name that
            // is a bare number.
            EXPECT_NE(p.symbol.rfind("pin_", 0), 0u) << f->deliverable << ": " << p.symbol;
            EXPECT_NE(p.name.find_first_not_of("0123456789 "), std::string::npos) << f->deliverable << ": " << p.name;
        }
    }
}

// The filter designs up to its top, 0.45 x the sample rate: the port tops
// there at the rate the adapter runs at, and the description writes the
// range as multiples of the rate.
TEST(PortMap, CenterFreqTopsAtTheFiltersTop) {
    auto plugin = LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const struct {
        double rate;
        float minimum, maximum, default_value;
    } cases[] = {
        // The filter's own top: 0.45 x the rate.
        {44100.0, 10.0f, 19845.0f, 1000.0f},
        {96000.0, 10.0f, 43200.0f, 1000.0f},
        {0.0, static_cast<float>(10.0 / 48000.0), 0.45f, static_cast<float>(1000.0 / 48000.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const selv2::BundleSpec b = selv2::DescribeBundle("biquad_filter", *plugin, c.rate);
        const selv2::PortSpec* p = Port(b, "center_freq");
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->rate_relative);
        EXPECT_TRUE(p->logarithmic);
        EXPECT_EQ(p->unit, se::Unit::Hz);
        EXPECT_FLOAT_EQ(p->minimum, c.minimum);
        EXPECT_FLOAT_EQ(p->maximum, c.maximum);
        EXPECT_FLOAT_EQ(p->default_value, c.default_value);
    }
}

// A host that does not scale a rate-relative default (lilv's tools) hands
// over the description's own number; it means the same frequency as the
// scaled one of a host that does (Ardour, Carla), at any rate.
TEST(PortMap, CenterFreqFromHostsThatScaleAndThatDoNot) {
    auto plugin = LoadDeliverable("biquad_filter");
    ASSERT_TRUE(plugin);
    const selv2::BundleSpec described = selv2::DescribeBundle("biquad_filter", *plugin);
    const selv2::PortSpec* d = Port(described, "center_freq");
    ASSERT_TRUE(d);
    const float unscaled_default = d->default_value;
    const struct {
        double rate;
        float shown, held;
    } cases[] = {
        {48000.0, unscaled_default, 1000.0f},
        {44100.0, unscaled_default, 1000.0f},
        {44100.0, static_cast<float>(unscaled_default * 44100.0), 918.75f},  // scaled by the host
        {44100.0, 800.0f, 800.0f},
        {44100.0, 0.45f, 19845.0f},     // the top, unscaled
        {44100.0, 30000.0f, 19845.0f},  // past the top
        {96000.0, 1.0f, 10.0f},         // below the bottom: the bottom
        {96000.0, 0.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.shown));
        const selv2::BundleSpec b = selv2::DescribeBundle("biquad_filter", *plugin, c.rate);
        const selv2::PortSpec* p = Port(b, "center_freq");
        ASSERT_TRUE(p);
        EXPECT_FLOAT_EQ(selv2::ClampControl(*p, c.shown), c.held);
    }
    // The description itself keeps its multiples as they are.
    EXPECT_FLOAT_EQ(selv2::ClampControl(*d, 0.25f), 0.25f);
}

TEST(PortMap, GateTogglesRewindTriggersSelectorsAreNotAutomatic) {
    auto player = LoadDeliverable("wave_player");
    ASSERT_TRUE(player);
    const selv2::BundleSpec b = selv2::DescribeBundle("wave_player", *player);
    const selv2::PortSpec* gate = Port(b, "gate");
    const selv2::PortSpec* rewind = Port(b, "rewind");
    const selv2::PortSpec* mode = Port(b, "gate_mode");
    ASSERT_TRUE(gate && rewind && mode);
    EXPECT_TRUE(gate->toggled);
    EXPECT_FALSE(gate->trigger);
    EXPECT_TRUE(rewind->toggled && rewind->trigger);
    EXPECT_TRUE(mode->enumeration && mode->not_automatic);
    // A toggle carried by an audio pin: any value above 0 is on.
    EXPECT_EQ(selv2::ClampControl(*gate, 7.0f), 1.0f);
    EXPECT_EQ(selv2::ClampControl(*gate, -3.0f), 0.0f);
}

// A freshly added router passes its inputs in an LV2 host: levels start at
// unity there, while the pin's own default stays 0.
TEST(PortMap, RouterLevelsStartAtUnity) {
    auto router = LoadDeliverable("multi_choice16");
    ASSERT_TRUE(router);
    const selv2::BundleSpec b = selv2::DescribeBundle("multi_choice16", *router);
    const selv2::PortSpec* level = Port(b, "level16");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->default_value, 10.0f);
    EXPECT_EQ(router->pins()[level->pin].default_value.value_or(""), "0");
    EXPECT_EQ(b.repeats, 16);
}

}  // namespace
