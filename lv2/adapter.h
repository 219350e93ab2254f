// The LV2 plug-in that wraps one deliverable: it loads the deliverable from
// its bundle through our host library and drives it as modhost does.
#pragma once

#include <lv2/core/lv2.h>

namespace selv2 {

// The descriptor of the plug-in for `deliverable`; the same adapter code
// serves every bundle, each built with its own name.
const LV2_Descriptor* Descriptor(const char* deliverable);

}  // namespace selv2
