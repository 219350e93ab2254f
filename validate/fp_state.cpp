/*
 * Reads, sets and compares the control settings of the SSE and x87 units of the calling thread.
 * Status bits are masked out on both read and write, so two states differ only when a setting
 * does. On other processors the read gives zeros and the write does nothing, so two reads compare
 * equal.
 */
#include "fp_state.h"

#include <cstdio>

namespace modhost::validate {

namespace {
// MXCSR: bits 0-5 are sticky exception flags, which arithmetic sets; the
// rest control rounding, masks, flush-to-zero and denormals-are-zero.
constexpr uint32_t kMxcsrControl = 0xFFC0u;
// Exception masks (bits 0-5), precision (8-9), rounding (10-11) and the infinity bit (12); the
// rest is reserved.
constexpr uint16_t kX87Control = 0x1F3Fu;

// Both registers number the four modes in this order.
const char* RoundingName(unsigned mode) {
    static const char* const names[] = {"to nearest", "down", "up", "toward zero"};
    return names[mode & 3u];
}
}  // namespace

#if defined(__i386__) || defined(__x86_64__)
FpState ReadFpState() {
    FpState s;
    uint32_t mxcsr = 0;
    uint16_t cw = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    s.mxcsr = mxcsr & kMxcsrControl;
    s.x87 = static_cast<uint16_t>(cw & kX87Control);
    return s;
}

void WriteFpState(const FpState& state) {
    // Reserved bits must be zero, since ldmxcsr faults on them; the zeroed low six bits also clear
    // the sticky SSE flags.
    uint32_t mxcsr = state.mxcsr & kMxcsrControl;
    uint16_t cw = static_cast<uint16_t>((state.x87 & kX87Control) | 0x0040u);  // bit 6 reads as 1
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}
#else
FpState ReadFpState() {
    return {};
}
void WriteFpState(const FpState&) {}
#endif

std::string DescribeFpChange(const FpState& before, const FpState& after) {
    std::string text;
    char part[160];
    if (before.mxcsr != after.mxcsr) {
        std::snprintf(part, sizeof part, "MXCSR 0x%04X to 0x%04X", before.mxcsr, after.mxcsr);
        text += part;
        // Rounding sits in bits 13-14: a change from 0x1F80 to 0x3F80 goes from mode 0 to mode 1,
        // so from nearest to down.
        const unsigned rb = (before.mxcsr >> 13) & 3u, ra = (after.mxcsr >> 13) & 3u;
        if (rb != ra) {
            text += std::string(" (SSE rounding ") + RoundingName(rb) + " to " + RoundingName(ra) + ")";
        }
        if ((before.mxcsr ^ after.mxcsr) & 0x1F80u) {
            text += " (SSE exception masks changed)";
        }
        if ((before.mxcsr ^ after.mxcsr) & 0x8040u) {
            text += " (flush-to-zero or denormals-are-zero changed)";
        }
    }
    if (before.x87 != after.x87) {
        std::snprintf(part, sizeof part, "%sx87 control word 0x%04X to 0x%04X", text.empty() ? "" : ", ",
                      before.x87, after.x87);
        text += part;
        const unsigned rb = (before.x87 >> 10) & 3u, ra = (after.x87 >> 10) & 3u;
        if (rb != ra) {
            text += std::string(" (x87 rounding ") + RoundingName(rb) + " to " + RoundingName(ra) + ")";
        }
        if ((before.x87 ^ after.x87) & 0x003Fu) {
            text += " (x87 exception masks changed)";
        }
        // The usual control word 0x037F is held as 0x033F; a change to 0x023F means 64-bit
        // precision became 53-bit.
        if ((before.x87 ^ after.x87) & 0x0300u) {
            text += " (x87 precision changed)";
        }
    }
    return text;
}

}  // namespace modhost::validate
