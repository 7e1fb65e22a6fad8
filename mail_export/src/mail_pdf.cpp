/*
 * Converts mail files and HTML pages to PDF, HTML or plain text through a private job folder for
 * each call. MailPdfConvertFile renders the message into that folder, then either saves the page
 * with its pictures or passes it to ConvertHtmlToOutput, which runs wkhtmltopdf for PDF. A
 * JobFolderGuard deletes the folder when the call ends, even by an exception. MailPdfRenderHtml
 * instead leaves the folder to its caller, who deletes it with MailPdfDeleteFolder. The two main
 * convert calls turn standard exceptions into false and keep the error text in a string per
 * thread.
 */
#include "mail_export/mail_pdf.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "mail_engine/html_text.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/eml_reader.h"
#include "mail_export/tolerant_page.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// One string per thread, so parallel conversions do not overwrite each other's message. The
// pointer from MailPdfGetLastError goes stale when that thread's text changes, so callers should
// copy it before the next call.
thread_local std::string g_mailPdfLastError;
// Shared by all threads of the process; the atomic increment gives each caller its own number.
std::atomic<unsigned> g_jobCounter{0};

fs::path ToPath(const std::wstring& wide) { return fs::path(platform::WideToUtf8(wide)); }

bool Empty(const wchar_t* s) { return s == nullptr || *s == L'\0'; }

// Reads the source fully into memory before touching the target, so an unreadable source leaves
// the target as it was.
bool CopyFileWhole(const std::wstring& from, const std::wstring& to) {
    std::ifstream in(ToPath(from), std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    return platform::WriteFileReplacing(ToPath(to), bytes);
}

// Renders the file's message into the job folder: strictly when it reads,
// tolerantly otherwise.
bool RenderInto(const wchar_t* emlPath, const std::wstring& job, const HtmlRenderOptions& options,
                RenderedHtmlPage& page, std::string& error) {
    platform::mime::Message message;
    // The options reach only the strict renderer; the tolerant one takes none, so a switch such as
    // includeImages is not passed on there.
    if (ReadEmlMessage(emlPath, message, error, nullptr)) return RenderEmlPage(message, job, &page, &error, &options);
    return RenderEmlPageTolerant(emlPath, job, &page, &error);
}

// All or nothing: a buffer of 10 takes at most 9 characters plus the terminator. If the text does
// not fit, the buffer is not touched.
bool CopyOut(const std::wstring& text, wchar_t* buffer, int capacity) {
    if (static_cast<long long>(text.size()) >= capacity) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

// Needs a capacity of at least 1: with 0 the subtraction would turn into a huge size.
// CopyMessageText checks this beforehand.
void CopyCut(const std::wstring& text, wchar_t* buffer, int capacity) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = L'\0';
}

std::wstring LowerExtension(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::size_t dot = path.rfind(L'.');
    // A dot before the last slash belongs to a folder: "a.b/page" has no extension, while
    // "a.b/Page.HTM" gives "htm".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return platform::AsciiLower(std::wstring_view(path).substr(dot + 1));
}

}  // namespace

namespace detail {

// An empty path means there is no work folder, which CreateJobFolder reports as a failure.
fs::path MailPdfWorkFolder() {
    const std::wstring work = GetWorkFolder();
    return work.empty() ? fs::path() : ToPath(work);
}

std::string& MailPdfLastError() { return g_mailPdfLastError; }

JobFolderGuard::~JobFolderGuard() {
    // A guard over an empty name does nothing; ConvertHtmlToOutput relies on that when it needed
    // no copy.
    if (!m_folder.empty()) DeleteFolderTree(m_folder);
}

}  // namespace detail

using detail::JobFolderGuard;

const char* MailPdfGetLastError() { return g_mailPdfLastError.c_str(); }

// The returned path ends in '/', and callers append file names to it directly. An empty string
// means failure.
std::wstring CreateJobFolder() {
    const fs::path work = detail::MailPdfWorkFolder();
    if (work.empty()) return {};
    // The folder is made here, exclusively and private, so that two calls
    // never share one and nobody else can have prepared it.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Numbering starts again with each process, so "job_1" may exist from an earlier or
        // parallel run. mkdir then fails with EEXIST and the next number is tried.
        const unsigned n = ++g_jobCounter;
        const fs::path job = work / ("job_" + std::to_string(n));
        if (::mkdir(job.c_str(), 0700) == 0) return platform::Utf8ToWide(job.string() + "/");
        // Other errors, such as missing permission, would not go away with another number.
        if (errno != EEXIST) return {};
    }
    return {};
}

