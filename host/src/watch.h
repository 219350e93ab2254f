// Tells the call observer, if there is one, of a call for as long as it
// lasts.
#pragma once

#include "modhost/instance.h"

namespace modhost {

class Watch {
public:
    Watch(CallObserver* observer, const ModuleCall& call) : observer_(observer), call_(call) {
        if (observer_) {
            observer_->Enter(call_);
        }
    }
    ~Watch() {
        if (observer_) {
            observer_->Leave(call_);
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    CallObserver* observer_;
    ModuleCall call_;
};

}  // namespace modhost
