#pragma once
// The program log "quillmarsh.log": one line per event, appended by any
// thread, rotated to "quillmarsh.log.1" past 1 MiB.

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

namespace QmLogReport {

/// Guards the size test, the rotation and the writing of one line.
extern std::mutex g_logMutex;

/// Capacity of the resolved log path, in wide characters.
inline constexpr std::size_t kLogPathCapacity = 260;

/// Files larger than this are moved to the ".1" name before the next line.
inline constexpr std::uintmax_t kLogRotateSize = 0x100000;

/// Appends one line; a null category or message is written as empty text.
/// Fails silently when no place for the log exists or the file won't open.
void WriteLog(const wchar_t* category, const wchar_t* message);

/// Formats the message (Windows printf meaning: "%s" takes wide text) into
/// at most 1023 characters, then writes it. A null format writes nothing.
void WriteLogF(const wchar_t* category, const wchar_t* format, ...);

/// The resolved log path (cached once found); empty when no place exists.
const wchar_t* GetLogFilePath();

/// The log path if it was resolved already, without locking or resolving;
/// for the crash handlers, which run where no lock may be taken.
const wchar_t* PeekLogFilePath() noexcept;

/// The log path up to and including its last '/'; empty when there is none.
std::wstring GetLogFolder();

/// File name of the running executable without folder and extension.
std::wstring GetExeBaseName();

/// The program's version text, "3.2".
std::wstring GetAppVersion();

namespace detail {

/// One log line as written, with its line end.
std::wstring FormatLogLine(const std::tm& local, const std::wstring& program, const std::wstring& version,
                           const wchar_t* category, const wchar_t* message);

/// The resolution rule: beside the executable when the file opens there,
/// else "<appData>/Quillmarsh/<appName or Product>/quillmarsh.log".
/// Empty when neither place is available.
std::wstring ResolveLogPath(const std::filesystem::path& exePath, const std::filesystem::path& appDataFolder,
                            const std::wstring& appName);

/// The base-name rule applied to a path.
std::wstring ExeBaseNameOf(const std::wstring& exePath);

/// Points the log at a given file (empty: resolve again). For tests.
void SetLogFilePathForTesting(const std::wstring& path);

}  // namespace detail
}  // namespace QmLogReport
