// The floating-point control layer, checked on the thread itself: what the
// rounding mode, the SSE control register and the x87 control word hold,
// and how float arithmetic and conversions round under each state.
#include "FloatBits.h"
#include "fp_control.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#define TEST_X86 1
#include <xmmintrin.h>
#endif

namespace {

using se::FpGuard;
using se::FpState;

#if TEST_X86
constexpr uint32_t kMxcsrMasks = 0x1F80u;
constexpr uint32_t kMxcsrRounding = 0x6000u;
constexpr uint32_t kMxcsrDivideByZeroMask = 0x0200u;
constexpr uint16_t kX87Masks = 0x003Fu;
constexpr uint16_t kX87Rounding = 0x0C00u;

uint16_t X87Control() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
#endif

// The float nearest to `exact` on the side of zero, computed without the
// rounding mode: the reference for arithmetic that truncates.
float TowardZero(double exact) {
    float f = static_cast<float>(exact);
    if (std::fabs(static_cast<double>(f)) > std::fabs(exact)) {
        f = std::nextafter(f, 0.0f);
    }
    return f;
}

// Every test leaves the thread as it found it.
class FpControl : public ::testing::Test {
protected:
    void SetUp() override { m_entry = FpState::Current(); }
    void TearDown() override { m_entry.Apply(); }
    FpState m_entry;
};

TEST_F(FpControl, TruncatingStateRoundsArithmeticTowardZero) {
    struct Case {
        float a, b;
    };
    // Quotients that are inexact and round away from zero under the
    // default mode, in both signs.
    const Case cases[] = {{1.0f, 3.0f}, {-1.0f, 3.0f}, {2.0f, 3.0f}, {-2.0f, 3.0f}, {1.0f, 7.0f}, {10.0f, -9.0f}};
    const FpState truncating = FpState::Current().Truncating();
    for (const Case& c : cases) {
        volatile float a = c.a, b = c.b;
        const double exact = static_cast<double>(c.a) / static_cast<double>(c.b);
        float q;
        {
            FpGuard guard(truncating);
            q = a / b;
        }
        EXPECT_EQ(se::BitsOf(q), se::BitsOf(TowardZero(exact))) << c.a << " / " << c.b;
        const float nearest = a / b;
        EXPECT_EQ(se::BitsOf(nearest), se::BitsOf(static_cast<float>(exact))) << c.a << " / " << c.b << " after the guard";
    }
}

TEST_F(FpControl, TruncatingStateMakesCurrentModeConversionsTruncate) {
    struct Case {
        float x;
        long truncated;
        long nearest;
    };
    const Case cases[] = {{2.7f, 2, 3}, {-2.7f, -2, -3}, {2.5f, 2, 2}, {3.5f, 3, 4}, {-0.9f, 0, -1}};
    const FpState truncating = FpState::Current().Truncating();
    for (const Case& c : cases) {
        volatile float x = c.x;
        long under_guard;
        int cast_under_guard;
        {
            FpGuard guard(truncating);
            under_guard = std::lrint(x);
            cast_under_guard = static_cast<int>(x);
        }
        EXPECT_EQ(under_guard, c.truncated) << c.x;
        EXPECT_EQ(std::lrint(x), c.nearest) << c.x;
        // static_cast truncates under every state.
        EXPECT_EQ(cast_under_guard, static_cast<int>(c.truncated)) << c.x;
        EXPECT_EQ(static_cast<int>(x), static_cast<int>(c.truncated)) << c.x;
    }
}

TEST_F(FpControl, TruncatingStateSetsEveryControlField) {
    const FpState truncating = FpState::Current().Truncating();
    FpGuard guard(truncating);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
#if TEST_X86
    EXPECT_EQ(_mm_getcsr() & kMxcsrRounding, kMxcsrRounding);
    EXPECT_EQ(_mm_getcsr() & kMxcsrMasks, kMxcsrMasks);
    EXPECT_EQ(X87Control() & kX87Rounding, kX87Rounding);
    EXPECT_EQ(X87Control() & kX87Masks, kX87Masks);
#endif
}

TEST_F(FpControl, DerivingTheTruncatingStateLeavesTheThreadAlone) {
    std::fesetround(FE_UPWARD);
    const FpState before = FpState::Current();
#if TEST_X86
    const uint32_t mxcsr = _mm_getcsr();
    const uint16_t x87 = X87Control();
#endif
    const FpState truncating = before.Truncating();
    (void)truncating;
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
#if TEST_X86
    EXPECT_EQ(_mm_getcsr(), mxcsr);
    EXPECT_EQ(X87Control(), x87);
#endif
}

TEST_F(FpControl, GuardPutsBackTheCallersStateEvenWhenItIsNotTheDefault) {
    // A caller that rounds upward gets exactly that back, on nested guards too.
    std::fesetround(FE_UPWARD);
#if TEST_X86
    const uint32_t mxcsr = _mm_getcsr();
    const uint16_t x87 = X87Control();
#endif
    const FpState truncating = FpState::Current().Truncating();
    {
        FpGuard outer(truncating);
        {
            FpGuard inner(FpState::Current());
            EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
        }
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
#if TEST_X86
    EXPECT_EQ(_mm_getcsr(), mxcsr);
    EXPECT_EQ(X87Control(), x87);
#endif
    volatile float one = 1.0f, three = 3.0f;
    const float q = one / three;
    EXPECT_GT(static_cast<double>(q), 1.0 / 3.0);
}

#if TEST_X86
TEST_F(FpControl, TruncatingStateMasksExceptionsTheCallerUnmasked) {
    // With division by zero unmasked a division by zero would trap; under
    // the truncating state it gives an infinity, and the caller's unmasked
    // state is back afterwards.
    const uint32_t unmasked = _mm_getcsr() & ~kMxcsrDivideByZeroMask;
    const FpState truncating = FpState::Current().Truncating();
    _mm_setcsr(unmasked);
    float q;
    uint32_t after;
    {
        FpGuard guard(truncating);
        volatile float one = 1.0f, zero = 0.0f;
        q = one / zero;
    }
    after = _mm_getcsr();
    m_entry.Apply();
    EXPECT_TRUE(std::isinf(q));
    EXPECT_EQ(after & kMxcsrDivideByZeroMask, 0u);
}

TEST_F(FpControl, MaskAllExceptionsKeepsRoundingAndRaisedFlags) {
    std::fesetround(FE_UPWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    _mm_setcsr(_mm_getcsr() & ~kMxcsrDivideByZeroMask);
    FpState::MaskAllExceptions();
    const uint32_t mxcsr = _mm_getcsr();
    const uint16_t x87 = X87Control();
    const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
    const int mode = std::fegetround();
    m_entry.Apply();
    EXPECT_EQ(mxcsr & kMxcsrMasks, kMxcsrMasks);
    EXPECT_EQ(x87 & kX87Masks, kX87Masks);
    EXPECT_TRUE(inexact);
    EXPECT_EQ(mode, FE_UPWARD);
}
#endif

TEST_F(FpControl, FlagsRaisedUnderTheGuardDoNotReachTheCaller) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const FpState truncating = FpState::Current().Truncating();
    {
        FpGuard guard(truncating);
        volatile float one = 1.0f, zero = 0.0f;
        volatile float q = one / zero;
        (void)q;
        EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    }
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
}

}  // namespace
