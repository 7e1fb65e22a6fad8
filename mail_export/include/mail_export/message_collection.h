#pragma once
// Walking an archive's folders for mail straight through the archive
// library: where the mail starts, whether a folder holds mail at any depth,
// folder paths, and ISO dates of message times.

#include "mail_engine/libpff_api.h"

#include <cstdint>
#include <string>

namespace tallowgate {

/// The folder a walk for mail starts from: the root when it holds messages
/// itself or when not exactly one of its direct sub-folders holds mail;
/// else that one sub-folder, also handed back in `extra` for the caller to
/// free (`extra` is null otherwise).
LibpffItem* FindMailRoot(LibpffItem* root, LibpffItem*& extra);

/// True when the folder or a folder below it holds a mail item (library
/// item type 11 or 12). Folders nested deeper than kMaxFolderDepth are not
/// looked into.
bool FolderHasMail(LibpffItem* folder);

/// The folder's name ("Folder" when it has none) after `parent` and "\",
/// or the name alone when `parent` is empty.
std::wstring ChildFolderPath(const std::wstring& parent, LibpffItem* folder);

/// "2024-01-31T12:00:00Z" for a FILETIME taken as UTC; empty for 0 or a
/// value past what a calendar date holds.
std::string FormatIsoDate(std::uint64_t filetime);

}  // namespace tallowgate
