#include "fp_control.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define SE_FP_X86 1
#include <xmmintrin.h>
#endif

namespace se {

#if SE_FP_X86
namespace {
// MXCSR fields.
constexpr uint32_t kMxcsrFlags = 0x003Fu;        // raised exceptions
constexpr uint32_t kMxcsrMasks = 0x1F80u;        // one mask bit per exception
constexpr uint32_t kMxcsrRounding = 0x6000u;     // rounding control
constexpr uint32_t kMxcsrTowardZero = 0x6000u;
}  // namespace
#endif

FpState FpState::Current() {
    FpState s;
    std::fegetenv(&s.m_env);
#if SE_FP_X86
    s.m_mxcsr = _mm_getcsr();
#endif
    return s;
}

void FpState::Apply() const {
    std::fesetenv(&m_env);
#if SE_FP_X86
    _mm_setcsr(m_mxcsr);
#endif
}

FpState FpState::Truncating() const {
    // <cfenv> can only change the thread's own environment, so the derived
    // environment is made on the thread and read back, and the thread's
    // state is put back afterwards.
    const FpState before = Current();
    Apply();
    std::fenv_t held;
    std::feholdexcept(&held);  // masks every exception, clears the flags
    std::fesetround(FE_TOWARDZERO);
    FpState result = Current();
#if SE_FP_X86
    result.m_mxcsr = (result.m_mxcsr & ~(kMxcsrRounding | kMxcsrFlags)) | kMxcsrTowardZero | kMxcsrMasks;
#endif
    before.Apply();
    return result;
}

void FpState::MaskAllExceptions() {
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    std::fenv_t held;
    std::feholdexcept(&held);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
#if SE_FP_X86
    _mm_setcsr(_mm_getcsr() | kMxcsrMasks);
#endif
}

}  // namespace se
