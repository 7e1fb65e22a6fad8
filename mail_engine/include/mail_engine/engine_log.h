#pragma once
// The engine log "tallowgate.log": one line per engine event. Each line
// goes first to the host sink (installed by the application so that engine
// lines reach the program log) and then to the engine's own file. Logging
// never fails towards its callers.

#include <ctime>
#include <string>

namespace tallowgate {

/// A host sink: receives a tag (always "tallowgate" for the engine log,
/// "quorvane" for the mail-to-PDF log) and one line of wide text.
using LogSink = void (*)(const wchar_t* tag, const wchar_t* line);

/// Logs "tag | text" (UTF-8); a null tag is "?", a null or empty text
/// leaves the tag alone.
void LogEvent(const char* tag, const char* text);
/// The same for wide text.
void LogEventW(const wchar_t* tag, const wchar_t* text);
/// Sink first, then the file, under the engine log's lock. A line logged
/// from inside the sink (which would deadlock) is dropped.
void WriteLogLine(const std::wstring& line);
/// Installs the host sink (null removes it).
void SetLogSink(LogSink sink);
/// The log file path; empty when no place for it could be found.
std::wstring GetLogFilePath();
/// The path, resolved once and cached (beside the program when that folder
/// is writable, else the per-user data folder).
std::wstring ResolveLogFilePath();
/// The program's folder with a trailing "/", or empty.
std::wstring GetExeFolderWithSlash();
/// "<user data folder>/Quillmarsh/Tallowgate/", created; empty on failure.
std::wstring GetAppDataLogFolder();
/// Line breaks become blanks; trailing blanks and backslashes are removed.
std::wstring SanitizeLogText(std::wstring text);
/// The wide form of a UTF-8 C string (empty for null).
std::wstring Utf8ToWideForLog(const char* text);

namespace detail {
/// The record's time stamp, "%04d-%d-%d %d:%d:%d  ".
std::string FormatLogStamp(const std::tm& local);
/// The resolution rule over given folders (each with a trailing "/" or
/// empty): the program folder when a file can be made there, else the
/// fallback folder (created). Empty when neither works.
std::wstring ResolveLogPathIn(const std::wstring& exeFolder, const std::wstring& fallbackFolder);
/// Points the log at a file (empty: resolve again). For tests.
void SetLogFilePathForTesting(const std::wstring& path);
}  // namespace detail

}  // namespace tallowgate
