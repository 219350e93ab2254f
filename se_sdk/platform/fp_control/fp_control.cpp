#include "fp_control.h"

#if SE_FP_CONTROL_X86
#include <xmmintrin.h>
#endif

namespace se {

#if SE_FP_CONTROL_X86

namespace {
// MXCSR: six exception flags, six mask bits, rounding control.
constexpr uint32_t kMxcsrMasks = 0x1F80u;
constexpr uint32_t kMxcsrRounding = 0x6000u;
constexpr uint32_t kMxcsrTowardZero = 0x6000u;
// x87 control word: six mask bits, rounding control.
constexpr uint16_t kX87Masks = 0x003Fu;
constexpr uint16_t kX87Rounding = 0x0C00u;
constexpr uint16_t kX87TowardZero = 0x0C00u;

inline uint16_t ReadX87() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void WriteX87(uint16_t cw) {
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}
}  // namespace

FpState FpState::Current() {
    FpState s;
    s.m_mxcsr = _mm_getcsr();
    s.m_x87 = ReadX87();
    return s;
}

void FpState::Apply() const {
    _mm_setcsr(m_mxcsr);
    WriteX87(m_x87);
}

FpState FpState::Truncating() const {
    FpState t = *this;
    t.m_mxcsr = (m_mxcsr & ~kMxcsrRounding) | kMxcsrTowardZero | kMxcsrMasks;
    t.m_x87 = static_cast<uint16_t>((m_x87 & ~kX87Rounding) | kX87TowardZero | kX87Masks);
    return t;
}

FpState FpState::Nearest() const {
    FpState t = *this;
    t.m_mxcsr = (m_mxcsr & ~kMxcsrRounding) | kMxcsrMasks;
    t.m_x87 = static_cast<uint16_t>((m_x87 & ~kX87Rounding) | kX87Masks);
    return t;
}

void FpState::MaskAllExceptions() {
    _mm_setcsr(_mm_getcsr() | kMxcsrMasks);
    WriteX87(static_cast<uint16_t>(ReadX87() | kX87Masks));
}

#else

FpState FpState::Current() {
    FpState s;
    std::fegetenv(&s.m_env);
    return s;
}

void FpState::Apply() const {
    std::fesetenv(&m_env);
}

namespace {

// <cfenv> changes only the thread's own environment: make the derived one
// on the thread, read it back, and put the thread's state back.
FpState WithRounding(const FpState& state, int rounding) {
    const FpState before = FpState::Current();
    state.Apply();
    std::fenv_t held;
    std::feholdexcept(&held);  // masks every exception, clears the flags
    std::fesetround(rounding);
    const FpState result = FpState::Current();
    before.Apply();
    return result;
}

}  // namespace

FpState FpState::Truncating() const {
    return WithRounding(*this, FE_TOWARDZERO);
}

FpState FpState::Nearest() const {
    return WithRounding(*this, FE_TONEAREST);
}

void FpState::MaskAllExceptions() {
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    std::fenv_t held;
    std::feholdexcept(&held);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
}

#endif

}  // namespace se
