/*
 * Turns the JSON text of a patch into a Patch, or into one message that says where the fault is.
 * ParsePatchIn drives the work: ParseJson builds the tree while ChangeReader takes the list of
 * changes out of the parse events, then the Read functions go through the rest of the tree in a
 * fixed order. A refusal is thrown as a Failure by Fail and becomes the caller's error text in
 * ParsePatchIn. Placed then reads that text back, turns its wording into a path of keys and looks
 * up the line and column, so the wording of places and PathOf must change together.
 */
#include "patch_json.h"

#include "audio_file.h"
#include "json_place.h"
#include "modhost/names.h"
#include "output_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

namespace modhost {

namespace {

using nlohmann::json;

// Not derived from std::exception, so ParsePatchIn and ChangeReader::Take each catch it by its own
// type, beside json::exception.
struct Failure {
    std::string message;
};

// The ": " between the two parts is more than punctuation: Placed splits the message at the first
// one after the origin. A `where` that held ": " itself would be cut in the wrong spot.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
    throw Failure{where + ": " + why};
}

// The first key of `object` that is not one of `keys`, or null.
const std::string* UnknownKey(const json& object, std::initializer_list<const char*> keys) {
    // The library keeps an object's keys sorted, so "first" means first by name, not by position
    // in the text: with "zeta" and "alpha" both unknown, "alpha" is returned. The pointer refers
    // to the key inside `object` and lasts only as long as that does.
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) return &it.key();
    }
    return nullptr;
}

// "unknown key 'valuse'; did you mean 'values'?"
std::string UnknownKeyMessage(const std::string& key, std::initializer_list<const char*> keys) {
    return "unknown key '" + key + "'" + DidYouMean(key, std::vector<std::string>(keys.begin(), keys.end()));
}

void OnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> keys) {
    if (const std::string* key = UnknownKey(object, keys)) {
        Fail(where, UnknownKeyMessage(*key, keys));
    }
}

// Fifteen digits without trailing zeros: 44100 gives "44100" and 0.1 gives "0.1", where 17 digits
// would show the rounding of the binary value.
std::string Text(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

// true and false do not count as numbers here, so {"time": true} is refused rather than read as 1.
double Number(const json& j, const std::string& where) {
    if (!j.is_number()) {
        Fail(where, "a number is expected");
    }
    return j.get<double>();
}

// A length of time: 0 or more seconds (0: at once).
double Length(const json& j, const std::string& where) {
    const double x = Number(j, where);
    // Written as a negated range so that a NaN, which fails every comparison, would be refused
    // too.
    if (!(x >= 0.0 && x <= kMaxPatchSeconds)) {
        Fail(where, "a length from 0 to " + Text(kMaxPatchSeconds) + " seconds is expected, not " + Text(x));
    }
    return x;
}

// Parses JSON text, refusing a key given twice in one object (the
// library would keep the last one without a word); `also` hears every
// parse event after that check and decides, as a parser callback does,
// what is kept.
json ParseJson(const std::string& text, const std::string& origin, const json::parser_callback_t& also) {
    // The keys of each object open at the moment; a patch's objects hold a
    // few keys each, so a list is searched.
    std::vector<std::vector<std::string>> open;
    // Counts the objects open now, while `open` only grows: the lists of closed objects stay
    // behind to be cleared and used again, so a patch of many small objects does not allocate a
    // new list for each.
    size_t depth_open = 0;
    std::string twice;
    json::parser_callback_t note = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            if (open.size() <= depth_open) open.emplace_back();
            open[depth_open++].clear();
        } else if (event == json::parse_event_t::object_end && depth_open > 0) {
            --depth_open;
        } else if (event == json::parse_event_t::key && depth_open > 0) {
            auto& keys = open[depth_open - 1];
            const std::string& key = parsed.get_ref<const std::string&>();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                // Only noted here, and the parse goes on. A syntax error further down is therefore
                // reported in preference to the repeated key.
                if (twice.empty()) twice = key;
            } else {
                keys.push_back(key);
            }
        }
        return also(depth, event, parsed);
    };
    json root;
    try {
        root = json::parse(text, note);
    } catch (const json::parse_error& e) {
        std::string why = e.what();
        // The library's text starts with its own error code and position; those are cut off, since
        // the position is worded by LineColumn in front. A text without "syntax error" is kept
        // whole.
        const size_t colon = why.find("syntax error");
        // The library counts bytes from 1, so byte 5 is offset 4. The test for 0 keeps the
        // unsigned subtraction from wrapping round.
        Fail(origin + ":" + LineColumn(text, e.byte > 0 ? e.byte - 1 : 0),
             "not valid JSON: " + (colon == std::string::npos ? why : why.substr(colon)));
    }
    if (!twice.empty()) Fail(origin, "the key '" + twice + "' is given twice in one object");
    return root;
}

