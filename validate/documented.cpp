#include "documented.h"

namespace modhost::validate {

const std::vector<DocumentedBehaviour>& DocumentedBehaviours() {
    static const std::vector<DocumentedBehaviour> table = {
        {"morvane Reelmont2+ module ", "allocation", nullptr, nullptr,
         "the player opens and reads its file in the first process call after a name change, and allocates the "
         "file's buffers there"},
    };
    return table;
}

const DocumentedBehaviour* FindDocumented(const std::string& module_id, const std::string& check) {
    for (const auto& d : DocumentedBehaviours()) {
        if (module_id == d.module_id && check == d.check && !d.list_pin && !d.streamed_pins) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace modhost::validate
