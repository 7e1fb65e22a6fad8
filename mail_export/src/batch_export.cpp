/*
 * Exports messages as PDF, HTML or text files, or as one merged PDF, and holds the file name rules
 * and last error text that the attachment export uses too. ExportFromSource catches exceptions
 * around ExportChecked, which validates the request and picks MergedExport or PerMessageExport.
 * Both take an HTML preview of each message from the source; the first joins the previews and
 * renders once, the second hands them to WriteMessageOutput, for PDF possibly on RenderWorkers
 * threads. The source, the progress callback and the thread-local result are used only on the
 * calling thread.
 */
#include "mail_export/batch_export.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "mail_engine/engine_log.h"
#include "body_charset.h"
#include "mail_engine/html_text.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/mail_pdf.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/fresh_folder.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr char kNotOpen[] = "PST archive is not open.";
constexpr char kNoOutput[] = "Output directory is empty.";
constexpr char kNothingToExport[] = "No messages to export.";
constexpr char kNoRenderer[] = "wkhtmltopdf path not configured.";
constexpr char kNothingExported[] = "No messages exported.";
constexpr char kPreviewFailed[] = "Preview HTML failed.";
constexpr char kNoCombinedHtml[] = "Cannot write combined HTML.";
constexpr char kHtmlNotWritten[] = "Cannot write HTML file.";

constexpr std::size_t kMaxNameChars = 120;
constexpr std::size_t kMaxNameBytes = 200;

constexpr char kCombinedHead[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
constexpr char kPageBreak[] = "<div style=\"page-break-after:always;\"></div>";
constexpr char kPageOpen[] = "<div class=\"email-page\">";

// Both results belong to the thread that called the export. Worker threads must therefore return
// errors in their MessageJob, as text set from there would not reach the caller.
thread_local std::string t_lastError;
thread_local int t_exportedCount = 0;

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }

void Log(const char* tag, const std::string& text) { LogEvent(tag, text.c_str()); }

void Progress(const BatchExportOptions& options, int done, int total) {
    if (options.progress != nullptr) options.progress(options.user, done, total);
}

bool IsBlankOrTab(wchar_t c) { return c == L' ' || c == L'\t'; }

// The part of a preview document between its body tags, or all of it.
std::string PreviewBody(const std::string& doc) {
    // Used only to find the tags regardless of case. The positions are applied to doc, so lowering
    // must not change the length.
    const std::string lower = platform::AsciiLower(doc);
    const std::size_t body = lower.find("<body");
    if (body == std::string::npos) return doc;
    const std::size_t gt = doc.find('>', body);
    if (gt == std::string::npos) return doc;
    const std::size_t end = lower.find("</body>", gt + 1);
    // Without a closing tag the rest of the document is taken: <body class="x">Hi</body> and <body
    // class="x">Hi both give Hi.
    return doc.substr(gt + 1, end == std::string::npos ? std::string::npos : end - gt - 1);
}

// A preview keeps its pictures in "parts/" beside it, under names that no
// other preview uses: the merged document, which takes the previews'
// bodies, finds them under the same links beside itself.
void CopyPreviewPictures(const std::wstring& previewFolder, const fs::path& mergeFolder) {
    // Errors go into ec and are ignored, so a picture that cannot be copied does not fail the
    // export.
    std::error_code ec;
    const fs::path parts = ToPath(previewFolder) / "parts";
    if (mergeFolder.empty() || !fs::is_directory(fs::symlink_status(parts, ec))) return;
    fs::create_directory(mergeFolder / "parts", ec);
    for (const auto& entry : fs::directory_iterator(parts, ec)) {
        // is_regular_file follows links, so links need a test of their own to be left out.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        fs::copy_file(entry.path(), mergeFolder / "parts" / entry.path().filename(), fs::copy_options::skip_existing, ec);
    }
}

ExportFormat Normalised(ExportFormat format) {
    // Any value other than Html or Text, even one outside the enum, is treated as Pdf.
    return (format == ExportFormat::Html || format == ExportFormat::Text) ? format : ExportFormat::Pdf;
}

