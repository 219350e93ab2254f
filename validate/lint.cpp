// The description lint: what a host reads before it creates anything.
// The exports and records, the module's texts and every pin description.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "AddressAnswer.h"
#include "child.h"
#include "exports.h"
#include "tests.h"

namespace modhost::validate {

namespace {

// Requests from objects made only to be inspected are answered with 0.
int32_t SE_CALL SilentHost(void*, int32_t, int32_t, int32_t, void*, float) {
    return 0;
}

// Accepts a number with spaces on either side, so " 0.5 " passes while "0.5 dB", an empty text and
// one of spaces alone fail. *out may be written even when the answer is false.
bool ParseNumber(const std::string& text, double* out) {
    const char* s = text.c_str();
    while (*s == ' ') {
        ++s;
    }
    if (!*s) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtod(s, &end);
    while (end && *end == ' ') {
        ++end;
    }
    // When strtod converts nothing it leaves end at the first character, which is not the
    // terminator, so such text fails here too.
    return end && *end == '\0';
}

// Stricter than ParseNumber: trailing spaces fail, so "2 " is no index. A value too large for long
// is clamped by strtol and is left to the caller's range check.
bool ParseInteger(const std::string& text, long* out) {
    const char* s = text.c_str();
    char* end = nullptr;
    *out = std::strtol(s, &end, 10);
    return end != s && end && *end == '\0';
}

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i]) {
            return false;
        }
    }
    return true;
}

bool Printable(const std::string& s) {
    // unsigned char matters: bytes from 0x80 up, as in UTF-8 text, would be negative in a signed
    // char and count as control characters.
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            return false;
        }
    }
    return true;
}

// Binds a test context and the deliverable's name to each finding, so the checks pass just
// severity, check, pin and message. Pin -1 stands for the module as a whole. It holds a reference
// and must not outlive the context.
struct Lint {
    TestContext& ctx;
    const std::string instance;

    void Out(Severity s, CheckId check, int32_t pin, const std::string& message) {
        ctx.Report(s, check, instance, pin, false, 0, message);
    }
};

