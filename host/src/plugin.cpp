/*
 * Turns a module library on disk into a description the host can read before it runs any audio.
 * Plugin::Load opens the library, looks up its entry points and calls Describe, which picks the
 * variant from the symbols found, makes one temporary record, questions it and closes it again.
 * What is learned stays in description_, variant_ and pins_, while the entry points are kept so
 * that instances can be made later. The free functions locate a deliverable on disk and turn
 * numeric pin codes into short words.
 */
#include "modhost/plugin.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host_callback.h"

namespace modhost {

namespace {
// Bounds the pin list of a module that never answers false.
constexpr int32_t kMaxPins = 1024;

// Pads to eight digits, so 42 reads 0x0000002A; that is ten characters plus the terminator, within
// the 16-byte buffer.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Keeps a null pointer distinct from an empty string, and copies the characters so the result does
// not depend on the module's memory.
std::optional<std::string> Text(const char* p) {
    if (!p) {
        return std::nullopt;
    }
    return std::string(p);
}
}  // namespace

const char* VariantName(Variant v) {
    switch (v) {
    case Variant::A:
        return "A";
    case Variant::B:
        return "B";
    case Variant::C:
        return "C";
    }
    return "?";
}

// Splits at commas without trimming: "a, b" gives "a" and " b". An empty item in the middle is
// kept, but a trailing comma adds none, and empty text gives no items, just as an absent extra
// does.
std::vector<std::string> PinDescription::list_items() const {
    std::vector<std::string> items;
    if (!extra) {
        return items;
    }
    std::string item;
    std::istringstream in(*extra);
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    return items;
}

// Returns null on failure, and the unique_ptr then releases the half-filled plugin together with
// its library.
std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error) {
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->path_ = path;
    plugin->library_ = DynamicLibrary::Open(path, error);
    if (!plugin->library_) {
        return nullptr;
    }
    // The three lookups are not checked here; Describe tests the pointers and decides which
    // combination is enough.
    plugin->main_ = reinterpret_cast<se::MainEntryFn>(plugin->library_->Symbol("main"));
    plugin->get_properties_ =
        reinterpret_cast<se::GetModulePropertiesFn>(plugin->library_->Symbol("getModuleProperties"));
    plugin->make_module_ = reinterpret_cast<se::MakeModuleFn>(plugin->library_->Symbol("makeModule"));
    if (!plugin->Describe(error)) {
        return nullptr;
    }
    return plugin;
}

Plugin::~Plugin() = default;

// Returns the first match when names repeat, or null when there is none. The pointer leads into
// pins_, so it must not outlive the plugin.
const PinDescription* Plugin::FindPin(const std::string& name) const {
    for (const auto& p : pins_) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

bool Plugin::Describe(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = "'" + path_ + "' is not a module deliverable: " + why;
        }
        return false;
    };

    // Either branch below fills these two, so the pin loop serves both kinds of record.
    void* record = nullptr;
    se::DispatcherFn dispatch = nullptr;
    // Both symbols are needed for this branch, and it wins over main when a library exports all
    // three. With only one of the two present, main is tried instead.
    if (get_properties_ && make_module_) {
        se::ModuleInfo info;
        // Fields the module leaves untouched then read as null or 0, which the lines below turn
        // into empty strings.
        std::memset(&info, 0, sizeof info);
        if (get_properties_(0, &info) != 1) {
            return fail("getModuleProperties(0) did not answer 1");
        }
        description_.name = info.name ? info.name : "";
        description_.id = info.id ? info.id : "";
        description_.about = info.about ? info.about : "";
        description_.flags = info.flags;
        description_.sdk_version = info.sdk_version;
        variant_ = (info.flags & se::MODULE_INFO_FLAG_HAS_GUI) ? Variant::C : Variant::B;
        // The last argument is null because no Instance exists yet; HostScheduled::Make passes its
        // instance there.
        record = make_module_(0, 1, &HostCallbackEntry, nullptr);
        if (!record) {
            return fail("makeModule(0, 1) returned null");
        }
        auto* r = static_cast<se::ModuleRecordDsp*>(record);
        // Checked before the dispatcher is read, since a wrong magic means the record cannot be
        // relied on to have this layout.
        if (static_cast<uint32_t>(r->magic) != static_cast<uint32_t>(se::MODULE_MAGIC)) {
            return fail("its record's magic is " + Hex(static_cast<uint32_t>(r->magic)) + ", not 0x5345507B");
        }
        dispatch = r->dispatcher;
    } else if (main_) {
        variant_ = Variant::A;
        record = main_(&HostCallbackEntry);
        if (!record) {
            return fail("main returned null");
        }
        auto* r = static_cast<se::ModuleRecordA*>(record);
        if (static_cast<uint32_t>(r->magic) != static_cast<uint32_t>(se::MODULE_MAGIC)) {
            return fail("its record's magic is " + Hex(static_cast<uint32_t>(r->magic)) + ", not 0x5345507B");
        }
        dispatch = r->dispatcher;
        se::ModuleInfo info;
        std::memset(&info, 0, sizeof info);
        // This variant describes itself only through its dispatcher, so the pointer has to be
        // tested here, ahead of the shared test below.
        if (!dispatch || dispatch(record, se::MOD_GET_MODULE_INFO, 0, 0, &info, 0.0f) != 1) {
            return fail("it does not describe itself (opcode 9)");
        }
        description_.name = info.name ? info.name : "";
        description_.id = info.id ? info.id : "";
        description_.about = info.about ? info.about : "";
        description_.flags = info.flags;
        description_.sdk_version = info.sdk_version;
        description_.version = dispatch(record, se::MOD_GET_VERSION, 0, 0, nullptr, 0.0f);
    } else {
        return fail("it exports neither \"main\" nor \"getModuleProperties\" and \"makeModule\"");
    }
    if (!dispatch) {
        return fail("its record has no dispatcher");
    }

    // Pins are asked for by rising index until the module answers 0, so a module that answers 0 at
    // index 3 has pins 0, 1 and 2.
    for (int32_t i = 0; i < kMaxPins; ++i) {
        se::PinInfo info;
        std::memset(&info, 0, sizeof info);
        if (dispatch(record, se::MOD_GET_PIN_INFO, i, 0, &info, 0.0f) == 0) {
            break;
        }
        PinDescription p;
        p.index = i;
        p.direction = info.direction;
        p.datatype = info.datatype;
        p.flags = info.flags;
        p.name = info.name ? info.name : "";
        p.default_value = Text(info.default_value);
        p.extra = Text(info.extra);
        // Only the presence of a variable is kept, not its address, because the record is closed
        // below.
        p.has_variable = info.variable != nullptr;
        p.reserved_clear = info.reserved == 0;
        pins_.push_back(std::move(p));
    }
    // The record is finished with once closed. Names and texts were already copied into strings,
    // so the description stays valid.
    dispatch(record, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
    return true;
}

