// lv2apply runs each plug-in over a WAV file; the result must equal, sample
// for sample, what modhost renders from the same input with the same
// settings. The input is the modhost render's own record of the module's
// inputs, so both hosts see the very same samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One row of the table that RunCase works through. The settings appear twice, in `values` under
// the module's pin names for modhost and in `controls` under the port symbols for lv2apply, so a
// change to one needs the same change in the other or the two hosts render different sounds.
struct Case {
    const char* deliverable;
    int pin_count;                      // host pins, as the bundle gives them
    // Needs at least one entry, because RunCase puts a comma before every output name in the
    // record list.
    std::vector<std::string> inputs;    // audio ports in port order (modhost pin names)
    std::vector<std::string> outputs;
    std::string values;                 // the module's values in patch form (JSON members)
    // Both strings reach the shell unquoted, so neither may hold spaces or shell characters.
    std::vector<std::pair<std::string, std::string>> controls;  // the same settings as LV2 controls
    // Largest difference allowed between the two hosts' samples: 0 when
    // every setting is a value a float holds; otherwise the LV2 control,
    // a float, is the setting rounded, which may show in the output.
    double tolerance = 0.0;
    // Names both the work directory and the test, so it must be unique and made of letters, digits
    // and underscores. A case with a tolerance needs one, since RunCase prints it.
    const char* label = nullptr;  // the case's name when the deliverable's is taken
};

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    // Zero channels counts as no frames, which avoids dividing by zero.
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

bool Read(const std::string& path, Audio& a) {
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        return false;
    }
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, a.samples.data(), info.frames);
    sf_close(f);
    return true;
}

// Stores 32-bit floats, so lv2apply reads exactly the values modhost recorded; an integer format
// would round them and break the exact comparison.
bool Write(const std::string& path, const Audio& a) {
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        return false;
    }
    sf_writef_float(f, a.samples.data(), static_cast<sf_count_t>(a.frames()));
    sf_close(f);
    return true;
}

// Channels [first, first + count) of `a`.
Audio Channels(const Audio& a, int first, int count) {
    Audio out;
    out.channels = count;
    out.rate = a.rate;
    for (size_t k = 0; k < a.frames(); ++k) {
        for (int c = 0; c < count; ++c) {
            // With 4 channels, first = 2 and count = 2, frame 3 takes samples 14 and 15. There is
            // no bounds check, so the caller must ask for channels that exist.
            out.samples.push_back(a.samples[k * a.channels + first + c]);
        }
    }
    return out;
}

// Keeps spaces in paths from splitting shell arguments; `s` must not itself contain a single
// quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Escapes nothing, so `s` must hold no double quote or backslash.
std::string Json(const std::string& s) { return "\"" + s + "\""; }

