// modhost response: the frequency response of a deliverable or a patch
// from one input to one output, measured from an impulse rendered through
// the host, drawn as an SVG plot and optionally written as CSV. For the
// biquad filter the exact cookbook curve can be drawn beside it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cli.h"
#include "cli_checks.h"
#include "cookbook.h"
#include "modhost/names.h"
#include "modhost/patch.h"
#include "patch_json.h"
#include "svg_plot.h"

namespace modhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One measured response, one per --each value. The lists follow the frequency list index by index.
struct Curve {
    std::string label;
    std::vector<std::complex<double>> measured;
    std::vector<std::complex<double>> exact;  // empty without a reference
};

// The length is compared first, since s.size() - end.size() would wrap for a shorter s. Case
// counts: 'a.JSON' does not end with '.json'.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A text is a number only when strtod uses all of it: '2.5' becomes 2.5, while '2.5 kHz', '2.5 '
// and the empty text stay text, as an item name for a list pin does.
PinValue ParseValue(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0') {
        return PinValue::Of(v);
    }
    return PinValue::TextOf(text);
}

// "module.pin" for a patch, or "pin" of the one module.
bool SplitPin(const std::string& text, bool single, const std::string& single_name, std::string* module,
              std::string* pin) {
    // With one module the whole text is the pin, dots included, so 'Audio.L' is not cut.
    if (single) {
        *module = single_name;
        *pin = text;
        return true;
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
        return false;
    }
    *module = text.substr(0, dot);
    *pin = text.substr(dot + 1);
    return true;
}

// A pin given by name (blanks around it may be left out), "#index" or
// "name#k", as the instance knows it ("#index").
std::string ResolvePin(Instance& inst, const std::string& name, int32_t want) {
    // The instance's own lookup goes first; the loop is a fallback that compares names without
    // outer blanks and takes the first match in the wanted direction. A negative want accepts
    // either direction. The result, such as '#3', stays unambiguous even if two pins share a name;
    // an empty text means not found.
    int32_t pin = inst.FindPin(name, want);
    if (pin < 0) {
        for (int32_t i = 0; i < inst.pin_count() && pin < 0; ++i) {
            const PinDescription& p = inst.pin(i);
            const bool direction_ok = want < 0 || (want == se::DIR_OUT ? p.is_output() : p.is_input());
            if (direction_ok && Trim(p.name) == Trim(name)) {
                pin = i;
            }
        }
    }
    return pin < 0 ? std::string() : "#" + std::to_string(pin);
}

// Replaces the entry whose key is spelt the same, otherwise appends. Keys are compared as text, so
// '#2' and the name of pin 2 are separate entries; ShownValue copes by resolving each key.
void SetValue(PatchModule& m, const std::string& pin, const PinValue& v) {
    for (auto& [name, value] : m.values) {
        if (name == pin) {
            value = v;
            return;
        }
    }
    m.values.push_back({pin, v});
}

