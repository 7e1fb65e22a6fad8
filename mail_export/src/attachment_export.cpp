/*
 * Saves the attachments of chosen folders and messages as files, with an optional CSV report of
 * what became of each. ExportAttachments checks its arguments, then has the archive walk each
 * folder with two callbacks into one AttachmentRun: ChooseMessageAction decides on a message and
 * prepares its folder, date and subject, and SaveAttachmentFile filters, names and writes its
 * attachments using that state. Counts, content hashes and report rows last for the whole run,
 * while the selection and message state are renewed per folder. The report is written once, at the
 * end.
 */
#include "mail_export/attachment_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/text_hash.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr char kNotOpen[] = "PST archive is not open.";
constexpr char kNoOutput[] = "Output directory is empty.";
constexpr char kNoFolders[] = "No messages to export.";
constexpr char kNothingExtracted[] = "No attachments extracted.";

// Put in front only when the report is written, so that run.report holds just the header and rows.
// It marks the file as UTF-8 for spreadsheet programs.
constexpr char kReportBom[] = "\xEF\xBB\xBF";
constexpr char kReportHeader[] = "Folder,Subject,Date,Attachment,Size,Status,Output\r\n";

// The report's status words.
constexpr const wchar_t* kSkippedInline = L"skipped-inline";
constexpr const wchar_t* kSkippedExt = L"skipped-ext";
constexpr const wchar_t* kSkippedSmall = L"skipped-small";
constexpr const wchar_t* kSkippedDup = L"skipped-dup";
constexpr const wchar_t* kWriteFailed = L"write-failed";
constexpr const wchar_t* kRenamed = L"renamed";
constexpr const wchar_t* kOverwritten = L"overwritten";
constexpr const wchar_t* kExtracted = L"extracted";

// Names taken by others between the test and the exclusive create are
// passed over; this many in a row end in a failed write.
constexpr int kMaxCreateAttempts = 100;

// Paths are built from UTF-8 text, and FromPath reverses this; comparing a path with a stored one
// works only if both went through the same conversion.
fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }
std::wstring FromPath(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

std::wstring NumberedName(const wchar_t* pattern, int n) {
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], pattern, n);
    return text;
}

// The number is padded to three digits, so counter 7 gives attachment_007.bin, and 1000 simply
// grows to four.
std::wstring UnnamedAttachment(int counter) { return NumberedName(L"attachment_%03d.bin", counter); }

// "YYYY-MM-DD" of the stored UTC time, or "nodate".
std::string DateText(std::uint64_t fileTime) {
    std::tm utc{};
    // Zero means no time is stored; a time that cannot be converted is treated the same way.
    if (fileTime == 0 || !FileTimeToUtc(fileTime, utc)) return "nodate";
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(utc.tm_year + 1900),
                  static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday));
    return text;
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    // Looks at the entry itself and not at a link's target, so a dangling link also counts as a
    // taken name.
    return fs::exists(fs::symlink_status(p, ec));
}

// One run of the export: the state the chooser and the sink share.
class AttachmentRun {
public:
    AttachmentRun(const AttachmentExportOptions& options, std::wstring outFolder, int* writtenCount)
        : m_options(options), m_outFolder(std::move(outFolder)), m_writtenCount(writtenCount) {}

    bool Cancelled() const { return m_options.cancelFlag != nullptr && m_options.cancelFlag->load(); }

    // The folder entry about to be walked.
    void StartFolder(const FolderSelection& entry, const std::wstring& path) {
        m_selection = std::unordered_set<std::int32_t>(entry.messageOrdinals.begin(), entry.messageOrdinals.end());
        // An empty list of ordinals selects the whole folder, not nothing; the flag keeps the two
        // cases apart.
        m_hasSelection = !entry.messageOrdinals.empty();
        m_folderPath = path;
        m_folderPathUtf8 = platform::WideToUtf8(path);
        // Clears the previous folder's last message so that its subject, date and counter cannot
        // leak into this folder.
        m_message = MessageState{};
    }

