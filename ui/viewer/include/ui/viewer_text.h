#pragma once
// Texts the archive viewer shows: folder labels and icons, and the five
// column texts of a message row.

#include <cstdint>
#include <string>

namespace vt_ui {

/// Icon of a folder by its name: 0 plain or root, 1 inbox, 2 sent items,
/// 3 deleted items, 4 drafts, 5 junk mail. Names compare trimmed and
/// lower-cased, whole, in many languages.
int FolderIconIndex(const std::wstring& name);

/// True for a ".pst" or ".ost" extension, without regard to case.
bool IsArchivePath(const std::wstring& path);

/// The name, followed by " (n)" when the message count is known (n >= 0).
std::wstring FolderLabel(const std::wstring& name, int messageCount);

/// Lower-cases every letter (not only A to Z), independent of the locale.
std::wstring LowerAllLetters(const std::wstring& text);

/// "name <address>", or whichever of the two is present.
std::wstring SenderText(const std::string& name, const std::string& address);

/// "%u B", "%.1f KB" or "%.1f MB" (C-locale decimal point).
std::wstring SizeText(std::uint32_t bytes);

/// A FILETIME (UTC) as local short date and time without seconds; empty for 0.
std::wstring DateText(std::uint64_t fileTime);

/// FILETIME <-> seconds since 1970 (UTC).
std::int64_t FileTimeToUnix(std::uint64_t fileTime);
std::uint64_t UnixToFileTime(std::int64_t seconds);

/// The five column texts of a message row from a list entry.
template <class Info>
void MessageRowTexts(const Info& info, std::wstring out[5]);

}  // namespace vt_ui

#include "platform/strings.h"

template <class Info>
void vt_ui::MessageRowTexts(const Info& info, std::wstring out[5]) {
    out[0] = platform::Utf8ToWide(info.subject);
    out[1] = SenderText(info.senderName, info.senderAddress);
    out[2] = platform::Utf8ToWide(info.displayTo);
    out[3] = DateText(info.time);
    out[4] = SizeText(info.size);
}