// Renders with modhost, splits the recording into inputs and outputs, feeds the inputs to lv2apply
// and compares its result with the outputs. Each failed ASSERT leaves the function, so later steps
// can rely on earlier ones.
void RunCase(const Case& c) {
    const std::string dir = std::string(SE_TEST_DIR) + "/apply_" + (c.label ? c.label : c.deliverable);
    // Starts from an empty directory, so that a WAV left by an earlier run cannot pass for this
    // run's result.
    ASSERT_EQ(std::system(("rm -rf " + Quoted(dir) + " && mkdir -p " + Quoted(dir)).c_str()), 0);
    const std::string plugin = std::string(SE_LV2_DIR) + "/" + c.deliverable + ".lv2/" + c.deliverable + ".so";
    // The order of names sets the channel order of the recording: for stereo_balance, channels 0
    // and 1 are the inputs, 2 and 3 the outputs. The calls to Channels below depend on inputs
    // coming first.
    std::string record;
    for (const auto& pin : c.inputs) {
        record += (record.empty() ? "" : ", ") + Json("m." + pin);
    }
    for (const auto& pin : c.outputs) {
        record += ", " + Json("m." + pin);
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before modhost opens it.
    std::ofstream(dir + "/patch.json") << "{\"sample_rate\": 48000, \"block_size\": 256, \"seconds\": 0.5,\n"
                                       << " \"modules\": [{\"name\": \"m\", \"plugin\": " << Json(plugin)
                                       << ", \"pin_count\": " << c.pin_count << ",\n  \"values\": {" << c.values
                                       << "}}],\n \"record\": [" << record << "]}\n";
    const std::string render = std::string(SE_MODHOST) + " render " + Quoted(dir + "/patch.json") + " -o " +
                               Quoted(dir + "/modhost.wav") + " > " + Quoted(dir + "/render.log") + " 2>&1";
    ASSERT_EQ(std::system(render.c_str()), 0) << render;
    Audio reference;
    ASSERT_TRUE(Read(dir + "/modhost.wav", reference));
    const int ins = static_cast<int>(c.inputs.size());
    const int outs = static_cast<int>(c.outputs.size());
    ASSERT_EQ(reference.channels, ins + outs);
    ASSERT_TRUE(Write(dir + "/in.wav", Channels(reference, 0, ins)));

    // The variable is set for this one command and points its plug-in search at the bundles under
    // test.
    std::string apply = "LV2_PATH=" + Quoted(SE_LV2_DIR) + " lv2apply -i " + Quoted(dir + "/in.wav") + " -o " +
                        Quoted(dir + "/lv2apply.wav");
    for (const auto& [symbol, value] : c.controls) {
        apply += " -c " + symbol + " " + value;
    }
    apply += std::string(" urn:se-modules:lv2:") + c.deliverable + " > " + Quoted(dir + "/apply.log") + " 2>&1";
    ASSERT_EQ(std::system(apply.c_str()), 0) << apply;
    Audio got;
    ASSERT_TRUE(Read(dir + "/lv2apply.wav", got));
    const Audio want = Channels(reference, ins, outs);
    // Channel and frame counts must match first, because the loop indexes both sample arrays with
    // the same `i`.
    ASSERT_EQ(got.channels, outs);
    ASSERT_EQ(got.frames(), want.frames());
    // Sum of squares over all outputs. Its mean must exceed 1e-4, an RMS of 0.01; an empty render
    // gives 0/0, a NaN, which fails that check as well.
    double energy = 0.0;
    // NaN never equals NaN, so that pair has its own test. Equal infinities pass by == alone, as
    // their difference is NaN.
    for (size_t i = 0; i < want.samples.size(); ++i) {
        energy += static_cast<double>(want.samples[i]) * want.samples[i];
        // Equal values: a constant output the module no longer writes may
        // hold 0 in one host and -0 in the other.
        const bool same = got.samples[i] == want.samples[i] ||
                          (std::isnan(got.samples[i]) && std::isnan(want.samples[i])) ||
                          std::fabs(static_cast<double>(got.samples[i]) - want.samples[i]) <= c.tolerance;
        if (!same) {
            // Samples are interleaved: with 2 outputs, i = 7 is output 1 at frame 3.
            FAIL() << c.deliverable << ": output " << c.outputs[i % outs] << " differs at frame " << i / outs
                   << ": lv2apply " << got.samples[i] << ", modhost " << want.samples[i];
        }
    }
    // Reached only when every sample was within tolerance, so this reports how much of the
    // allowance was used.
    if (c.tolerance > 0.0) {
        double worst = 0.0;
        for (size_t i = 0; i < want.samples.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(got.samples[i]) - want.samples[i]));
        }
        // Identical renders print minus infinity instead of taking the logarithm of 0.
        std::printf("%s: largest difference %.3g (%.1f dBFS)\n", c.label, worst,
                    worst > 0 ? 20.0 * std::log10(worst) : -HUGE_VAL);
    }
    // Not a comparison of two silences.
    EXPECT_GT(energy / static_cast<double>(want.samples.size()), 1e-4) << c.deliverable;
}

// Counts from 1: ("Add Signal", 12, "#") gives "Add Signal#1" to "Add Signal#12".
std::vector<std::string> Numbered(const std::string& name, int n, const char* sep) {
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k) {
        out.push_back(name + sep + std::to_string(k));
    }
    return out;
}

std::string RouterValues() {
    std::string v = "\"Levels Active?\": \"ON\"";
    for (int k = 1; k <= 12; ++k) {
        // Each input gets its own frequency, 50 to 600 Hz, so a signal routed to the wrong output
        // shows up as a difference.
        v += ", \"Add Signal#" + std::to_string(k) + "\": {\"sine\": {\"frequency\": " + std::to_string(50 * k) +
             ", \"amplitude\": 4}}";
        // As 5 and 12 share no factor, the twelve choices are 0 to 11, each used once: k = 1 gives
        // 5, k = 3 gives 3, k = 12 gives 0.
        v += ", \"Choice" + std::to_string(k) + "\": " + std::to_string((k * 5) % 12);
        // Runs 1 to 10, then 0 for k = 11 and 1 for k = 12.
        v += ", \"Level" + std::to_string(k) + "\": " + std::to_string(k % 11);
    }
    return v;
}