// Null options count as images on. Cid links are not kept, because the page must point at picture
// files on disk.
HtmlRenderOptions MakeRenderOptions(const MailPdfOptions* options, const std::string& assetPrefix) {
    HtmlRenderOptions o;
    o.includeImages = options == nullptr || options->includeImages != 0;
    o.assetPrefix = assetPrefix;
    o.keepCidLinks = false;
    return o;
}

// Takes the input's file name, swaps the last extension and puts it into outFolder: "in/a.b.eml"
// with folder "out" and format 0 gives "out/a.b.pdf". Formats other than 1 and 2 mean PDF, and an
// empty folder gives a bare file name.
std::wstring MakeMailPdfOutputPath(const std::wstring& outFolder, const std::wstring& inputPath, int format) {
    const std::size_t slash = inputPath.find_last_of(L"/\\");
    std::wstring base = slash == std::wstring::npos ? inputPath : inputPath.substr(slash + 1);
    if (const std::size_t dot = base.rfind(L'.'); dot != std::wstring::npos) base.erase(dot);
    std::wstring folder = outFolder;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'/';
    const wchar_t* ext = format == 1 ? L".html" : format == 2 ? L".txt" : L".pdf";
    return folder + base + ext;
}

// Null options mean PDF, and error may be null. Only PDF needs the renderer, so its path is
// checked after the other formats are done. For HTML just the page itself is copied, without its
// pictures.
bool ConvertHtmlToOutput(const std::wstring& htmlPath, const std::wstring& outPath, const MailPdfOptions* options,
                         const std::wstring& wkhtmltopdfPath, std::string* error) {
    std::string scratch;
    std::string& err = error ? *error : scratch;
    const ExportFormat format = options ? options->format : ExportFormat::Pdf;
    if (format == ExportFormat::Html) {
        if (CopyFileWhole(htmlPath, outPath)) return true;
        err = "Cannot write the output file.";
        return false;
    }
    if (format == ExportFormat::Text) return WriteHtmlAsText(htmlPath, outPath, &err);
    if (wkhtmltopdfPath.empty()) {
        err = "wkhtmltopdf path not configured.";
        return false;
    }
    std::wstring input = htmlPath;
    std::wstring copyFolder;
    const std::wstring ext = LowerExtension(htmlPath);
    if (ext != L"html" && ext != L"htm") {
        // The renderer takes pages by their extension: a copy named
        // "wkhtml_in.html" in a job folder of this call stands in.
        copyFolder = CreateJobFolder();
        // If the folder or the copy cannot be made, the original path is handed to the renderer
        // after all.
        if (!copyFolder.empty() && CopyFileWhole(htmlPath, copyFolder + L"wkhtml_in.html"))
            input = copyFolder + L"wkhtml_in.html";
    }
    // Must stay in scope until RunWkhtmltopdf has returned, since the renderer reads the copy from
    // this folder.
    JobFolderGuard cleanup(copyFolder);
    ProcessRunResult result{};
    return RunWkhtmltopdf(wkhtmltopdfPath, input, outPath, 120, &result, &err);
}

namespace {

// The links of a page that point into its folder `from` ("name/"), pointed
// into `to` instead.
std::string RewriteFolderLinks(const std::string& page, const std::string& from, const std::string& to) {
    // With from "assets/" and to "Mail_files", a quoted link "assets/a.png" becomes
    // "Mail_files/a.png", while "see assets/a.png" in running text stays, as a space precedes it.
    // from carries its slash; to must not, since one is added here.
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;
    for (std::size_t at = page.find(from); at != std::string::npos; at = page.find(from, at + 1)) {
        // Only a link that starts with the folder: after a quote, '=' or "url(".
        const char before = at > 0 ? page[at - 1] : ' ';
        const bool link = before == '"' || before == '\'' || before == '=' || before == '(';
        if (!link) continue;
        out.append(page, copied, at - copied);
        out += to + "/";
        // Skips the old folder name; text between links is copied in one piece at the next link or
        // at the end.
        copied = at + from.size();
    }
    out.append(page, copied, std::string::npos);
    return out;
}

}  // namespace

std::string RewriteAssetLinks(const std::string& page, const std::string& folderName) {
    return RewriteFolderLinks(page, "assets/", folderName);
}

