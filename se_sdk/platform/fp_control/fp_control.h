// Floating-point control of the calling thread.
//
// A state is what decides how the thread computes: the rounding mode and
// the exception masks. On x86 that is the SSE control register (MXCSR),
// which governs the float arithmetic of every target we build (all of them
// compile float code to SSE), and the x87 control word, which governs the
// x87 unit that 32-bit C libraries still use inside their functions. The
// state is held as exactly those two registers, read and written directly:
// saving and loading the whole <cfenv> environment costs some 80 ns per
// call, far too much for a guard around every process call, and the two
// control registers are all it would change. On other processors the
// state is the <cfenv> environment. Either way, exception flags raised by
// float arithmetic under a guard are gone when the guard ends (on x86 they
// live in the SSE register the guard puts back).
//
// The truncating state is a state with arithmetic and the current-mode
// float-to-integer conversions (lrintf, rintf, cvtss2si) rounding toward
// zero, and every exception masked. C++'s static_cast from float to int
// truncates whatever the state is; code that relies on a truncating
// conversion should use static_cast and keep its argument inside the range
// of the integer type, and can then run under any state.
//
// Code that runs while a changed state is in force must be compiled with
// se_rounding_math(), so that the compiler neither folds nor moves float
// arithmetic as if rounding were always to nearest.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define SE_FP_CONTROL_X86 1
#else
#include <cfenv>
#endif

namespace se {

class FpState {
public:
    // The calling thread's state now.
    static FpState Current();

    // This state with rounding toward zero and every exception masked.
    FpState Truncating() const;
    // This state with rounding to nearest and every exception masked.
    FpState Nearest() const;

    // Makes this the calling thread's state.
    void Apply() const;

    // Masks every exception of the calling thread and changes nothing else.
    static void MaskAllExceptions();

private:
#if SE_FP_CONTROL_X86
    uint32_t m_mxcsr = 0x1F80u;  // the power-on defaults
    uint16_t m_x87 = 0x037Fu;
#else
    std::fenv_t m_env{};
#endif
};

// Applies a state for the lifetime of the guard and then puts back the
// state the thread had when the guard was made (the caller's own state,
// whichever thread it is).
class FpGuard {
public:
    explicit FpGuard(const FpState& state) : m_saved(FpState::Current()) { state.Apply(); }
    ~FpGuard() { m_saved.Apply(); }
    FpGuard(const FpGuard&) = delete;
    FpGuard& operator=(const FpGuard&) = delete;

private:
    FpState m_saved;
};

}  // namespace se
