// The one table of behaviour that the validator would report but that a
// deliverable documents as its own: each entry downgrades one kind of
// finding for one module to a NOTE, and says why.
#pragma once

#include <string>
#include <vector>

namespace modhost::validate {

struct DocumentedBehaviour {
    const char* module_id;  // the module's identifier text
    const char* check;      // the finding it covers
    // Only once this list input has held this item (null: always).
    const char* list_pin;
    const char* item;
    const char* reason;
    // Or only once one of these audio inputs ("a|b|c") has streamed.
    const char* streamed_pins = nullptr;
};

const std::vector<DocumentedBehaviour>& DocumentedBehaviours();
// The entry without conditions for this module and check, or null.
const DocumentedBehaviour* FindDocumented(const std::string& module_id, const std::string& check);

}  // namespace modhost::validate
