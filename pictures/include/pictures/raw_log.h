#pragma once
// The raw-decoder log "vlt_raw.log", where the picture readers and the
// outside converters write their diagnostics, and the copying of file times
// from a source picture to its output.

#include <ctime>
#include <filesystem>
#include <optional>

/// Appends one line, "YYYY-MM-DD hh:mm:ss " + the formatted text + "\n", to
/// "vlt_raw.log" in the program folder, else in the private temporary
/// folder. The format has the Windows meaning: "%s" narrow text, "%S" wide
/// text, "%I64d" a 64-bit number. Returns 0 when nothing was written (and
/// the close result, 0 as well, when it was): callers never depend on it.
/// Each line is one write of an append-only file, so lines of concurrent
/// callers never mix.
int WriteRawLog(const char* format, ...);

/// Gives `destination` the access and modification times of `source`
/// (Linux keeps no settable creation time). False when either file cannot
/// be read or changed.
bool CopyFileTimes(const wchar_t* source, const wchar_t* destination);

namespace pictures::detail {
/// The file WriteRawLog would write now; empty when no folder takes it.
std::filesystem::path RawLogPath();
/// Puts the log in `folder` in place of the program folder (tests); empty restores it.
void SetRawLogFolder(const std::filesystem::path& folder);
/// The access and modification times of a file.
struct FileTimes {
    timespec access{};
    timespec modification{};
};
/// The times of `path` (followed through links); nothing when it cannot be read.
std::optional<FileTimes> ReadFileTimes(const wchar_t* path);
/// Gives `path` those times. False when it cannot be changed.
bool SetFileTimes(const wchar_t* path, const FileTimes& times);
/// Path of a wide (UTF-8 converted) name, independent of the locale.
std::filesystem::path WidePath(const wchar_t* name);
}  // namespace pictures::detail
