/*
 * Catches hardware fault signals for the whole process and lets a thread run a callback that
 * survives them. RunWithFaultGuard links a frame from its own stack into a per-thread chain; on a
 * fault, Dispatch walks that chain from the innermost frame outwards and jumps back to the first
 * one whose filter accepts. A fault that no guard claims goes to the registered handler, or else
 * to the action that was in place before installation.
 */
#include "platform/fault_dispatch.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 64 * 1024;

// Lives on the stack of RunWithFaultGuard. The code is volatile because the signal handler writes
// it and it is read after the jump.
struct GuardFrame {
    sigjmp_buf jump;
    FaultFilter filter;
    volatile std::uint32_t code;
    GuardFrame* outer;
};

thread_local GuardFrame* t_guard = nullptr;

struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (memory == nullptr) return;
        // The stack is switched off before its memory is freed, so that no signal can be delivered
        // onto freed memory.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;

std::atomic<bool> g_installed{false};
std::atomic<UnclaimedFaultHandler> g_unclaimed{nullptr};
// Parallel to kSignals: entry i holds the former action of kSignals[i], so both need the same
// length.
struct sigaction g_previous[4];

int IndexOf(int sig) {
    for (int i = 0; i < 4; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

void Dispatch(int sig, siginfo_t* info, void* ucontext) {
    const std::uint32_t code = FaultCodeOf(sig, info != nullptr ? info->si_code : 0);
    // Claimed by a guard on this thread: resume after the guarded call.
    for (GuardFrame* g = t_guard; g != nullptr; g = g->outer) {
        if (g->filter == nullptr || g->filter(code)) {
            g->code = code;
            // Unlinks the claiming frame together with the inner ones that declined, as the jump
            // leaves them all.
            t_guard = g->outer;
            siglongjmp(g->jump, 1);
        }
    }
    if (UnclaimedFaultHandler h = g_unclaimed.load()) {
        // If this handler returns, control still reaches the default action below; a former action
        // that was called returns directly instead.
        h(sig, info, ucontext);
    } else if (const int i = IndexOf(sig); i >= 0) {
        const struct sigaction& prev = g_previous[i];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction != nullptr) {
                prev.sa_sigaction(sig, info, ucontext);
                return;
            }
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
            prev.sa_handler(sig);
            return;
        }
    }
    // Nothing took it: end the process with the signal's own action.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

std::uint32_t FaultCodeOf(int sig, int siCode) noexcept {
    using namespace fault_code;
    switch (sig) {
        case SIGSEGV:
            return kAccessViolation;
        case SIGBUS:
            return siCode == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
        case SIGILL:
            return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
        case SIGFPE:
            switch (siCode) {
                case FPE_INTDIV: return kIntDivideByZero;
                case FPE_INTOVF: return kIntOverflow;
                case FPE_FLTDIV: return kFltDivideByZero;
                case FPE_FLTOVF: return kFltOverflow;
                case FPE_FLTUND: return kFltUnderflow;
                case FPE_FLTRES: return kFltInexactResult;
                case FPE_FLTSUB: return kArrayBoundsExceeded;
                default: return kFltInvalidOperation;
            }
        default:
            return 0;
    }
}

void EnsureAltSignalStack() noexcept {
    if (t_altStack.memory != nullptr) return;
    stack_t current{};
    // An alternate stack set up by other code is kept, and since memory stays null the destructor
    // leaves it alone.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* mem = std::malloc(kAltStackSize);
    if (mem == nullptr) return;
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) != 0) {
        std::free(mem);
        return;
    }
    t_altStack.memory = mem;
}

void InstallFaultDispatcher() noexcept {
    // Comes before the early return because the alternate stack belongs to a thread, while the
    // handlers are installed once per process.
    EnsureAltSignalStack();
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true)) return;
    for (int i = 0; i < 4; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = Dispatch;
        // SA_ONSTACK lets the handler run after a stack overflow, and SA_NODEFER lets the final
        // raise in Dispatch act at once.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

const struct sigaction* PreviousFaultAction(int sig) noexcept {
    const int i = IndexOf(sig);
    if (i < 0 || !g_installed.load()) return nullptr;
    return &g_previous[i];
}

void SetUnclaimedFaultHandler(UnclaimedFaultHandler handler) noexcept {
    InstallFaultDispatcher();
    g_unclaimed.store(handler);
}

// Returns true if the callback finished and false if a fault was claimed; only then is code
// written. A null filter claims every fault. The jump does not unwind the callback, so it must not
// depend on destructors running.
bool RunWithFaultGuard(void (*callback)(void*), void* context, std::uint32_t* code, FaultFilter filter) noexcept {
    InstallFaultDispatcher();
    GuardFrame frame;
    frame.filter = filter;
    frame.code = 0;
    frame.outer = t_guard;
    if (sigsetjmp(frame.jump, 1) == 0) {
        // Linked only after sigsetjmp has filled the buffer, since Dispatch may jump to it from
        // then on.
        t_guard = &frame;
        callback(context);
        t_guard = frame.outer;
        return true;
    }
    // Back from the handler, which already popped this frame.
    if (code != nullptr) *code = frame.code;
    return false;
}

}  // namespace platform