// The pointer leads into p.modules and holds only until that list grows. Response looks the module
// up again in each copied patch, as a pointer into base would change base instead.
PatchModule* FindModule(Patch& p, const std::string& name) {
    for (auto& m : p.modules) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// The value a pin of a module holds in the patch, or its default.
bool ShownValue(const PatchModule& m, Instance& inst, const std::string& pin_name, double* number, std::string* item) {
    // Entries are matched by resolved index, so one counts however its pin is spelt. On false,
    // number and item are untouched, which CookbookReference relies on for pins that may be
    // absent.
    const std::string resolved = ResolvePin(inst, pin_name, se::DIR_IN);
    if (resolved.empty()) {
        return false;
    }
    const int32_t pin = std::atoi(resolved.c_str() + 1);
    const PinDescription& p = inst.pin(pin);
    *number = p.default_value ? std::atof(p.default_value->c_str()) : 0.0;
    item->clear();
    for (const auto& [name, v] : m.values) {
        if (ResolvePin(inst, name, se::DIR_IN) != resolved) {
            continue;
        }
        if (v.kind == PinValue::Kind::Number) {
            *number = v.number;
        } else {
            *item = v.text;
        }
    }
    // A list pin set by item name is turned into the item's position: with items A, B, C, 'C'
    // gives 2. A name not in the list gives 0.
    if (p.datatype == se::PT_LIST && !item->empty()) {
        const auto items = p.list_items();
        const auto it = std::find(items.begin(), items.end(), *item);
        *number = it == items.end() ? 0.0 : static_cast<double>(it - items.begin());
    }
    return true;
}

// The cookbook reference for the biquad filter module `m` as the patch
// sets it, or false when the module has not the filter's pins.
bool CookbookReference(const PatchModule& m, Instance& inst, double rate, BiquadCoefficients* out, std::string* why) {
    double type = 0, freq = 0, bw = 0, gain = 0, mode = 0;
    std::string item;
    if (!ShownValue(m, inst, "Filter Type", &type, &item) || !ShownValue(m, inst, "Center Freq", &freq, &item) ||
        !ShownValue(m, inst, "Bandwidth", &bw, &item) || !ShownValue(m, inst, "Gain", &gain, &item)) {
        *why = "module '" + m.name + "' has not the biquad filter's pins (Filter Type, Center Freq, Bandwidth, Gain)";
        return false;
    }
    // The result is ignored: without this pin mode stays 0 and the values are used as they stand.
    ShownValue(m, inst, "Input Mode", &mode, &item);
    const int t = static_cast<int>(type);
    if (t == 7) {
        // Custom: the coefficients are ten times the a0 ... b2 samples,
        // that is the shown values themselves.
        double c[5] = {0, 0, 0, 0, 0};
        const char* names[5] = {"a0", "a1", "a2", "b1", "b2"};
        // A coefficient pin that is absent leaves its entry at 0. The 1.0 in the initializer below
        // stands between a2 and b1 and comes from no pin.
        for (int k = 0; k < 5; ++k) {
            ShownValue(m, inst, names[k], &c[k], &item);
        }
        *out = BiquadCoefficients{c[0], c[1], c[2], 1.0, c[3], c[4]};
        return true;
    }
    if (t < 0 || t > 6) {
        *why = "the filter type is not one the cookbook designs";
        return false;
    }
    double f = freq, o = bw, g = gain;
    // In mode 1 VoltsToParameters writes f, o and g from the shown values; in other modes they are
    // the shown values.
    if (static_cast<int>(mode) == 1) {
        VoltsToParameters(freq, bw, gain, rate, &f, &o, &g);
    }
    *out = CookbookDesign(t, f, o, g, rate);
    return true;
}

// A ratio of 10 gives 20 dB and 0.5 about -6.02. The floor of 1e-300 makes a zero response -6000
// dB instead of minus infinity, so that it cannot drive the axis limits in Response to infinity.
double Db(const std::complex<double>& h) {
    return 20.0 * std::log10(std::max(std::abs(h), 1e-300));
}

double Degrees(const std::complex<double>& h) {
    return std::arg(h) * 180.0 / kPi;
}

// Phase with a break (NaN) where it wraps, so that the plot draws no
// vertical line there.
std::vector<double> PhaseSeries(const std::vector<std::complex<double>>& h) {
    std::vector<double> out;
    double last = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
        const double p = Degrees(h[k]);
        // 170 then -175 differ by 345, so the output is 170, NaN, -175. The list thus gets longer
        // than h, and Response repeats this same test to insert a matching x; the two tests must
        // stay alike.
        if (k > 0 && std::fabs(p - last) > 180.0) {
            out.push_back(std::nan(""));
        }
        out.push_back(p);
        last = p;
    }
    return out;
}


// NaN in rate and high, and 0 in block, mean the option was not given; Response then uses the
// patch's value or a computed one.
struct ResponseOptions {
    CommonOptions common;
    std::string source, output, from, to, csv, exact, title, each;
    std::vector<std::string> sets;
    double rate = NAN, seconds = 1.0, amplitude = 10.0, low = 10.0, high = NAN;
    int32_t block = 0;
    int points = 400;
};

