/*
 * Flattens the notes of the module descriptors into one table, built on the first call and kept
 * unchanged afterwards, so pointers returned by the lookup stay valid.
 */
#include "documented.h"

#include "registry.h"

namespace modhost::validate {

const std::vector<DocumentedBehaviour>& DocumentedBehaviours() {
    // Each module's notes are in its descriptor.
    static const std::vector<DocumentedBehaviour> table = [] {
        std::vector<DocumentedBehaviour> t;
        for (const se::ModuleFacts* f : se_facts::All()) {
            for (int32_t i = 0; i < f->note_count; ++i) {
                const se::ValidatorNote& n = f->notes[i];
                t.push_back({f->id, n.check, n.list_pin, n.item, n.reason, n.streamed_pins});
            }
        }
        return t;
    }();
    return table;
}

const DocumentedBehaviour* FindDocumented(const std::string& module_id, const std::string& check) {
    for (const auto& d : DocumentedBehaviours()) {
        // Notes with list_pin or streamed_pins set are passed over, so nullptr can also mean that
        // only such notes match.
        if (module_id == d.module_id && check == d.check && !d.list_pin && !d.streamed_pins) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace modhost::validate
