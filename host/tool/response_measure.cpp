// modhost response, the measurement: an impulse rendered through the
// host into one input, the spectrum of one output at each frequency, and
// for the biquad filter the exact cookbook curve beside it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli_checks.h"
#include "cookbook.h"
#include "modhost/names.h"
#include "response_parts.h"

namespace modhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The value a pin of a module holds in the patch, or its default.
bool ShownValue(const PatchModule& m, Instance& inst, const std::string& pin_name, double* number, std::string* item) {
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
    ShownValue(m, inst, "Input Mode", &mode, &item);
    const int t = static_cast<int>(type);
    if (t == 7) {
        // Custom: the coefficients are ten times the a0 ... b2 samples,
        // that is the shown values themselves.
        double c[5] = {0, 0, 0, 0, 0};
        const char* names[5] = {"a0", "a1", "a2", "b1", "b2"};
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
    if (static_cast<int>(mode) == 1) {
        VoltsToParameters(freq, bw, gain, rate, &f, &o, &g);
    }
    *out = CookbookDesign(t, f, o, g, rate);
    return true;
}

// The spectrum of `y` at each frequency, in double precision.
std::vector<std::complex<double>> Spectrum(const std::vector<float>& y, const std::vector<double>& freqs, double rate,
                                           double scale) {
    std::vector<std::complex<double>> out;
    out.reserve(freqs.size());
    for (double f : freqs) {
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi * f / rate);
        std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
        for (size_t n = 0; n < y.size(); ++n) {
            sum += static_cast<double>(y[n]) * rot;
            rot *= step;
            if ((n & 1023) == 1023) {
                rot /= std::abs(rot);
            }
        }
        out.push_back(sum * scale);
    }
    return out;
}

}  // namespace

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

PinValue ParseValue(const std::string& text) {
    double v = 0.0;
    return DecimalNumber(text, &v) ? PinValue::Of(v) : PinValue::TextOf(text);
}

// A pin given by name (blanks around it may be left out), "#index" or
// "name#k", as the instance knows it ("#index").
std::string ResolvePin(Instance& inst, const std::string& name, int32_t want) {
    int32_t pin = inst.FindPin(name, want);
    if (pin < 0) {
        for (int32_t i = 0; i < inst.pin_count() && pin < 0; ++i) {
            const PinDescription& p = inst.pin(i);
            const bool direction_ok = want < 0 || (want == se::DIR_OUT ? p.is_output() : p.is_input());
            if (direction_ok && TrimBlanks(p.name) == TrimBlanks(name)) {
                pin = i;
            }
        }
    }
    return pin < 0 ? std::string() : "#" + std::to_string(pin);
}

void SetValue(PatchModule& m, const std::string& pin, const PinValue& v) {
    for (auto& [name, value] : m.values) {
        if (name == pin) {
            value = v;
            return;
        }
    }
    m.values.push_back({pin, v});
}

PatchModule* FindModule(Patch& p, const std::string& name) {
    for (auto& m : p.modules) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

namespace {

// One curve: the impulse into the input, `value` on the --each pin.
int MeasureOne(const ResponseOptions& o, const ResponseSetup& s, const std::string& value, Curve* curve) {
    Patch patch = s.base;
    std::string error;
    if (!s.each_pin.empty()) {
        SetValue(*FindModule(patch, s.each_module), s.each_pin, ParseValue(value));
        curve->label = value;
    }
    SetValue(*FindModule(patch, s.from_module), s.from_pin, PinValue::ImpulseOf(o.amplitude, 0.0));
    patch.record = {PatchEndpoint{s.to_module, s.to_pin}};
    auto runner = PatchRunner::Build(patch, s.dirs, &error);
    if (!runner) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 1;
    }
    runner->Run();
    const std::vector<float>& y = runner->recorded().front();
    // An output that does not answer the impulse has no response to
    // show (it would read as thousands of dB down).
    if (std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; })) {
        std::fprintf(stderr,
                     "modhost: '%s' does not answer an impulse into '%s'%s (every sample is 0): --from names the "
                     "input the signal goes through\n",
                     s.to_text.c_str(), s.from_text.c_str(), value.empty() ? "" : (" with " + value).c_str());
        return 1;
    }
    curve->measured = Spectrum(y, s.freqs, s.rate, 10.0 / o.amplitude);
    if (!o.exact.empty()) {
        BiquadCoefficients c;
        std::string why;
        if (!CookbookReference(*FindModule(patch, s.to_module), *runner->instance(s.to_module), s.rate, &c, &why)) {
            std::fprintf(stderr, "modhost: --exact cookbook: %s\n", why.c_str());
            return 1;
        }
        for (double f : s.freqs)
            curve->exact.push_back(Evaluate(c, f, s.rate));
    }
    for (const auto& w : runner->warnings())
        std::fprintf(stderr, "modhost: warning: %s\n", w.c_str());
    return 0;
}

}  // namespace

int Measure(const ResponseOptions& o, const ResponseSetup& s, std::vector<Curve>* curves) {
    for (const std::string& value : s.each_values) {
        Curve curve;
        if (const int status = MeasureOne(o, s, value, &curve))
            return status;
        curves->push_back(std::move(curve));
    }
    return 0;
}

}  // namespace modhost
