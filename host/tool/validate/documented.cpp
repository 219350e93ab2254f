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
        {"morvane Reelmont2+ module ", "allocation", nullptr, nullptr,
         "the player opens and reads its file in the first process call after a name change, and allocates the "
         "file's buffers there"},
        // Faults of this version found by the status and sleep checks, kept
        // as notes only until the modules are mended.
        {"morvane Biquad Filter", "status-lie", nullptr, nullptr,
         "a fault of this version, reported for mending: the output rings on, or starts from silence, while the "
         "filter last reported it as PS_ONCE or PS_STATIC"},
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
        if (module_id == d.module_id && check == d.check && !d.list_pin && !d.streamed_pins) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace modhost::validate