// A whole number in [low, high], checked before any cast.
double Whole(const json& j, const std::string& where, double low, double high) {
    const double x = Number(j, where);
    // The value counts, not the spelling: 256.0 passes and 256.5 does not. Callers cast the result
    // to an integer, so the range has to be settled here.
    if (!(x >= low && x <= high) || x != std::floor(x)) {
        Fail(where, "a whole number from " + Text(low) + " to " + Text(high) + " is expected");
    }
    return x;
}

// Also the place where a missing key is caught: the readers pass a null for an absent "name",
// "plugin", "from" or "to", and null is not a text.
std::string String(const json& j, const std::string& where) {
    if (!j.is_string()) {
        Fail(where, "a text is expected");
    }
    return j.get<std::string>();
}

// {"file": "in.wav", "channel": 0}: one channel of an audio file, read
// whole; a relative name is taken from the patch file's folder.
PinValue FileValue(const json& f, const std::string& where, const std::string& base_dir) {
    OnlyKeys(f, where, {"file", "channel"});
    // Reading an absent key of a const object is not allowed by the library; Value calls this
    // function only after it has seen "file".
    std::string name = String(f["file"], where + " file");
    // Not checked with Whole, because the upper limit is the file's channel count, known only once
    // the audio has been read.
    const double channel = f.contains("channel") ? Number(f["channel"], where + " channel") : 0.0;
    name = PatchFilePath(base_dir, name);
    std::vector<std::vector<float>> channels;
    int rate = 0;
    std::string why;
    if (!ReadAudio(name, &channels, &rate, &why)) Fail(where + " file", why);
    // The cast drops a fraction, so 1.5 becomes 1 and no longer equals itself, which refuses it. A
    // file with two channels accepts 0 and 1.
    if (channel < 0 || channel != static_cast<double>(static_cast<size_t>(channel)) ||
        static_cast<size_t>(channel) >= channels.size()) {
        Fail(where + " channel", "'" + name + "' has " + std::to_string(channels.size()) +
                                     " channel(s), numbered from 0");
    }
    // The chosen channel is moved out of the list, not copied; the other channels are freed on
    // return.
    auto samples = std::make_shared<const std::vector<float>>(std::move(channels[static_cast<size_t>(channel)]));
    return PinValue::SamplesOf(samples, rate, name, static_cast<int>(channel));
}

// Tries the forms in turn and reports a fault at `where`, which grows by a word at each level
// ("ramp", then "seconds") so that PathOf can follow it down. Files are read right here, so a
// missing audio file makes the patch fail to parse.
PinValue Value(const json& j, const std::string& where, const std::string& base_dir) {
    // Tested without a limit on the number of keys, so that a stray key beside "file" is named by
    // OnlyKeys in FileValue. A stray key beside "ramp", "sine" or "impulse" instead ends at the
    // general message at the bottom.
    if (j.is_object() && j.contains("file")) {
        return FileValue(j, where, base_dir);
    }
    if (j.is_number()) {
        return PinValue::Of(j.get<double>());
    }
    if (j.is_boolean()) {
        // 1 or 0 for an on/off or list pin; the text is kept so that an
        // audio pin, which wants volts, can refuse it.
        PinValue v = PinValue::Of(j.get<bool>() ? 1.0 : 0.0);
        v.text = j.get<bool>() ? "true" : "false";
        return v;
    }
    if (j.is_string()) {
        return PinValue::TextOf(j.get<std::string>());
    }
    if (j.is_object() && j.size() == 1 && j.contains("ramp")) {
        const json& r = j["ramp"];
        if (!r.is_object()) {
            Fail(where, "a ramp is an object {from, to, seconds}");
        }
        OnlyKeys(r, where + " ramp", {"from", "to", "seconds"});
        // Each part may be left out: {"ramp": {"to": 5}} goes from 0 to 5 in 1 second. Only the
        // length is held to a range; the end values may be negative.
        return PinValue::RampOf(r.contains("from") ? Number(r["from"], where + " ramp from") : 0.0,
                                r.contains("to") ? Number(r["to"], where + " ramp to") : 0.0,
                                r.contains("seconds") ? Length(r["seconds"], where + " ramp seconds") : 1.0);
    }
    if (j.is_object() && j.size() == 1 && j.contains("sine")) {
        const json& s = j["sine"];
        if (!s.is_object()) {
            Fail(where, "a sine is an object {frequency, amplitude, offset}");
        }
        OnlyKeys(s, where + " sine", {"frequency", "amplitude", "offset"});
        return PinValue::SineOf(s.contains("frequency") ? Number(s["frequency"], where + " sine frequency") : 440.0,
                                s.contains("amplitude") ? Number(s["amplitude"], where + " sine amplitude") : 5.0,
                                s.contains("offset") ? Number(s["offset"], where + " sine offset") : 0.0);
    }
    if (j.is_object() && j.size() == 1 && j.contains("impulse")) {
        const json& s = j["impulse"];
        if (!s.is_object()) {
            Fail(where, "an impulse is an object {amplitude, time}");
        }
        OnlyKeys(s, where + " impulse", {"amplitude", "time"});
        return PinValue::ImpulseOf(s.contains("amplitude") ? Number(s["amplitude"], where + " impulse amplitude") : 10.0,
                                   s.contains("time") ? Length(s["time"], where + " impulse time") : 0.0);
    }
    // Reached by null, by a list, by an empty object and by an object whose keys fit none of the
    // forms.
    Fail(where, "a value is a number, a text, true/false, {\"ramp\": …}, {\"sine\": …}, {\"impulse\": …} or "
                "{\"file\": …, \"channel\": …}");
}

