// The floating-point control state of the calling thread, read and set
// around every call into a module: the MXCSR (SSE) and the x87 control
// word. Only x86 has them; elsewhere both read as 0.
#pragma once

#include <cstdint>
#include <string>

namespace modhost::validate {

struct FpState {
    uint32_t mxcsr = 0;     // control bits only (the exception flags are masked out)
    uint16_t x87 = 0;       // control word
    bool operator==(const FpState& o) const { return mxcsr == o.mxcsr && x87 == o.x87; }
    bool operator!=(const FpState& o) const { return !(*this == o); }
};

FpState ReadFpState();
// Sets the control bits (the exception flags are cleared).
void WriteFpState(const FpState& state);
// What changed from `before` to `after`, in words.
std::string DescribeFpChange(const FpState& before, const FpState& after);

}  // namespace modhost::validate
