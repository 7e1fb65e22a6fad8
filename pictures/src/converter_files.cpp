/*
 * Creates, copies, checks and removes the temporary files that are exchanged with outside
 * converters. CopyToPrivate builds on MakePrivateFile for a fresh name, fills that file through
 * WriteAll and cleans up with RemoveQuietly on failure. Errors are reported as an empty path or
 * false, and the caller owns each file it gets a path for.
 */
#include "converter_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace pictures::detail {
namespace {

// write may take fewer bytes than asked, so the rest is offered again until nothing is left.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path MakePrivateFile(const std::string& prefix, const std::string& suffix) {
    const std::filesystem::path folder = platform::PrivateTempFolder();
    if (folder.empty()) return {};
    std::string name = (folder / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps replaces the six X in place, which is why the name is a writable string; the suffix
    // length tells it where they end.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

std::filesystem::path CopyToPrivate(const std::filesystem::path& source, const std::string& prefix,
                                    const std::string& suffix) {
    // Only a regular file is copied: a FIFO or a device would block or never end.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return {};
    struct stat st {};
    // The check uses the open descriptor, so it concerns the very file that is read below, even if
    // the path changes meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return {};
    }
    const std::filesystem::path copy = MakePrivateFile(prefix, suffix);
    const int out = copy.empty() ? -1 : ::open(copy.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool ok = out >= 0;
    std::vector<char> buf(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        ok = n > 0 && WriteAll(out, buf.data(), static_cast<std::size_t>(n));
    }
    // close can report a write error that was held back until then, so its result decides too.
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    if (!ok) {
        RemoveQuietly(copy);
        return {};
    }
    return copy;
}

bool UsableOutput(const std::filesystem::path& file) {
    struct stat st {};
    if (file.empty() || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= kMaxConverterOutputBytes;
}

bool Exists(const std::filesystem::path& file) {
    struct stat st {};
    return !file.empty() && ::lstat(file.c_str(), &st) == 0;
}

void RemoveQuietly(const std::filesystem::path& file) {
    if (file.empty()) return;
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

}  // namespace pictures::detail