void SplitPin(const std::string& text, const std::string& where, std::string* module, std::string* pin) {
    // The first dot divides, so a pin name may hold dots and a module name cannot: "a.b.c" is
    // module "a", pin "b.c". ".x" and "x." are refused because one side would be empty.
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
        Fail(where, "'" + text + "' is not of the form module.pin");
    }
    *module = text.substr(0, dot);
    *pin = text.substr(dot + 1);
}

// A key that is absent leaves the value the Patch was constructed with, so the defaults are not
// repeated here.
void ReadSettings(const json& root, const std::string& origin, Patch* p) {
    if (root.contains("sample_rate")) {
        const double r = Number(root["sample_rate"], origin + " sample_rate");
        if (!(r >= kMinSampleRate && r <= kMaxSampleRate) || r != std::floor(r)) {
            Fail(origin + " sample_rate", "a rate from " + Text(kMinSampleRate) + " to " + Text(kMaxSampleRate) +
                                              " Hz is expected, a whole number (audio files store whole rates)");
        }
        p->sample_rate = static_cast<float>(r);
    }
    if (root.contains("block_size")) {
        p->block_size = static_cast<int32_t>(Whole(root["block_size"], origin + " block_size", 1, kMaxBlockSize));
    }
    if (root.contains("seconds")) {
        // Stored before it is checked, which does no harm: `p` is the working copy of ParsePatchIn
        // and is dropped when Fail throws.
        p->seconds = Number(root["seconds"], origin + " seconds");
        if (!(p->seconds >= 0.0 && p->seconds <= kMaxPatchSeconds)) {
            Fail(origin + " seconds", "a length from 0 to " + Text(kMaxPatchSeconds) + " seconds is expected");
        }
    }
}

PatchModule ReadModule(const json& jm, const std::string& where, const std::string& base_dir) {
    if (!jm.is_object()) Fail(where, "a module is an object");
    OnlyKeys(jm, where, {"name", "plugin", "pin_count", "values", "comment"});
    PatchModule pm;
    // The null default turns a missing key into the same refusal as a wrong type, with no separate
    // test.
    pm.name = String(jm.value("name", json()), where + " name");
    pm.plugin = String(jm.value("plugin", json()), where + " plugin");
    if (jm.contains("pin_count")) {
        pm.pin_count = static_cast<int32_t>(Whole(jm["pin_count"], where + " pin_count", 0, 4096));
    }
    if (jm.contains("values")) {
        if (!jm["values"].is_object()) Fail(where + " values", "an object of pin: value is expected");
        // Goes through the pins sorted by name, as the library keeps them, so pm.values does not
        // show the order of the text.
        for (auto it = jm["values"].begin(); it != jm["values"].end(); ++it) {
            pm.values.push_back({it.key(), Value(it.value(), where + " value of '" + it.key() + "'", base_dir)});
        }
    }
    return pm;
}

