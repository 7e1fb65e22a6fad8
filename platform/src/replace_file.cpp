/*
 * Replaces files by filling a temporary sibling in the same folder and renaming it over the
 * target, so a reader finds either the old contents or the new, not a mixture. WriteFileReplacing
 * and the copying branch of MoveFileReplacing share ReplaceWith; WriteFileReplacingWith goes
 * through similar steps itself, adding an fsync and error texts. On failure the sibling is
 * removed. WriteNewFile instead creates the target directly and refuses one that exists.
 */
#include "platform/replace_file.h"
#include "platform/gcc_warnings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Keeps sibling names apart between threads, as the pid does between processes.
std::atomic<unsigned> g_siblingCounter{0};

// A target may replace nothing, a regular file or a link (the link itself
// is replaced, never followed).
bool TargetReplaceable(const fs::path& target) {
    struct stat st {};
    // Only a missing target counts as free; another lstat error, such as a folder that may not be
    // searched, refuses it.
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// Creates a fresh hidden file beside `target`; -1 on failure.
int CreateSibling(const fs::path& target, fs::path& sibling) {
    // A taken name moves on to the next counter value; any other error ends the search at once.
    // For "a.txt" in process 42 the first name is ".a.txt.part-42-0".
    for (int attempt = 0; attempt < 16; ++attempt) {
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        sibling = target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) +
                                          "-" + std::to_string(g_siblingCounter.fetch_add(1)));
        VT_STRING_WARNINGS_ON
        const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may take less than it was given: if 60 of 100 bytes go out, the next round starts
        // at offset 60 with 40 left.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyFd(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
    }
}

// Fills a fresh sibling with `fill` and renames it onto `target`.
template <typename Fill>
bool ReplaceWith(const fs::path& target, Fill&& fill) {
    if (target.filename().empty() || !TargetReplaceable(target)) return false;
    fs::path sibling;
    const int fd = CreateSibling(target, sibling);
    if (fd < 0) return false;
    // A replaced file keeps its permissions (a private 0600 file stays
    // private); they are set before the content goes in.
    struct stat old {};
    bool ok = true;
    // fchmod is not subject to the umask, unlike the mode given to open. A missing target or a
    // link keeps the mode from creation.
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && fill(fd);
    // close stands on the left so that it runs even after a failure; an error it reports counts as
    // a failed write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(sibling.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(sibling.c_str());
    return ok;
}

}  // namespace

bool WriteFileReplacing(const fs::path& target, std::string_view bytes) {
    return ReplaceWith(target, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool WriteFileReplacingWith(const fs::path& target, const std::function<bool(int fd)>& fill, std::string* error) {
    // Builds its text from errno, so no call that could change errno may come between the failure
    // and this.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what + " " + target.string() + ": " + std::strerror(errno);
        return false;
    };
    if (target.filename().empty()) {
        errno = EISDIR;
        return fail("cannot write");
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return fail("cannot replace");
    }
    if (!TargetReplaceable(target)) return fail("cannot replace");
    fs::path sibling;
    const int fd = CreateSibling(target, sibling);
    if (fd < 0) return fail("cannot create a file beside");
    // Here the message is left to the fill function; *error is not touched.
    if (!fill(fd)) {
        ::close(fd);
        ::unlink(sibling.c_str());
        return false;
    }
    // Forces the contents to disk before the rename, so that a crash does not leave the target's
    // name on unwritten data.
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(sibling.c_str());
        errno = saved;
        return fail("cannot write");
    }
    if (::close(fd) != 0) {
        ::unlink(sibling.c_str());
        return fail("cannot write");
    }
    if (::rename(sibling.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(sibling.c_str());
        errno = saved;
        return fail("cannot put into place");
    }
    return true;
}

bool MoveFileReplacing(const fs::path& from, const fs::path& target) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (target.filename().empty() || !TargetReplaceable(target)) return false;
    if (::rename(from.c_str(), target.c_str()) == 0) return true;
    // rename cannot cross file systems; only that case goes on to copying.
    if (errno != EXDEV) return false;
    // O_NOFOLLOW fails the open if a link has taken the source's place since the lstat above.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    const bool ok = ReplaceWith(target, [&](int fd) { return CopyFd(in, fd); });
    ::close(in);
    // The source goes only once the copy is in place under the target's name.
    if (ok) ::unlink(from.c_str());
    return ok;
}

bool WriteNewFile(const fs::path& target, std::string_view bytes) {
    if (target.filename().empty()) {
        errno = EINVAL;
        return false;
    }
    // O_EXCL makes the existence check and the creation one step, so of two callers only one
    // succeeds.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    const int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(target.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace platform
