// The validator's command line as names and values, shared by modhost and
// the validating modhost.exe.
#include "validate/validate.h"

namespace modhost {

bool Args::Has(const std::string& flag) const {
    for (const auto& f : flags) {
        if (f == flag) return true;
    }
    return false;
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
    for (const auto& [k, v] : options) {
        if (k == name) return v;
    }
    return fallback;
}

}  // namespace modhost
