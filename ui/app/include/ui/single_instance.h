#pragma once
// One running copy per user: the instance lock, and the hand-over channel
// through which a second copy passes a path to the running one. Both live
// in a private (0700) folder below the runtime folder; the channel is a
// Unix domain socket of the sequenced-packet type, so each path arrives as
// one message, and a peer that is not this user is refused on both sides.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vt_ui {

/// The private folder of the lock and the socket; empty when it cannot be
/// made safely.
std::filesystem::path InstanceFolder();

/// Longest path (in UTF-16 code units) one hand-over message carries.
inline constexpr std::size_t kMaxHandOverUnits = 511;

/// The lock named "Quillmarsh Tallowgate": held while the object lives.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Takes the lock. True when this copy is the first one; false when
    /// another copy holds it. When the lock file cannot be made at all,
    /// this copy counts as the first one (it runs without a hand-over).
    bool Acquire();

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

struct HandOverTiming {
    std::chrono::milliseconds firstWait{500};
    std::chrono::milliseconds retryWait{500};
    int tries = 50;
};

/// Sends `path` as one message to the running copy's server and closes.
/// Gives up after the tries; refuses a path longer than kMaxHandOverUnits
/// and a server socket that belongs to another user. True when sent.
bool HandOverPath(const std::wstring& path, const HandOverTiming& timing = {});

/// The running copy's side: accepts one client at a time, refuses peers of
/// another user, and hands each received text to `onText` on its own
/// thread, until `Stop`.
class PipeServer {
public:
    PipeServer() = default;
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    /// Binds the socket (replacing a stale one) and starts the thread.
    /// False with a reason when the socket cannot be made.
    bool Start(std::function<void(const std::wstring&)> onText, std::string& error);

    /// Ends the thread and removes the socket file.
    void Stop();

private:
    void Run();

    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::filesystem::path m_socketPath;
    std::function<void(const std::wstring&)> m_onText;
    std::thread* m_thread = nullptr;
};

}  // namespace vt_ui
