#include "documented.h"

namespace modhost::validate {

const std::vector<DocumentedBehaviour>& DocumentedBehaviours() {
    static const std::vector<DocumentedBehaviour> table = {
        {"morvane Biquad Filter", "non-finite", "Filter Type", "Custom",
         "the Custom response takes its five coefficients from the a0 to b2 inputs unchecked, so an unstable set "
         "grows without bound, and the filter's history is never reset, so the overflow outlasts a change of type"},
    };
    return table;
}

}  // namespace modhost::validate
