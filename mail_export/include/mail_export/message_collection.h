#pragma once
// Collecting an archive's mail as flat summaries: the archive file is
// opened straight through the archive library (no PstArchive), every
// folder that holds mail is walked from the mail root down, and each mail
// item becomes one CollectedPstMessage, which the duplicate keys compare.
// The walk helpers and FormatIsoDate serve the OST-to-PST conversion too.

#include "mail_engine/duplicate_keys.h"
#include "mail_engine/libpff_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallowgate {

/// Empties `out`, then fills it with every mail item of the archive at
/// `path` in walk order. True when the archive could be opened and walked,
/// also when it holds no mail; false with the reason in GetLastErrorText().
/// Nothing stays open afterwards.
bool CollectPstMessages(const wchar_t* path, std::vector<CollectedPstMessage>& out);

/// The recursive walk: the folder's mail items, then its sub-folders in
/// order; a folder without mail anywhere below it is passed over.
void CollectFolderMessages(LibpffItem* folder, const std::wstring& folderPath, int& sequence,
                           std::vector<CollectedPstMessage>& out);

/// Appends the summary of one mail item; `sequence` is its number and
/// grows by one.
void CollectMessage(LibpffItem* message, const std::wstring& folderPath, int messageIndex, int& sequence,
                    std::vector<CollectedPstMessage>& out);

/// The folder the walk starts in: the root when it holds items itself or
/// when not exactly one of its direct sub-folders holds mail, else that
/// one sub-folder, which `extra` then also receives for the caller to free
/// (null otherwise).
LibpffItem* FindMailRoot(LibpffItem* root, LibpffItem*& extra);

/// True when the folder or any folder below it holds a mail item.
bool FolderHasMail(LibpffItem* folder);

/// The folder's path below `parent`: its name ("Folder" when it has none)
/// after `parent` and "\", or the name alone when `parent` is empty.
std::wstring ChildFolderPath(const std::wstring& parent, LibpffItem* folder);

/// The display-To names trimmed, lower-cased, sorted and joined by ";".
std::string BuildRecipientsKey(LibpffItem* message);

/// The attachments' long file names lower-cased, sorted and joined by "|";
/// nameless attachments are left out.
std::string BuildAttachmentNamesKey(LibpffItem* message);

/// "YYYY-MM-DDTHH:MM:SSZ" of a FILETIME taken as UTC; empty for 0 or a
/// value that does not convert.
std::string FormatIsoDate(std::uint64_t filetime);

}  // namespace tallowgate
