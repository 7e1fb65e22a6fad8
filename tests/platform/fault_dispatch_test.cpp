/*
 * Raises real faults under RunWithFaultGuard and checks that they come back as a false result and
 * a fault code instead of ending the process. A guard takes a function, its context, an optional
 * code output and an optional filter; a fault the filter refuses goes on to the unclaimed handler.
 * Cases that end the process run as death tests, in a child.
 */
#include "platform/fault_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

namespace {

void NullWrite(void*) {
    volatile int* p = nullptr;
    *p = 1;
}

void IntDivide(void* ctx) {
    // Volatile keeps the compiler from assuming the divisor or dropping the division, so the fault
    // can occur at run time.
    volatile int zero = *static_cast<int*>(ctx);
    volatile int r = 10 / zero;
    (void)r;
}

void CountAndReturn(void* ctx) { ++*static_cast<int*>(ctx); }

void NestedGuard(void* ctx) {
    std::uint32_t inner = 0;
    // The inner fault must end here: the outer guard then sees NestedGuard return normally, and
    // the code travels out through ctx. A 0 would mean the inner guard reported no fault.
    const bool ok = RunWithFaultGuard(NullWrite, nullptr, &inner, nullptr);
    *static_cast<std::uint32_t*>(ctx) = ok ? 0 : inner;
}

bool OnlyDivide(std::uint32_t code) { return code == fault_code::kIntDivideByZero; }

}  // namespace

TEST(FaultGuard, NormalReturnLeavesCodeUntouched) {
    int calls = 0;
    std::uint32_t code = 77;
    EXPECT_TRUE(RunWithFaultGuard(CountAndReturn, &calls, &code, nullptr));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 77u);
}

TEST(FaultGuard, ClaimsAccessViolationAndDivideByZero) {
    std::uint32_t code = 0;
    EXPECT_FALSE(RunWithFaultGuard(NullWrite, nullptr, &code, nullptr));
    EXPECT_EQ(code, fault_code::kAccessViolation);
    int zero = 0;
    EXPECT_FALSE(RunWithFaultGuard(IntDivide, &zero, &code, nullptr));
    EXPECT_EQ(code, fault_code::kIntDivideByZero);
    EXPECT_FALSE(RunWithFaultGuard(NullWrite, nullptr, nullptr, nullptr));  // null code is fine
    // The guard is reusable after a fault.
    int calls = 0;
    EXPECT_TRUE(RunWithFaultGuard(CountAndReturn, &calls, &code, nullptr));
}

TEST(FaultGuard, NestedGuardsClaimInnermostFirst) {
    std::uint32_t innerCode = 0, outerCode = 0;
    EXPECT_TRUE(RunWithFaultGuard(NestedGuard, &innerCode, &outerCode, nullptr));
    EXPECT_EQ(innerCode, fault_code::kAccessViolation);
}

TEST(FaultGuard, GuardsAreThreadLocal) {
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 100; ++n) {
                std::uint32_t code = 0;
                // Four threads of 100 faults each must give 400; a guard shared between threads
                // could send a fault back into the wrong one.
                if (!RunWithFaultGuard(NullWrite, nullptr, &code, nullptr) && code == fault_code::kAccessViolation)
                    ++faults;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(faults.load(), 400);
}

TEST(FaultGuardDeathTest, RefusedFaultReachesTheUnclaimedHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetUnclaimedFaultHandler([](int, siginfo_t*, void*) {
                // This runs inside a signal handler, so it uses write and _exit, which are
                // async-signal-safe. File descriptor 2 is stderr, where the death test looks for
                // the text, and exit code 3 shows that this handler ended the child.
                static const char msg[] = "unclaimed\n";
                (void)!write(2, msg, sizeof msg - 1);
                _exit(3);
            });
            std::uint32_t code = 0;
            RunWithFaultGuard(NullWrite, nullptr, &code, OnlyDivide);
        },
        ::testing::ExitedWithCode(3), "unclaimed");
}

TEST(FaultGuardDeathTest, FaultOutsideAnyGuardEndsWithTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallFaultDispatcher();
            NullWrite(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultCode, SignalMapping) {
    EXPECT_EQ(FaultCodeOf(SIGSEGV, SEGV_MAPERR), fault_code::kAccessViolation);
    EXPECT_EQ(FaultCodeOf(SIGBUS, BUS_ADRALN), fault_code::kDatatypeMisalignment);
    EXPECT_EQ(FaultCodeOf(SIGBUS, BUS_ADRERR), fault_code::kInPageError);
    EXPECT_EQ(FaultCodeOf(SIGILL, ILL_ILLOPC), fault_code::kIllegalInstruction);
    EXPECT_EQ(FaultCodeOf(SIGILL, ILL_PRVOPC), fault_code::kPrivInstruction);
    EXPECT_EQ(FaultCodeOf(SIGFPE, FPE_FLTDIV), fault_code::kFltDivideByZero);
    EXPECT_EQ(FaultCodeOf(SIGFPE, FPE_INTOVF), fault_code::kIntOverflow);
    // A signal without a fault code of its own gives 0.
    EXPECT_EQ(FaultCodeOf(SIGABRT, 0), 0u);
}