    XfaMsgAction ChooseMessageAction(const PstMessageInfo& message);
    void SaveAttachmentFile(const XfaAttachment& attachment);
    void AppendAttachmentReportRow(const wchar_t* status, const std::wstring& outputPath);

    int written = 0;
    int foldersDone = 0;
    bool cancelled = false;
    bool limitReached = false;
    int total = 0;
    int messagesDone = 0;
    std::string lastFolderError;
    std::string report;

private:
    struct MessageState {
        std::wstring folder;
        std::string date;
        std::wstring subjectForNames;
        std::string subjectForReport;
        int counter = 0;
    };

    bool LimitReached() const { return m_options.maxFiles > 0 && written >= m_options.maxFiles; }
    bool FilteredOut(const XfaAttachment& attachment, const std::wstring& name);
    // Writes the data under a free name (or over the name with overwrite);
    // `path` is the path written or tried.
    bool WriteData(const std::wstring& outName, const std::string& data, std::wstring& path, bool& numbered);

    // Only a reference is kept, so the options must outlive the run.
    const AttachmentExportOptions& m_options;
    const std::wstring m_outFolder;
    // May be null. When set, it follows the written count during the run, not just at the end.
    int* const m_writtenCount;
    std::unordered_set<std::uint64_t> m_hashes;  // contents met in the whole run
    std::unordered_set<std::int32_t> m_selection;
    bool m_hasSelection = false;
    std::wstring m_folderPath;
    std::string m_folderPathUtf8;
    MessageState m_message;
    // The attachment being handled, for its report row.
    std::string m_nameUtf8;
    std::size_t m_size = 0;
};

// Called for a message before its attachments reach SaveAttachmentFile, which relies on the state
// set here. Cancelling and the file limit are tested first, because Stop ends the folder's walk
// and the flags set with it end the loop in ExportAttachments.
XfaMsgAction AttachmentRun::ChooseMessageAction(const PstMessageInfo& message) {
    if (Cancelled()) {
        cancelled = true;
        return XfaMsgAction::Stop;
    }
    if (LimitReached()) {
        limitReached = true;
        return XfaMsgAction::Stop;
    }
    // Messages outside the selection leave before the progress call, so they do not count towards
    // messagesDone.
    if (m_hasSelection && m_selection.count(message.ordinal) == 0) return XfaMsgAction::Skip;
    if (m_options.progress != nullptr) {
        // Reports the messages finished before this one. The total is an estimate, so the count is
        // capped to keep it from running past the total.
        m_options.progress(m_options.progressUser, std::min(messagesDone, total), total);
    }
    ++messagesDone;

    fs::path folder = ToPath(m_outFolder);
    if (m_options.keepFolderStructure && !m_folderPath.empty()) {
        // A folder path that sanitizes to nothing puts the files directly into the output folder.
        if (const std::wstring sub = MakeFolderSubPath(m_folderPath); !sub.empty()) folder /= ToPath(sub);
    }
    m_message.folder = FromPath(folder);
    EnsureFolder(m_message.folder);
    m_message.date = DateText(message.time);
    // Two forms of the subject are kept: a cleaned one for file names and the stored text for the
    // report.
    m_message.subjectForNames = SanitizeFileName(platform::Utf8ToWide(message.subject));
    m_message.subjectForReport = message.subject;
    m_message.counter = 0;
    return XfaMsgAction::Extract;
}