// Builds a base patch, finds the two pins on a probe, applies --set, then renders a fresh copy of
// the patch for each --each value with an impulse on the input. Each recording is transformed at
// the chosen frequencies, and the curves go to the terminal, the CSV file and the plot. Returns 0
// on success, 2 for options that are malformed or do not fit together, and 1 when loading,
// building, a pin lookup, the reference or writing fails.
int Response(const ResponseOptions& o) {
    const std::string& output = o.output;
    const std::string& from = o.from;
    const std::string& to = o.to;
    if (output.empty() && o.csv.empty()) {
        std::fprintf(stderr, "modhost: response needs -o OUT.svg or --csv OUT.csv (or both)\n");
        return 2;
    }
    const std::string& source = o.source;
    const auto dirs = PluginDirs(o.common);
    const bool single = !EndsWith(source, ".json");
    Patch base;
    std::string error;
    std::string single_name;
    if (single) {
        // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole text is kept.
        // 'bin/delay.so' becomes 'delay'.
        single_name = source.substr(source.find_last_of('/') + 1);
        if (EndsWith(single_name, ".so") || EndsWith(single_name, ".dll")) {
            single_name = single_name.substr(0, single_name.find_last_of('.'));
        }
        PatchModule m;
        m.name = single_name;
        m.plugin = ResolvePlugin(source, dirs, &error);
        if (m.plugin.empty()) {
            std::fprintf(stderr, "modhost: %s\n", error.c_str());
            return 1;
        }
        base.modules.push_back(m);
        base.sample_rate = 48000.0f;
    } else if (!LoadPatchFile(source, &base, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    if (!std::isnan(o.rate)) base.sample_rate = static_cast<float>(o.rate);
    if (o.block > 0) base.block_size = o.block;
    base.seconds = o.seconds;
    // Changes in mid-render would mix the responses of several settings into one recording.
    base.changes.clear();
    // Read back from the patch, where it is a float, so the analysis uses the same rate as the
    // render.
    const double rate = base.sample_rate;
    const double amplitude = o.amplitude;

    // Resolve the two pins once, on the patch as it is.
    std::string from_module, from_pin, to_module, to_pin;
    if (!SplitPin(from, single, single_name, &from_module, &from_pin) ||
        !SplitPin(to, single, single_name, &to_module, &to_pin)) {
        std::fprintf(stderr, "modhost: pins of a patch are named module.pin\n");
        return 2;
    }
    {
        // A runner is needed to ask for pins, but this one is never run. It is built before --set
        // and --each are applied.
        auto probe = PatchRunner::Build(base, dirs, &error);
        if (!probe) {
            std::fprintf(stderr, "modhost: %s\n", error.c_str());
            return 1;
        }
        Instance* fi = probe->instance(from_module);
        Instance* ti = probe->instance(to_module);
        if (!fi || !ti) {
            std::fprintf(stderr, "modhost: no module '%s' in the patch\n", (fi ? to_module : from_module).c_str());
            return 1;
        }
        const std::string f = ResolvePin(*fi, from_pin, se::DIR_IN);
        const std::string t = ResolvePin(*ti, to_pin, se::DIR_OUT);
        if (f.empty() || !fi->pin(std::atoi(f.c_str() + 1)).is_audio()) {
            std::fprintf(stderr, "modhost: '%s' is not an audio input of '%s'%s\n", from_pin.c_str(), from_module.c_str(),
                         DidYouMean(from_pin, fi->PinNames(se::DIR_IN)).c_str());
            return 1;
        }
        if (t.empty() || !ti->pin(std::atoi(t.c_str() + 1)).is_audio()) {
            std::fprintf(stderr, "modhost: '%s' is not an audio output of '%s'%s\n", to_pin.c_str(), to_module.c_str(),
                         DidYouMean(to_pin, ti->PinNames(se::DIR_OUT)).c_str());
            return 1;
        }
        // From here on the pins are '#index' texts; the plot title still uses from and to as
        // typed.
        from_pin = f;
        to_pin = t;
    }

    // Settings, then the curves to draw.
    for (const std::string& v : o.sets) {
        // The first '=' separates, so the value may contain more of them.
        const size_t eq = v.find('=');
        std::string module, pin;
        if (eq == std::string::npos || !SplitPin(v.substr(0, eq), single, single_name, &module, &pin) ||
            !FindModule(base, module)) {
            std::fprintf(stderr, "modhost: --set takes PIN=VALUE (module.pin=VALUE for a patch): '%s'\n", v.c_str());
            return 2;
        }
        SetValue(*FindModule(base, module), pin, ParseValue(v.substr(eq + 1)));
    }
    std::string each_module, each_pin;
    std::vector<std::string> each_values;
    if (!o.each.empty()) {
        const std::string& e = o.each;
        const size_t eq = e.find('=');
        if (eq == std::string::npos || !SplitPin(e.substr(0, eq), single, single_name, &each_module, &each_pin) ||
            !FindModule(base, each_module)) {
            std::fprintf(stderr, "modhost: --each takes PIN=V1,V2,...\n");
            return 2;
        }
        std::string rest = e.substr(eq + 1);
        size_t start = 0;
        // The bound is <= so that a trailing comma yields a last empty value: '1,2,' gives '1',
        // '2' and ''.
        while (start <= rest.size()) {
            const size_t comma = rest.find(',', start);
            each_values.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    // Without --each one pass still has to run; each_pin is empty then, so the loop sets nothing
    // for it.
    if (each_values.empty()) {
        each_values.push_back("");
    }
    const std::string& exact = o.exact;
    const int points = o.points;
    const double low = o.low;
    // At 48000 Hz the default is 23952, just under the half rate of 24000.
    const double high = std::isnan(o.high) ? rate * 0.499 : o.high;
    // The spacing below divides by low and takes powers of high / low, so low must be above 0. The
    // negated forms also refuse NaN.
    if (!(low > 0.0) || !(high > low) || high > rate / 2.0) {
        std::fprintf(stderr, "modhost: the band must lie between 0 and half the sample rate\n");
        return 2;
    }
    std::vector<double> freqs(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        // Equal ratios between neighbours suit the logarithmic axis: 10 to 1000 in 3 points gives
        // 10, 100, 1000. With a single point the division would be by zero.
        freqs[static_cast<size_t>(k)] = low * std::pow(high / low, static_cast<double>(k) / (points - 1));
    }

    std::vector<Curve> curves;
    for (const std::string& value : each_values) {
        Patch patch = base;
        Curve curve;
        if (!each_pin.empty()) {
            SetValue(*FindModule(patch, each_module), each_pin, ParseValue(value));
            curve.label = value;
        }
        // Comes after --set and --each, so the impulse replaces an earlier value stored under the
        // same '#index'.
        SetValue(*FindModule(patch, from_module), from_pin, PinValue::ImpulseOf(amplitude, 0.0));
        // Replaces the patch's own list, so the measured output is the sole endpoint asked for and
        // front() below is its recording.
        patch.record = {PatchEndpoint{to_module, to_pin}};
        auto runner = PatchRunner::Build(patch, dirs, &error);
        if (!runner) {
            std::fprintf(stderr, "modhost: %s\n", error.c_str());
            return 1;
        }
        runner->Run();
        const std::vector<float>& y = runner->recorded().front();
        // Takes the impulse height out of the result: 10 V is 1.0 in samples, so at 5 V the sum is
        // doubled.
        const double scale = 10.0 / amplitude;
        curve.measured.reserve(freqs.size());
        for (double f : freqs) {
            // The spectrum at f itself, in double precision.
            const std::complex<double> step = std::polar(1.0, -2.0 * kPi * f / rate);
            // rot holds e^(-j 2 pi f n / rate) and is advanced by multiplication, which saves a
            // sine and cosine per sample. At f = rate / 4 it runs 1, -j, -1, j. The direct sum
            // works at arbitrary frequencies, unlike the even grid of an FFT.
            std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
            for (size_t n = 0; n < y.size(); ++n) {
                sum += static_cast<double>(y[n]) * rot;
                rot *= step;
                // Rounding makes the length of rot drift from 1 over many products; it is reset
                // after every 1024 samples, which leaves the angle alone.
                if ((n & 1023) == 1023) {
                    rot /= std::abs(rot);
                }
            }
            curve.measured.push_back(sum * scale);
        }
        if (!exact.empty()) {
            BiquadCoefficients c;
            std::string why;
            // Taken from this curve's patch and runner, so --set and --each values enter the
            // reference as well.
            if (!CookbookReference(*FindModule(patch, to_module), *runner->instance(to_module), rate, &c, &why)) {
                std::fprintf(stderr, "modhost: --exact cookbook: %s\n", why.c_str());
                return 1;
            }
            for (double f : freqs) {
                curve.exact.push_back(Evaluate(c, f, rate));
            }
        }
        for (const auto& w : runner->warnings()) {
            std::fprintf(stderr, "modhost: warning: %s\n", w.c_str());
        }
        curves.push_back(std::move(curve));
    }

    // What was measured, in a few words per curve (-q: nothing).
    for (const Curve& c : curves) {
        if (o.common.quiet) {
            break;
        }
        size_t peak = 0;
        for (size_t k = 0; k < c.measured.size(); ++k) {
            if (std::abs(c.measured[k]) > std::abs(c.measured[peak])) {
                peak = k;
            }
        }
        std::printf("%s%speak %.2f dB at %.1f Hz", c.label.c_str(), c.label.empty() ? "" : ": ", Db(c.measured[peak]),
                    freqs[peak]);
        if (!c.exact.empty()) {
            // Where the reference carries signal, how far the measurement is from it.
            double worst = 0.0;
            for (size_t k = 0; k < c.exact.size(); ++k) {
                // Deep in a notch or stop band a tiny absolute error is many dB, so points where
                // the reference is at -60 dB or less are left out.
                if (Db(c.exact[k]) > -60.0) {
                    worst = std::max(worst, std::fabs(Db(c.measured[k]) - Db(c.exact[k])));
                }
            }
            std::printf(", at most %.3f dB from the cookbook curve where it is above -60 dB", worst);
        }
        std::printf("\n");
    }

    const std::string& csv = o.csv;
    if (!csv.empty()) {
        std::ofstream out(csv);
        out << "curve,frequency_hz,magnitude_db,phase_deg";
        if (!exact.empty()) {
            out << ",exact_magnitude_db,exact_phase_deg";
        }
        out << "\n";
        char line[256];
        for (const Curve& c : curves) {
            for (size_t k = 0; k < freqs.size(); ++k) {
                std::snprintf(line, sizeof line, "%s,%.6g,%.6f,%.4f", c.label.c_str(), freqs[k], Db(c.measured[k]),
                              Degrees(c.measured[k]));
                out << line;
                if (!c.exact.empty()) {
                    std::snprintf(line, sizeof line, ",%.6f,%.4f", Db(c.exact[k]), Degrees(c.exact[k]));
                    out << line;
                }
                out << "\n";
            }
        }
        if (!out) {
            std::fprintf(stderr, "modhost: cannot write %s\n", csv.c_str());
            return 1;
        }
        if (!o.common.quiet) std::printf("wrote %s\n", csv.c_str());
    }
    if (output.empty()) {
        return 0;
    }
    Plot plot;
    const std::string shown = source.substr(source.find_last_of('/') + 1);
    plot.title = o.title.empty() ? shown + ": " + from + " to " + Trim(to) : o.title;
    PlotPanel mag, phase;
    mag.title = "Magnitude";
    mag.x.label = phase.x.label = "Frequency (Hz)";
    mag.x.log = phase.x.log = true;
    mag.x.min = phase.x.min = low;
    mag.x.max = phase.x.max = high;
    mag.y.label = "Gain (dB)";
    phase.title = "Phase";
    phase.y.label = "Phase (degrees)";
    phase.y.min = -180.0;
    phase.y.max = 180.0;
    phase.y.step = 45.0;
    phase.legend = false;
    double top = -1e300, bottom = 1e300;
    static const char* const colours[] = {"#1f5fbf", "#d0402a", "#2a9d4b", "#8e44ad", "#e08e0b", "#17a2b8"};
    for (size_t i = 0; i < curves.size(); ++i) {
        const Curve& c = curves[i];
        const std::string colour = colours[i % 6];
        PlotSeries m;
        m.label = c.label.empty() ? std::string("measured") : c.label;
        m.x = freqs;
        m.color = colour;
        for (const auto& h : c.measured) {
            m.y.push_back(Db(h));
        }
        for (double v : m.y) {
            top = std::max(top, v);
            bottom = std::min(bottom, v);
        }
        mag.series.push_back(m);
        PlotSeries p;
        p.color = colour;
        p.y = PhaseSeries(c.measured);
        // The phase series has breaks inserted; its x follows.
        double last = 0.0;
        // Repeats the frequency at a break, so x stays as long as y with its NaN entries.
        for (size_t k = 0; k < c.measured.size(); ++k) {
            const double ph = Degrees(c.measured[k]);
            if (k > 0 && std::fabs(ph - last) > 180.0) {
                p.x.push_back(freqs[k]);
            }
            p.x.push_back(freqs[k]);
            last = ph;
        }
        phase.series.push_back(p);
        if (!c.exact.empty()) {
            PlotSeries e;
            // One legend entry stands for every reference curve.
            e.label = i + 1 == curves.size() ? "exact cookbook curves" : "";
            e.x = freqs;
            e.color = "#222222";
            e.dashed = true;
            for (const auto& h : c.exact) {
                e.y.push_back(Db(h));
            }
            mag.series.push_back(e);
        }
    }
    // Limits are multiples of 6 dB with at least 6 dB of room on top. A top of 0.5 and a bottom of
    // -130 give a maximum of 12 and a minimum of -84, since at most 96 dB are shown; a range above
    // 48 dB gets steps of 12.
    mag.y.max = std::ceil(top / 6.0) * 6.0 + 6.0;
    mag.y.min = std::max(std::floor(bottom / 6.0) * 6.0, mag.y.max - 96.0);
    mag.y.step = (mag.y.max - mag.y.min) > 48.0 ? 12.0 : 6.0;
    plot.panels = {mag, phase};
    if (!WriteSvg(output, plot, &error)) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    if (!o.common.quiet) std::printf("wrote %s\n", output.c_str());
    return 0;
}

}  // namespace

// Options are parsed into *o after this function has returned, so they live on the heap and the
// returned lambda shares their ownership. CLI11 writes to the fields by reference, and locals
// would be gone by then.
CommandRun AddResponseCommand(CLI::App& program) {
    auto o = std::make_shared<ResponseOptions>();
    CLI::App* c = program.add_subcommand(
        "response", "Frequency response from an impulse, as an SVG plot and CSV (pins of a patch are module.pin)");
    c->add_option("SOURCE", o->source, "A deliverable (name or path) or a patch file (.json)")->required();
    c->add_option("--from", o->from, "The audio input the impulse goes into")->required()->type_name("PIN");
    c->add_option("--to", o->to, "The audio output measured")->required()->type_name("PIN");
    c->add_option("-o,--output", o->output, "SVG plot to write")->type_name("FILE");
    c->add_option("--csv", o->csv, "Also write the numbers as CSV")->type_name("FILE");
    // take_all collects each repeated --set in the list instead of keeping one.
    c->add_option("--set", o->sets, "Set an input, in its units or by item name (repeatable)")
        ->type_name("PIN=VALUE")
        ->take_all();
    c->add_option("--each", o->each, "One curve per value")->type_name("PIN=V1,V2,...");
    // The sole accepted value is 'cookbook', so Response only has to test whether exact is empty.
    c->add_option("--exact", o->exact, "Draw the exact reference curve beside each measured one")
        ->check(CLI::IsMember({"cookbook"}));
    c->add_option("--rate", o->rate, "Sample rate in Hz (default 48000, or the patch's)")->check(NumberFrom(0.0, true));
    c->add_option("--block", o->block, "Host block size in frames")->check(WholeNumber(1, 1 << 20));
    c->add_option("--seconds", o->seconds, "Length of the measured impulse response")->capture_default_str()->check(NumberFrom(0.0, true));
    c->add_option("--amplitude", o->amplitude, "Height of the impulse in volts")->capture_default_str()->check(NumberFrom(0.0, true));
    c->add_option("--low", o->low, "Lowest frequency drawn, Hz")->capture_default_str()->check(NumberFrom(0.0, true));
    c->add_option("--high", o->high, "Highest frequency drawn, Hz (default: just below half the rate)")
        ->check(NumberFrom(0.0, true));
    // The minimum of 2 matters for the division by points - 1 in Response.
    c->add_option("--points", o->points, "Frequencies measured")->capture_default_str()->check(WholeNumber(2, 100000));
    c->add_option("--title", o->title, "Title of the plot");
    AddCommonOptions(*c, o->common);
    return [o] { return Response(*o); };
}

}  // namespace modhost