// Must use the same formulas as RouterValues; "ON" there is 1 here.
std::vector<std::pair<std::string, std::string>> RouterControls() {
    std::vector<std::pair<std::string, std::string>> c = {{"levels_active", "1"}};
    for (int k = 1; k <= 12; ++k) {
        c.push_back({"choice" + std::to_string(k), std::to_string((k * 5) % 12)});
        c.push_back({"level" + std::to_string(k), std::to_string(k % 11)});
    }
    return c;
}

// -124 dBFS (1.0 is full scale).
constexpr double kFloatRounding = 6.31e-7;

const std::vector<Case>& Cases() {
    // Built on the first call and kept, so the references handed out stay valid. Lists are set by
    // name in the patch but by number in the controls, such as "EQ Peak" and 4.
    static const std::vector<Case> cases = {
        {"biquad_filter", 13, {"Input"}, {"  Output"},
         "\"Input\": {\"sine\": {\"frequency\": 440, \"amplitude\": 5}}, \"Center Freq\": 800, \"Bandwidth\": 1.5,"
         " \"Gain\": 6, \"Filter Type\": \"EQ Peak\", \"Quality\": \"Fast Modulation\"",
         {{"center_freq", "800"}, {"bandwidth", "1.5"}, {"gain", "6"}, {"filter_type", "4"}, {"quality", "1"}}},
        {"stereo_balance", 8, {"Audio_L", "Audio_R"}, {"Left", "Right"},
         "\"Audio_L\": {\"sine\": {\"frequency\": 300, \"amplitude\": 5}},"
         " \"Audio_R\": {\"sine\": {\"frequency\": 700, \"amplitude\": 4}},"
         " \"Volume +/-10\": 7, \"Balance +/-5\": 2, \"Mode\": \"Analogue1\", \"Swap Outputs\": \"Swap\"",
         {{"volume", "7"}, {"balance", "2"}, {"mode", "1"}, {"swap_outputs", "1"}}},
        {"multi_choice12", 49, Numbered("Add Signal", 12, "#"), Numbered("Out", 12, ""), RouterValues(),
         RouterControls()},
        {"unit_delay", 2, {"Signal In"}, {"Out"},
         "\"Signal In\": {\"sine\": {\"frequency\": 1000, \"amplitude\": 3}}", {}},
        // Settings a float cannot hold: within a float's rounding, -124 dBFS.
        {"biquad_filter", 13, {"Input"}, {"  Output"},
         "\"Input\": {\"sine\": {\"frequency\": 440, \"amplitude\": 5}}, \"Center Freq\": 800.33, \"Bandwidth\": 1.305,"
         " \"Gain\": 6.102, \"Filter Type\": \"EQ Peak\", \"Quality\": \"Fast Modulation\"",
         {{"center_freq", "800.33"}, {"bandwidth", "1.305"}, {"gain", "6.102"}, {"filter_type", "4"}, {"quality", "1"}},
         kFloatRounding, "biquad_filter_inexact"},
        {"stereo_balance", 8, {"Audio_L", "Audio_R"}, {"Left", "Right"},
         "\"Audio_L\": {\"sine\": {\"frequency\": 300, \"amplitude\": 5}},"
         " \"Audio_R\": {\"sine\": {\"frequency\": 700, \"amplitude\": 4}},"
         " \"Volume +/-10\": 7.301, \"Balance +/-5\": 2.101, \"Mode\": \"Analogue1\", \"Swap Outputs\": \"Swap\"",
         {{"volume", "7.301"}, {"balance", "2.101"}, {"mode", "1"}, {"swap_outputs", "1"}},
         kFloatRounding, "stereo_balance_inexact"},
    };
    return cases;
}

// The parameter is a row's index in Cases(), and the range below follows the table's size, so a
// new row becomes a test by itself.
class Lv2Apply : public ::testing::TestWithParam<size_t> {};

TEST_P(Lv2Apply, EqualsModhostRender) { RunCase(Cases()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Modules, Lv2Apply, ::testing::Range<size_t>(0, Cases().size()), [](const auto& info) {
    const Case& c = Cases()[info.param];
    // The same choice as for the directory in RunCase, so a failed test's name leads to its files.
    return std::string(c.label ? c.label : c.deliverable);
});

}  // namespace