// An audio pin's default and its range text (upper and lower bound, twice).
void LintAudioRange(Lint& lint, const PinDescription& p) {
    const int32_t i = p.index;
    const std::optional<std::string>& def = p.default_value;
    double v = 0.0;
    const bool has_value = def && !def->empty();
    if (has_value && !ParseNumber(*def, &v)) {
        lint.Out(Severity::Fail, CheckId::PinDefault, i, "its default \"" + *def + "\" is not a number");
        return;
    }
    if (p.extra && !p.extra->empty()) {
        double r[4];
        int n = 0;
        std::string rest = *p.extra;
        size_t start = 0;
        bool ok = true;
        // Splits at commas and stops after a fifth part, which is enough to show there are too
        // many; the n < 4 test keeps that part out of r. An empty part counts, so "1,0,1,0," has
        // five parts and is refused.
        while (start <= rest.size() && n < 5) {
            const size_t comma = rest.find(',', start);
            const std::string part = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (n < 4 && !ParseNumber(part, &r[n])) {
                ok = false;
            }
            ++n;
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        // This test must come first: the later branches read all of r, which is filled only when
        // four parts parsed. For "10,-10,1,0" the upper bound is r[0] = 10 and the lower r[1] =
        // -10; a default of 12 is outside, and the second pair is checked for order alone.
        if (!ok || n != 4) {
            lint.Out(Severity::Fail, CheckId::PinRange, i,
                     "its range text \"" + *p.extra + "\" is not four numbers (upper and lower bound, twice)");
        } else if (r[0] < r[1] || r[2] < r[3]) {
            lint.Out(Severity::Fail, CheckId::PinRange, i, "its range text \"" + *p.extra + "\" puts the lower bound first");
        } else if (has_value && (v > r[0] || v < r[1])) {
            lint.Out(Severity::Fail, CheckId::PinDefault, i,
                     "its default " + *def + " lies outside its range \"" + *p.extra + "\"");
        }
    }
}

// A pin's default against its type, list or range.
void LintPinValue(Lint& lint, const PinDescription& p) {
    const int32_t i = p.index;
    const std::optional<std::string>& def = p.default_value;
    switch (p.datatype) {
    case se::PT_LIST: {
        const auto items = p.list_items();
        // Leaves the switch at once, so a list without items is not reported again for a default
        // that cannot match.
        if (!p.extra || p.extra->empty()) {
            lint.Out(Severity::Fail, CheckId::PinExtra, i, "is a list pin without items");
            break;
        }
        for (size_t k = 0; k < items.size(); ++k) {
            if (items[k].empty()) {
                lint.Out(Severity::Warn, CheckId::PinExtra, i, "item " + std::to_string(k) + " of its list is empty");
            }
        }
        // With three items the valid defaults are 0 to 2. A missing default is accepted, but a
        // present empty one fails, unlike on an audio pin.
        if (def) {
            long index = 0;
            if (!ParseInteger(*def, &index)) {
                lint.Out(Severity::Fail, CheckId::PinDefault, i, "its default \"" + *def + "\" is not an item index");
            } else if (index < 0 || index >= static_cast<long>(items.size())) {
                lint.Out(Severity::Fail, CheckId::PinDefault, i,
                         "its default " + *def + " is not an index of its " + std::to_string(items.size()) + " items");
            }
        }
        break;
    }
    case se::PT_BOOL:
        if (def && *def != "0" && *def != "1") {
            lint.Out(Severity::Fail, CheckId::PinDefault, i, "its default \"" + *def + "\" is neither 0 nor 1");
        }
        break;
    case se::PT_FLOAT: {
        double v;
        if (def && !ParseNumber(*def, &v)) {
            lint.Out(Severity::Fail, CheckId::PinDefault, i, "its default \"" + *def + "\" is not a number");
        }
        break;
    }
    case se::PT_AUDIO:
        LintAudioRange(lint, p);
        break;
    default:
        break;
    }
}

// Runs all checks on one description rather than stopping at the first finding, so one pin can
// give several. last says that no description follows, and variant is needed for the GUI flag
// check.
void LintPin(Lint& lint, const PinDescription& p, bool last, Variant variant) {
    const int32_t i = p.index;
    if (p.name.empty()) {
        lint.Out(Severity::Fail, CheckId::PinName, i, "has no name");
    } else if (!Printable(p.name)) {
        lint.Out(Severity::Warn, CheckId::PinName, i, "its name holds control characters");
    }
    if (p.direction != se::DIR_IN && p.direction != se::DIR_OUT && p.direction != se::DIR_SETTING) {
        lint.Out(Severity::Fail, CheckId::PinDirection, i, "has the unknown direction " + std::to_string(p.direction));
    }
    const bool known_type = p.datatype == se::PT_LIST || p.datatype == se::PT_TEXT || p.datatype == se::PT_BOOL ||
                            p.datatype == se::PT_AUDIO || p.datatype == se::PT_FLOAT;
    if (!known_type) {
        // Types 2 and 3 are reported as a warning, any other type outside the list as a failure.
        lint.Out(p.datatype == 2 || p.datatype == 3 ? Severity::Warn : Severity::Fail, CheckId::PinType, i,
                 "has the data type " + std::to_string(p.datatype) + ", which no host gives storage");
    }
    if (p.flags & ~se::PF_KNOWN_BITS) {
        char text[64];
        std::snprintf(text, sizeof text, "sets the unknown flag bits 0x%X", static_cast<unsigned>(p.flags & ~se::PF_KNOWN_BITS));
        lint.Out(Severity::Fail, CheckId::PinFlags, i, text);
    }
    if (!p.reserved_clear) {
        lint.Out(Severity::Warn, CheckId::PinReserved, i, "writes the reserved word of its description");
    }
    if (p.autoduplicates() && !last) {
        lint.Out(Severity::Fail, CheckId::Autoduplicate, i, "repeats (auto-duplicates) but is not the last pin described");
    }
    if ((p.flags & se::PF_FILENAME) && p.datatype != se::PT_TEXT) {
        lint.Out(Severity::Fail, CheckId::PinFlags, i, "is marked as a file name but is not a text pin");
    }
    if ((p.flags & se::PF_FILENAME) && p.datatype == se::PT_TEXT && (!p.extra || p.extra->empty())) {
        lint.Out(Severity::Warn, CheckId::PinExtra, i, "is a file name pin without a file extension");
    }
    if ((p.flags & se::PF_GUI_AND_DSP) && !(p.flags & se::PF_GUI)) {
        lint.Out(Severity::Warn, CheckId::PinFlags, i, "is marked for both sides but not as a GUI pin");
    }
    if ((p.flags & se::PF_GUI) && variant == Variant::A) {
        lint.Out(Severity::Warn, CheckId::PinFlags, i, "is marked as a GUI pin, but the module has no GUI object");
    }

    LintPinValue(lint, p);
}

}  // namespace

