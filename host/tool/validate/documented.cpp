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
        {"morvane value_fanout 1.2.1+", "gui-settle", nullptr, nullptr,
         "a new value is compared exactly with the last one, and a value that is not a number never equals it, so "
         "a NaN is passed on every time; since this host reports every NaN it is set as a change, the outputs "
         "keep notifying one another until the host stops the chain"},
    };
    return table;
}

}  // namespace modhost::validate
