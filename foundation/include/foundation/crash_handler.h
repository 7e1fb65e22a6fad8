#pragma once
// Crash handlers and crash dumps.
//
// Every abnormal end is recorded in the program log under "crash" and, for
// all but a failed allocation, in a dump file "crash-YYYYMMDD-HHMMSS.dmp"
// beside the log:
//   pure virtual call   "kind=purecall"   dump, exit code 3
//   abort signal        "kind=abort"      dump, exit code 3
//   std::terminate      "kind=terminate"  dump, exit code 3
//   failed allocation   "kind=oom bytes=N"  no dump, std::bad_alloc is thrown
//   unclaimed fault     dump, then "code=0x%08X at=<where> dump=yes|failed",
//                       then the fault goes on to the handler installed
//                       before, else ends the process by its signal.
//
// The dump file is text, written with async-signal-safe calls only:
//   VELLUMTIDE-CRASH-DUMP 1
//   program: <name> <version>
//   pid: <n>            tid: <n>
//   time: YYYY-MM-DD HH:MM:SS (local)
//   kind: <kind>
//   signal: <n> code: <si_code>       (faults and abort)
//   exception: 0x%08X                 (faults)
//   address: 0x<fault address>  ip: 0x<instruction>
//   registers:  one "name 0x<value>" per line
//   backtrace:  one "0x<return address>" per line
//   modules:    the lines of /proc/self/maps
//   end

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

namespace QmLogReport {

/// Installs every handler once per process (later calls do nothing). Call it
/// first at start-up, before other threads exist.
void InstallCrashHandlers();

/// Installs the terminate handler and an alternate signal stack for the
/// calling thread; threads call it first thing.
void InstallTerminateHandler();

/// The fatal handlers: the "crash" line, a dump, then _exit(3).
[[noreturn]] void OnPureCall() noexcept;
[[noreturn]] void OnInvalidParameter() noexcept;
[[noreturn]] void OnTerminate() noexcept;

/// Logs "kind=oom bytes=N" (once at a time per thread) and throws std::bad_alloc.
[[noreturn]] void OnOutOfMemory(std::size_t bytes);

/// Writes a dump now (info/context may be null); true when one was written.
bool WriteCrashDump(const char* kind, int signal, const siginfo_t* info, const void* ucontext) noexcept;

/// Writes a dump without fault data; its path, empty when it failed.
const wchar_t* WriteDumpNow();

/// A dump path for now in the log folder; empty without a log folder.
std::wstring MakeDumpFilePath();

/// "module+0x<offset>" for a code address inside a loaded module, else "0x" and 16 upper-case digits.
std::wstring DescribeCodeAddress(const void* address);

/// The part after the last '\' or, without one, after the last '/'; the whole path otherwise.
std::wstring GetFileNamePart(const std::wstring& path);

/// Full paths of the dumps in the log folder, newest first.
std::vector<std::wstring> ListCrashDumps();

/// Deletes every dump file in the log folder; failures are ignored.
void DeleteCrashDumps();

/// The newest dump, or empty.
std::wstring GetNewestCrashDump();

/// True when at least one dump lies in the log folder.
bool HasCrashDump();

}  // namespace QmLogReport