// Reads the file rather than the loaded module and reports through a callback, so it needs no test
// context. A table that cannot be read is a warning and ends the check, as the tests below would
// otherwise take it for a file without entries.
void LintExports(const std::string& path, const ExportFinding& report) {
    std::vector<std::string> names;
    std::string error;
    if (!ReadExports(path, &names, &error)) {
        report(Severity::Warn, CheckId::Exports, "its export table was not read: " + error);
        return;
    }
    // A set drops duplicate names and sorts them, so each extra symbol counts once and the message
    // lists them in a fixed order.
    const std::set<std::string> have(names.begin(), names.end());
    const bool has_main = have.count("main") > 0;
    const bool has_props = have.count("getModuleProperties") > 0;
    const bool has_make = have.count("makeModule") > 0;
    // The tests overlap: "main" with "makeModule" but no "getModuleProperties" fails here and
    // again in the next one.
    if (has_props != has_make) {
        report(Severity::Fail, CheckId::Exports,
               std::string("exports ") + (has_props ? "getModuleProperties without makeModule"
                                                    : "makeModule without getModuleProperties"));
    }
    if (has_main && (has_props || has_make)) {
        report(Severity::Fail, CheckId::Exports,
               "exports both \"main\" and the entries of variants B and C; a host may take either");
    }
    if (!has_main && !has_props && !has_make) {
        report(Severity::Fail, CheckId::Exports, "exports none of the entries \"main\", \"getModuleProperties\", \"makeModule\"");
    }
    std::string extra;
    int count = 0;
    for (const std::string& name : have) {
        if (name != "main" && name != "getModuleProperties" && name != "makeModule") {
            // count goes up for each extra name, but only the first eight are spelled out; ten of
            // them give "10 symbol(s)", eight names and ", ...".
            extra += (count++ < 8 ? (extra.empty() ? "" : ", ") + name : std::string());
        }
    }
    if (count > 0) {
        report(Severity::Fail, CheckId::ExportsExtra,
               "exports " + std::to_string(count) + " symbol(s) beyond its entries (" + extra + (count > 8 ? ", ..." : "") +
                   "); a deliverable exports its entries and nothing else");
    }
}

namespace {

// Sent before the checks, so the parent can already know the module's name and pins if a later
// call into it crashes.
void SendIdentity(TestContext& ctx) {
    const Plugin& plugin = ctx.plugin();
    const ModuleDescription& d = plugin.description();
    nlohmann::json identity;
    identity["name"] = d.name;
    identity["id"] = d.id;
    identity["variant"] = VariantName(plugin.variant());
    identity["pins"] = plugin.pins().size();
    // Set to an array first, so that a module without pins sends an empty list rather than leaving
    // the key out.
    identity["pin_names"] = nlohmann::json::array();
    for (const auto& p : plugin.pins()) {
        identity["pin_names"].push_back(p.name);
    }
    ctx.Send("identity", identity);

}

void LintTexts(Lint& lint, const ModuleDescription& d) {
    // Texts.
    if (d.name.empty()) {
        lint.Out(Severity::Fail, CheckId::Texts, -1, "the module has no name");
    }
    if (d.id.empty()) {
        lint.Out(Severity::Fail, CheckId::Texts, -1, "the module has no identifier text");
    }
    if (d.about.empty()) {
        lint.Out(Severity::Warn, CheckId::Texts, -1, "the module has no about text");
    }
    if (!Printable(d.name) || !Printable(d.id)) {
        lint.Out(Severity::Warn, CheckId::Texts, -1, "the module's name or identifier holds control characters");
    }

}

void LintPins(Lint& lint, const Plugin& plugin) {
    const auto& pins = plugin.pins();
    // A list of exactly 1024 fails as well; 1023 is the longest that passes. The loop below still
    // checks the first 1024.
    if (pins.size() >= 1024) {
        lint.Out(Severity::Fail, CheckId::PinCount, -1, "the pin list did not end within 1024 pins");
    }
    for (size_t i = 0; i < pins.size() && i < 1024; ++i) {
        LintPin(lint, pins[i], i + 1 == pins.size(), plugin.variant());
    }

}

// Variant A: the record that main returns.
void* LintRecordA(Lint& lint, const Plugin& plugin, se::DispatcherFn* dispatch) {
    void* record = nullptr;
    // Creates a real object with the silent host as its callback. It stays open through the later
    // checks and is closed by LintTextsOutlive.
    record = plugin.main_entry()(&SilentHost);
    if (!record) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "main returned null");
        return nullptr;
    }
    auto* r = static_cast<se::ModuleRecordA*>(record);
    // A wrong field is reported and the checks go on; only a null record stops them here. The
    // dispatcher is handed back as it is, and RunLint deals with a null one.
    if (r->one != 1) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "the word at offset 40 of its record is " + std::to_string(r->one) + ", not 1");
    }
    if (!r->block) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "its record has no block function");
    }
    if (!r->object) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "its record holds no object address");
    }
    if (!AllZero(r->reserved8, sizeof r->reserved8) || r->reserved20 || r->reserved24 || r->reserved28 ||
        r->reserved36 || !AllZero(r->reserved48, sizeof r->reserved48)) {
        lint.Out(Severity::Warn, CheckId::Record, -1, "reserved words of its record are not zero");
    }
    *dispatch = r->dispatcher;
    return record;
}