// Returns true when the attachment is to be left out, after adding its report row. The first
// matching filter gives the status.
bool AttachmentRun::FilteredOut(const XfaAttachment& attachment, const std::wstring& name) {
    const wchar_t* status = nullptr;
    if (attachment.isInline && !m_options.includeInline) {
        status = kSkippedInline;
    } else if (m_options.filterByExtension &&
               std::find(m_options.extensions.begin(), m_options.extensions.end(), GetLowerExtension(name)) ==
                   m_options.extensions.end()) {
        // The extension is compared in lower case with its dot, so the option list has to hold
        // entries such as .pdf. A name without an extension passes only if the list has an empty
        // entry.
        status = kSkippedExt;
    } else if (m_options.skipSmall &&
               static_cast<std::uint64_t>(attachment.data.size()) <
                   (m_options.minSizeKb > 0 ? static_cast<std::uint64_t>(m_options.minSizeKb) * 1024u : 0u)) {
        // The limit is exclusive: with minSizeKb 10, a file of 10239 bytes is skipped and one of
        // 10240 is kept. Zero or less gives a limit of 0, which skips nothing.
        status = kSkippedSmall;
    } else if (m_options.skipDuplicates && !m_hashes.insert(HashText64(attachment.data)).second) {
        // The duplicate test comes last because it also records the content. An attachment dropped
        // by an earlier filter is therefore not remembered and cannot make a later copy count as a
        // duplicate.
        status = kSkippedDup;
    }
    if (status == nullptr) return false;
    AppendAttachmentReportRow(status, std::wstring());
    return true;
}

bool AttachmentRun::WriteData(const std::wstring& outName, const std::string& data, std::wstring& path,
                              bool& numbered) {
    // The report's own name in the destination is kept for the report, so
    // that it never replaces an attachment written there.
    const std::wstring reserved =
        m_options.writeReport && m_message.folder == FromPath(ToPath(m_outFolder)) ? kAttachmentReportName : L"";
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        path = MakeAttachmentOutputPath(m_message.folder, outName, m_options.overwrite, numbered, reserved);
        // Overwriting needs no retry, since an existing file is no obstacle; path already holds
        // the name for the report.
        if (m_options.overwrite) return platform::WriteFileReplacing(ToPath(path), data);
        // Created exclusively: a file that appeared since the test stays.
        if (platform::WriteNewFile(ToPath(path), data)) return true;
        // Only a name that is already taken is worth another try: the next round finds that file
        // and moves on to a higher number. Other errors would just repeat. errno must be read
        // before another call can change it.
        if (errno != EEXIST) return false;
    }
    return false;
}

// Works on the message last accepted by ChooseMessageAction. The limit is tested again here
// because one message may hold more attachments than the limit still allows.
void AttachmentRun::SaveAttachmentFile(const XfaAttachment& attachment) {
    if (Cancelled()) return;
    if (LimitReached()) return;
    // Counts every attachment that gets this far, named or not and before filtering, so a nameless
    // third attachment becomes attachment_003.bin even if the first two were skipped.
    ++m_message.counter;
    std::wstring name = platform::Utf8ToWide(attachment.fileName);
    if (name.empty()) name = UnnamedAttachment(m_message.counter);
    m_nameUtf8 = platform::WideToUtf8(name);
    m_size = attachment.data.size();
    if (FilteredOut(attachment, name)) return;

    std::wstring outName = name;
    if (m_options.prefixDateSubject) {
        outName = platform::Utf8ToWide(m_message.date);
        // With a subject the name reads 2024-03-01_Subject_file.pdf; without one the part and its
        // underscore are left out.
        if (!m_message.subjectForNames.empty()) outName += L"_" + m_message.subjectForNames;
        outName += L"_" + name;
    }
    // Cleaned after joining, so that separators in the attachment's own name cannot lead into
    // another folder.
    outName = SanitizeFileName(outName);
    if (outName.empty()) outName = UnnamedAttachment(m_message.counter);

    std::wstring path;
    bool numbered = false;
    const wchar_t* status = kWriteFailed;
    if (WriteData(outName, attachment.data, path, numbered)) {
        ++written;
        if (m_writtenCount != nullptr) *m_writtenCount = written;
        // The numbered test comes first because a name can be numbered in overwrite mode too, when
        // it equals the reserved report name.
        status = numbered ? kRenamed : m_options.overwrite ? kOverwritten : kExtracted;
    }
    AppendAttachmentReportRow(status, path);
}

