#pragma once
// Running external programs: an argument vector handed to posix_spawn
// (never a shell), standard input and output on /dev/null, standard error
// optionally captured (or standard output and error together, with the
// caller's standard input), a time limit that ends the child's whole
// process group, and the child always reaped.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// How much of the child's standard error a run keeps.
inline constexpr std::size_t kCapturedOutputLimit = 4096;

/// What one run of a child reports.
struct ProcessRunResult {
    /// Exit status of the child; 128 + signal number when a signal ended it,
    /// 1 when it was ended for the time limit or its status could not be read.
    std::uint32_t exitCode = 0;
    /// The time limit passed and the child's process group was killed.
    bool timedOut = false;
    /// The first bytes (up to the request's limit) the child wrote to the
    /// captured stream.
    std::string output;
    /// Every byte read from the child's standard error, kept or not.
    std::uint64_t outputBytes = 0;
    /// Milliseconds from just before the start to after the last read.
    std::uint32_t elapsedMs = 0;
};

/// One run: program and arguments, where it runs and how long it may take.
struct ProcessRequest {
    /// argv[0] is the program: a path, or a bare name looked up on PATH.
    /// Each element reaches the child as one argument, converted to UTF-8.
    std::vector<std::wstring> argv;
    /// Working folder of the child; empty keeps the caller's.
    std::wstring workFolder;
    /// Time limit in milliseconds; 0 means none.
    std::uint64_t timeoutMs = 0;
    /// Capture standard error through a pipe; otherwise the child shares ours.
    bool captureStderr = true;
    /// With captureStderr: standard output goes into the same pipe
    /// (otherwise to /dev/null).
    bool mergeStdout = false;
    /// The child reads the caller's standard input (otherwise /dev/null).
    bool inheritStdin = false;
    /// Captured bytes kept in the result; 0 keeps everything.
    std::size_t outputLimit = kCapturedOutputLimit;
    /// "NAME=value" entries that replace or add to the caller's environment.
    std::vector<std::string> environment;
};

/// Runs the child and waits for it (or for the time limit). Only
/// descriptors 0-2 reach the child. True when the child was started,
/// whatever its exit status; false with "CreateProcess failed." in `error`
/// when it could not be started. `result` is reset at the start.
/// Safe to call from several threads at once; installs no signal handler.
bool RunProcess(const ProcessRequest& request, ProcessRunResult& result, std::string& error);

/// RunProcess with a time limit in whole seconds (0 = none) and standard
/// error captured. The `result` and `error` pointers may not be null.
bool RunProcessCaptured(const std::vector<std::wstring>& argv, const std::wstring& workFolder,
                        int timeoutSeconds, ProcessRunResult* result, std::string* error);

/// Reads everything available now from the non-blocking descriptor `fd`
/// without waiting: counts every byte in `total` and appends to `kept`
/// while it holds fewer than kCapturedOutputLimit bytes. Returns false once
/// the writer side is closed (end of file) or reading failed.
bool DrainPipe(int fd, std::string* kept, std::uint64_t* total);
/// The same keeping at most `limit` bytes (0: no limit).
bool DrainPipe(int fd, std::string* kept, std::uint64_t* total, std::size_t limit);

}  // namespace platform