const wchar_t* Extension(ExportFormat format) {
    switch (Normalised(format)) {
        case ExportFormat::Html:
            return L".html";
        case ExportFormat::Text:
            return L".txt";
        default:
            return L".pdf";
    }
}

// Whether `candidate` is free in `names`; takes it when it is.
bool TakeName(ExportNameSet& names, const std::wstring& candidate) {
    // Compared in lower case, so Report and report count as the same name and cannot overwrite
    // each other where the file system ignores case.
    return names.names.insert(platform::AsciiLower(candidate)).second;
}

// One message of a per-message export, from its preview to its file.
struct MessageJob {
    enum class Kind { NoFolder, NoPreview, Output };
    // Output is the default; the other two kinds mark messages that never reach the output step
    // but still wait for their turn in the queue.
    Kind kind = Kind::Output;
    std::wstring htmlPath;
    std::wstring previewFolder;
    std::wstring target;
    std::string error;
    bool ok = false;
    std::atomic<bool> done{false};  ///< the output step has run
};

// Runs the output step (the renderer) of queued messages on a few threads
// of its own, each waiting for its renderer process.
class RenderWorkers {
public:
    RenderWorkers(int count, ExportFormat format, std::wstring renderer)
        : m_format(format), m_renderer(std::move(renderer)) {
        for (int i = 0; i < count; ++i) m_threads.emplace_back([this] { Run(); });
    }
    ~RenderWorkers() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            // Clearing the queue lets each worker leave after its current job. The joins below
            // still wait for renderings in progress.
            m_queue.clear();  // only a caller that is leaving early has any left
        }
        m_work.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // The queue holds only the job's address. The caller owns the job and must leave ok and error
    // alone until done is set.
    void Submit(MessageJob& job) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(&job);
        }
        m_work.notify_one();
    }
    void Wait(const MessageJob& job) {
        std::unique_lock lock(m_mutex);
        // Each finished job wakes the waiter, so the condition checks for this particular one.
        m_finished.wait(lock, [&] { return job.done.load(); });
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            // Waking with an empty queue is possible only after m_stop was set.
            if (m_queue.empty()) return;
            MessageJob* job = m_queue.front();
            m_queue.pop_front();
            // The lock is released while rendering; otherwise the workers would run one after
            // another and Submit would block.
            lock.unlock();
            std::string error;
            bool ok = false;
            try {
                ok = WriteMessageOutput(job->htmlPath, job->target, m_format, m_renderer, &error);
            } catch (const std::exception& e) {
                error = std::string("Export failed: ") + e.what();
            }
            lock.lock();
            job->ok = ok;
            job->error = std::move(error);
            // Set after ok and error, because the calling thread may see done without taking the
            // lock and then reads both.
            job->done = true;
            m_finished.notify_all();
        }
    }

    const ExportFormat m_format;
    const std::wstring m_renderer;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<MessageJob*> m_queue;
    bool m_stop = false;
    // Declared last so that the mutex, conditions and queue exist before the constructor starts
    // threads that use them.
    std::vector<std::thread> m_threads;
};

// Renderer processes at once: one per core, up to the options' limit.
int RendererCount(const BatchExportOptions& options) {
    // hardware_concurrency may return 0 when the number is unknown, which counts as one core here.
    // With 8 cores and a limit of 4, the result is 4.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int limit = options.maxRenderers > 0 ? options.maxRenderers : kDefaultMaxRenderers;
    return std::max(1, std::min(cores, limit));
}