// Variant C: the GUI object of kind 2.
void LintGuiObject(Lint& lint, const Plugin& plugin, void* gui, void* host_data) {
    // The other variants are skipped; LintRecordsBC itself reports a GUI object made by variant B.
    if (plugin.variant() == Variant::C) {
        if (!gui) {
            lint.Out(Severity::Fail, CheckId::Entry, -1, "makeModule(0, 2) made no GUI object, though the module has one");
        } else {
            auto* g = static_cast<se::ModuleRecordGui*>(gui);
            // The magic is tested before the other fields, since a record without it may have
            // another layout and its dispatcher must not be called. Both sides are cast to the
            // same unsigned type so that a sign difference cannot matter.
            if (static_cast<uint32_t>(g->magic) != static_cast<uint32_t>(se::GUI_MAGIC)) {
                lint.Out(Severity::Fail, CheckId::Record, -1, "its GUI record's magic is wrong");
            } else {
                if (g->one != 1 || !g->dispatcher || !g->object) {
                    lint.Out(Severity::Fail, CheckId::Record, -1, "its GUI record lacks its 1, dispatcher or object");
                }
                if (g->host_data != host_data) {
                    lint.Out(Severity::Fail, CheckId::Record, -1, "its GUI record does not keep the host data it was given");
                }
                // Closing comes last because the record may be gone afterwards. A missing
                // dispatcher was reported above and is not called.
                if (g->dispatcher && g->dispatcher(gui, se::GUI_CLOSE, 0, 0, nullptr, 0.0f) != 1) {
                    lint.Out(Severity::Warn, CheckId::Record, -1, "its GUI object does not answer 1 to close");
                }
            }
        }
    }
}

