#pragma once
// Writing the attachments of chosen folders of an open archive into a
// destination folder: filters (inline parts, extensions, a minimum size,
// contents met before), names optionally prefixed with the message date
// and subject and optionally in sub-folders that mirror the archive's
// folders, never an existing file replaced unless asked, a limit on the
// files written, a cancel flag, progress, and "attachments-report.csv"
// with one row per attachment considered.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mail_export/batch_export.h"

namespace tallowgate {

class PstArchive;

/// What one attachment export does. The caller owns what it points to for
/// the duration of the call.
struct AttachmentExportOptions {
    bool filterByExtension = false;       ///< only extensions listed in `extensions` are written
    std::vector<std::wstring> extensions;  ///< lower case with the dot (".pdf"); compared exactly
    bool includeInline = false;           ///< clear: attachments with a content id are skipped
    bool skipSmall = false;               ///< switches the minimum size on
    std::int32_t minSizeKb = 0;           ///< below minSizeKb * 1024 bytes is skipped
    bool skipDuplicates = false;          ///< contents met earlier in the run are skipped
    bool overwrite = false;               ///< replace an existing file instead of numbering the name
    bool prefixDateSubject = false;       ///< "<date>_<subject>_<name>"
    bool keepFolderStructure = false;     ///< sub-folders that mirror the archive's folder paths
    bool writeReport = false;             ///< "attachments-report.csv" in the destination
    std::int32_t maxFiles = 0;            ///< files written at most; 0 or less: no limit
    const std::atomic<bool>* cancelFlag = nullptr;  ///< set by another thread to stop the run
    ProgressCallback progress = nullptr;  ///< (progressUser, done, total), on the exporting thread
    std::intptr_t progressUser = 0;
};

/// One folder of the run: its index in the archive's folder list and the
/// ordinals (within the folder) of the messages to take; empty: all.
struct FolderSelection {
    std::int32_t folderIndex = -1;
    std::vector<std::int32_t> messageOrdinals;
};

/// The report's file name in the destination folder.
inline constexpr const wchar_t* kAttachmentReportName = L"attachments-report.csv";

/// Writes the attachments of the messages of `folders` (in that order) into
/// `outFolder`. True when at least one file was written; otherwise false
/// with the reason in GetLastErrorText(). A cancel or the limit ends the
/// run early; the report then holds the rows so far. `writtenCount` (may
/// be null) is set to 0 at the start and to the count after each written
/// file, on the calling thread. Runs on the calling thread; the archive's
/// lock is held while a folder is walked.
bool ExportAttachments(PstArchive* archive, const wchar_t* outFolder, const AttachmentExportOptions* options,
                       const std::vector<FolderSelection>* folders, int* writtenCount);

/// The text as one report field: in double quotes, inner quotes doubled. A
/// field that a spreadsheet would run as a formula (it starts with "=",
/// "+", "-", "@", a tab or a CR) gets a leading "'" inside the quotes, so
/// it shows as text.
std::string QuoteCsvField(const std::string& text);

/// The text from the last "." on, ASCII lower-cased; empty when there is
/// no ".", a "\" or "/" follows it, or it is the last character.
std::wstring GetLowerExtension(const std::wstring& name);

/// An archive folder path as a relative disk path that stays inside the
/// folder it is joined to (SanitizeFolderPath).
std::wstring MakeFolderSubPath(const std::wstring& folderPath);

/// `folder` joined with `name`; unless `overwrite`, a name that is taken
/// (anything there, a dangling link too) gives the first free
/// "<stem>_<n><ext>" with n from 1, and `numbered` is set. `reserved` (may
/// be empty) is a file name in `folder` that counts as taken either way.
std::wstring MakeAttachmentOutputPath(const std::wstring& folder, const std::wstring& name, bool overwrite,
                                      bool& numbered, const std::wstring& reserved = std::wstring());

}  // namespace tallowgate
