// The one export of a bundle's adapter library. SE_LV2_DELIVERABLE names
// the deliverable the bundle carries.
#include "adapter.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? selv2::Descriptor(SE_LV2_DELIVERABLE) : nullptr;
}