// Previews and file names are made on the calling thread in message order;
// PDF renderings run on several workers at once. What the caller sees (the
// progress calls, the log lines, the counts and the files) is handed out
// in message order, exactly as one message at a time gives it.
bool PerMessageExport(detail::ExportSource& source, const std::wstring& outFolder, const BatchExportOptions& options,
                      ExportFormat format, const std::wstring& renderer) {
    const std::vector<int>& indices = *options.indices;
    const int total = static_cast<int>(indices.size());
    // HTML and text are written on the calling thread, as is PDF when only one renderer is
    // allowed; no workers are started then.
    const int renderers = format == ExportFormat::Pdf ? RendererCount(options) : 1;
    std::optional<RenderWorkers> workers;
    if (renderers > 1) workers.emplace(renderers, format, renderer);
    ExportNameSet names;
    std::string lastFailure;
    int exported = 0;
    int tried = 0;
    // Jobs are held by pointer because workers keep their addresses, and the atomic in them rules
    // out moving. The first entry has already been through lead, the ones behind it have not.
    std::deque<std::unique_ptr<MessageJob>> pending;  // in message order, not yet handed out
    // Counts only the Output jobs in pending, since the others occupy no renderer.
    int outputsPending = 0;

    // What one message at a time shows before its output step...
    const auto lead = [&](const MessageJob& job) {
        Progress(options, exported, total);
        if (job.kind == MessageJob::Kind::Output) Log("write", platform::WideToUtf8(job.target));
    };
    // ...and after it.
    const auto finish = [&](MessageJob& job) {
        switch (job.kind) {
            case MessageJob::Kind::NoFolder:
                return;
            case MessageJob::Kind::NoPreview:
                lastFailure = job.error.empty() ? kPreviewFailed : job.error;
                Log("preview_fail", lastFailure);
                // A failed preview may have left a folder behind, so it is removed here as well.
                DeleteFolderTree(job.previewFolder);
                return;
            case MessageJob::Kind::Output:
                break;
        }
        // Removed only after the output step, which reads the page and its pictures from this
        // folder.
        DeleteFolderTree(job.previewFolder);
        if (!job.ok) {
            lastFailure = job.error;
            Log("write_fail", lastFailure);
            return;
        }
        ++exported;
        Progress(options, exported, total);
        Log("ok", platform::WideToUtf8(job.target));
        std::error_code ec;
        const auto size = fs::file_size(ToPath(job.target), ec);
        if (!ec) Log("bytes", std::to_string(size));
    };
    // Hands out the first message (waiting for it when `wait`), then leads
    // the next one.
    const auto handOutFirst = [&](bool wait) {
        MessageJob& first = *pending.front();
        if (first.kind == MessageJob::Kind::Output) {
            if (!first.done.load()) {
                if (!wait) return false;
                // Only reached with workers: without them the output step has run before this is
                // called, so done is already set.
                workers->Wait(first);
            }
            --outputsPending;
        }
        finish(first);
        pending.pop_front();
        // Keeps the first entry led. Doing this after finish places the next message's write line
        // behind this one's result.
        if (!pending.empty()) lead(*pending.front());
        return true;
    };

    for (const int index : indices) {
        // Indices out of range are passed over and not counted as tried, though they remain part
        // of the progress total.
        if (index < 0 || index >= source.MessageCount()) continue;
        ++tried;
        auto job = std::make_unique<MessageJob>();
        const int folder = source.FolderOf(index);
        if (folder < 0 || folder >= source.FolderCount()) {
            job->kind = MessageJob::Kind::NoFolder;
        } else if (!source.WritePreview(index, job->htmlPath, job->previewFolder, job->error)) {
            job->kind = MessageJob::Kind::NoPreview;
        } else {
            // Names are taken here in message order, so the numbering of equal subjects does not
            // depend on which rendering ends first.
            job->target = MakeExportFileName(source.Subject(index), source.FolderPath(folder), outFolder, format, names,
                                             options.flat);
        }
        // The reference stays valid after the move, as only the pointer changes hands and not the
        // job.
        MessageJob& added = *job;
        pending.push_back(std::move(job));
        // With nothing ahead of it the message is led at once, before its output step; otherwise
        // handOutFirst leads it later.
        if (pending.size() == 1) lead(added);
        if (added.kind == MessageJob::Kind::Output) {
            // Limits the backlog below: with 4 renderers, the eighth waiting output makes the loop
            // block until the count is down to 7.
            ++outputsPending;
            if (workers) {
                workers->Submit(added);
            } else {
                added.ok = WriteMessageOutput(added.htmlPath, added.target, format, renderer, &added.error);
                added.done = true;
            }
        }
        while (!pending.empty() && handOutFirst(false)) {
        }
        // A few previews ahead of the renderers keep them busy; more would
        // only hold preview folders.
        while (outputsPending >= 2 * renderers) handOutFirst(true);
    }
    while (!pending.empty()) handOutFirst(true);

    Progress(options, exported, total);
    t_exportedCount = exported;
    Log("convert_done", "ok=" + std::to_string(exported) + " tried=" + std::to_string(tried));
    if (exported > 0) {
        // The call succeeds, but what failed stays readable.
        if (!lastFailure.empty()) SetLastErrorText(lastFailure);
        return true;
    }
    // Prefers the last concrete failure. Without one, the text tells messages that were tried in
    // vain from a list with no valid index.
    SetLastErrorText(!lastFailure.empty() ? lastFailure : (tried > 0 ? kNothingExported : kNothingToExport));
    return false;
}

