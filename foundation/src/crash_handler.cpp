/*
 * Records how the process fails: a one-line entry in the program log and a text dump in the log's
 * folder. Aborts, terminate, pure virtual calls and invalid parameters go through FatalEnd, which
 * ends the process; an unclaimed fault is recorded and then handed back to the dispatcher; a
 * failed allocation is logged and thrown as std::bad_alloc. Signal handlers only peek at the log
 * path and read g_program and the UTC offset, so installation and path resolution have to come
 * before a crash for a full record. Later, the listing and deleting functions find the dumps again
 * by their file names.
 */
#include "foundation/crash_handler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "foundation/log.h"
#include "platform/fault_dispatch.h"
#include "platform/strings.h"

namespace QmLogReport {
namespace {

// Everything below that runs inside a handler uses fixed buffers and plain
// system calls: no locks, no allocation, no stdio.

constexpr std::size_t kPathMax = 4096;

std::atomic<bool> g_crashHandlersInstalled{false};
char g_program[512] = {};    // "<program> <version>", UTF-8
std::atomic<long> g_utcOffsetSeconds{0};  // of local time, taken where that is safe
// Path of the last dump that was written completely, in a fixed buffer so that WriteDumpSafe can
// store it without allocating. WriteDumpNow clears it before each attempt, so an empty text there
// means failure.
char g_lastDumpPath[kPathMax] = {};
thread_local bool g_oomLogBusy = false;
thread_local std::size_t g_requestedBytes = 0;

// A text builder of 5120 bytes for use in handlers. Adding a character also renews the terminating
// zero, and what doesn't fit is dropped. Only len is initialised, so data must not be read before
// something was put.
struct Text {
    char data[kPathMax + 1024];
    std::size_t len = 0;

