// A loaded deliverable: its variant, its entries, its description and pin
// list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modhost/dynamic_library.h"
#include "se_types.h"

namespace modhost {

// How a deliverable meets the host: variant A exports "main"; B and C
// export "getModuleProperties" and "makeModule", and C also makes a
// GUI-side object (its description carries the GUI flag).
enum class Variant { A, B, C };
const char* VariantName(Variant v);

struct PinDescription {
    int32_t index = 0;
    int32_t direction = 0;
    int32_t datatype = 0;
    int32_t flags = 0;
    std::string name;
    std::optional<std::string> default_value;
    std::optional<std::string> extra;
    bool has_variable = false;
    bool reserved_clear = true;  // the reserved word came back 0

    bool is_input() const { return direction == se::DIR_IN || direction == se::DIR_SETTING; }
    bool is_output() const { return direction == se::DIR_OUT; }
    bool is_audio() const { return datatype == se::PT_AUDIO; }
    bool gui_only() const { return (flags & se::PF_GUI) && !(flags & se::PF_GUI_AND_DSP); }
    bool autoduplicates() const { return (flags & se::PF_AUTODUPLICATE) != 0; }
    // The items of a list pin.
    std::vector<std::string> list_items() const;
};

struct ModuleDescription {
    std::string name;
    std::string id;
    std::string about;
    int32_t flags = 0;
    int32_t sdk_version = 0;
    int32_t version = 0;  // MOD_GET_VERSION, variant A
};

class Plugin {
public:
    // Loads a deliverable, tells its variant by its exports and reads its
    // description and pins. Null with a message for anything that is not a
    // deliverable of this interface.
    static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error);
    ~Plugin();

    Variant variant() const { return variant_; }
    const std::string& path() const { return path_; }
    const ModuleDescription& description() const { return description_; }
    // The described pins, in index order, as the module lists them.
    const std::vector<PinDescription>& pins() const { return pins_; }
    // Finds a described pin by name (first match) or null.
    const PinDescription* FindPin(const std::string& name) const;
    // True when the last described pin repeats.
    bool autoduplicates() const { return !pins_.empty() && pins_.back().autoduplicates(); }

    se::MainEntryFn main_entry() const { return main_; }
    se::GetModulePropertiesFn get_module_properties() const { return get_properties_; }
    se::MakeModuleFn make_module() const { return make_module_; }

private:
    Plugin() = default;
    bool Describe(std::string* error);

    std::unique_ptr<DynamicLibrary> library_;
    std::string path_;
    Variant variant_ = Variant::A;
    se::MainEntryFn main_ = nullptr;
    se::GetModulePropertiesFn get_properties_ = nullptr;
    se::MakeModuleFn make_module_ = nullptr;
    ModuleDescription description_;
    std::vector<PinDescription> pins_;
};

// The path of deliverable `name` in folder `dir` on this platform.
std::string DeliverablePath(const std::string& dir, const std::string& name);

// A deliverable given by path (it has a folder part or a library suffix)
// is that path; one given by name is the first file of that name in
// `dirs`. Empty when a name is found in none of them.
std::string FindDeliverable(const std::string& name_or_path, const std::vector<std::string>& dirs);

// Names of codes, for messages and listings.
const char* DirectionName(int32_t direction);
const char* DatatypeName(int32_t datatype);
const char* StatusName(int32_t status);
std::string FlagNames(int32_t flags);

}  // namespace modhost
