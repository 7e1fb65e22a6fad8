#pragma once
// The fault guard around library work on damaged structures: a hardware
// fault (bad pointer, division by zero, illegal instruction, bus error)
// inside a guarded call returns to the caller with the fault's exception
// code, so the damaged item can be skipped. Each fault is counted and
// logged once per step and code.

#include <cstdint>
#include <exception>

namespace tallowgate {

/// Runs callback(context). True when it returned normally (*code is left
/// as it was). False when one of the guarded faults ended it: the code is
/// stored in *code when code is not null; the callback's work up to the
/// fault remains. Other faults go on to the crash handler.
///
/// The callback is left by a non-local jump: keep it to library calls and
/// plain data, with buffers allocated before the guard. It must not throw:
/// an exception cannot cross the guard and ends the process.
bool RunGuarded(void (*callback)(void*), void* context, std::uint32_t* code);
/// Runs `work()` inside the guard. False when a guarded fault ended it (its
/// code in `code`). An exception thrown by `work` is carried across the
/// guard and thrown again after it.
template <typename Work>
bool RunGuardedWork(Work& work, std::uint32_t& code) {
    struct Context {
        Work* work;
        std::exception_ptr thrown;
    } context{&work, nullptr};
    auto call = [](void* c) {
        auto* ctx = static_cast<Context*>(c);
        try {
            (*ctx->work)();
        } catch (...) {
            ctx->thrown = std::current_exception();
        }
    };
    code = 0;
    if (!RunGuarded(call, &context, &code)) return false;
    if (context.thrown) std::rethrow_exception(context.thrown);
    return true;
}

/// True for the eight exception codes the guard handles.
bool IsGuardedExceptionCode(std::uint32_t code);
/// Counts the fault and logs "seh" the first time this step and code meet.
void ReportStructuredException(const char* step, std::uint32_t code);
/// Faults caught so far in this process.
int GetStructuredFaultCount();

}  // namespace tallowgate
