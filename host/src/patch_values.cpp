// The values a patch gives its pins: how each is made, checked against
// the pin it goes to, and kept in a patch's list of changes.
#include "modhost/patch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "patch_parts.h"

namespace modhost {

namespace {

// A number that a pin's 32-bit float (a shown value, or a tenth of it for
// audio) can hold.
bool FitsFloat(double x) {
    // NaN and infinity fail the first test. The limit is compared as a double, because a double
    // beyond the float range has no defined conversion to float: 1e39 fails against about 3.4e38.
    return std::isfinite(x) && std::fabs(x) <= static_cast<double>(FLT_MAX);
}

}  // namespace

std::string NumberText(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

// The makers here set the kind and just the fields it uses; the others keep their defaults. None
// checks its arguments: that is left to ValueFits, which knows the pin.
PinValue PinValue::Of(double shown) {
    PinValue v;
    v.kind = Kind::Number;
    v.number = shown;
    return v;
}
PinValue PinValue::ItemNamed(const std::string& name) {
    PinValue v;
    v.kind = Kind::Item;
    v.text = name;
    return v;
}
PinValue PinValue::TextOf(const std::string& text) {
    PinValue v;
    v.kind = Kind::Text;
    v.text = text;
    return v;
}
PinValue PinValue::RampOf(double from, double to, double seconds) {
    PinValue v;
    v.kind = Kind::Ramp;
    v.from = from;
    v.to = to;
    v.seconds = seconds;
    return v;
}
PinValue PinValue::ImpulseOf(double amplitude, double at) {
    PinValue v;
    v.kind = Kind::Impulse;
    v.amplitude = amplitude;
    v.at = at;
    return v;
}
// The sample vector is shared, not copied, so copies of the value stay cheap. The path goes into
// text, where RateFits finds it for its message.
PinValue PinValue::SamplesOf(std::shared_ptr<const std::vector<float>> samples, double rate,
                             const std::string& path, int channel) {
    PinValue v;
    v.kind = Kind::Samples;
    v.samples = std::move(samples);
    v.samples_rate = rate;
    v.text = path;
    v.channel = channel;
    return v;
}
bool PinValue::streams() const {
    return kind == Kind::Ramp || kind == Kind::Sine || kind == Kind::Impulse || kind == Kind::Samples;
}
PinValue PinValue::SineOf(double frequency, double amplitude, double offset) {
    PinValue v;
    v.kind = Kind::Sine;
    v.frequency = frequency;
    v.amplitude = amplitude;
    v.offset = offset;
    return v;
}

// A name that starts with '/' or holds a ':' anywhere counts as absolute and comes back unchanged,
// as does any name when base_dir is empty. With base "songs", "a.wav" gives "songs/a.wav".
std::string PatchFilePath(const std::string& base_dir, const std::string& name) {
    const bool relative = !name.empty() && name[0] != '/' && name.find(':') == std::string::npos;
    return relative && !base_dir.empty() ? base_dir + "/" + name : name;
}

// Samples read from a file play at the rate they were recorded at only.
bool RateFits(const PinValue& value, double sample_rate, std::string* why) {
    // Other kinds have no recorded rate and pass. The rates are compared exactly, and on a
    // mismatch why is written without a null test, so the caller must supply it.
    if (value.kind != PinValue::Kind::Samples || value.samples_rate == sample_rate) {
        return true;
    }
    char text[120];
    std::snprintf(text, sizeof text, "' is at %g Hz, the patch runs at %g Hz (resample the file or set the rate)",
                  value.samples_rate, sample_rate);
    *why = "'" + value.text + text;
    return false;
}

double LastListIndex(const PinDescription& pin) {
    // A list without named items ("{AUTO}": they come from what the
    // module is wired to) takes any index its 16-bit value holds.
    const auto items = pin.list_items();
    // Named items count from 0, so three of them give 2. An empty list, or a single entry starting
    // with '{', gives 32767.
    const bool named = !items.empty() && !(items.size() == 1 && items[0].rfind('{', 0) == 0);
    return named ? static_cast<double>(items.size() - 1) : 32767.0;
}

NumberRule NumberRule::Of(const PinDescription& pin) {
    NumberRule rule;
    rule.datatype = pin.datatype;
    if (pin.datatype == se::PT_LIST) {
        rule.last_index = LastListIndex(pin);
    }
    return rule;
}

// Answers as ValueFits does for a Number value, but without a message, so the two must change
// together. For a list with last_index 2, 0 and 2 pass while -1, 1.5 and 3 do not. A boolean pin
// takes any number that fits, not just 0 and 1.
bool NumberRule::Takes(double x) const {
    if (!FitsFloat(x)) {
        return false;
    }
    switch (datatype) {
    case se::PT_AUDIO:
    case se::PT_BOOL:
    case se::PT_FLOAT:
        return true;
    case se::PT_LIST:
        return x == std::floor(x) && x >= 0.0 && x <= last_index;
    default:
        return false;
    }
}

bool ValueFits(const PinDescription& pin, const PinValue& value, std::string* why) {
    // Each refusal returns through here, so why may be null. On success why is left as it was.
    auto no = [&](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    // Every number must fit the float it ends up in.
    const std::pair<const char*, double> numbers[] = {
        {"value", value.kind == PinValue::Kind::Number ? value.number : 0.0},
        {"ramp from", value.kind == PinValue::Kind::Ramp ? value.from : 0.0},
        {"ramp to", value.kind == PinValue::Kind::Ramp ? value.to : 0.0},
        {"ramp seconds", value.kind == PinValue::Kind::Ramp ? value.seconds : 0.0},
        {"sine frequency", value.kind == PinValue::Kind::Sine ? value.frequency : 0.0},
        {"sine amplitude", value.kind == PinValue::Kind::Sine || value.kind == PinValue::Kind::Impulse ? value.amplitude : 0.0},
        {"sine offset", value.kind == PinValue::Kind::Sine ? value.offset : 0.0},
    };
    // Fields the kind does not use stand in the table as 0.0, which passes, so one loop serves
    // every kind. The first bad number is the one reported.
    for (const auto& [key, x] : numbers) {
        if (!FitsFloat(x)) {
            // Sine and impulse share the amplitude entry, the only one that can fail for an
            // impulse, so the key need not be looked at.
            const std::string name = value.kind == PinValue::Kind::Impulse ? "impulse amplitude" : key;
            return no(name + " " + NumberText(x) + " does not fit a 32-bit float");
        }
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (value.kind == PinValue::Kind::Impulse && !(value.at >= 0.0 && value.at <= kMaxPatchSeconds)) {
        return no("impulse time " + NumberText(value.at) + " is not between 0 and " + NumberText(kMaxPatchSeconds) + " s");
    }
    switch (pin.datatype) {
    case se::PT_AUDIO:
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            return no("an audio pin takes a number, a ramp, a sine, an impulse or a file");
        }
        return true;
    case se::PT_LIST: {
        const auto items = pin.list_items();
        // A text counts as an item name here, and must match an item exactly, case included.
        if (value.kind == PinValue::Kind::Item || value.kind == PinValue::Kind::Text) {
            if (std::find(items.begin(), items.end(), value.text) == items.end()) {
                return no("'" + value.text + "' is not one of its items (" + pin.extra.value_or("") + ")");
            }
            return true;
        }
        if (value.kind == PinValue::Kind::Number) {
            const double last = LastListIndex(pin);
            if (value.number != std::floor(value.number) || value.number < 0.0 || value.number > last) {
                return no("value " + NumberText(value.number) + " is not an item index from 0 to " + NumberText(last));
            }
            return true;
        }
        return no("a list pin takes an item name or an index");
    }
    case se::PT_TEXT:
        if (value.kind != PinValue::Kind::Text && value.kind != PinValue::Kind::Item) {
            return no("a text pin takes a text");
        }
        return true;
    case se::PT_BOOL:
    case se::PT_FLOAT:
        if (value.kind != PinValue::Kind::Number) {
            return no("a boolean or float pin takes a number");
        }
        return true;
    default:
        return no("pins of this data type take no value");
    }
}

PatchChanges::PatchChanges(std::initializer_list<PatchChange> changes) {
    for (const auto& c : changes) {
        push_back(c);
    }
}

// The list holds its own copies of the changes, so clearing first does no harm even in p = {p[0]}.
PatchChanges& PatchChanges::operator=(std::initializer_list<PatchChange> changes) {
    clear();
    for (const auto& c : changes) {
        push_back(c);
    }
    return *this;
}

// Gives each module and pin pair one index, its place in targets_, so that an entry stores a
// number instead of two strings. Changes to osc/pitch, osc/level and osc/pitch get 0, 1 and 0.
uint32_t PatchChanges::TargetOf(const std::string& module, const std::string& pin) {
    auto key = std::make_pair(module, pin);
    auto it = target_index_.find(key);
    if (it != target_index_.end()) {
        return it->second;
    }
    const uint32_t index = static_cast<uint32_t>(targets_.size());
    targets_.push_back(Target{module, pin});
    target_index_.emplace(std::move(key), index);
    return index;
}

void PatchChanges::push_back(const PatchChange& change) {
    // A value index of -1 means the number sits in the entry itself; value() goes by that sign.
    Entry e{change.time, 0.0, TargetOf(change.module, change.pin), -1};
    const PinValue& v = change.value;
    if (v.kind == PinValue::Kind::Number) {
        e.number = v.number;
    } else if (v.kind == PinValue::Kind::Text || v.kind == PinValue::Kind::Item) {
        // The kind is part of the key, so an item and a text with the same spelling stay apart.
        // Repeats share one slot in values_.
        auto key = std::make_pair(static_cast<int>(v.kind), v.text);
        auto it = text_index_.find(key);
        if (it == text_index_.end()) {
            it = text_index_.emplace(std::move(key), static_cast<int32_t>(values_.size())).first;
            values_.push_back(v);
        }
        e.value = it->second;
    } else {
        // Ramps, sines, impulses and samples get a slot each, even when equal.
        e.value = static_cast<int32_t>(values_.size());
        values_.push_back(v);
    }
    entries_.push_back(e);
}

// All five are emptied together: the entries and both maps hold positions in targets_ and values_,
// and any left over would point at wrong slots.
void PatchChanges::clear() {
    entries_.clear();
    targets_.clear();
    target_index_.clear();
    values_.clear();
    text_index_.clear();
}

// c is not checked and must be below the number of entries. The result is a copy, so changing it
// leaves the list as it was.
PinValue PatchChanges::value(size_t c) const {
    const Entry& e = entries_[c];
    return e.value < 0 ? PinValue::Of(e.number) : values_[static_cast<size_t>(e.value)];
}

PatchChange PatchChanges::operator[](size_t c) const {
    const Target& t = targets_[entries_[c].target];
    return PatchChange{entries_[c].time, t.module, t.pin, value(c)};
}

// An estimate: the index maps, the strings and samples behind values_, and spare capacity are not
// counted.
size_t PatchChanges::bytes() const {
    size_t n = entries_.size() * sizeof(Entry) + values_.size() * sizeof(PinValue);
    for (const auto& t : targets_) {
        n += sizeof(Target) + t.module.size() + t.pin.size();
    }
    return n;
}

}  // namespace modhost
