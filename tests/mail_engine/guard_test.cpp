/*
 * Raises real processor faults inside RunGuarded and checks that each comes back as a false result
 * with a Windows-style exception code instead of ending the process. The small functions below
 * share the void* context signature that the guard calls, so state such as a divisor or a call
 * counter travels through that pointer. Reporting a fault is a separate step with its own
 * process-wide count and a log that leaves out repeats.
 */
#include "mail_engine/guard.h"

#include "mail_engine/engine_log.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tallowgate;

namespace {

// The volatile target keeps the compiler from dropping the write, without which there would be no
// fault to catch.
void NullWrite(void*) {
    volatile int* p = nullptr;
    *p = 1;
}

// The divisor arrives through the context and is read as volatile, so the division cannot be
// worked out or removed at compile time.
void DivideByZero(void* ctx) {
    volatile int zero = *static_cast<int*>(ctx);
    volatile int r = 10 / zero;
    (void)r;
}

void Trap(void*) { __builtin_trap(); }

void Counts(void* ctx) { ++*static_cast<int*>(ctx); }

int CountLines(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search moves on by one character after each match, so overlapping matches would count
    // too.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(FaultGuardEngine, CodesTable) {
    for (std::uint32_t code : {0x80000002u, 0xC0000005u, 0xC0000006u, 0xC000001Du, 0xC000008Cu, 0xC000008Eu,
                               0xC0000094u, 0xC0000096u}) {
        EXPECT_TRUE(IsGuardedExceptionCode(code)) << std::hex << code;
    }
    // 0xC0000095 and 0xC000008F directly follow the guarded 0xC0000094 and 0xC000008E, so a test
    // by range instead of by exact code would fail here.
    for (std::uint32_t code : {0u, 0xC00000FDu, 0xC0000095u, 0xC000008Fu, 0xE06D7363u}) {
        EXPECT_FALSE(IsGuardedExceptionCode(code)) << std::hex << code;
    }
}

TEST(FaultGuardEngine, FaultsComeBackWithTheirCode) {
    std::uint32_t code = 0;
    EXPECT_FALSE(RunGuarded(NullWrite, nullptr, &code));
    EXPECT_EQ(code, 0xC0000005u);
    int zero = 0;
    code = 0;
    EXPECT_FALSE(RunGuarded(DivideByZero, &zero, &code));
    EXPECT_EQ(code, 0xC0000094u);
    code = 0;
    EXPECT_FALSE(RunGuarded(Trap, nullptr, &code));
    EXPECT_EQ(code, 0xC000001Du);
    // The code pointer may be null; the false result still tells of the fault.
    EXPECT_FALSE(RunGuarded(NullWrite, nullptr, nullptr));
    int calls = 0;
    // A run without a fault leaves the code as it was, here 42, so it means something only after a
    // false result.
    code = 42;
    EXPECT_TRUE(RunGuarded(Counts, &calls, &code));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 42u);
}

TEST(FaultGuardEngine, FaultOutsideAnyGuardStillKillsTheProcess) {
    // In this style the child process runs the test again from its start, so the guarded call
    // below happens in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint32_t code = 0;
    RunGuarded(NullWrite, nullptr, &code);  // the dispatcher is in place
    EXPECT_EXIT(NullWrite(nullptr), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultGuardEngine, ReportLogsOncePerStepAndCode) {
    vt_test::TempDir dir;
    detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
    // The count covers the whole process, so the test compares with its value at this point. All
    // four reports add to it, but the repeated pair of step and code adds no second log line.
    const int before = GetStructuredFaultCount();
    ReportStructuredException("tree_walk", 0xC0000005);
    ReportStructuredException("tree_walk", 0xC0000005);
    ReportStructuredException("tree_walk", 0xC0000094);
    // A null step name is accepted and logged as "?".
    ReportStructuredException(nullptr, 0xC0000005);
    EXPECT_EQ(GetStructuredFaultCount(), before + 4);
    const std::string log = vt_test::ReadFile(dir.path() / "tallowgate.log");
    EXPECT_EQ(CountLines(log, "seh | survived a structural exception 0xc0000005 in tree_walk - the damaged item was "
                              "skipped"),
              1);
    EXPECT_EQ(CountLines(log, "0xc0000094 in tree_walk"), 1);
    EXPECT_EQ(CountLines(log, "0xc0000005 in ? -"), 1);
}