bool MergedExport(detail::ExportSource& source, const std::wstring& outFolder, const BatchExportOptions& options,
                  const std::wstring& renderer) {
    const std::vector<int>& indices = *options.indices;
    const int total = static_cast<int>(indices.size());
    std::string combined = kCombinedHead;
    int processed = 0;
    int pages = 0;
    int tried = 0;
    std::vector<std::wstring> previewFolders;
    const std::wstring work = GetWorkFolder();
    const platform::FreshFolder mergeFolder("pst_merge-", work.empty() ? fs::path() : ToPath(work));
    for (const int index : indices) {
        if (index < 0 || index >= source.MessageCount()) continue;
        ++tried;
        std::wstring htmlPath;
        std::wstring previewFolder;
        std::string error;
        if (source.WritePreview(index, htmlPath, previewFolder, error)) {
            previewFolders.push_back(previewFolder);
            std::string doc;
            ReadFileBytes(htmlPath, doc);
            // The break goes in front of the second and later pages, so the PDF does not end with
            // an empty page.
            if (pages > 0) combined += kPageBreak;
            combined += kPageOpen;
            // The combined document is UTF-8; a page in another code page
            // is converted before its head (and its charset) is dropped.
            combined += PreviewBody(detail::BodyToUtf8(doc, true));
            combined += "</div>";
            ++pages;
            // Must happen before the preview folders are deleted below, since the merged page
            // links to these pictures.
            CopyPreviewPictures(previewFolder, mergeFolder.path());
        } else {
            Log("preview_fail", error.empty() ? kPreviewFailed : error);
            if (!previewFolder.empty()) previewFolders.push_back(previewFolder);
        }
        // Failed previews count as processed too, so progress moves on; the pages in the result
        // are counted separately.
        ++processed;
        Progress(options, processed, total);
    }
    combined += "</body></html>";
    for (const std::wstring& folder : previewFolders) DeleteFolderTree(folder);

    const std::string counts = "ok=" + std::to_string(pages) + " tried=" + std::to_string(tried) + " merged=1";
    if (pages == 0) {
        Log("convert_done", counts);
        SetLastErrorText(tried > 0 ? kNothingExported : kNothingToExport);
        return false;
    }

    // Placed beside the copied parts folder so that the relative picture links resolve.
    const fs::path combinedHtml = mergeFolder.path() / "combined.html";
    if (work.empty() || mergeFolder.path().empty() || !platform::WriteFileReplacing(combinedHtml, combined)) {
        SetLastErrorText(kNoCombinedHtml);
        return false;
    }
    // The name is fixed and the file lies directly in the output folder; the flat option plays no
    // part here.
    const fs::path target = ToPath(outFolder) / "combined.pdf";
    Log("write_merged", target.string());
    ProcessRunResult result;
    std::string error;
    if (!RunWkhtmltopdf(renderer, platform::Utf8ToWide(combinedHtml.string()), platform::Utf8ToWide(target.string()),
                        300, &result, &error)) {
        SetLastErrorText(error);
        return false;
    }
    Progress(options, total, total);
    // Set only after the renderer succeeded; on an earlier return the count stays at the 0 set by
    // ExportChecked.
    t_exportedCount = pages;
    Log("convert_done", counts);
    return true;
}

}  // namespace

// Empty text clears the error without a log line; other text is logged as well.
void SetLastErrorText(const std::string& text) {
    t_lastError = text;
    if (!text.empty()) Log("error", text);
}