    void Put(const char* s) noexcept {
        while (*s && len + 1 < sizeof data) data[len++] = *s++;
        data[len] = 0;
    }
    void PutChar(char c) noexcept {
        if (len + 1 < sizeof data) data[len++] = c;
        data[len] = 0;
    }
    // Collects digits from the lowest up, then emits them in reverse after padding with zeros to
    // width: PutDec(7, 2) gives "07". The do loop makes 0 come out as one digit, and a number
    // longer than width is written whole.
    void PutDec(std::uint64_t v, int width = 0) noexcept {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i) PutChar('0');
        while (n > 0) PutChar(tmp[--n]);
    }
    void PutHex(std::uint64_t v, int width, bool upper) noexcept {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[17];
        int n = 0;
        do {
            tmp[n++] = digits[v & 15];
            v >>= 4;
        } while (v != 0);
        for (int i = n; i < width; ++i) PutChar('0');
        while (n > 0) PutChar(tmp[--n]);
    }
    void PutWide(const wchar_t* w) noexcept {
        for (; w && *w; ++w) {
            const auto c = static_cast<std::uint32_t>(*w);
            if (c < 0x80) {
                PutChar(static_cast<char>(c));
            } else if (c < 0x800) {
                PutChar(static_cast<char>(0xC0 | (c >> 6)));
                PutChar(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                PutChar(static_cast<char>(0xE0 | (c >> 12)));
                PutChar(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                PutChar(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                PutChar(static_cast<char>(0xF0 | (c >> 18)));
                PutChar(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                PutChar(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                PutChar(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
};

// Repeats write until all bytes are out, since one call may take only part. ok is only ever
// cleared, so one flag can collect the result of several calls.
void WriteAll(int fd, const char* data, std::size_t size, bool& ok) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct LocalTime {
    unsigned year, month, day, hour, minute, second;
};

// Local time from the clock and the offset taken at install (localtime is not
// safe in a signal handler).
LocalTime NowLocal() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t t = static_cast<std::int64_t>(ts.tv_sec) + g_utcOffsetSeconds.load(std::memory_order_relaxed);
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    // C++ division rounds toward zero, so a time before 1970 needs its remainder moved into
    // 0..86399: t = -1 gives days -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return {static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(d),
            static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60), static_cast<unsigned>(rest % 60)};
}

// "YYYY-MM-DD HH:MM:SS"
void PutTimestamp(Text& out, const LocalTime& t) noexcept {
    out.PutDec(t.year, 4);
    out.PutChar('-');
    out.PutDec(t.month, 2);
    out.PutChar('-');
    out.PutDec(t.day, 2);
    out.PutChar(' ');
    out.PutDec(t.hour, 2);
    out.PutChar(':');
    out.PutDec(t.minute, 2);
    out.PutChar(':');
    out.PutDec(t.second, 2);
}

// The log path as it stands (never resolved here); false when none is known.
bool LogPath(Text& path) noexcept {
    path.len = 0;
    path.data[0] = 0;
    path.PutWide(PeekLogFilePath());
    return path.len > 0;
}

// The log folder with its trailing '/'; false when none is known.
bool LogFolder(Text& folder) noexcept {
    if (!LogPath(folder)) return false;
    while (folder.len > 0 && folder.data[folder.len - 1] != '/') --folder.len;
    folder.data[folder.len] = 0;
    return folder.len > 0;
}

// One "crash" line appended to the program log with a single write. It takes
// no lock, so a crash inside the log's own writing cannot wait on it.
void WriteCrashLine(const char* message) noexcept {
    Text path;
    if (!LogPath(path)) return;
    const int fd = ::open(path.data, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    Text line;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) line.Put("\xEF\xBB\xBF");
    PutTimestamp(line, NowLocal());
    line.Put(" | ");
    line.Put(g_program);
    line.Put(" | crash | ");
    line.Put(message);
    line.Put("\r\n");
    bool ok = true;
    WriteAll(fd, line.data, line.len, ok);
    ::close(fd);
}

// Finds the mapping of /proc/self/maps that holds `address`: the module's
// file name (after the last '/') and the address's offset from the module's
// first mapping. Reads the file in pieces with plain system calls.
bool FindModule(std::uintptr_t address, Text& name, std::uintptr_t& offset) noexcept {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[4096];
    char line[kPathMax + 256];
    std::size_t lineLen = 0;
    char basePath[kPathMax] = {};
    std::uintptr_t base = 0;
    bool found = false;
    auto handleLine = [&](char* l) {
        // start-end perms offset dev inode path
        char* p = l;
        auto hex = [&p]() {
            std::uintptr_t v = 0;
            while (true) {
                const char c = *p;
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else break;
                v = (v << 4) | static_cast<unsigned>(d);
                ++p;
            }
            return v;
        };
        const std::uintptr_t start = hex();
        if (*p == '-') ++p;
        const std::uintptr_t end = hex();
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;  // perms
        while (*p == ' ') ++p;
        const std::uintptr_t fileOffset = hex();
        for (int field = 0; field < 2; ++field) {  // dev, inode
            while (*p == ' ') ++p;
            while (*p && *p != ' ') ++p;
        }
        while (*p == ' ') ++p;
        const char* path = p;
        // A path that differs from the previous line starts a new module. Taking the file offset
        // off the start gives the place where file offset 0 would lie: a mapping at 0x7f0000001000
        // with file offset 0x1000 gives base 0x7f0000000000. Lines without a path reset the base
        // as well.
        if (std::strcmp(path, basePath) != 0 || path[0] == 0) {
            std::size_t n = 0;
            while (path[n] && n + 1 < sizeof basePath) {
                basePath[n] = path[n];
                ++n;
            }
            basePath[n] = 0;
            base = start - fileOffset;
        }
        // The end of a mapping is exclusive. Mappings without a leading '/', such as [stack] or
        // anonymous memory, don't count as modules, and the address is then written as a plain
        // number.
        if (!found && address >= start && address < end && path[0] == '/') {
            const char* slash = std::strrchr(path, '/');
            name.len = 0;
            name.Put(slash ? slash + 1 : path);
            offset = address - base;
            found = true;
        }
    };
    while (!found) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] == '\n') {
                line[lineLen] = 0;
                handleLine(line);
                lineLen = 0;
            } else if (lineLen + 1 < sizeof line) {
                line[lineLen++] = chunk[i];
            }
        }
    }
    ::close(fd);
    return found;
}

// Gives "libfoo.so+0x1a2b" for an address inside a mapped file, which stays comparable between
// runs although load addresses change, and otherwise the full address in upper-case digits, 16 of
// them on a 64-bit system. Null skips the search.
void DescribeAddressInto(std::uintptr_t address, Text& out) noexcept {
    Text name;
    std::uintptr_t offset = 0;
    if (address != 0 && FindModule(address, name, offset)) {
        out.Put(name.data);
        out.Put("+0x");
        out.PutHex(offset, 0, false);
    } else {
        out.Put("0x");
        out.PutHex(address, static_cast<int>(sizeof(void*) * 2), true);
    }
}

std::uintptr_t InstructionPointer(const void* ucontext) noexcept {
    if (ucontext == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void PutRegisters(Text& out, const void* ucontext) noexcept {
    if (ucontext == nullptr) return;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                 {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                 {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                 {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    for (const auto& r : kRegs) {
        out.Put(r.name);
        out.Put(" 0x");
        out.PutHex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]), 16, false);
        out.PutChar('\n');
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.PutChar('x');
        out.PutDec(static_cast<std::uint64_t>(i));
        out.Put(" 0x");
        out.PutHex(uc->uc_mcontext.regs[i], 16, false);
        out.PutChar('\n');
    }
    out.Put("sp 0x");
    out.PutHex(uc->uc_mcontext.sp, 16, false);
    out.Put("\npc 0x");
    out.PutHex(uc->uc_mcontext.pc, 16, false);
    out.PutChar('\n');
#else
    (void)uc;
#endif
}

// Creates a new dump file for now; a second dump in the same second gets
// "-2", "-3"... so that none replaces another.
int CreateDumpFile(Text& path) noexcept {
    Text folder;
    if (!LogFolder(folder)) return -1;
    const LocalTime t = NowLocal();
    // O_EXCL makes open fail with EEXIST for a taken name, and just that error leads to another
    // try: the first name has no suffix, the second ends in "-2.dmp", up to "-99.dmp". Other
    // errors return at once. The time is read once, so all tries share one stamp.
    for (unsigned attempt = 1; attempt < 100; ++attempt) {
        path.len = 0;
        path.Put(folder.data);
        path.Put("crash-");
        path.PutDec(t.year, 4);
        path.PutDec(t.month, 2);
        path.PutDec(t.day, 2);
        path.PutChar('-');
        path.PutDec(t.hour, 2);
        path.PutDec(t.minute, 2);
        path.PutDec(t.second, 2);
        if (attempt > 1) {
            path.PutChar('-');
            path.PutDec(attempt);
        }
        path.Put(".dmp");
        const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes the dump in sections: head, registers, backtrace, modules and an "end" line. Returns true
// only if every write and the close succeeded; kind must not be null. A signal of 0 leaves out the
// signal and address lines, and a null ucontext leaves the register section empty.
bool WriteDumpSafe(const char* kind, int sig, const siginfo_t* info, const void* ucontext) noexcept {
    Text path;
    const int fd = CreateDumpFile(path);
    if (fd < 0) return false;
    bool ok = true;
    Text head;
    head.Put("VELLUMTIDE-CRASH-DUMP 1\nprogram: ");
    head.Put(g_program);
    head.Put("\npid: ");
    head.PutDec(static_cast<std::uint64_t>(::getpid()));
    head.Put("\ntid: ");
    head.PutDec(static_cast<std::uint64_t>(::syscall(SYS_gettid)));
    head.Put("\ntime: ");
    PutTimestamp(head, NowLocal());
    head.Put("\nkind: ");
    head.Put(kind);
    head.PutChar('\n');
    if (sig != 0) {
        head.Put("signal: ");
        head.PutDec(static_cast<std::uint64_t>(sig));
        head.Put(" code: ");
        // The cast keeps a negative si_code in 32 bits: -6, which Linux sets for the signal sent
        // by abort, is printed as 4294967290.
        head.PutDec(static_cast<std::uint64_t>(static_cast<std::uint32_t>(info ? info->si_code : 0)));
        head.PutChar('\n');
        if (const std::uint32_t code = platform::FaultCodeOf(sig, info ? info->si_code : 0); code != 0) {
            head.Put("exception: 0x");
            head.PutHex(code, 8, true);
            head.PutChar('\n');
        }
        head.Put("address: 0x");
        head.PutHex(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 0, false);
        head.Put(" ip: 0x");
        head.PutHex(InstructionPointer(ucontext), 0, false);
        head.PutChar('\n');
    }
    WriteAll(fd, head.data, head.len, ok);

    Text regs;
    regs.Put("registers:\n");
    PutRegisters(regs, ucontext);
    regs.Put("backtrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        regs.Put("0x");
        regs.PutHex(reinterpret_cast<std::uintptr_t>(frames[i]), 0, false);
        regs.PutChar('\n');
    }
    regs.Put("modules:\n");
    WriteAll(fd, regs.data, regs.len, ok);

    // The raw map lets the backtrace addresses be matched to modules later. If it can't be opened,
    // the section stays empty and the dump still counts as written.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char chunk[4096];
        while (ok) {
            const ssize_t n = ::read(maps, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            WriteAll(fd, chunk, static_cast<std::size_t>(n), ok);
        }
        ::close(maps);
    }
    WriteAll(fd, "end\n", 4, ok);
    if (::close(fd) != 0) ok = false;
    // An incomplete dump is removed, so the listing functions don't offer it, and g_lastDumpPath
    // keeps its old value.
    if (!ok) {
        ::unlink(path.data);
        return false;
    }
    const std::size_t n = std::min(path.len, sizeof g_lastDumpPath - 1);
    std::memcpy(g_lastDumpPath, path.data, n);
    g_lastDumpPath[n] = 0;
    return true;
}

// The log line goes first, so it is out even if dumping fails; it therefore doesn't tell the
// dump's outcome. _exit skips exit handlers and static destructors, which could hang or crash in a
// broken process.
[[noreturn]] void FatalEnd(const char* kind, const char* line, int sig, const siginfo_t* info,
                           const void* ucontext) noexcept {
    WriteCrashLine(line);
    WriteDumpSafe(kind, sig, info, ucontext);
    ::_exit(3);
}

void OnAbortSignal(int sig, siginfo_t* info, void* ucontext) {
    FatalEnd("abort", "kind=abort", sig, info, ucontext);
}

// Faults that no guard claimed: the dump first, then the line that reports
// it, then the handler that was there before us.
void OnUnclaimedFault(int sig, siginfo_t* info, void* ucontext) {
    const bool dumped = WriteDumpSafe("fault", sig, info, ucontext);
    std::uintptr_t where = InstructionPointer(ucontext);
    if (where == 0 && info != nullptr) where = reinterpret_cast<std::uintptr_t>(info->si_addr);
    Text line;
    line.Put("code=0x");
    line.PutHex(platform::FaultCodeOf(sig, info ? info->si_code : 0), 8, true);
    line.Put(" at=");
    DescribeAddressInto(where, line);
    line.Put(dumped ? " dump=yes" : " dump=failed");
    WriteCrashLine(line.data);

    if (const struct sigaction* prev = platform::PreviousFaultAction(sig)) {
        // SA_SIGINFO tells which member of the handler union is set, and the two take different
        // arguments. SIG_DFL and SIG_IGN are markers, not functions, and must not be called.
        if (prev->sa_flags & SA_SIGINFO) {
            if (prev->sa_sigaction != nullptr) prev->sa_sigaction(sig, info, ucontext);
        } else if (prev->sa_handler != SIG_DFL && prev->sa_handler != SIG_IGN && prev->sa_handler != nullptr) {
            prev->sa_handler(sig);
        }
    }
    // Returning lets the dispatcher end the process by the signal itself.
}

// localtime is not safe in a handler: the offset is taken here, at install
// and whenever a thread installs its handler.
void RefreshUtcOffset() noexcept {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) g_utcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// Works with the operator new below: that one stores the size and calls this, and the exception
// thrown by OnOutOfMemory leaves its retry loop. If the program brings its own replacement,
// nothing stores a size and 0 is logged.
void NewHandler() { OnOutOfMemory(g_requestedBytes); }

// Resolves the log path where that is still safe to do, so that the
// handlers find it later.
void ResolveLogPathNow() noexcept {
    try {
        GetLogFilePath();
    } catch (...) {
    }
}

}  // namespace

// Has to run in each thread that needs it: an alternate signal stack belongs to one thread, and
// without it a handler has no room to run after a stack overflow. The terminate handler itself is
// shared by the whole process.
void InstallTerminateHandler() {
    platform::EnsureAltSignalStack();
    RefreshUtcOffset();
    std::set_terminate(OnTerminate);
}

void InstallCrashHandlers() {
    bool expected = false;
    if (!g_crashHandlersInstalled.compare_exchange_strong(expected, true)) return;

    Text program;
    program.PutWide(GetExeBaseName().c_str());
    program.PutChar(' ');
    program.PutWide(GetAppVersion().c_str());
    // The text is complete before any handler that reads it is set. The copy includes the
    // terminating zero; if the name is too long, 511 bytes are taken and the last byte, zero since
    // start-up, ends it.
    std::memcpy(g_program, program.data, std::min(program.len + 1, sizeof g_program - 1));
    RefreshUtcOffset();
    // The first backtrace loads the unwinder; later calls in a handler then allocate nothing.
    void* frames[4];
    ::backtrace(frames, 4);

    platform::SetUnclaimedFaultHandler(OnUnclaimedFault);
    std::set_new_handler(NewHandler);
    struct sigaction sa {};
    sa.sa_sigaction = OnAbortSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
    InstallTerminateHandler();
}

// Runs in ordinary code, not in a signal handler, so it may resolve the log path first. Signal 0
// and no context mean that the dump holds the backtrace and modules but no registers.
void OnPureCall() noexcept {
    ResolveLogPathNow();
    FatalEnd("purecall", "kind=purecall", 0, nullptr, nullptr);
}

void OnInvalidParameter() noexcept {
    ResolveLogPathNow();
    FatalEnd("invalid_parameter", "kind=invalid_parameter", 0, nullptr, nullptr);
}

// Ends the process in FatalEnd without calling abort, so the SIGABRT handler doesn't write a
// second record.
void OnTerminate() noexcept {
    ResolveLogPathNow();
    FatalEnd("terminate", "kind=terminate", 0, nullptr, nullptr);
}

// Logs the failed size, then always throws. If WriteLog runs out of memory itself, operator new
// comes back here on the same thread; the flag makes that call throw at once, and the catch below
// absorbs it. bytes is a copy, so the nested failure can't change the logged size.
void OnOutOfMemory(std::size_t bytes) {
    if (!g_oomLogBusy) {
        g_oomLogBusy = true;
        try {
            Text line;
            line.Put("kind=oom bytes=");
            line.PutDec(bytes);
            WriteLog(L"crash", platform::Utf8ToWide(line.data).c_str());
        } catch (...) {
            // A failure while logging the failure: the line is lost, the exception is not.
        }
        g_oomLogBusy = false;
    }
    throw std::bad_alloc();
}

// Writes a dump and lets the process go on. Resolving the log path may lock and allocate, so the
// signal handlers call WriteDumpSafe directly instead.
bool WriteCrashDump(const char* kind, int signal, const siginfo_t* info, const void* ucontext) noexcept {
    ResolveLogPathNow();
    return WriteDumpSafe(kind ? kind : "manual", signal, info, ucontext);
}

const wchar_t* WriteDumpNow() {
    // Owns the returned text, so the pointer holds until the same thread calls again; the text is
    // empty if the dump failed.
    static thread_local std::wstring path;
    g_lastDumpPath[0] = 0;
    WriteCrashDump("manual", 0, nullptr, nullptr);
    path = platform::Utf8ToWide(g_lastDumpPath);
    return path.c_str();
}

// Only builds a name from the current second; no file is created and no "-2" suffix is tried.
// Returns empty text without a log folder.
std::wstring MakeDumpFilePath() {
    const std::wstring folder = GetLogFolder();
    if (folder.empty()) return {};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    wchar_t name[64];
    std::swprintf(name, 64, L"crash-%04u%02u%02u-%02u%02u%02u.dmp", static_cast<unsigned>(t.tm_year + 1900),
                  static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
    return folder + name;
}

std::wstring DescribeCodeAddress(const void* address) {
    Text out;
    DescribeAddressInto(reinterpret_cast<std::uintptr_t>(address), out);
    return platform::Utf8ToWide(out.data);
}

std::wstring GetFileNamePart(const std::wstring& path) {
    if (path.empty()) return {};
    // A backslash takes precedence: "C:\dir\a.txt" gives "a.txt", and '/' counts only if there is
    // no backslash. A path ending in its separator gives empty text.
    std::size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) cut = path.rfind(L'/');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

namespace {

bool IsDumpName(const std::string& name) {
    // The length test keeps the 6 character prefix and the 4 character suffix from overlapping,
    // and size() - 4 from wrapping below zero; "crash-.dmp" with 10 is the shortest match. The
    // comparison is case-sensitive.
    return name.size() >= 10 && name.compare(0, 6, "crash-") == 0 && name.compare(name.size() - 4, 4, ".dmp") == 0;
}

}  // namespace

// Returns full paths, newest first, the order SendReport expects for its dumpPaths.
std::vector<std::wstring> ListCrashDumps() {
    const std::wstring folder = GetLogFolder();
    if (folder.empty()) return {};
    std::vector<std::pair<std::filesystem::file_time_type, std::wstring>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(platform::WideToUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) || !IsDumpName(it->path().filename().string())) continue;
        std::error_code timeError;
        // If the time can't be read, the call returns the smallest file time, so the dump stays in
        // the list, at its end.
        const auto when = it->last_write_time(timeError);
        found.emplace_back(when, folder + platform::Utf8ToWide(it->path().filename().string()));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::wstring> paths;
    for (auto& entry : found) paths.push_back(std::move(entry.second));
    return paths;
}

void DeleteCrashDumps() {
    const std::wstring folder = GetLogFolder();
    if (folder.empty()) return;
    std::error_code ec;
    // Paths are gathered before removing, because it is unspecified whether a running directory
    // walk notices a deletion. A file that can't be removed is passed over.
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(platform::WideToUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError) && IsDumpName(it->path().filename().string())) doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code removeError;
        std::filesystem::remove(path, removeError);
    }
}

std::wstring GetNewestCrashDump() {
    const auto dumps = ListCrashDumps();
    return dumps.empty() ? std::wstring() : dumps.front();
}

bool HasCrashDump() { return !GetNewestCrashDump().empty(); }

}  // namespace QmLogReport

// The run time calls these for a pure virtual (or deleted virtual) call.
extern "C" [[noreturn]] void __cxa_pure_virtual() { QmLogReport::OnPureCall(); }
extern "C" [[noreturn]] void __cxa_deleted_virtual() { QmLogReport::OnPureCall(); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The allocator, replaced only to let the new-handler log the size that failed.
// Weak, so that a program with its own replacement keeps it.
__attribute__((weak)) void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // pointer.
    if (size == 0) size = 1;
    // A new-handler may free memory and return, so the allocation is tried again, and the handler
    // is fetched afresh each time as it may have been changed. NewHandler throws instead, which
    // ends the loop on the first failure.
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        QmLogReport::g_requestedBytes = size;
        handler();
    }
}
__attribute__((weak)) void* operator new[](std::size_t size) { return ::operator new(size); }
#endif