// Variants B and C: the entries' answers and the records they make.
void* LintRecordsBC(Lint& lint, const Plugin& plugin, se::DispatcherFn* dispatch) {
    const ModuleDescription& d = plugin.description();
    void* record = nullptr;
    se::ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    // Index 0 is the module under test; a deliverable is expected to hold just that one, so index
    // 1 must be answered with 0.
    if (plugin.get_module_properties()(1, &info) != 0) {
        lint.Out(Severity::Fail, CheckId::Entry, -1, "getModuleProperties answers for index 1");
    }
    // Its address is the token the record has to store; the value is not used, and SilentHost
    // ignores its arguments and does not read through it.
    int host_data = 0;
    record = plugin.make_module()(0, 1, &SilentHost, &host_data);
    if (!record) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "makeModule(0, 1) returned null");
        return nullptr;
    }
    auto* r = static_cast<se::ModuleRecordDsp*>(record);
    if (r->one != 1) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "the word at offset 4 of its record is " + std::to_string(r->one) + ", not 1");
    }
    if (r->host_data != &host_data) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "its record does not keep the host data it was given");
    }
    if (!r->object || !r->process || !r->event) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "its record lacks the object, process or event address");
    }
    if (r->reserved16 || !AllZero(r->reserved32, sizeof r->reserved32)) {
        lint.Out(Severity::Warn, CheckId::Record, -1, "reserved words of its record are not zero");
    }
    *dispatch = r->dispatcher;
    void* other = plugin.make_module()(1, 1, &SilentHost, nullptr);
    if (other) {
        lint.Out(Severity::Fail, CheckId::Entry, -1, "makeModule creates an object for index 1");
        // The object asked for was of kind 1, so its record layout is known and it can be closed.
        // An object of kind 3 below is left open, as its layout is not known.
        static_cast<se::ModuleRecordDsp*>(other)->dispatcher(other, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
    }
    void* odd = plugin.make_module()(0, 3, &SilentHost, nullptr);
    if (odd) {
        lint.Out(Severity::Fail, CheckId::Entry, -1, "makeModule creates an object of kind 3");
    }
    // A GUI object made by mistake is left alone: its kind is unknown.
    void* gui = plugin.make_module()(0, 2, &SilentHost, &host_data);
    if (plugin.variant() == Variant::B && gui) {
        lint.Out(Severity::Fail, CheckId::Entry, -1, "makeModule creates a GUI object though the module has none");
    }
    LintGuiObject(lint, plugin, gui, &host_data);
    if (plugin.variant() == Variant::B && *dispatch) {
        // The call is made on all targets, so the opcode is exercised even where the result cannot
        // be judged.
        const int32_t answer = (*dispatch)(record, se::MOD_GET_PROCESS_INFO, 0, 0, nullptr, 0.0f);
        // The answer is an address in an int32 on 32-bit targets only.
        if (se::kAddressInResult && answer == 0) {
            lint.Out(Severity::Warn, CheckId::Record, -1, "opcode 13 does not give the process information");
        }
    }
    if (plugin.variant() == Variant::B && d.sdk_version != se::SDK_VERSION_B) {
        lint.Out(Severity::Note, CheckId::Texts, -1, "its framework version is " + std::to_string(d.sdk_version));
    }
    // Variant C has two accepted framework versions and B has one; any other gives a note, not a
    // failure.
    if (plugin.variant() == Variant::C && d.sdk_version != se::SDK_VERSION_C1 && d.sdk_version != se::SDK_VERSION_C2) {
        lint.Out(Severity::Note, CheckId::Texts, -1, "its framework version is " + std::to_string(d.sdk_version));
    }
    return record;
}

// The answers to questions outside the pin list, and to the same question
// asked twice.
void LintQueries(Lint& lint, const Plugin& plugin, void* record, se::DispatcherFn dispatch) {
    const auto& pins = plugin.pins();
    se::PinInfo info;
    // Cleared before each question, so that what is found in info afterwards came from this
    // answer.
    std::memset(&info, 0, sizeof info);
    if (dispatch(record, se::MOD_GET_PIN_INFO, -1, 0, &info, 0.0f) != 0) {
        lint.Out(Severity::Fail, CheckId::PinCount, -1, "describes a pin for index -1");
    }
    std::memset(&info, 0, sizeof info);
    const int32_t past = static_cast<int32_t>(pins.size());
    // A list that reached 1024 has no known end to ask beyond. With 5 pins the question is for
    // index 12; the answer must be 0 and the zeroed record must stay untouched.
    if (past < 1024) {
        if (dispatch(record, se::MOD_GET_PIN_INFO, past + 7, 0, &info, 0.0f) != 0) {
            lint.Out(Severity::Fail, CheckId::PinCount, -1, "describes a pin past the end of its list");
        } else if (!AllZero(&info, sizeof info)) {
            lint.Out(Severity::Fail, CheckId::PinCount, -1, "writes into the record of a pin past the end of its list");
        }
    }
    // Asked twice, a description must not change.
    for (const auto& p : pins) {
        std::memset(&info, 0, sizeof info);
        // Names are compared by content, so a new address with the same text passes. The null test
        // must precede that comparison, because a std::string cannot be compared with a null
        // pointer. Default and extra texts are not compared.
        if (dispatch(record, se::MOD_GET_PIN_INFO, p.index, 0, &info, 0.0f) != 1 || info.datatype != p.datatype ||
            info.direction != p.direction || info.flags != p.flags || !info.name || p.name != info.name) {
            lint.Out(Severity::Fail, CheckId::PinStable, p.index, "describes this pin differently when asked again");
        }
    }
    if (plugin.variant() == Variant::A && dispatch(record, se::MOD_QUEUE_EMPTY, 0, 0, nullptr, 0.0f) != 1) {
        lint.Out(Severity::Warn, CheckId::Record, -1, "opcode 10 does not answer 1 for an object with no event queued");
    }
    if (dispatch(record, 99, 0, 0, nullptr, 0.0f) != 0) {
        lint.Out(Severity::Warn, CheckId::Record, -1, "answers an opcode that is not part of the interface (99)");
    }
}

