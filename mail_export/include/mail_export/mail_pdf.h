#pragma once
// One EML file to a PDF, HTML or text file: read (strict, repaired,
// stripped, or tolerant), rendered as a page with its assets in a private
// job folder of its own, then copied, turned into text or rendered to PDF.
// Failures leave the English text in a per-thread last error.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mail_export/batch_export.h"
#include "mail_export/html_page.h"

namespace tallowgate {

struct MailPdfOptions {
    ExportFormat format = ExportFormat::Pdf;  ///< values other than Html and Text mean Pdf
    std::int32_t mode = 0;                    ///< 1: merge all inputs (batch conversion only)
    std::uint8_t includeImages = 1;           ///< save inline parts as assets and link them
    std::uint8_t pageBreaks = 0;              ///< merged rendering: each message on a new page
    ProgressCallback progress = nullptr;      ///< merged rendering only; may be null
    std::intptr_t user = 0;                   ///< handed back to `progress`
    /// Merged rendering only; may be null. Once set, the call stops before
    /// its next message or block, removes everything it made, and fails.
    const std::atomic<bool>* cancel = nullptr;
};

/// The EML file as `options->format` at `outPath`. A null or empty
/// wkhtmltopdfPath means FindWkhtmltopdf(). On failure nothing new is left
/// at `outPath` and MailPdfGetLastError() tells why.
bool MailPdfConvertFile(const wchar_t* emlPath, const wchar_t* outPath, const MailPdfOptions* options,
                        const wchar_t* wkhtmltopdfPath);

/// MailPdfConvertFile with default options and the given format.
bool MailPdfConvertFileSimple(const wchar_t* emlPath, const wchar_t* outPath, int format,
                              const wchar_t* wkhtmltopdfPath);

/// An existing HTML file as `options->format` at `outPath`.
bool MailPdfConvertHtml(const wchar_t* htmlPath, const wchar_t* outPath, const MailPdfOptions* options,
                        const wchar_t* wkhtmltopdfPath);

/// Renders the message into a new job folder; returns the paths of its
/// "index.html" and of the folder, which the caller then owns and removes
/// with MailPdfDeleteFolder. False, with no folder left, when the rendering
/// fails or a path does not fit its buffer (capacities count characters,
/// the NUL included).
bool MailPdfRenderHtml(const wchar_t* emlPath, wchar_t* htmlPathOut, int htmlCapacity, wchar_t* folderOut,
                       int folderCapacity);

/// Removes the folder and everything in it; nothing for a null or empty path.
void MailPdfDeleteFolder(const wchar_t* folderPath);

/// This thread's last error of the functions above, UTF-8.
const char* MailPdfGetLastError();

/// The sender / the decoded subject of the file's message, cut to the buffer.
bool MailPdfGetSender(const wchar_t* emlPath, wchar_t* buffer, int capacity);
bool MailPdfGetSubject(const wchar_t* emlPath, wchar_t* buffer, int capacity);

/// outFolder + the input's base name + ".pdf", ".html" or ".txt".
std::wstring MakeMailPdfOutputPath(const std::wstring& outFolder, const std::wstring& inputPath, int format);

/// A new private job folder "job_<n>/" below the work folder (n from one
/// process-wide counter); empty when no work folder can be made.
std::wstring CreateJobFolder();

/// Renderer options from the mail options.
HtmlRenderOptions MakeRenderOptions(const MailPdfOptions* options, const std::string& assetPrefix);

/// One rendered HTML file to `outPath`: a copy (Html), its text (Text) or a
/// rendering by the external renderer (Pdf; 120 s at most). False with the
/// text in `error`; a failure leaves nothing new at `outPath`.
bool ConvertHtmlToOutput(const std::wstring& htmlPath, const std::wstring& outPath, const MailPdfOptions* options,
                         const std::wstring& wkhtmltopdfPath, std::string* error);

/// Rewrites the links of a rendered page that point into its "assets/"
/// folder (a link begins after a quote, "=" or "(") to point into
/// `folderName` instead.
std::string RewriteAssetLinks(const std::string& page, const std::string& folderName);

/// A rendered page as an HTML file of its own: the page goes to `target`
/// and the files of `assetsFolder` into "<base>_files" beside it (base: the
/// target's name without its extension), the page's links into that folder
/// (by its name, as "assets/" or "parts/") pointed there; a
/// page without assets goes as it is. A page larger than `maxPageBytes` is
/// not read. On failure only what this call made goes again (a "_files"
/// folder that was there keeps the files it held) and `error` says why.
bool SaveHtmlPageWithAssets(const std::wstring& htmlPath, const std::wstring& assetsFolder, const std::wstring& target,
                            std::uintmax_t maxPageBytes, std::string& error);

namespace detail {
/// The per-process folder that holds the job folders (private, 0700).
std::filesystem::path MailPdfWorkFolder();

/// This thread's last error, for the batch conversions beside this module.
std::string& MailPdfLastError();

/// Removes a job folder and everything in it when the call that made it returns.
class JobFolderGuard {
public:
    explicit JobFolderGuard(std::wstring folder) : m_folder(std::move(folder)) {}
    ~JobFolderGuard();
    JobFolderGuard(const JobFolderGuard&) = delete;
    JobFolderGuard& operator=(const JobFolderGuard&) = delete;

private:
    std::wstring m_folder;
};
}  // namespace detail

}  // namespace tallowgate
