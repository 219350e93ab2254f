// Floating-point control of the calling thread.
//
// A state is everything that decides how the thread computes: the rounding
// mode, the exception masks, and on x86 the SSE control register (MXCSR),
// which governs the float arithmetic of every target we build (all of them
// compile float code to SSE). The status flags travel with the state, so
// restoring a state also puts back the flags it was read with.
//
// The truncating state is a state with arithmetic and the current-mode
// float-to-integer conversions (lrintf, rintf, cvtss2si) rounding toward
// zero, and every exception masked. Note that C++'s static_cast from float
// to int truncates whatever the state is; code that relies on a truncating
// conversion should use static_cast and keep its argument inside the range
// of the integer type, and can then run under any state.
//
// Code that runs while a changed state is in force must be compiled with
// se_rounding_math(), so that the compiler neither folds nor moves float
// arithmetic as if rounding were always to nearest.
#pragma once

#include <cfenv>
#include <cstdint>

namespace se {

class FpState {
public:
    // The calling thread's state now.
    static FpState Current();

    // This state with rounding toward zero and every exception masked.
    // The calling thread's own state is left as it was.
    FpState Truncating() const;

    // Makes this the calling thread's state.
    void Apply() const;

    // Masks every exception of the calling thread and changes nothing else
    // (rounding and raised flags stay).
    static void MaskAllExceptions();

private:
    std::fenv_t m_env{};
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    // The C library's environment covers the SSE register on the targets
    // we build, but not every C library does; it is kept and set here too.
    uint32_t m_mxcsr = 0;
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
