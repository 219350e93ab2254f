// Checks of option values, with messages that say what is expected.
#pragma once

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace modhost {

// A decimal number, all of the text ("2.5", "-1e3"; not "0x10", "inf" or
// "nan", which strtod would take).
inline bool DecimalNumber(const std::string& text, double* value) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*value);
}

// A number (all of the text) of at least `low` (above it when `open`);
// with `whole`, a whole number.
inline CLI::Validator NumberFrom(double low, bool open = false, const char* whole = nullptr) {
    return CLI::Validator(
        [low, open, whole](const std::string& text) -> std::string {
            double v = 0.0;
            if (!DecimalNumber(text, &v))
                return "'" + text + "' is not a number";
            if (whole && v != std::floor(v))
                return "'" + text + "' is not a whole number" + whole;
            if (open ? !(v > low) : !(v >= low)) {
                char bound[32];
                std::snprintf(bound, sizeof bound, "%g", low);
                return "'" + text + "' must be " + (open ? "above " : "at least ") + bound;
            }
            return std::string();
        },
        "NUMBER");
}

// A whole number from `low` to `high`.
inline CLI::Validator WholeNumber(long long low, long long high) {
    return CLI::Validator(
        [low, high](const std::string& text) -> std::string {
            char* end = nullptr;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || !end || *end != '\0')
                return "'" + text + "' is not a whole number";
            if (v < low || v > high) {
                return "'" + text + "' must be from " + std::to_string(low) + " to " + std::to_string(high);
            }
            return std::string();
        },
        "INT");
}

}  // namespace modhost
