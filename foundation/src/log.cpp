/*
 * Appends timestamped lines to one log file whose path is worked out on first use and then kept in
 * a fixed buffer. WriteLogF formats into WriteLog, which fetches the path, builds the whole line
 * and only then takes g_logMutex to rotate, open and append. The path has a lock of its own, so
 * finding it does not hold up a thread that is writing.
 */
#include "foundation/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/wformat.h"

namespace QmLogReport {
namespace fs = std::filesystem;

std::mutex g_logMutex;

namespace {

constexpr const wchar_t* kLogFileName = L"quillmarsh.log";
constexpr const wchar_t* kVersion = L"3.2";

// Written once, from empty to resolved; readers copy it under this lock.
std::mutex g_pathMutex;
wchar_t g_logFilePath[kLogPathCapacity] = {};

void CopyCapped(wchar_t* dst, const std::wstring& src) {
    // One place is kept for the terminator, so a longer path is cut rather than written past the
    // buffer.
    const std::size_t n = std::min(src.size(), kLogPathCapacity - 1);
    src.copy(dst, n);
    dst[n] = 0;
}

}  // namespace

namespace detail {

std::wstring FormatLogLine(const std::tm& t, const std::wstring& program, const std::wstring& version,
                           const wchar_t* category, const wchar_t* message) {
    // tm counts years from 1900 and months from 0, so 124 and 2 print as 2024-03. WriteLog relies
    // on the newline being the last character.
    return platform::FormatWin(L"%04u-%02u-%02u %02u:%02u:%02u | %s %s | %s | %s\n",
                               static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                               static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                               static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec), program.c_str(),
                               version.c_str(), category ? category : L"", message ? message : L"");
}

std::wstring ResolveLogPath(const fs::path& exePath, const fs::path& appDataFolder, const std::wstring& appName) {
    const std::wstring exe = platform::Utf8ToWide(exePath.string());
    const std::size_t slash = exe.rfind(L'/');
    // The sum counts the terminator too: for "/opt/app/prog" the slash is at 8, and 14 + 8 + 2 =
    // 24 covers the 23 characters of the candidate plus its zero.
    if (!exe.empty() && exe.size() < kLogPathCapacity && slash != std::wstring::npos &&
        std::wcslen(kLogFileName) + slash + 2 < kLogPathCapacity) {
        const std::wstring candidate = exe.substr(0, slash + 1) + kLogFileName;
        // Opening for append proves the folder is writable without harming an existing log; it
        // leaves an empty file when there was none.
        if (FILE* f = std::fopen(platform::WideToUtf8(candidate).c_str(), "a")) {
            std::fclose(f);
            return candidate;
        }
    }
    if (appDataFolder.empty()) return {};
    fs::path folder = appDataFolder / "Quillmarsh";
    std::error_code ec;
    // create_directory makes one level at a time, hence two calls. Errors are ignored, as the path
    // is returned either way.
    fs::create_directory(folder, ec);
    folder /= platform::WideToUtf8(appName.empty() ? L"Product" : appName);
    fs::create_directory(folder, ec);
    return platform::Utf8ToWide((folder / "quillmarsh.log").string());
}

std::wstring ExeBaseNameOf(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    // Only the last extension goes, and a leading dot is kept: "a.b.c" gives "a.b", ".tool" stays
    // ".tool".
    if (dot != std::wstring::npos && dot >= 1) name.resize(dot);
    return name;
}

void SetLogFilePathForTesting(const std::wstring& path) {
    std::lock_guard lock(g_pathMutex);
    CopyCapped(g_logFilePath, path);
}

}  // namespace detail

const wchar_t* GetLogFilePath() {
    {
        std::lock_guard lock(g_pathMutex);
        if (g_logFilePath[0] != 0) return g_logFilePath;
    }
    // Resolving touches the disk, so it runs without the lock. Two threads may both get here; the
    // second check below lets the first result stand. An empty result is not stored, so the next
    // call tries again.
    const std::wstring resolved = detail::ResolveLogPath(platform::ExecutablePath(), platform::UserDataFolder(),
                                                         platform::GetApplicationName());
    std::lock_guard lock(g_pathMutex);
    if (g_logFilePath[0] == 0 && !resolved.empty()) CopyCapped(g_logFilePath, resolved);
    return g_logFilePath;
}

const wchar_t* PeekLogFilePath() noexcept { return g_logFilePath; }

std::wstring GetLogFolder() {
    const std::wstring path = GetLogFilePath();
    const std::size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring GetExeBaseName() {
    return detail::ExeBaseNameOf(platform::Utf8ToWide(platform::ExecutablePath().string()));
}

std::wstring GetAppVersion() { return kVersion; }

void WriteLog(const wchar_t* category, const wchar_t* message) {
    const std::wstring path = GetLogFilePath();
    if (path.empty()) return;
    // Everything that can allocate happens before the lock is taken.
    const std::string file = platform::WideToUtf8(path);
    const std::string rotated = file + ".1";
    const std::wstring program = GetExeBaseName();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::wstring line = detail::FormatLogLine(local, program, kVersion, category, message);
    // Text mode on the original platform writes CR LF; the files keep that form.
    line.insert(line.size() - 1, 1, L'\r');
    const std::string bytes = platform::WideToUtf8(line);

    std::lock_guard lock(g_logMutex);
    struct stat st {};
    // The size is tested before the write, so the file may pass the limit by one line. The rename
    // replaces an earlier ".1", which leaves one old log.
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogRotateSize)
        std::rename(file.c_str(), rotated.c_str());
    FILE* f = std::fopen(file.c_str(), "ab");
    if (f == nullptr) return;
    // A file of length zero, whether new, just rotated or left by the probe in ResolveLogPath,
    // first gets the UTF-8 byte order mark.
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == 0) std::fwrite("\xEF\xBB\xBF", 1, 3, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void WriteLogF(const wchar_t* category, const wchar_t* format, ...) {
    if (format == nullptr) return;
    wchar_t buf[1024] = {};
    std::va_list args;
    va_start(args, format);
    platform::VFormatWinTo(buf, 1024, format, args);
    va_end(args);
    WriteLog(category, buf);
}

}  // namespace QmLogReport
