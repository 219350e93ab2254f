// The one request function the host hands to every object it creates, and
// the table that leads from a record's address back to its instance.
#pragma once

#include "se_types.h"

namespace modhost {

class Instance;

int32_t SE_CALL HostCallbackEntry(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                  float opt);

// Safe to call from any thread. A record is unregistered only by the
// instance that registered it.
void RegisterRecord(void* record, Instance* instance, bool gui);
void UnregisterRecord(void* record, Instance* instance);

}  // namespace modhost
