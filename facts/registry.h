// Every deliverable's descriptor (se::ModuleFacts, in its module folder's
// descriptor.h), for the host-side tools. The build writes the list from
// cmake/Deliverables.cmake, so a new deliverable is found here without an
// edit.
#pragma once

#include <string>
#include <vector>

#include "ModuleFacts.h"

namespace se_facts {

// All descriptors, in the order of the list of deliverables.
const std::vector<const se::ModuleFacts*>& All();
// The descriptor of a deliverable by its name, or of a module by its
// identifier text; null when none has it.
const se::ModuleFacts* ByDeliverable(const std::string& deliverable);
const se::ModuleFacts* ById(const std::string& id);

// A cycle of wires may run through the module with this identifier text
// (its output is its input one sample late).
bool CarriesFeedback(const std::string& id);

// The row of pin `index`, where a repeating last pin stands for every pin
// past it; null for a negative index or facts without rows.
const se::PinFacts* PinRow(const se::ModuleFacts& facts, int32_t index);

// Names for outside hosts and documents.
const char* RoleName(se::PinRole role);
const char* UnitName(se::Unit unit);       // "Hz", "dB", "octaves", "V", "s", "ms", or ""
const char* ClassName(se::PluginClass c);  // "filter", "mixer", ...

}  // namespace se_facts
