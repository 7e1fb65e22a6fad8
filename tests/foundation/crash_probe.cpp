// A program that dies in the way its first argument names, with its log at
// the path of the second; the crash-handler tests run it and read what it left.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "foundation/crash_handler.h"
#include "foundation/log.h"
#include "platform/strings.h"

namespace {

// While Base is being constructed the object is not yet a Derived, so the virtual call lands on
// the pure function and triggers the pure-call handler. The detour through Call keeps the compiler
// from binding the call directly in the constructor.
struct Base {
    Base() { Call(); }
    virtual ~Base() = default;
    virtual void Pure() = 0;
    void Call() { Pure(); }
};
struct Derived : Base {
    void Pure() override {}
};

// Deep enough to pass any stack limit; the volatile buffer keeps each frame.
volatile bool g_keepGoing = true;
// The addition after the inner call stops it from being a tail call, which could be turned into a
// loop that never uses up the stack.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return g_keepGoing ? Recurse(depth + 1) + frame[0] : 0;
}

// Only write and _exit are used, both allowed in a signal handler. Exit code 7 tells the test that
// this handler was reached.
void EarlierHandler(int, siginfo_t*, void*) {
    const char text[] = "earlier handler\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(7);
}

}  // namespace

// Code 2 means missing arguments; 1 at the end means an unknown mode or a death that did not
// happen.
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(argv[2]));
    // Has to come before InstallCrashHandlers, so that this handler is the earlier one to which
    // the fault is passed on.
    if (mode == "segv-chained") {
        struct sigaction sa {};
        sa.sa_sigaction = EarlierHandler;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &sa, nullptr);
    }
    QmLogReport::InstallCrashHandlers();

    if (mode == "null-write" || mode == "segv-chained") {
        // The pointer itself is volatile, so the compiler cannot assume that it is null and drop
        // the write.
        volatile int* volatile target = nullptr;
        *target = 1;
    } else if (mode == "stack-overflow") {
        return Recurse(0);
    } else if (mode == "thread-purecall") {
        std::thread worker([] {
            QmLogReport::InstallTerminateHandler();
            Derived d;
        });
        worker.join();
    } else if (mode == "thread-null-write") {
        std::thread worker([] {
            QmLogReport::InstallTerminateHandler();
            volatile int* volatile target = nullptr;
            *target = 1;
        });
        worker.join();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "purecall") {
        Derived d;
    } else if (mode == "terminate") {
        std::terminate();
    } else if (mode == "throw") {
        throw std::runtime_error("nobody catches this");
    } else if (mode == "oom") {
        // 2 to the power of 60 bytes is beyond what a process can address, so the allocation fails
        // on any machine. Being volatile, the size is unknown to the compiler, which must then
        // make the real call.
        volatile std::size_t huge = std::size_t{1} << 60;
        try {
            char* p = new char[huge];
            p[0] = 1;
            return 1;
        } catch (const std::bad_alloc&) {
            std::puts("bad_alloc");
            return 4;
        }
    } else if (mode == "dump-now") {
        const std::wstring path = QmLogReport::WriteDumpNow();
        std::puts(platform::WideToUtf8(path).c_str());
        return path.empty() ? 1 : 0;
    }
    return 1;
}