// Keeps each text's address beside a copy, closes the object, then compares the two. It must be
// the last check on the record, which is not usable after the close.
void LintTextsOutlive(Lint& lint, const Plugin& plugin, void* record, se::DispatcherFn dispatch) {
    const auto& pins = plugin.pins();
    se::PinInfo info;
    // The texts of a description stay valid while the deliverable is
    // loaded, also after the object that gave them is gone.
    std::vector<std::pair<const char*, std::string>> texts;
    {
        se::ModuleInfo mi;
        std::memset(&mi, 0, sizeof mi);
        // Variant A describes its module through the object; B and C do so through an exported
        // function, which needs none.
        if (plugin.variant() == Variant::A) {
            dispatch(record, se::MOD_GET_MODULE_INFO, 0, 0, &mi, 0.0f);
        } else {
            plugin.get_module_properties()(0, &mi);
        }
        for (const char* t : {mi.name, mi.id, mi.about}) {
            if (t) {
                texts.push_back({t, t});
            }
        }
        for (const auto& p : pins) {
            std::memset(&info, 0, sizeof info);
            dispatch(record, se::MOD_GET_PIN_INFO, p.index, 0, &info, 0.0f);
            for (const char* t : {static_cast<const char*>(info.name), static_cast<const char*>(info.default_value),
                                  static_cast<const char*>(info.extra)}) {
                if (t) {
                    texts.push_back({t, t});
                }
            }
        }
    }
    if (dispatch(record, se::MOD_CLOSE, 0, 0, nullptr, 0.0f) != 1) {
        lint.Out(Severity::Warn, CheckId::Record, -1, "does not answer 1 to close");
    }
    // Reading a stale address may crash the process, so the step is noted before the loop starts.
    NoteStep("reading the description texts after the object that gave them was closed");
    for (const auto& [address, copy] : texts) {
        // Compares the characters now at the address with the copy; one changed text is enough, so
        // the loop ends at the first.
        if (copy != address) {
            lint.Out(Severity::Fail, CheckId::Texts, -1,
                     "a description text (\"" + copy.substr(0, 40) + "\") changed once the object that gave it was closed");
            break;
        }
    }
}

}  // namespace

// Checks the export table and the descriptions already collected first and makes objects only
// afterwards, so those findings are reported before a call into a new object can crash.
void RunLint(TestContext& ctx) {
    const Plugin& plugin = ctx.plugin();
    Lint lint{ctx, ctx.deliverable()};
    SendIdentity(ctx);
    LintExports(plugin.path(), [&](Severity severity, CheckId check, const std::string& message) {
        lint.Out(severity, check, -1, message);
    });
    LintTexts(lint, plugin.description());
    LintPins(lint, plugin);
    // The records, and the answers to questions outside the list.
    se::DispatcherFn dispatch = nullptr;
    void* record = plugin.variant() == Variant::A ? LintRecordA(lint, plugin, &dispatch)
                                                  : LintRecordsBC(lint, plugin, &dispatch);
    if (!record) {
        return;
    }
    // Without a dispatcher no further question can be put, and the object cannot be closed either.
    if (!dispatch) {
        lint.Out(Severity::Fail, CheckId::Record, -1, "its record has no dispatcher");
        return;
    }
    // The order is fixed: LintTextsOutlive closes the record that LintQueries needs.
    LintQueries(lint, plugin, record, dispatch);
    LintTextsOutlive(lint, plugin, record, dispatch);
}

}  // namespace modhost::validate