void AttachmentRun::AppendAttachmentReportRow(const wchar_t* status, const std::wstring& outputPath) {
    if (!m_options.writeReport) return;
    // The order must match the columns of kReportHeader. Skipped attachments have an empty output
    // path.
    const std::string fields[] = {m_folderPathUtf8,
                                  m_message.subjectForReport,
                                  m_message.date,
                                  m_nameUtf8,
                                  std::to_string(m_size),
                                  platform::WideToUtf8(status),
                                  platform::WideToUtf8(outputPath)};
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) report += ',';
        first = false;
        report += QuoteCsvField(field);
    }
    report += "\r\n";
}

bool Fail(const char* text) {
    SetLastErrorText(text);
    return false;
}

// Messages the run expects, for progress.
int ExpectedMessages(const PstArchive& archive, const std::vector<FolderSelection>& folders) {
    // Summed in a wider type so that many large folders cannot overflow before the result is
    // capped.
    long long sum = 0;
    for (const FolderSelection& entry : folders) {
        if (!entry.messageOrdinals.empty()) {
            sum += static_cast<long long>(entry.messageOrdinals.size());
        } else if (entry.folderIndex >= 0 && entry.folderIndex < static_cast<int>(archive.folders.size())) {
            const int count = archive.folders[static_cast<std::size_t>(entry.folderIndex)].messageCount;
            if (count > 0) sum += count;
        }
    }
    // With no known message count the number of folders stands in, so progress still has a total
    // above zero.
    if (sum < 1) sum = static_cast<long long>(folders.size());
    return static_cast<int>(std::min<long long>(sum, 0x7FFFFFFF));
}

}  // namespace

// Wraps the field in quotes and doubles those inside, so a"b becomes "a""b". Commas and line
// breaks in subjects then stay within their field.
std::string QuoteCsvField(const std::string& text) {
    std::string out = "\"";
    // A leading character that spreadsheets read as the start of a formula gets an apostrophe in
    // front: =1+1 is written as "'=1+1".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The result includes the dot: Report.PDF gives .pdf. A name without a dot or ending in one gives
// an empty string, while a name whose only dot leads is returned whole, unlike in
// MakeAttachmentOutputPath.
std::wstring GetLowerExtension(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot + 1 == name.size()) return std::wstring();
    // A separator after the last dot means that the dot belongs to a folder name, as in a.b/c.
    if (name.find_first_of(L"\\/", dot) != std::wstring::npos) return std::wstring();
    return platform::AsciiLower(std::wstring_view(name).substr(dot));
}

std::wstring MakeFolderSubPath(const std::wstring& folderPath) { return SanitizeFolderPath(folderPath); }

// Picks a path without creating anything, so the name may be taken before the caller writes;
// WriteData handles that. The reserved name is never returned as it stands, even with overwrite or
// when no such file exists.
std::wstring MakeAttachmentOutputPath(const std::wstring& folder, const std::wstring& name, bool overwrite,
                                      bool& numbered, const std::wstring& reserved) {
    numbered = false;
    const fs::path dir = ToPath(folder);
    const fs::path candidate = dir / ToPath(name);
    const bool isReserved = !reserved.empty() && name == reserved;
    if (!isReserved && (overwrite || !Exists(candidate))) return FromPath(candidate);
    // The usual rule: the extension starts at the last dot, and a name
    // whose only dot leads has none.
    const fs::path file = ToPath(name);
    const std::wstring stem = FromPath(file.stem());
    const std::wstring extension = FromPath(file.extension());
    // The number goes before the extension: when a.pdf is taken, a_1.pdf is tried, then a_2.pdf.
    // Numbered names must be free in overwrite mode too.
    for (int n = 1;; ++n) {
        const fs::path next = dir / ToPath(stem + L"_" + std::to_wstring(n) + extension);
        if (!Exists(next)) {
            numbered = true;
            return FromPath(next);
        }
    }
}

