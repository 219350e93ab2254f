/*
 * Derives repeatable random numbers from the run's seed and turns test results into findings and
 * channel messages. The run seed, deliverable and test name are hashed and mixed into one value,
 * which starts the context's own generator; Seed mixes a salt on top of that value for further
 * generators. Changing a constant or the mixing order changes the sequences that a given run seed
 * produces.
 */
#include "context.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace modhost::validate {

uint64_t Rng::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::Uniform() {
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53, never 1.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

double Rng::Uniform(double low, double high) {
    return low + (high - low) * Uniform();
}

int32_t Rng::Below(int32_t n) {
    if (n <= 0) {
        return 0;
    }
    return static_cast<int32_t>(Next() % static_cast<uint64_t>(n));
}

uint64_t Mix(uint64_t a, uint64_t b) {
    Rng r(a ^ (b * 0x9E3779B97F4A7C15ull));
    r.Next();
    return r.Next();
}

uint64_t HashText(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // Reading bytes as unsigned keeps those above 127 from sign-extending, which would make the
    // hash depend on the platform's char.
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

TestContext::TestContext(const Settings& settings, const Plugin& plugin, const std::string& deliverable,
                         const std::string& test, Channel* channel)
    : settings_(settings),
      plugin_(plugin),
      deliverable_(deliverable),
      test_(test),
      channel_(channel),
      sink_(channel, test),
      rng_(Mix(Mix(settings.seed, HashText(deliverable)), HashText(test))) {}

uint64_t TestContext::Seed(uint64_t salt) const {
    return Mix(Mix(Mix(settings_.seed, HashText(deliverable_)), HashText(test_)), salt + 1);
}

void TestContext::Report(Severity severity, CheckId check, const std::string& instance, int32_t pin,
                         bool has_clock, uint32_t clock, const std::string& message) {
    Finding f;
    f.severity = severity;
    f.check = Check(check).name;
    f.instance = instance;
    f.pin = pin;
    // On autoduplicating plugins an index past the list takes the last pin's name: with 3 pins,
    // pin 5 is named after pins()[2].
    if (pin >= 0 && pin < static_cast<int32_t>(plugin_.pins().size())) {
        f.pin_name = plugin_.pins()[pin].name;
    } else if (pin >= 0 && !plugin_.pins().empty() && plugin_.autoduplicates()) {
        f.pin_name = plugin_.pins().back().name;
    }
    f.has_clock = has_clock;
    f.clock = clock;
    f.message = message;
    sink_.Report(f);
}

void TestContext::Send(const std::string& key, const nlohmann::json& value) {
    if (channel_) {
        nlohmann::json m;
        m[key] = value;
        channel_->Send(m);
    }
}

std::string FloatText(float value) {
    if (std::isnan(value)) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        char text[32];
        std::snprintf(text, sizeof text, "NaN (0x%08X)", bits);
        return text;
    }
    char text[32];
    // Nine significant digits are enough to tell any two different floats apart.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

}  // namespace modhost::validate
