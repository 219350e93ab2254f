/*
 * Holds a constant table of module behaviours, each row naming a module id, a check and an
 * explanation, and finds the first row that fits a given id and check.
 */
#include "documented.h"

namespace modhost::validate {

const std::vector<DocumentedBehaviour>& DocumentedBehaviours() {
    // Built once, on the first call, and not changed afterwards, so the pointers FindDocumented
    // returns into it stay valid between calls.
    static const std::vector<DocumentedBehaviour> table = {
        {"morvane Reelmont2+ module ", "allocation", nullptr, nullptr,
         "the player opens and reads its file in the first process call after a name change, and allocates the "
         "file's buffers there"},
        // Faults of this version found by the status and sleep checks, kept
        // as notes only until the modules are mended.
        {"morvane Reelmont2+ module ", "status-lie", nullptr, nullptr,
         "a fault of this version, reported for mending: the File Pos output moves by a few units in the last "
         "place after the player reported it as PS_ONCE"},
        {"morvane Reelmont2+ module ", "sleep-run-on", nullptr, nullptr,
         "a fault of this version, reported for mending: the File Pos and Play Length outputs follow their inputs "
         "in the block in which the player falls asleep"},
    };
    return table;
}

const DocumentedBehaviour* FindDocumented(const std::string& module_id, const std::string& check) {
    for (const auto& d : DocumentedBehaviours()) {
        // Both strings must match exactly, including the space that ends the ids in the table.
        // Rows with list_pin or streamed_pins set are passed over.
        if (module_id == d.module_id && check == d.check && !d.list_pin && !d.streamed_pins) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace modhost::validate