// The pointer refers to this thread's text and holds only until that text is next changed.
const char* GetLastErrorText() { return t_lastError.c_str(); }

int GetExportedCount() { return t_exportedCount; }

const wchar_t* GetLogFilePathCString() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static const std::wstring path = GetLogFilePath();
    return path.c_str();
}

// Makes one file name part, without folders, and returns an empty string if only blanks were
// given; callers then supply a name of their own.
std::wstring SanitizeFileName(std::wstring text) {
    for (wchar_t& c : text) {
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
    }
    // Trimmed before control characters are replaced, so that tabs at the ends vanish instead of
    // turning into underscores.
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrTab);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankOrTab).base();
    // For text of blanks only, the two searches cross and first lies behind last, so the order
    // must be tested before the range is used.
    text = first < last ? std::wstring(first, last) : std::wstring();
    for (wchar_t& c : text) {
        if (c < 0x20 || c == 0x7F) c = L'_';
    }
    // These two names mean the current and the parent folder, and would lead out of the intended
    // place as path parts.
    if (text == L".") text = L"_";
    if (text == L"..") text = L"__";
    if (text.size() > kMaxNameChars) text.resize(kMaxNameChars);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        // Counts the UTF-8 length of the character. With 3 bytes each, 66 characters make 198
        // bytes and the next would make 201, so the name is cut to 66 without splitting a
        // character.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > kMaxNameBytes) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Splits at backslashes and cleans each part, dropping empty ones: \Inbox\\A/B becomes Inbox/A_B.
// The result has no leading slash and no parent step, so appending it to the output folder stays
// below that folder.
std::wstring SanitizeFolderPath(const std::wstring& path) {
    std::wstring out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t sep = path.find(L'\\', start);
        const std::size_t end = sep == std::wstring::npos ? path.size() : sep;
        const std::wstring piece = SanitizeFileName(path.substr(start, end - start));
        if (!piece.empty()) {
            if (!out.empty()) out += L'/';
            out += piece;
        }
        if (sep == std::wstring::npos) break;
        start = sep + 1;
    }
    return out;
}

// True when the path equals an entry or lies below it. Either slash may be used, and case is
// ignored as far as AsciiLower folds it.
bool IsPathInFolderList(const std::wstring& path, const std::vector<std::wstring>& folders) {
    std::wstring p = path;
    std::replace(p.begin(), p.end(), L'\\', L'/');
    const std::wstring lowerPath = platform::AsciiLower(p);
    for (std::wstring entry : folders) {
        std::replace(entry.begin(), entry.end(), L'\\', L'/');
        // Longer entries cannot contain the path; leaving them out also keeps the index used below
        // within the string.
        if (entry.size() > p.size()) continue;
        if (lowerPath.compare(0, entry.size(), platform::AsciiLower(entry)) != 0) continue;
        // The match has to end at a separator: Inbox covers Inbox/Work but not Inbox2.
        if (p.size() == entry.size() || p[entry.size()] == L'/') return true;
    }
    return false;
}

// Also creates the target folder. Uniqueness covers the names given out through names, not files
// already on disk, and spans all folders, so equal subjects in two folders are numbered as well.
std::wstring MakeExportFileName(const std::string& subjectUtf8, const std::wstring& folderPath,
                                const std::wstring& outFolder, ExportFormat format, ExportNameSet& names,
                                bool flat) {
    fs::path dir = ToPath(outFolder);
    if (!flat && !folderPath.empty()) {
        if (const std::wstring sub = SanitizeFolderPath(folderPath); !sub.empty()) dir /= ToPath(sub);
    }
    EnsureFolder(platform::Utf8ToWide(dir.string()));

    const std::wstring name = SanitizeFileName(platform::Utf8ToWide(subjectUtf8));
    std::wstring chosen;
    if (name.empty()) {
        do {
            // Repeats because a message may really have the subject email1, which would already
            // hold that name.
            chosen = L"email" + std::to_wstring(++names.unnamed);
        } while (!TakeName(names, chosen));
    } else if (TakeName(names, name)) {
        chosen = name;
    } else {
        for (int n = 2;; ++n) {
            // Numbering starts at 2: Report, Report_2, Report_3. The suffix and extension are
            // added after the length cut, so the final name can exceed those limits.
            chosen = name + L"_" + std::to_wstring(n);
            if (TakeName(names, chosen)) break;
        }
    }
    return platform::Utf8ToWide((dir / ToPath(chosen + Extension(format))).string());
}

