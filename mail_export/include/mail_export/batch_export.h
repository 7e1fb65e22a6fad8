#pragma once
// Exporting a selection of an open archive to PDF, HTML or text files, one
// file per message named after its subject, or to one "combined.pdf".

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mail_engine/records.h"

namespace tallowgate {

class PstArchive;

/// Output format; every value other than Html and Text is taken as Pdf.
enum class ExportFormat : std::int32_t { Pdf = 0, Html = 1, Text = 2 };

/// Renderer processes a batch PDF export runs at once when the caller sets
/// no limit (fewer on a machine with fewer cores).
inline constexpr int kDefaultMaxRenderers = 8;

/// Called on the exporting thread with the caller's value, the number done
/// and the total.
using ProgressCallback = void (*)(std::intptr_t user, int done, int total);

/// What to export and how. The caller owns everything it points to for
/// the duration of the call.
struct BatchExportOptions {
    const wchar_t* wkhtmltopdfPath = nullptr;  ///< null or empty: FindWkhtmltopdf()
    ExportFormat format = ExportFormat::Pdf;
    const std::vector<std::wstring>* folderFilter = nullptr;  ///< read by the open-and-export operation only
    const std::vector<int>* indices = nullptr;  ///< positions in the archive's message list, in export order
    bool flat = false;   ///< all files straight into the destination folder
    bool merge = false;  ///< with Pdf: one "combined.pdf"
    ProgressCallback progress = nullptr;
    std::intptr_t user = 0;  ///< handed back to `progress` unchanged
    /// PDF renderings run at once, one per core up to this many; 0:
    /// kDefaultMaxRenderers. The files, progress calls and result are the
    /// same as one at a time.
    int maxRenderers = 0;
};

/// Base names handed out in one export call, so that no two messages share
/// a file. Names are compared ignoring ASCII case, because the destination
/// may be a file system that does.
struct ExportNameSet {
    std::set<std::wstring> names;  ///< lower-cased
    int unnamed = 0;
};

/// Exports the messages at `options->indices` of `archive` into `outFolder`.
/// True when at least one file was written (per message) or the combined PDF
/// was (merge mode); otherwise false with the reason in GetLastErrorText().
/// Runs on the calling thread, which must own the archive's message list.
bool ExportMessages(PstArchive* archive, const wchar_t* outFolder, const BatchExportOptions* options);

/// Turns one preview HTML file into `target`: a copy (Html), the plain-text
/// conversion (Text) or a rendering (any other value). A failure leaves no
/// new file at `target` and sets `error`.
bool WriteMessageOutput(const std::wstring& htmlPath, const std::wstring& target, ExportFormat format,
                        const std::wstring& wkhtmltopdfPath, std::string* error);

/// A file or folder name made from outside text: \ / : * ? " < > | and
/// control characters become "_", blanks and tabs are trimmed at both ends,
/// "." and ".." become "_" and "__", and the name is cut to 120 characters
/// and to 200 bytes of UTF-8 (a whole character at a time), which leaves
/// room for a "_n" suffix and an extension within 255 bytes.
std::wstring SanitizeFileName(std::wstring text);

/// An archive folder path ("\"-separated names) as a relative disk path:
/// each name sanitised, empty ones dropped, joined with "/". The result
/// never leaves the folder it is joined to.
std::wstring SanitizeFolderPath(const std::wstring& path);

/// Whether `path` equals one of `folders` or lies below it: "\" and "/"
/// count alike, case is ignored, and a match must end at a separator.
bool IsPathInFolderList(const std::wstring& path, const std::vector<std::wstring>& folders);

/// The output path of one message: `outFolder`, then (unless `flat`) its
/// sanitised folder path, then a base name unique within `names` ("email1"
/// and up for an empty subject, "_2" and up for a repeat), then ".pdf",
/// ".html" or ".txt". Creates the folder.
std::wstring MakeExportFileName(const std::string& subjectUtf8, const std::wstring& folderPath,
                                const std::wstring& outFolder, ExportFormat format, ExportNameSet& names,
                                bool flat);

/// The same for a list entry and its folder.
std::wstring MakeExportFileName(const PstMessageInfo& info, const PstFolderInfo& folder,
                                const std::wstring& outFolder, ExportFormat format, ExportNameSet& names,
                                bool flat);

/// Stores `text` as this thread's last error and, when not empty, logs it
/// with the tag "error".
void SetLastErrorText(const std::string& text);

/// This thread's last error, valid until the next archive operation on it.
const char* GetLastErrorText();

/// Messages the last ExportMessages call on this thread wrote.
int GetExportedCount();

/// The engine log's path, found once for the life of the process.
const wchar_t* GetLogFilePathCString();

namespace detail {

/// What the export reads from an archive; PstArchive is one, tests use
/// others.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    virtual bool IsOpen() const = 0;
    virtual int MessageCount() const = 0;
    virtual int FolderCount() const = 0;
    virtual std::string Subject(int message) const = 0;
    virtual int FolderOf(int message) const = 0;
    virtual std::wstring FolderPath(int folder) const = 0;
    /// Writes the message's preview page into a folder of its own.
    virtual bool WritePreview(int message, std::wstring& htmlPath, std::wstring& folder, std::string& error) = 0;
};

/// ExportMessages over any source.
bool ExportFromSource(ExportSource& source, const wchar_t* outFolder, const BatchExportOptions* options);

}  // namespace detail

}  // namespace tallowgate