// Reads the page, copies its pictures into a folder beside the target, redirects the links and
// writes the page last, so a new page appears only once its pictures are in place. "mail.html"
// gets the folder "mail_files". Without pictures no folder is made and the links stay as they are.
bool SaveHtmlPageWithAssets(const std::wstring& htmlPath, const std::wstring& assetsFolder, const std::wstring& target,
                            std::uintmax_t maxPageBytes, std::string& error) {
    const auto errnoText = [](const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")."; };
    std::error_code ec;
    // The size is checked before reading, so a page over the limit is never loaded into memory.
    const auto size = fs::file_size(ToPath(htmlPath), ec);
    std::string page;
    if (ec || size > maxPageBytes || !ReadFileBytes(htmlPath, page)) {
        error = "The rendered message could not be read back.";
        return false;
    }
    const fs::path targetPath = ToPath(target);
    const std::wstring name = platform::Utf8ToWide(targetPath.filename().string());
    const std::size_t dot = name.rfind(L'.');
    // A dot in first place starts a hidden file's name, not an extension, so such a name is kept
    // whole.
    const std::wstring base = dot != std::wstring::npos && dot != 0 ? name.substr(0, dot) : name;
    std::vector<fs::path> files;
    // A missing assets folder sets ec and ends the loop at once, which counts as a page without
    // pictures.
    for (fs::directory_iterator it(ToPath(assetsFolder), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    // On failure only what this save made goes again: a "_files" folder that
    // was there before keeps the files it held.
    fs::path filesFolder;
    bool madeFolder = false;
    std::vector<fs::path> added;
    auto undo = [&] {
        std::error_code ignored;
        // A folder this call created holds nothing older, so it can go as a whole; otherwise only
        // the files listed in added are removed.
        if (madeFolder) {
            fs::remove_all(filesFolder, ignored);
            return;
        }
        for (const fs::path& p : added) fs::remove(p, ignored);
    };
    if (!files.empty()) {
        filesFolder = targetPath.parent_path() / ToPath(base + L"_files");
        // ec may still hold an error from listing the assets folder, which must not be taken for a
        // failed copy below.
        ec.clear();
        // Returns false without an error when the folder already exists, and that is how undo
        // knows to spare it.
        madeFolder = fs::create_directory(filesFolder, ec);
        for (const fs::path& f : files) {
            const fs::path copy = filesFolder / f.filename();
            std::error_code existsError;
            // Must be asked before the copy, which would make the answer true every time.
            // symlink_status looks at the entry itself, so a link whose target is gone also counts
            // as existing.
            const bool existed = fs::exists(fs::symlink_status(copy, existsError));
            if (ec || !fs::copy_file(f, copy, fs::copy_options::overwrite_existing, ec) || ec) {
                error = errnoText("Cannot write the page");
                undo();
                return false;
            }
            // A file that was overwritten is not recorded, so undo leaves it in place.
            if (!existed) added.push_back(copy);
        }
        // The page links its files by the folder's own name ("assets/").
        const fs::path folder = ToPath(assetsFolder).lexically_normal();
        // A path with a trailing slash has an empty last component, so the parent supplies the
        // name: "job_1/assets" and "job_1/assets/" both give "assets/".
        const std::string linked = (folder.has_filename() ? folder : folder.parent_path()).filename().string() + "/";
        page = RewriteFolderLinks(page, linked, platform::WideToUtf8(base + L"_files"));
    }
    if (!platform::WriteFileReplacing(targetPath, page)) {
        error = errnoText("Cannot write the page");
        undo();
        return false;
    }
    return true;
}

// Unlike ConvertHtmlToOutput, this call insists on options. Its failures return false with the
// reason in the thread's error text.
bool MailPdfConvertFile(const wchar_t* emlPath, const wchar_t* outPath, const MailPdfOptions* options,
                        const wchar_t* wkhtmltopdfPath) {
    // Cleared first, so a message left by an earlier call cannot be taken for this one's.
    g_mailPdfLastError.clear();
    if (emlPath == nullptr || outPath == nullptr || options == nullptr) {
        g_mailPdfLastError = "Invalid arguments.";
        return false;
    }
    try {
        const std::wstring job = CreateJobFolder();
        if (job.empty()) {
            g_mailPdfLastError = "Cannot create temp directory.";
            return false;
        }
        // Takes charge right after the folder is made, so each later return or exception removes
        // it.
        JobFolderGuard cleanup(job);
        RenderedHtmlPage page;
        std::string error;
        if (!RenderInto(emlPath, job, MakeRenderOptions(options, std::string()), page, error)) {
            g_mailPdfLastError = error;
            return false;
        }
        // The pictures of an HTML page go beside it, not with the job.
        if (options->format == ExportFormat::Html) {
            // job already ends in '/', so this names the folder the renderer filled. UINTMAX_MAX
            // lifts the page size limit.
            if (SaveHtmlPageWithAssets(page.indexPath, job + L"assets", outPath, UINTMAX_MAX, error)) return true;
            g_mailPdfLastError = "Cannot write the output file.";
            return false;
        }
        // A null or empty path means searching for the renderer; if that gives an empty path,
        // ConvertHtmlToOutput reports it.
        const std::wstring renderer = Empty(wkhtmltopdfPath) ? FindWkhtmltopdf() : std::wstring(wkhtmltopdfPath);
        if (ConvertHtmlToOutput(page.indexPath, outPath, options, renderer, &error)) return true;
        g_mailPdfLastError = error;
    } catch (const std::exception& e) {
        g_mailPdfLastError = e.what();
    }
    return false;
}

// Options other than the format keep their defaults. The number is cast unchecked, and a value
// that is neither Html nor Text ends up as PDF.
bool MailPdfConvertFileSimple(const wchar_t* emlPath, const wchar_t* outPath, int format,
                              const wchar_t* wkhtmltopdfPath) {
    MailPdfOptions options;
    options.format = static_cast<ExportFormat>(format);
    return MailPdfConvertFile(emlPath, outPath, &options, wkhtmltopdfPath);
}

// Works on a page that already exists, so it makes no job folder of its own; ConvertHtmlToOutput
// creates one only if the page's extension calls for a copy.
bool MailPdfConvertHtml(const wchar_t* htmlPath, const wchar_t* outPath, const MailPdfOptions* options,
                        const wchar_t* wkhtmltopdfPath) {
    g_mailPdfLastError.clear();
    if (htmlPath == nullptr || outPath == nullptr || options == nullptr) {
        g_mailPdfLastError = "Invalid arguments.";
        return false;
    }
    try {
        const std::wstring renderer = Empty(wkhtmltopdfPath) ? FindWkhtmltopdf() : std::wstring(wkhtmltopdfPath);
        std::string error;
        if (ConvertHtmlToOutput(htmlPath, outPath, options, renderer, &error)) return true;
        g_mailPdfLastError = error;
    } catch (const std::exception& e) {
        g_mailPdfLastError = e.what();
    }
    return false;
}

// On success the job folder stays and belongs to the caller, who needs it as long as the page is
// used. The buffers mean something only when true is returned.
bool MailPdfRenderHtml(const wchar_t* emlPath, wchar_t* htmlPathOut, int htmlCapacity, wchar_t* folderOut,
                       int folderCapacity) {
    if (emlPath == nullptr || htmlPathOut == nullptr || folderOut == nullptr || htmlCapacity <= 0 ||
        folderCapacity <= 0)
        return false;
    try {
        const std::wstring job = CreateJobFolder();
        if (job.empty()) return false;
        HtmlRenderOptions options;
        options.includeImages = true;
        RenderedHtmlPage page;
        std::string error;
        // A cut path would name another file: that is a failure too. A folder
        // that is not handed over goes, since nobody could find it again.
        if (RenderInto(emlPath, job, options, page, error) && CopyOut(page.indexPath, htmlPathOut, htmlCapacity) &&
            CopyOut(job, folderOut, folderCapacity))
            return true;
        // The page path may already have been copied when the folder path turned out too long, so
        // both are emptied.
        htmlPathOut[0] = L'\0';
        folderOut[0] = L'\0';
        // Made only on the failure path: it deletes the folder as the block ends, while the
        // successful return above never reaches it.
        JobFolderGuard cleanup(job);
    } catch (...) {
    }
    return false;
}

void MailPdfDeleteFolder(const wchar_t* folderPath) {
    if (Empty(folderPath)) return;
    DeleteFolderTree(folderPath);
}

namespace {

// Reads the file and copies one of its texts, cut to the buffer.
bool CopyMessageText(const wchar_t* emlPath, wchar_t* buffer, int capacity,
                     bool (*getter)(const platform::mime::Message&, std::wstring&)) {
    // Capacity must leave room for the terminator, as CopyCut requires. Only the strict reader is
    // used, so a file it rejects gives false with the buffer untouched.
    if (emlPath == nullptr || buffer == nullptr || capacity < 1) return false;
    platform::mime::Message message;
    std::string error;
    if (!ReadEmlMessage(emlPath, message, error, nullptr)) return false;
    std::wstring text;
    const bool ok = getter(message, text);
    // Copied whatever the getter returned, so the buffer holds a terminated string even when the
    // result is false. With a capacity of 4, "Subject" is cut to "Sub" without being reported as
    // an error.
    CopyCut(text, buffer, capacity);
    return ok;
}

}  // namespace

bool MailPdfGetSender(const wchar_t* emlPath, wchar_t* buffer, int capacity) {
    return CopyMessageText(emlPath, buffer, capacity, GetSenderText);
}

bool MailPdfGetSubject(const wchar_t* emlPath, wchar_t* buffer, int capacity) {
    return CopyMessageText(emlPath, buffer, capacity, GetSubjectText);
}

}  // namespace tallowgate
