// Checks on the GUI side: chains of GUI pin changes must settle.
#include "rig.h"

namespace modhost::validate {

void Rig::CheckGui(const Block& b) {
    if (instance_->gui_error().empty()) {
        return;
    }
    stopped_ = true;
    std::string reason;
    if (nonfinite_input_ && Documented("gui-settle", &reason)) {
        Report(Severity::Note, CheckId::GuiSettle, -1, b.end, instance_->gui_error() + "; documented: " + reason);
    } else if (nonfinite_input_) {
        Report(Severity::Warn, CheckId::GuiSettle, -1, b.end, instance_->gui_error() + " (after a value that is not a number)");
    } else {
        Report(Severity::Fail, CheckId::GuiSettle, -1, b.end, instance_->gui_error());
    }
}

}  // namespace modhost::validate
