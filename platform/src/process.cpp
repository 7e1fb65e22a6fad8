/*
 * Starts a child program, waits for it with an optional time limit and collects what it writes to
 * the captured streams. RunProcess prepares arguments, environment, pipe and spawn attributes
 * first, then loops between draining the pipe and asking waitpid whether the child has ended. The
 * pipe's read end is non-blocking, which is what lets DrainPipe hand control back to that loop. A
 * true result means that the child was started and the wait is over, not that it succeeded; the
 * exit code and the timeout flag tell that.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/strings.h"

extern char** environ;

namespace platform {

namespace {

constexpr char kStartFailed[] = "CreateProcess failed.";
constexpr int kPollMs = 50;

// Owns one descriptor, with -1 for none. Copying is off because two owners would close the same
// number twice, and the second close could hit a file opened in between.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The caller's environment with the request's entries replacing those of
// the same name.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // Both tests are needed for an exact name match: the override "PATHS=x" starts with
        // "PATH", but its '=' is at 5 and not at 4, so PATH stays.
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return o.compare(0, o.find('='), name) == 0 && o.find('=') == name.size();
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::uint32_t StatusToExitCode(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    // Follows the shell convention: a child ended by signal 9 gives 128 + 9 = 137.
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

// Blocks until `pid` is reaped; false when it could not be waited for.
bool ReapBlocking(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// Attributes and file actions owned for the duration of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    bool actionsReady = false;
    bool attrReady = false;
    // Each flag is set only after its init call worked, so an early return destroys just what was
    // really set up.
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

bool DrainPipe(int fd, std::string* kept, std::uint64_t* total) {
    return DrainPipe(fd, kept, total, kCapturedOutputLimit);
}

// Returns true when the pipe is empty for now and false when it has ended or failed, so the caller
// knows when to close it. Reading goes on past the limit, since a child writing to a full pipe
// would block. The total counts the dropped bytes too: with limit 100 and 90 kept, a read of 30
// appends 10 and adds 30 to the total. Limit 0 keeps everything.
bool DrainPipe(int fd, std::string* kept, std::uint64_t* total, std::size_t limit) {
    char buffer[kCapturedOutputLimit];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            *total += static_cast<std::uint64_t>(n);
            if (limit == 0) {
                kept->append(buffer, static_cast<std::size_t>(n));
            } else if (kept->size() < limit) {
                const std::size_t room = limit - kept->size();
                kept->append(buffer, std::min(room, static_cast<std::size_t>(n)));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file or a read error
    }
}

bool RunProcess(const ProcessRequest& request, ProcessRunResult& result, std::string& error) {
    result = ProcessRunResult{};
    if (request.argv.empty() || request.argv.front().empty()) {
        error = kStartFailed;
        return false;
    }

    std::vector<std::string> args;
    args.reserve(request.argv.size());
    for (const std::wstring& a : request.argv) args.push_back(WideToUtf8(a));
    // The pointers are taken in a second pass, once the strings have their final place; they stay
    // valid only while args is left unchanged. The closing null ends the list for the spawn call.
    std::vector<char*> argvPtrs;
    for (std::string& a : args) argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);

    std::vector<std::string> env = BuildEnvironment(request.environment);
    std::vector<char*> envPtrs;
    for (std::string& e : env) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);

    // Both ends close on exec; the child gets the write end as its fd 2
    // through dup2, which clears that flag on the copy only.
    Fd readEnd;
    Fd writeEnd;
    if (request.captureStderr) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            readEnd.Reset(fds[0]);
            writeEnd.Reset(fds[1]);
            ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
        }
    }

    SpawnSetup setup;
    // The actions run in the child in the order they are added, so the dup2 steps must come before
    // the closefrom step that closes everything from 3 up, the pipe's own descriptors included.
    bool ok = posix_spawn_file_actions_init(&setup.actions) == 0;
    setup.actionsReady = ok;
    if (!request.inheritStdin) ok = ok && posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    // Without a write end, stdout goes to /dev/null and stderr stays the caller's.
    if (ok && writeEnd.valid() && request.mergeStdout) {
        ok = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1) == 0;
    } else {
        ok = ok && posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0) == 0;
    }
    if (ok && writeEnd.valid()) ok = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 2) == 0;
    const std::string workFolder = WideToUtf8(request.workFolder);
    if (ok && !workFolder.empty()) ok = posix_spawn_file_actions_addchdir_np(&setup.actions, workFolder.c_str()) == 0;
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) == 0;

    ok = ok && posix_spawnattr_init(&setup.attr) == 0;
    setup.attrReady = ok;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Group 0 means a new group numbered like the child's pid, which the kill on timeout relies
    // on.
    ok = ok && posix_spawnattr_setpgroup(&setup.attr, 0) == 0;
    // A spawned child inherits blocked and ignored signals; the empty mask and the default actions
    // give it a fresh start whatever the caller has set.
    ok = ok && posix_spawnattr_setsigmask(&setup.attr, &none) == 0;
    ok = ok && posix_spawnattr_setsigdefault(&setup.attr, &all) == 0;
    ok = ok && posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) == 0;

    using Clock = std::chrono::steady_clock;
    // Taken before the spawn, so starting the child counts against the time limit.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (!ok || posix_spawnp(&pid, args.front().c_str(), &setup.actions, &setup.attr, argvPtrs.data(),
                            envPtrs.data()) != 0) {
        error = kStartFailed;
        return false;
    }
    // The parent's copy has to go, or the pipe would never report end of file.
    writeEnd.Close();

    // A pidfd wakes the loop as soon as the child ends; without one the
    // loop still checks every 50 ms.
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const bool hasDeadline = request.timeoutMs != 0;
    const Clock::time_point deadline = start + std::chrono::milliseconds(request.timeoutMs);

    std::string kept;
    int status = 0;
    bool exited = false;
    bool timedOut = false;
    for (;;) {
        int waitMs = kPollMs;
        if (hasDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Never sleeps past the deadline: 20 ms left waits 20, 400 ms left waits 50, and a
            // passed deadline waits 0.
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
        }
        pollfd fds[2];
        nfds_t count = 0;
        // A closed read end is left out; polling a pipe that has hung up returns at once and would
        // make this loop spin.
        if (readEnd.valid()) fds[count++] = pollfd{readEnd.get(), POLLIN, 0};
        if (pidFd.valid()) fds[count++] = pollfd{pidFd.get(), POLLIN, 0};
        ::poll(fds, count, waitMs);

        if (readEnd.valid() && !DrainPipe(readEnd.get(), &kept, &result.outputBytes, request.outputLimit)) readEnd.Close();

        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exited = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;  // cannot be waited for: treated as ended
        if (hasDeadline && Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
    }

    bool statusKnown = exited;
    if (timedOut) {
        // The child leads its own group: grandchildren go with it. Its pid
        // cannot be reused before it is reaped here.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ReapBlocking(pid, status);
        // The killed child's status is not passed on: the caller sees timedOut and exit code 1,
        // not 137.
        statusKnown = false;
    }

    // Fetches what the child wrote between the last drain and its end. As the read end does not
    // block, a grandchild still holding the write end cannot stall this.
    if (readEnd.valid()) DrainPipe(readEnd.get(), &kept, &result.outputBytes, request.outputLimit);
    readEnd.Close();

    result.elapsedMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    result.output = std::move(kept);
    result.timedOut = timedOut;
    result.exitCode = statusKnown ? StatusToExitCode(status) : 1;
    return true;
}

bool RunProcessCaptured(const std::vector<std::wstring>& argv, const std::wstring& workFolder,
                        int timeoutSeconds, ProcessRunResult* result, std::string* error) {
    ProcessRequest request;
    request.argv = argv;
    request.workFolder = workFolder;
    // Zero or a negative number means no limit. The cast comes before the multiplication because
    // 3,000,000 s is 3,000,000,000 ms, too much for a 32-bit int.
    request.timeoutMs = timeoutSeconds > 0 ? static_cast<std::uint64_t>(timeoutSeconds) * 1000u : 0u;
    request.captureStderr = true;
    return RunProcess(request, *result, *error);
}

}  // namespace platform