std::string DeliverablePath(const std::string& dir, const std::string& name) {
    return dir + "/" + DeliverableFileName(name);
}

// Anything with a slash or backslash, or ending in .so or .dll, counts as a path and is returned
// without checking that it exists. Other names are tried in each directory in order; the first
// file that opens wins, and an empty string means none did.
std::string FindDeliverable(const std::string& name_or_path, const std::vector<std::string>& dirs) {
    const std::string& s = name_or_path;
    const bool is_path = s.find('/') != std::string::npos || s.find('\\') != std::string::npos ||
                         (s.size() > 3 && s.compare(s.size() - 3, 3, ".so") == 0) ||
                         (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0);
    if (is_path) {
        return s;
    }
    for (const auto& dir : dirs) {
        const std::string candidate = DeliverablePath(dir, s);
        if (std::ifstream(candidate, std::ios::binary).good()) {
            return candidate;
        }
    }
    return std::string();
}

// The codes come straight from a module, so an unknown one yields "?" and not an error; the next
// two functions do the same.
const char* DirectionName(int32_t direction) {
    switch (direction) {
    case se::DIR_IN:
        return "in";
    case se::DIR_OUT:
        return "out";
    case se::DIR_SETTING:
        return "setting";
    default:
        return "?";
    }
}

const char* DatatypeName(int32_t datatype) {
    switch (datatype) {
    case se::PT_LIST:
        return "list";
    case se::PT_TEXT:
        return "text";
    case se::PT_BOOL:
        return "bool";
    case se::PT_AUDIO:
        return "audio";
    case se::PT_FLOAT:
        return "float";
    default:
        return "?";
    }
}

const char* StatusName(int32_t status) {
    switch (status) {
    case se::PS_STATIC:
        return "static";
    case se::PS_ONCE:
        return "once";
    case se::PS_STREAMING:
        return "streaming";
    default:
        return "?";
    }
}

// Lists names in table order, whatever the bit values, separated by commas. Zero gives an empty
// string.
std::string FlagNames(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } kNames[] = {
        {se::PF_FLAG4, "rename"},       {se::PF_AUTODUPLICATE, "autoduplicate"},
        {se::PF_FILENAME, "filename"},  {se::PF_FLAG40, "flag40"},
        {se::PF_FLAG200, "flag200"},    {se::PF_GUI, "gui"},
        {se::PF_GUI_AND_DSP, "gui+dsp"},
    };
    std::string out;
    int32_t rest = flags;
    for (const auto& n : kNames) {
        if (flags & n.bit) {
            if (!out.empty()) {
                out += ",";
            }
            out += n.name;
            rest &= ~n.bit;
        }
    }
    // Bits that no table entry covered are shown together as one hex number, so nothing set in
    // flags is lost.
    if (rest) {
        if (!out.empty()) {
            out += ",";
        }
        out += Hex(static_cast<uint32_t>(rest));
    }
    return out;
}

}  // namespace modhost
