#pragma once
// Small helpers shared by the archive engine and the mail export code: the
// per-process work folder, the program's folder, file and folder
// operations, UTF-8 conversions, command-argument quoting, RFC 5322 dates
// and the mail-to-PDF log. None of them throws for bad input.

#include "mail_engine/engine_log.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace tallowgate {

/// The per-process work folder "Quillmarsh/Quorvane/<pid>/" below the
/// user's private temporary folder (platform::PrivateTempFolder), so users
/// never share it; made private (0700) on demand. Empty when it cannot be
/// made safely (a link or a folder of another user on the way): callers
/// treat empty as failure.
std::wstring GetWorkFolder();
/// The program's folder without a trailing separator; empty when unknown.
std::wstring GetExeFolder();
/// Creates the folder with its parents. True when it exists as a folder
/// afterwards; false for an empty path or a path that is a file.
bool EnsureFolder(const std::wstring& path);
/// Copies a file, replacing the target.
bool CopyFileOverwrite(const std::wstring& source, const std::wstring& target);
/// Whole file into `bytes` (replaced); false with `bytes` untouched when it
/// cannot be read.
bool ReadFileBytes(const std::wstring& path, std::string& bytes);
/// Creates or truncates the file and writes the bytes.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
/// True when the file opens for reading and a read succeeds (an empty file
/// counts as readable).
bool CanReadFile(const std::wstring& path);
/// Deletes a folder below the work folder with everything in it. Links are
/// removed, never followed. An empty path, "/", the work folder itself and
/// anything outside it are refused. Failures are ignored.
void DeleteFolderTree(const std::wstring& path);
/// The same below a given root instead of the work folder.
void DeleteFolderTreeWithin(const std::wstring& path, const std::wstring& root);
/// Removes every trailing "/" and "\".
std::wstring TrimTrailingSlashes(std::wstring path);
/// Quotes one command-line argument when it holds a blank, tab or double
/// quote; inner double quotes get a backslash.
std::wstring QuoteCommandArgument(const std::wstring& argument);
/// UTF-8 to wide text (invalid sequences become U+FFFD).
std::wstring Utf8ToWide(const std::string& text);
/// Wide text to UTF-8.
std::string WideToUtf8(const std::wstring& text);
/// Copy of a C string; empty for null.
std::wstring WideFromCString(const wchar_t* text);
/// True when a character before the terminator is above 127.
bool HasNonAsciiW(const wchar_t* text);
/// True when any character is 128 or above.
bool HasNonAscii(const std::wstring& text);
/// The calendar fields of a FILETIME taken as UTC; false for zero or a
/// value out of range (the sign bit set).
bool FileTimeToUtc(std::uint64_t fileTime, std::tm& utc);
/// "Tue, 05 Mar 2019 14:07:09 +0000" for a FILETIME taken as UTC; empty for
/// zero or a value out of range.
std::string FormatRfc5322Date(std::uint64_t fileTime);
/// One printf-style line (at most 1022 bytes) to the mail-to-PDF sink with
/// the tag "quorvane"; nothing happens without a sink.
void LogMailPdf(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Installs the mail-to-PDF sink (null removes it).
void SetMailPdfLogSink(LogSink sink);

}  // namespace tallowgate
