#include "mail_engine/engine_log.h"

#include "platform/paths.h"
#include "platform/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tallowgate {

namespace {

std::mutex g_engineLogMutex;
LogSink g_engineLogSink = nullptr;
std::wstring g_engineLogPath;
// Set while this thread holds the log's lock: a sink that logs again
// would otherwise deadlock on the non-recursive mutex.
thread_local bool t_insideLog = false;

bool FolderAcceptsFiles(const std::wstring& folder) {
    if (folder.empty()) return false;
    const std::string utf8 = platform::WideToUtf8(folder);
    // An unnamed temporary file tells whether we may create files here
    // (access() would say yes to root on a read-only mount).
    int fd = ::open(utf8.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    std::string probe = utf8 + ".tallowgate_log_probe";
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::wstring ResolveLocked() {
    if (!g_engineLogPath.empty()) return g_engineLogPath;
    const std::wstring exeFolder = GetExeFolderWithSlash();
    g_engineLogPath = FolderAcceptsFiles(exeFolder) ? exeFolder + L"tallowgate.log"
                                                    : detail::ResolveLogPathIn(L"", GetAppDataLogFolder());
    return g_engineLogPath;
}

void AppendRecord(const std::wstring& path, const std::wstring& line) {
    const std::string utf8Path = platform::WideToUtf8(path);
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string record = detail::FormatLogStamp(local);
    record += platform::WideToUtf8(line);
    record += '\n';
    // One write per record keeps records whole when several processes append.
    const char* p = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::wstring Utf8ToWideForLog(const char* text) {
    if (text == nullptr || *text == '\0') return std::wstring();
    return platform::Utf8ToWide(text);
}

std::wstring SanitizeLogText(std::wstring text) {
    for (auto& c : text) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!text.empty() && (text.back() == L'\\' || text.back() == L' ')) text.pop_back();
    return text;
}

void LogEvent(const char* tag, const char* text) {
    std::wstring line = tag != nullptr ? Utf8ToWideForLog(tag) : std::wstring(L"?");
    if (text != nullptr && *text != '\0') {
        line += L" | ";
        line += SanitizeLogText(Utf8ToWideForLog(text));
    }
    WriteLogLine(line);
}

void LogEventW(const wchar_t* tag, const wchar_t* text) {
    std::wstring line = tag != nullptr ? std::wstring(tag) : std::wstring(L"?");
    if (text != nullptr && *text != L'\0') {
        line += L" | ";
        line += SanitizeLogText(text);
    }
    WriteLogLine(line);
}

void WriteLogLine(const std::wstring& line) {
    if (t_insideLog) return;
    try {
        std::lock_guard lock(g_engineLogMutex);
        t_insideLog = true;
        if (g_engineLogSink != nullptr) g_engineLogSink(L"tallowgate", line.c_str());
        const std::wstring path = ResolveLocked();
        if (!path.empty()) AppendRecord(path, line);
        t_insideLog = false;
    } catch (...) {
        t_insideLog = false;
    }
}

void SetLogSink(LogSink sink) {
    std::lock_guard lock(g_engineLogMutex);
    g_engineLogSink = sink;
}

std::wstring GetLogFilePath() { return ResolveLogFilePath(); }

std::wstring ResolveLogFilePath() {
    if (t_insideLog) return g_engineLogPath;
    std::lock_guard lock(g_engineLogMutex);
    return ResolveLocked();
}

std::wstring GetExeFolderWithSlash() {
    const std::filesystem::path folder = platform::ProgramFolder();
    if (folder.empty()) return std::wstring();
    std::wstring w = platform::Utf8ToWide(folder.string());
    if (w.back() != L'/') w += L'/';
    return w;
}

std::wstring GetAppDataLogFolder() {
    const std::filesystem::path data = platform::UserDataFolder();
    if (data.empty()) return std::wstring();
    const std::filesystem::path folder = data / "Quillmarsh" / "Tallowgate";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::wstring w = platform::Utf8ToWide(folder.string());
    w += L'/';
    return w;
}

namespace detail {

std::string FormatLogStamp(const std::tm& local) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%d-%d %d:%d:%d  ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::wstring ResolveLogPathIn(const std::wstring& exeFolder, const std::wstring& fallbackFolder) {
    if (FolderAcceptsFiles(exeFolder)) return exeFolder + L"tallowgate.log";
    if (fallbackFolder.empty()) return std::wstring();
    std::error_code ec;
    std::filesystem::create_directories(platform::WideToUtf8(fallbackFolder), ec);
    if (!FolderAcceptsFiles(fallbackFolder)) return std::wstring();
    return fallbackFolder + L"tallowgate.log";
}

void SetLogFilePathForTesting(const std::wstring& path) {
    std::lock_guard lock(g_engineLogMutex);
    g_engineLogPath = path;
}

}  // namespace detail

}  // namespace tallowgate
