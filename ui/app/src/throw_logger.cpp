// The first-chance logger of thrown exceptions: the program's own
// definition of the C++ runtime's throw entry point logs the first throw of
// the run, then passes every throw on to the runtime's definition.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "foundation/log.h"
#include "platform/wformat.h"
#include "ui/app.h"

namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_logged{false};

void LogFirstThrow() {
    if (!g_installed.load() || g_logged.exchange(true)) return;
    void* frames[16];
    const int count = ::backtrace(frames, 16);
    Dl_info info{};
    const auto base = ::dladdr(reinterpret_cast<void*>(&LogFirstThrow), &info) != 0
                          ? reinterpret_cast<std::uintptr_t>(info.dli_fbase)
                          : std::uintptr_t{0};
    std::wstring list;
    for (int i = 0; i < count; ++i) {
        const auto a = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (base != 0 && a >= base && a - base < 0x4000000)
            list += platform::FormatWin(L"+%X ", static_cast<unsigned>(a - base));
        else
            list += platform::FormatWin(L"[%p] ", frames[i]);
    }
    QmLogReport::WriteLogF(L"ui.throw", L"base=%p frames=%d %s", reinterpret_cast<void*>(base), count, list.c_str());
}

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

}  // namespace

namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    LogFirstThrow();
    static const ThrowFn next = reinterpret_cast<ThrowFn>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destroy);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1

void CVellumtideApp::InstallThrowLogger() { g_installed.store(true); }
