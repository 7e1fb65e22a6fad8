#pragma once
// One process-wide dispatcher for the hardware-fault signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL). A fault raised inside a guarded call on the
// faulting thread is claimed by that guard, which resumes after the call
// with the fault's code; every other fault goes to the unclaimed-fault
// handler (the crash handler), or, when none is set, to the disposition
// that was installed before the dispatcher.
//
// Faults are described by the exception codes of the original platform
// (0xC0000005 for an access violation and so on) so that callers and logs
// keep one vocabulary.

#include <csignal>
#include <cstdint>

namespace platform {

/// Exception codes that a fault signal maps to.
namespace fault_code {
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFltInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFltOverflow = 0xC0000091;
inline constexpr std::uint32_t kFltUnderflow = 0xC0000093;
inline constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntOverflow = 0xC0000095;
inline constexpr std::uint32_t kPrivInstruction = 0xC0000096;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;
}  // namespace fault_code

/// The exception code of a fault signal and its si_code (0 for other signals).
std::uint32_t FaultCodeOf(int signal, int siCode) noexcept;

/// Receives every fault that no guard claims. Runs on the alternate signal
/// stack inside the signal handler: only async-signal-safe work is allowed.
/// When it returns, the dispatcher restores the default action and
/// re-raises the signal, so the process ends with that signal.
using UnclaimedFaultHandler = void (*)(int signal, siginfo_t* info, void* ucontext);

/// Installs the dispatcher for the four fault signals (once; later calls do
/// nothing) and an alternate stack for the calling thread.
void InstallFaultDispatcher() noexcept;

/// Sets the handler for unclaimed faults (nullptr: chain to the previous
/// disposition). Installs the dispatcher when needed.
void SetUnclaimedFaultHandler(UnclaimedFaultHandler handler) noexcept;

/// The disposition that `signal` had before the dispatcher took it over, so
/// that an unclaimed-fault handler can pass the fault on; nullptr for other
/// signals or before the dispatcher is installed.
const struct sigaction* PreviousFaultAction(int signal) noexcept;

/// Gives the calling thread an alternate signal stack when it has none, so
/// a stack overflow still reaches the handlers. Freed when the thread ends.
void EnsureAltSignalStack() noexcept;

/// Decides whether a guard claims a fault of the given code.
using FaultFilter = bool (*)(std::uint32_t code);

/// Runs callback(context) inside a guard on the calling thread. True when
/// it returned normally. False when a fault inside it was claimed by
/// `filter` (nullptr claims every fault): the code is stored in *code when
/// code is not null, and the callback's work up to the fault remains.
/// Faults the filter refuses go on to the unclaimed-fault handler.
///
/// The callback is left by a non-local jump: objects with destructors that
/// live inside it at the moment of a fault are not destroyed. Keep such
/// callbacks to C calls and plain data.
bool RunWithFaultGuard(void (*callback)(void*), void* context, std::uint32_t* code, FaultFilter filter) noexcept;

}  // namespace platform