void ReadModules(const json& root, const std::string& origin, const std::string& base_dir, Patch* p) {
    // The one required key of a patch; "wires", "changes" and "record" may be left out. An empty
    // list is accepted.
    if (!root.contains("modules") || !root["modules"].is_array()) {
        Fail(origin, "'modules' must be a list");
    }
    size_t m = 0;
    for (const json& jm : root["modules"]) {
        // Messages count from 1, so the index is raised before it is used; PathOf takes the 1 off
        // again.
        p->modules.push_back(ReadModule(jm, origin + " module " + std::to_string(++m), base_dir));
    }
}

void ReadWires(const json& root, const std::string& origin, Patch* p) {
    if (!root.contains("wires")) return;
    if (!root["wires"].is_array()) Fail(origin, "'wires' must be a list");
    size_t w = 0;
    for (const json& jw : root["wires"]) {
        const std::string where = origin + " wire " + std::to_string(++w);
        if (!jw.is_object()) Fail(where, "a wire is an object {from, to}");
        OnlyKeys(jw, where, {"from", "to", "comment"});
        PatchWire wire;
        // Only the form module.pin is checked here, not whether such a module or pin exists.
        SplitPin(String(jw.value("from", json()), where + " from"), where + " from", &wire.from_module, &wire.from_pin);
        SplitPin(String(jw.value("to", json()), where + " to"), where + " to", &wire.to_module, &wire.to_pin);
        p->wires.push_back(wire);
    }
}

// One change of the list; its place ("t.json change 3 time") is worded
// only for a message, since a patch may hold very many changes.
PatchChange ReadChange(const json& jc, const std::string& origin, size_t index, const std::string& base_dir) {
    auto where = [&](const char* part) { return origin + " change " + std::to_string(index) + part; };
    if (!jc.is_object()) Fail(where(""), "a change is an object {time, pin, value}");
    // Uses UnknownKey directly instead of OnlyKeys, which would need the place worded even for a
    // change without fault. The list of keys stands twice and both must match.
    if (const std::string* key = UnknownKey(jc, {"time", "pin", "value", "comment"})) {
        Fail(where(""), UnknownKeyMessage(*key, {"time", "pin", "value", "comment"}));
    }
    PatchChange ch;
    const auto time = jc.find("time");
    if (time == jc.end() || !time->is_number()) Fail(where(" time"), "a number is expected");
    ch.time = time->get<double>();
    if (!(ch.time >= 0.0 && ch.time <= kMaxPatchSeconds)) {
        Fail(where(" time"), "a time from 0 to " + Text(kMaxPatchSeconds) + " seconds is expected");
    }
    const auto pin = jc.find("pin");
    if (pin == jc.end() || !pin->is_string()) Fail(where(" pin"), "a text is expected");
    const std::string& text = pin->get_ref<const std::string&>();
    // The same split as SplitPin, repeated so that the place is worded only on failure. A change
    // to the rule for pin names has to be made in both.
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
        Fail(where(" pin"), "'" + text + "' is not of the form module.pin");
    }
    ch.module.assign(text, 0, dot);
    ch.pin.assign(text, dot + 1, std::string::npos);
    const auto value = jc.find("value");
    if (value == jc.end()) Fail(where(""), "it has no value");
    // A plain number, the common case, needs no place worded.
    ch.value = value->is_number() ? PinValue::Of(value->get<double>()) : Value(*value, where(" value"), base_dir);
    return ch;
}

// Reads the list of changes while the parser goes through the text: each
// change becomes the patch's lean form as soon as it is parsed and its
// JSON is dropped, so that a patch of many changes never holds them as a
// JSON tree (several times the size of their text). The first change
// refused is reported once the parts before it in a patch have been read,
// so that a patch's first fault is named first, as the reading order has it.
class ChangeReader {
public:
    // Keeps references to both strings and a pointer to the list, so these must outlive the
    // reader; in ParsePatchIn they do.
    ChangeReader(const std::string& origin, const std::string& base_dir, PatchChanges* out)
        : origin_(origin), base_dir_(base_dir), out_(out) {}