std::wstring MakeExportFileName(const PstMessageInfo& info, const PstFolderInfo& folder,
                                const std::wstring& outFolder, ExportFormat format, ExportNameSet& names,
                                bool flat) {
    return MakeExportFileName(info.subject, folder.path, outFolder, format, names, flat);
}

// Runs on worker threads too, so it reports through error, which must not be null, and leaves the
// thread-local error text alone.
bool WriteMessageOutput(const std::wstring& htmlPath, const std::wstring& target, ExportFormat format,
                        const std::wstring& wkhtmltopdfPath, std::string* error) {
    error->clear();
    switch (Normalised(format)) {
        case ExportFormat::Html: {
            // The pictures a preview keeps in "parts/" beside it go beside
            // the page, not with the preview folder.
            const fs::path parts = ToPath(htmlPath).parent_path() / "parts";
            std::string ignored;
            if (!SaveHtmlPageWithAssets(htmlPath, platform::Utf8ToWide(parts.string()), target, UINTMAX_MAX, ignored)) {
                *error = kHtmlNotWritten;
                return false;
            }
            return true;
        }
        case ExportFormat::Text:
            return WriteHtmlAsText(htmlPath, target, error);
        default: {
            if (wkhtmltopdfPath.empty()) {
                *error = kNoRenderer;
                return false;
            }
            ProcessRunResult result;
            return RunWkhtmltopdf(wkhtmltopdfPath, htmlPath, target, 120, &result, error);
        }
    }
}

namespace {

// Resets the last error and count first, so that a refused request does not show the results of an
// earlier one.
bool ExportChecked(detail::ExportSource& source, const wchar_t* outFolder, const BatchExportOptions* options) {
    t_lastError.clear();
    t_exportedCount = 0;
    if (!source.IsOpen()) {
        SetLastErrorText(kNotOpen);
        return false;
    }
    if (outFolder == nullptr || *outFolder == L'\0') {
        SetLastErrorText(kNoOutput);
        return false;
    }
    if (options == nullptr || options->indices == nullptr || options->indices->empty()) {
        SetLastErrorText(kNothingToExport);
        return false;
    }
    const ExportFormat format = Normalised(options->format);
    // Looked up for every format because the log line below names it, but its absence is an error
    // only for PDF.
    const std::wstring renderer = (options->wkhtmltopdfPath != nullptr && *options->wkhtmltopdfPath != L'\0')
                                      ? std::wstring(options->wkhtmltopdfPath)
                                      : FindWkhtmltopdf();
    if (format == ExportFormat::Pdf && renderer.empty()) {
        SetLastErrorText(kNoRenderer);
        return false;
    }
    const std::wstring out(outFolder);
    EnsureFolder(out);
    Log("convert_start", platform::WideToUtf8(out));
    Log("messages", std::to_string(options->indices->size()));
    Log("flat_output", options->flat ? "1" : "0");
    Log("wkhtml", renderer.empty() ? std::string("(wkhtml not found)") : platform::WideToUtf8(renderer));

    // Merging exists only for PDF; for HTML and text the option has no effect and each message
    // gets its own file.
    if (options->merge && format == ExportFormat::Pdf) return MergedExport(source, out, *options, renderer);
    return PerMessageExport(source, out, *options, format, renderer);
}

}  // namespace

namespace detail {

// Turns exceptions into a false result with an error text. The count is then still 0, as it is set
// only at the end of a run.
bool ExportFromSource(ExportSource& source, const wchar_t* outFolder, const BatchExportOptions* options) {
    try {
        return ExportChecked(source, outFolder, options);
    } catch (const std::exception& e) {
        SetLastErrorText(std::string("Export failed: ") + e.what());
    } catch (...) {
        SetLastErrorText("Export failed.");
    }
    return false;
}

}  // namespace detail

}  // namespace tallowgate
