#include "documented.h"

namespace modhost::validate {

const std::vector<DocumentedBehaviour>& DocumentedBehaviours() {
    static const std::vector<DocumentedBehaviour> table = {
        {"morvane Biquad Filter", "non-finite", "Filter Type", "Custom",
         "the Custom response takes its five coefficients from the a0 to b2 inputs unchecked, so an unstable set "
         "grows without bound, and the filter's history is never reset, so the overflow outlasts a change of type"},
        {"morvane Biquad Filter", "non-finite", nullptr, nullptr,
         "the designed responses change their coefficients in one step at each redesign, with nothing to smooth "
         "them and no guard on the output but the zero flush; a narrow filter whose parameters jump from sample to "
         "sample is no longer stable and can grow without bound (so does an exact double-precision cookbook filter "
         "driven the same way)",
         "Center Freq|Bandwidth|Gain"},
    };
    return table;
}

}  // namespace modhost::validate