// Returns true when at least one file was written, even if folders failed or the run was
// cancelled. Otherwise the reason is left in the last error text.
bool ExportAttachments(PstArchive* archive, const wchar_t* outFolder, const AttachmentExportOptions* options,
                       const std::vector<FolderSelection>* folders, int* writtenCount) {
    SetLastErrorText(std::string());
    if (writtenCount != nullptr) *writtenCount = 0;
    if (archive == nullptr || !archive->isOpen) return Fail(kNotOpen);
    if (outFolder == nullptr || *outFolder == L'\0') return Fail(kNoOutput);
    if (folders == nullptr || folders->empty()) return Fail(kNoFolders);
    // Declared here and not inside a condition because the run keeps a reference to it.
    const AttachmentExportOptions defaults;
    const AttachmentExportOptions& o = options != nullptr ? *options : defaults;

    const std::wstring destination(outFolder);
    EnsureFolder(destination);
    AttachmentRun run(o, destination, writtenCount);
    run.total = ExpectedMessages(*archive, *folders);
    LogEventW(L"xfa_start", destination.c_str());
    LogEvent("folders", std::to_string(folders->size()).c_str());
    if (o.writeReport) run.report = kReportHeader;

    for (const FolderSelection& entry : *folders) {
        if (run.Cancelled()) {
            run.cancelled = true;
            break;
        }
        // An entry with an unknown folder is passed over without an error and is not counted in
        // foldersDone.
        if (entry.folderIndex < 0 || entry.folderIndex >= static_cast<int>(archive->folders.size())) continue;
        const PstFolderInfo& folder = archive->folders[static_cast<std::size_t>(entry.folderIndex)];
        const int count = !entry.messageOrdinals.empty() ? static_cast<int>(entry.messageOrdinals.size())
                                                         : std::max(folder.messageCount, 0);
        LogEvent("xfa_folder_start", (std::to_string(entry.folderIndex) + " " + std::to_string(count)).c_str());
        run.StartFolder(entry, folder.path);
        std::string error;
        const bool ok = archive->ExtractFolderAttachments(
            entry.folderIndex, [&run](const PstMessageInfo& m) { return run.ChooseMessageAction(m); },
            [&run](const XfaAttachment& a) { run.SaveAttachmentFile(a); }, error);
        // A failed folder does not end the run. Its error is kept and reported only if nothing at
        // all is written.
        if (!ok && !error.empty()) {
            run.lastFolderError = error;
            LogEvent("xfa_folder_fail", (std::to_string(entry.folderIndex) + " " + error).c_str());
        }
        ++run.foldersDone;
        if (run.cancelled || run.limitReached) break;
    }

    if (run.cancelled) LogEvent("xfa_cancel", ("written=" + std::to_string(run.written)).c_str());
    // Brings progress to its end even when the limit stopped the run early or the estimate was too
    // high; a cancelled run stays where it was.
    if (!run.cancelled && o.progress != nullptr) o.progress(o.progressUser, run.total, run.total);
    if (o.writeReport) {
        const std::wstring reportPath = FromPath(ToPath(destination) / ToPath(kAttachmentReportName));
        // Replaced whole, never through a link; a report that cannot be
        // written is logged as such.
        if (platform::WriteFileReplacing(ToPath(reportPath), kReportBom + run.report)) {
            LogEventW(L"xfa_csv", reportPath.c_str());
        } else {
            LogEventW(L"xfa_csv_fail", reportPath.c_str());
        }
    }
    LogEvent("xfa_done",
             ("written=" + std::to_string(run.written) + " folders=" + std::to_string(run.foldersDone)).c_str());
    if (run.written > 0) return true;
    return Fail(run.lastFolderError.empty() ? kNothingExtracted : run.lastFolderError.c_str());
}

}  // namespace tallowgate
