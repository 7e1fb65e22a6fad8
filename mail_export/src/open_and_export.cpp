/*
 * Opens a mail archive, settles which messages to export and passes them to ExportMessages, whose
 * result it returns. An index list from the caller wins; otherwise the list is built here from the
 * folder filter, or from the whole archive when there is none. Failures found before the export
 * set the last error text and return false.
 */
#include "mail_export/open_and_export.h"

#include <memory>
#include <string>
#include <vector>

#include "mail_engine/archive.h"

namespace tallowgate {

namespace {

constexpr char kNoPath[] = "PST path is empty.";
constexpr char kNoOutput[] = "Output directory is empty.";
constexpr char kCannotOpen[] = "Cannot open PST.";
constexpr char kNoneInFolders[] = "No messages in selected folders.";
constexpr char kNoneInArchive[] = "No messages in this PST.";

// Returns false so that a caller can set the text and leave in one statement.
bool Fail(const std::string& text) {
    SetLastErrorText(text);
    return false;
}

}  // namespace

bool OpenAndExportPst(const wchar_t* pstPath, const wchar_t* outFolder, const BatchExportOptions* options) {
    // Clears the text of an earlier call before anything can fail.
    SetLastErrorText(std::string());
    if (pstPath == nullptr || *pstPath == L'\0') return Fail(kNoPath);
    if (outFolder == nullptr || *outFolder == L'\0') return Fail(kNoOutput);
    const BatchExportOptions defaults;
    const BatchExportOptions& o = options != nullptr ? *options : defaults;

    // Opened with every message listed, so the index list is complete;
    // closed by the destructor on every path.
    auto archive = std::make_unique<PstArchive>();
    std::string error;
    if (!archive->Open(pstPath, error, false)) return Fail(error.empty() ? kCannotOpen : error);
    // The caller's list goes on unchanged and the folder filter is not applied here. An empty list
    // counts as none given.
    if (o.indices != nullptr && !o.indices->empty()) return ExportMessages(archive.get(), outFolder, &o);

    std::vector<int> indices;
    const int folderCount = static_cast<int>(archive->folders.size());
    for (int i = 0; i < static_cast<int>(archive->messages.size()); ++i) {
        if (o.folderFilter != nullptr) {
            const int folder = archive->messages[static_cast<std::size_t>(i)].folderIndex;
            // A message without a valid folder cannot match a filter, but it is exported when no
            // filter is set.
            if (folder < 0 || folder >= folderCount) continue;
            if (!IsPathInFolderList(archive->folders[static_cast<std::size_t>(folder)].path, *o.folderFilter)) {
                continue;
            }
        }
        indices.push_back(i);
    }
    if (indices.empty()) return Fail(o.folderFilter != nullptr ? kNoneInFolders : kNoneInArchive);
    // The caller's options are const, so a copy carries the new list. It points to a local vector
    // and must not outlive this call.
    BatchExportOptions copy = o;
    copy.indices = &indices;
    return ExportMessages(archive.get(), outFolder, &copy);
}

}  // namespace tallowgate