    // At depth 1 come the keys and lists of the patch itself, at depth 2 the elements of such a
    // list. Parts inside a change lie deeper and are kept until the change is complete, when it is
    // taken as a whole.
    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) {
            key_ = parsed.get<std::string>();
        } else if (depth == 1 && event == json::parse_event_t::array_start && key_ == "changes") {
            // A second list of changes replaces the first, as a repeated key does.
            out_->clear();
            failure_.reset();
            count_ = 0;
            inside_ = true;
        } else if (depth == 1 && event == json::parse_event_t::array_end) {
            inside_ = false;
        } else if (inside_ && depth == 2 && Ends(event)) {
            Take(parsed);
            // Tells the parser to drop the element. The "changes" list itself stays in the tree,
            // empty, which is why ParsePatchIn can still test that it is a list.
            return false;
        }
        return true;
    }
    void ThrowFailure() const {
        if (failure_) throw *failure_;
    }

private:
    // An element may be a plain value as well as an object or a list. With "changes": [5] the
    // value event brings the 5 to ReadChange, which refuses it, instead of leaving it unnoticed in
    // the tree.
    static bool Ends(json::parse_event_t event) {
        return event == json::parse_event_t::object_end || event == json::parse_event_t::array_end ||
               event == json::parse_event_t::value;
    }
    void Take(const json& jc) {
        ++count_;
        // After the first failure the remaining changes are skipped, so a later fault cannot
        // replace it and no more audio files are read for them.
        if (failure_) return;
        try {
            out_->push_back(ReadChange(jc, origin_, count_, base_dir_));
        } catch (const Failure& f) {
            // Held back, not passed through the parser: thrown from here it would stop the parse,
            // hiding a syntax error further on and coming before faults in the modules.
            failure_ = f;
        } catch (const json::exception& e) {
            failure_ = Failure{origin_ + ": " + e.what()};
        }
    }

    const std::string& origin_;
    const std::string& base_dir_;
    PatchChanges* out_;
    std::string key_;
    bool inside_ = false;
    size_t count_ = 0;
    std::optional<Failure> failure_;
};

// Entries keep the order of the list, and an endpoint named twice is recorded twice.
void ReadRecord(const json& root, const std::string& origin, Patch* p) {
    if (!root.contains("record")) return;
    if (!root["record"].is_array()) Fail(origin, "'record' must be a list");
    size_t r = 0;
    for (const json& jr : root["record"]) {
        const std::string where = origin + " record " + std::to_string(++r);
        PatchEndpoint e;
        SplitPin(String(jr, where), where, &e.module, &e.pin);
        p->record.push_back(e);
    }
}

}  // namespace

static bool ParsePatchIn(const std::string& text, const std::string& origin, const std::string& base_dir, Patch* patch,
                         std::string* error) {
    try {
        // Everything is built in a local Patch and moved out at the end, so on failure the
        // caller's patch is left as it was.
        Patch p;
        ChangeReader changes(origin, base_dir, &p.changes);
        // The parser's callback type stores a copy of what it is given. The lambda holds a
        // reference, so the state gathered, above all a held failure, ends up in `changes` itself
        // and not in a copy.
        const json root = ParseJson(text, origin, [&changes](int depth, json::parse_event_t event, json& parsed) {
            return changes(depth, event, parsed);
        });
        if (!root.is_object()) {
            Fail(origin, "a patch is a JSON object");
        }
        // Comes before the readers so that a misspelt key is named as such: with "module" for
        // "modules" the message is about the unknown key, not about a missing list.
        OnlyKeys(root, origin, {"sample_rate", "block_size", "seconds", "modules", "wires", "changes", "record", "comment"});
        ReadSettings(root, origin, &p);
        ReadModules(root, origin, base_dir, &p);
        ReadWires(root, origin, &p);
        // ChangeReader reacts only to a list, so without this test "changes": {} would be ignored
        // in silence.
        if (root.contains("changes") && !root["changes"].is_array()) Fail(origin, "'changes' must be a list");
        changes.ThrowFailure();
        ReadRecord(root, origin, &p);
        *patch = std::move(p);
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.message;
        return false;
    } catch (const json::exception& e) {
        // Errors of the library other than syntax errors, such as a number too large for a double
        // (1e999).
        if (error) *error = origin + ": " + e.what();
        return false;
    }
}

