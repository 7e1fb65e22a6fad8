/*
 * Lets one copy per user hold a lock and lets another copy send it a path. InstanceLock takes a
 * file lock, HandOverPath connects to a Unix socket in the same private folder, and PipeServer
 * listens there on its own thread and passes each received text to a callback. Both ends of the
 * socket check that the peer runs under the same user. A pipe wakes the server thread when it has
 * to stop.
 */
#include "ui/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace vt_ui {
namespace {

constexpr const char* kLockName = "Quillmarsh Tallowgate.lock";
constexpr const char* kSocketName = "mypipe";
constexpr std::size_t kBufferBytes = 1024;

bool FillAddress(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The path must leave room for a terminator, which the memset has already supplied: with the
    // 108 bytes of Linux, 107 is the longest path accepted.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size());
    return true;
}

// The kernel supplies these credentials, not the peer's message. A failed query counts as another
// user.
bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

fs::path InstanceFolder() {
    const fs::path folder = platform::RuntimeFolder() / "quillmarsh";
    std::string error;
    if (platform::RuntimeFolder().empty() || !platform::EnsurePrivateFolder(folder, error)) return {};
    return folder;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

// False means just one thing: another holder has the lock. Without a folder or a lock file the
// answer is true, so such a failure does not keep the program from starting.
bool InstanceLock::Acquire() {
    if (m_fd >= 0) return true;
    const fs::path folder = InstanceFolder();
    if (folder.empty()) return true;
    // The lock belongs to the open file, not to its existence on disk, so a leftover file does no
    // harm. Close-on-exec keeps a program started from here from holding the lock on.
    const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;  // before close, which may change it
        ::close(fd);
        return error != EWOULDBLOCK;
    }
    m_fd = fd;
    return true;
}

bool HandOverPath(const std::wstring& path, const HandOverTiming& timing) {
    const std::vector<std::uint8_t> units = platform::WideToUtf16Le(path, false);
    if (units.size() / 2 > kMaxHandOverUnits) {
        QmLogReport::WriteLogF(L"app.handover", L"path too long (%d units), not sent", static_cast<int>(units.size() / 2));
        return false;
    }
    const fs::path folder = InstanceFolder();
    sockaddr_un addr;
    if (folder.empty() || !FillAddress(folder / kSocketName, addr)) return false;

    std::this_thread::sleep_for(timing.firstWait);
    // Only a failed socket or connect is tried again. With 3 tries the waits are firstWait,
    // retryWait, retryWait. Once connected, the result is final, so the path is not sent twice.
    for (int attempt = 0; attempt < timing.tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(timing.retryWait);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            continue;
        }
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            return false;
        }
        // A SOCK_SEQPACKET send is one whole message. MSG_NOSIGNAL turns a closed peer into an
        // error instead of SIGPIPE. Success means the message was queued, not that the other copy
        // has handled it.
        const ssize_t sent = ::send(fd, units.data(), units.size(), MSG_NOSIGNAL);
        ::close(fd);
        return sent == static_cast<ssize_t>(units.size());
    }
    return false;
}

PipeServer::~PipeServer() { Stop(); }

bool PipeServer::Start(std::function<void(const std::wstring&)> onText, std::string& error) {
    Stop();
    const fs::path folder = InstanceFolder();
    sockaddr_un addr;
    if (folder.empty() || !FillAddress(folder / kSocketName, addr)) {
        error = "no private folder for the socket";
        return false;
    }
    m_socketPath = folder / kSocketName;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::unlink(m_socketPath.c_str());  // a socket left by a copy that crashed
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::pipe2(m_wakeFd, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::chmod(m_socketPath.c_str(), 0600);
    // The descriptor and callback must be in place before the thread starts, because Run reads
    // them without a lock.
    m_listenFd = fd;
    m_onText = std::move(onText);
    m_thread = new std::thread([this] { Run(); });
    return true;
}

// The order matters: wake the thread, join it, and only then close the descriptors it polls. Must
// not be called from onText, which runs on the thread being joined.
void PipeServer::Stop() {
    if (m_thread != nullptr) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd[1], &c, 1);
        m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
    for (int* fd : {&m_listenFd, &m_wakeFd[0], &m_wakeFd[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
    m_socketPath.clear();
}

void PipeServer::Run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake byte is never read, so the pipe stays readable: the inner loop breaks on it,
        // and this test then sees it again and ends the thread.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (!PeerIsThisUser(client)) {
            QmLogReport::WriteLog(L"pipe.refused", L"peer of another user");
            ::close(client);
            continue;
        }
        // One message per read, until the client closes (a 0-byte read).
        for (;;) {
            pollfd cf[2] = {{client, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
            // Clients are served one at a time, so one that stays silent for 5 seconds is dropped
            // to let the next in.
            if (::poll(cf, 2, 5000) <= 0 || cf[1].revents != 0) break;
            std::uint8_t buffer[kBufferBytes] = {};
            // Takes at most 1022 bytes, or 511 UTF-16 units; the rest of a longer message is lost.
            const ssize_t n = ::recv(client, buffer, sizeof buffer - 2, 0);
            if (n <= 0) break;
            // An odd last byte is half a unit and is dropped: 7 bytes become 6, or 3 units.
            std::wstring text = platform::Utf16LeToWide(buffer, static_cast<std::size_t>(n) & ~std::size_t{1});
            m_onText(text);
        }
        ::close(client);
    }
}

}  // namespace vt_ui
