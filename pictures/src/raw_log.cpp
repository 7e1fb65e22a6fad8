#include "pictures/raw_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wformat.h"

namespace {

constexpr const char* kLogName = "vlt_raw.log";

std::mutex g_folderMutex;
std::filesystem::path g_folder;

// The program folder (or the folder tests chose), then the private temporary folder.
std::array<std::filesystem::path, 2> LogFolders() {
    std::lock_guard lock(g_folderMutex);
    return {g_folder.empty() ? platform::ProgramFolder() : g_folder, platform::PrivateTempFolder()};
}

// A narrow format with the Windows meaning ("%s" narrow, "%S" wide) as a
// wide format for FormatWin, where a bare "%s" is wide: a conversion to text
// without a length gets the explicit one ("%hs" narrow, "%ls" wide).
std::wstring WideFormat(const char* format) {
    std::wstring out;
    for (const char* p = format; *p; ++p) {
        out.push_back(static_cast<unsigned char>(*p));
        if (*p != '%') continue;
        if (p[1] == '%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        bool sized = false;
        while (p[1] && std::strchr("-+ #0'123456789.*hlLqjztwI", p[1])) {
            sized = sized || std::strchr("hlLqjztwI", p[1]) != nullptr;
            out.push_back(static_cast<unsigned char>(*++p));
        }
        if (!p[1]) break;
        const char c = *++p;
        if (!sized && (c == 's' || c == 'c')) out.push_back(L'h');
        if (!sized && (c == 'S' || c == 'C')) out.push_back(L'l');
        out.push_back(static_cast<unsigned char>(c == 'S' ? 's' : c == 'C' ? 'c' : c));
    }
    return out;
}

// Opens the log for appending: never through a link, private to the user.
int OpenLog(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

namespace pictures::detail {

std::filesystem::path WidePath(const wchar_t* name) {
    return name ? std::filesystem::path(platform::WideToUtf8(name)) : std::filesystem::path();
}

void SetRawLogFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folderMutex);
    g_folder = folder;
}

std::filesystem::path RawLogPath() {
    for (const std::filesystem::path& folder : LogFolders()) {
        if (folder.empty()) continue;
        const std::filesystem::path file = folder / kLogName;
        const int fd = OpenLog(file);
        if (fd < 0) continue;
        ::close(fd);
        return file;
    }
    return {};
}

}  // namespace pictures::detail

int WriteRawLog(const char* format, ...) {
    if (!format) return 0;
    std::va_list args;
    va_start(args, format);
    const std::wstring text = platform::VFormatWin(WideFormat(format).c_str(), args);
    va_end(args);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string line = stamp + platform::WideToUtf8(text) + "\n";

    // The program folder first; when it is not writable, the private
    // temporary folder (never the shared one, where a planted link could
    // catch the lines); when neither takes it, nothing is written.
    for (const std::filesystem::path& folder : LogFolders()) {
        if (folder.empty()) continue;
        const int fd = OpenLog(folder / kLogName);
        if (fd < 0) continue;
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (written) return 0;
    }
    return 0;
}

namespace pictures::detail {

std::optional<FileTimes> ReadFileTimes(const wchar_t* path) {
    struct stat st {};
    if (!path || ::stat(WidePath(path).c_str(), &st) != 0) return std::nullopt;
    return FileTimes{st.st_atim, st.st_mtim};
}

bool SetFileTimes(const wchar_t* path, const FileTimes& times) {
    if (!path) return false;
    const timespec both[2] = {times.access, times.modification};
    return ::utimensat(AT_FDCWD, WidePath(path).c_str(), both, 0) == 0;
}

}  // namespace pictures::detail

bool CopyFileTimes(const wchar_t* source, const wchar_t* destination) {
    if (!source || !destination) return false;
    const std::optional<pictures::detail::FileTimes> times = pictures::detail::ReadFileTimes(source);
    return times && pictures::detail::SetFileTimes(destination, *times);
}