namespace {

// The keys and indices a message's place names ("module 2 value of 'Gain'
// ramp seconds" is modules/1/values/Gain/ramp/seconds), in the words the
// messages above use; empty for words it does not know.
std::vector<std::string> PathOf(const std::string& where) {
    std::vector<std::pair<std::string, bool>> words;  // word, quoted
    for (size_t k = 0; k < where.size();) {
        if (where[k] == ' ') {
            ++k;
        } else if (where[k] == '\'') {
            const size_t close = where.find('\'', k + 1);
            // An empty path tells Placed to leave the message without a line and column.
            if (close == std::string::npos) return {};
            words.push_back({where.substr(k + 1, close - k - 1), true});
            k = close + 1;
        } else {
            const size_t end = std::min(where.find(' ', k), where.size());
            words.push_back({where.substr(k, end - k), false});
            k = end;
        }
    }
    // The singular words of the messages with the keys they stand for; "record" is the same in
    // both.
    static const std::pair<const char*, const char*> kLists[] = {
        {"module", "modules"}, {"wire", "wires"}, {"change", "changes"}, {"record", "record"}};
    std::vector<std::string> path;
    for (size_t k = 0; k < words.size(); ++k) {
        const auto& [word, quoted] = words[k];
        const auto list = std::find_if(std::begin(kLists), std::end(kLists), [&](const auto& l) { return word == l.first; });
        if (quoted) return {};
        // Takes two words, the list and its number: "change 3 time" gives changes, 2, time.
        if (list != std::end(kLists) && k + 1 < words.size()) {
            path.push_back(list->second);
            path.push_back(std::to_string(std::atoi(words[++k].first.c_str()) - 1));
        } else if (word == "value" && k + 2 < words.size() && words[k + 1].first == "of" && words[k + 2].second) {
            path.push_back("values");
            path.push_back(words[k + 2].first);
            k += 2;
        } else {
            path.push_back(word);
        }
    }
    return path;
}

// "p.json module 1 ...: why" as "p.json:LINE:COLUMN: module 1 ...: why"
// when the place can be found in the text.
std::string Placed(const std::string& text, const std::string& origin, const std::string& message) {
    if (message.compare(0, origin.size(), origin) != 0 || message.size() <= origin.size() + 1) return message;
    // The search starts behind the origin, so a file name that holds ": " does not split the
    // message too early.
    const size_t colon = message.find(": ", origin.size());
    // "origin: why" (the top) or "origin where: why"; "origin:3:14: ..." is
    // placed already.
    const bool top = message.compare(origin.size(), 2, ": ") == 0;
    if (colon == std::string::npos || (message[origin.size()] != ' ' && !top)) return message;
    // Keeps its leading space, which the final line relies on: " wire 2 from" goes directly behind
    // the colon of the place.
    const std::string where = message.substr(origin.size(), colon - origin.size());
    std::vector<std::string> path = PathOf(where);
    const std::string why = message.substr(colon + 2);
    const std::string unknown = "unknown key '";
    // The place in the message is that of the object; adding the key itself makes the position
    // that of the misspelt word.
    if (why.compare(0, unknown.size(), unknown) == 0) {
        path.push_back(why.substr(unknown.size(), why.find('\'', unknown.size()) - unknown.size()));
    }
    const std::string place = path.empty() ? std::string() : PlaceOf(text, path);
    // Nothing to point at, as when a whole list is missing: the message goes out as it came.
    if (place.empty()) return message;
    return origin + ":" + place + ":" + where + (where.empty() ? " " : ": ") + why;
}

}  // namespace

// Names of audio files are taken from the current folder, since a text has none of its own. The
// search for the place goes through the text again, but only after a failure.
bool ParsePatch(const std::string& text, const std::string& origin, Patch* patch, std::string* error) {
    if (ParsePatchIn(text, origin, ".", patch, error)) return true;
    if (error) *error = Placed(text, origin, *error);
    return false;
}

bool LoadPatchFile(const std::string& path, Patch* patch, std::string* error) {
    std::string text, why;
    if (!ReadTextFile(path, &text, &why)) {
        if (error) *error = "patch file: " + why;
        return false;
    }
    // File names in the patch are taken relative to the patch file (to
    // the current folder for a patch read from stdin).
    const size_t slash = path.find_last_of('/');
    // "songs/t.json" gives "songs" and "t.json" gives ".".
    const std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string origin = path == "-" ? "stdin" : path;
    if (!ParsePatchIn(text, origin, base_dir, patch, error)) {
        if (error) *error = Placed(text, origin, *error);
        return false;
    }
    // Set last because a successful parse replaces the whole patch, and with it a folder stored
    // earlier.
    patch->base_dir = base_dir;
    return true;
}

}  // namespace modhost
