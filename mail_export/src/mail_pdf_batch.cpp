/*
 * Converts a list of mail files either one by one or into one combined document. For the combined
 * form, messages become sections of HTML chunk files in a job folder, the chunks are rendered to
 * part PDFs, and the parts are joined in message order; other formats use a single chunk.
 * ChunkState carries the writing phase and RenderState the rendering phase, while Block links
 * section offsets to input indexes so that a failing chunk can be halved and lost messages named.
 * A chunk must be started before messages are added and closed before it is rendered.
 */
#include "mail_export/mail_pdf_batch.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mail_engine/mail_utils.h"
#include "mail_export/eml_reader.h"
#include "mail_export/html_page.h"
#include "mail_export/pdf_join.h"
#include "mail_export/tolerant_page.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/gcc_warnings.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// A PDF chunk is closed at this many messages or at kChunkBytes, whichever comes first.
constexpr int kChunkMessages = 200;
// The size is tested before a message is added, so the last message can carry a chunk past these 8
// MiB.
constexpr std::uint64_t kChunkBytes = 8388608;
constexpr std::size_t kFlushBytes = 2097152;
constexpr unsigned kMinSplitBudget = 30;
// A full chunk of 200 messages can shrink to 100, 50 and 25; a block of 25 at depth 3 is not split
// further.
constexpr int kMaxSplitDepth = 3;
constexpr std::size_t kNamedMissing = 20;  // lost messages named in the error text

constexpr char kSectionOpen[] = "<section class=\"eml-letter\">";
constexpr char kDocumentEnd[] = "</body></html>";

constexpr char kInvalidBatch[] = "Invalid batch arguments.";
constexpr char kNullPath[] = "Null path in batch.";
constexpr char kNoJobFolder[] = "Cannot create temp directory.";
constexpr char kCannotWriteChunk[] = "Cannot write combined HTML chunk.";
constexpr char kNoRenderer[] = "wkhtmltopdf path not configured.";
constexpr char kNothingRendered[] = "Merged PDF render produced nothing.";
constexpr char kCannotWriteOutput[] = "Cannot write the combined PDF.";
constexpr char kFailedOnPurpose[] = "chunk failed on purpose (QUORVANE_FAIL_CHUNK)";
constexpr char kBudgetSpent[] = "the chunk's retry budget is spent";
constexpr char kCancelled[] = "Cancelled.";
constexpr char kUnexpected[] = "Merged conversion failed.";

fs::path ToPath(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }

bool Empty(const wchar_t* s) { return s == nullptr || *s == L'\0'; }

// folder + prefix + number with at least `width` digits + suffix.
std::wstring Named(const std::wstring& folder, const char* prefix, int width, unsigned number, const char* suffix) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%0*u%s", prefix, width, number, suffix);
    // The name is appended directly, so the folder must already end in a separator. Prefix part_,
    // width 5, number 7 and suffix .pdf give part_00007.pdf.
    return folder + platform::Utf8ToWide(name);
}

void RemoveFile(const std::wstring& path) {
    std::error_code ec;
    fs::remove(ToPath(path), ec);
}

// A chunk file or a half of one: its size with the pictures of its
// messages, where each message's section starts and where the letters end
// (offsets kept while writing, so mail text that looks like a section
// never moves a split), and the inputs its messages came from.
struct Block {
    std::wstring html;
    std::uint64_t bytes = 0;
    // Runs parallel to inputs: entry i of both belongs to the same message. Offsets are bytes from
    // the start of the file and ascend.
    std::vector<std::size_t> sections;
    std::size_t lettersEnd = 0;
    std::vector<int> inputs;
};

// The chunks of one merged call while they are written.
struct ChunkState {
    std::wstring job;
    const MailPdfOptions* options = nullptr;
    std::vector<Block> chunks;
    std::string buffer;       // not yet appended to the current chunk file
    std::size_t written = 0;  // HTML bytes in the current chunk file
    int inChunk = 0;          // messages in the current chunk
    int limit = kChunkMessages;
    std::uint64_t total = 0;
};

struct RenderedPart {
    std::wstring pdf;
    std::vector<int> inputs;
};

// The part PDFs of one merged call while they are rendered.
struct RenderState {
    std::wstring renderer;
    std::wstring job;
    unsigned chunkCount = 0;
    // Numbers both the part PDFs and the pairs of half files, so no two renders in a job share a
    // file name.
    int partCounter = 0;
    std::vector<RenderedPart> parts;
    ChunkRenderResult result;
    std::vector<int> lostInputs;
    const std::atomic<bool>* cancel = nullptr;
};

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

std::string ChunkHead(bool pageBreaks) {
    std::string head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Combined emails</title>"
        "<style>body{font-family:\"Segoe UI\",\"Segoe UI Emoji\",Arial,sans-serif;margin:16px;color:#222;}"
        ".hdr{border-collapse:collapse;margin-bottom:16px;width:100%;}"
        ".hdr td{padding:4px 8px;vertical-align:top;}"
        ".hdr .lbl{font-weight:600;width:72px;color:#555;}"
        ".att{margin-top:24px;font-size:90%;color:#555;}";
    head += pageBreaks ? ".eml-letter{page-break-before:always;border-top:1px solid #ccc;padding-top:16px;margin-top:16px;}"
                       : ".eml-letter{border-top:1px solid #ccc;padding-top:16px;margin-top:16px;}";
    // The first section drops its page break and border, else a chunk could open with an empty
    // page before its first letter. The extra pseudo-class makes this rule outrank the plain
    // .eml-letter rule.
    head += ".eml-letter:first-of-type{page-break-before:auto;border-top:none;padding-top:0;margin-top:0;}"
            ".eml-error{color:#a00;font-style:italic;}</style></head><body>";
    return head;
}

void StartChunk(ChunkState& s) {
    const std::wstring path = Named(s.job, "part_", 4, static_cast<unsigned>(s.chunks.size()), ".html");
    // FlushChunk appends, so a leftover file of this name would end up in front of the new head
    // and shift the offsets.
    RemoveFile(path);
    s.chunks.push_back(Block{path, 0, {}, 0, {}});
    // The head counts as chunk text: the first section's offset equals its length, and a split
    // copies the head by that offset.
    s.buffer = ChunkHead(s.options->pageBreaks != 0);
    s.written = 0;
    s.inChunk = 0;
}

bool FlushChunk(ChunkState& s) {
    if (s.buffer.empty()) return true;
    Block& chunk = s.chunks.back();
    chunk.bytes += s.buffer.size();
    s.total += s.buffer.size();
    // Binary mode keeps the file byte for byte equal to the buffer; newline translation would make
    // the section offsets wrong.
    std::FILE* file = std::fopen(ToPath(chunk.html).c_str(), "ab");
    bool ok = file != nullptr;
    if (file != nullptr) {
        ok = std::fwrite(s.buffer.data(), 1, s.buffer.size(), file) == s.buffer.size();
        // fclose comes first in the expression so that it runs even after a short write, and its
        // result counts because buffered data may fail only at closing.
        ok = std::fclose(file) == 0 && ok;
    }
    // What leaves the buffer is added here, so written + buffer.size() stays the same across a
    // flush. The section offsets are computed from that sum.
    s.written += s.buffer.size();
    s.buffer.clear();
    return ok;
}

bool CloseChunk(ChunkState& s) {
    // Taken before the closing tags are added, so a half cut from this chunk ends with its last
    // letter and gets its own closing tags.
    s.chunks.back().lettersEnd = s.written + s.buffer.size();
    s.buffer += kDocumentEnd;
    return FlushChunk(s);
}

// One message as one section of the current chunk: rendered strictly, or
// tolerantly when it does not parse, or an error paragraph.
void AddMessage(ChunkState& s, int index, const std::wstring& path) {
    Block& chunk = s.chunks.back();
    // With 1000 bytes in the file and 50 still in the buffer, the section starts at 1050. Offset
    // and index are pushed together before rendering, since a message that fails still gets a
    // section with an error paragraph.
    chunk.sections.push_back(s.written + s.buffer.size());
    chunk.inputs.push_back(index);
    s.buffer += kSectionOpen;
    const std::string shownPath = EscapeHtmlText(platform::WideToUtf8(path));
    platform::mime::Message message;
    std::string readError;
    std::string fragment;
    if (ReadEmlMessage(path, message, readError, nullptr)) {
        VT_STRING_WARNINGS_OFF
        const HtmlRenderOptions options = MakeRenderOptions(s.options, "m" + std::to_string(index) + "_");
        VT_STRING_WARNINGS_ON
        std::string renderError;
        std::uint64_t assets = 0;
        if (RenderEmlFragment(message, s.job, &fragment, &renderError, &options, &assets)) {
            s.buffer += fragment + "</section>";
        } else {
            s.buffer += "<p class=\"eml-error\">Could not render: " + shownPath + " - " + EscapeHtmlText(renderError) +
                        "</p></section>";
        }
        // Picture bytes live outside the buffer, so they are added by hand to count towards the
        // chunk size and its time limit.
        chunk.bytes += assets;
        s.total += assets;
    } else if (RenderEmlFragmentTolerant(path, &fragment)) {
        s.buffer += fragment + "</section>";
    } else {
        s.buffer += "<p class=\"eml-error\">Could not parse: " + shownPath + " - " + EscapeHtmlText(readError) +
                    "</p></section>";
    }
    ++s.inChunk;
}

struct EnvNumber {
    // Tells a given 0 from an absent variable: a retry budget of 0 rules out retries, while an
    // absent one leaves the computed budget.
    bool set = false;
    unsigned value = 0;
};

// A switch of the environment: at most 15 characters are read, and a value
// below 1 or no number at all counts as 0.
EnvNumber ReadEnvNumber(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    if (std::strlen(v) > 15) return {true, 0};
    const long n = std::strtol(v, nullptr, 10);
    // 12abc gives 12, -5 and abc give 0, and larger numbers stop at 0x7FFFFFFF so that the cast
    // keeps them positive.
    return {true, n >= 1 ? static_cast<unsigned>(std::min<long>(n, 0x7FFFFFFF)) : 0u};
}

void GiveUp(RenderState& r, const std::vector<int>& inputs, const std::string& error) {
    ++r.result.lostBlocks;
    r.result.lostMessages += static_cast<int>(inputs.size());
    // The first failure is kept, because it becomes the error text of the whole call; later ones
    // do not replace it.
    if (r.result.firstError.empty()) r.result.firstError = error;
    r.lostInputs.insert(r.lostInputs.end(), inputs.begin(), inputs.end());
}

// Writes the two halves of a block: its first k / 2 messages and the rest,
// each with the block's head and the document's end.
bool RenderChunkSplit(const std::wstring& job, const Block& block, int* partCounter, Block& a, Block& b) {
    std::string text;
    if (!ReadFileBytes(block.html, text)) return false;
    const std::size_t k = block.sections.size();
    // Offsets ascend, so checking the last one against the size of the file covers the others;
    // substr would throw on a start past the end.
    if (k < 2 || block.sections.back() > text.size()) return false;
    std::size_t end = block.lettersEnd;
    if (end > text.size() || end < block.sections.back()) end = text.size();
    // Five messages give halves of two and three; with k at least 2 neither half is empty.
    const std::size_t m = k / 2;
    const std::size_t first = block.sections[0];
    const std::size_t middle = block.sections[m];
    const std::string head = text.substr(0, first);
    const std::string textA = head + text.substr(first, middle - first) + kDocumentEnd;
    const std::string textB = head + text.substr(middle, end - middle) + kDocumentEnd;

    const unsigned n = static_cast<unsigned>((*partCounter)++);
    a = Block{Named(job, "part_", 5, n, "_a.html"), textA.size(), {}, head.size() + (middle - first), {}};
    b = Block{Named(job, "part_", 5, n, "_b.html"), textB.size(), {}, head.size() + (end - middle), {}};
    for (std::size_t i = 0; i < k; ++i) {
        Block& half = i < m ? a : b;
        // Offsets move to the new file. With a head of 100 bytes and sections at 100, 400 and 900,
        // middle is 400: the first half keeps 100, the second gets 100 + 400 - 400 = 100 and 100 +
        // 900 - 400 = 600.
        half.sections.push_back(head.size() + block.sections[i] - (i < m ? first : middle));
        half.inputs.push_back(block.inputs[i]);
    }
    const bool okA = WriteFileBytes(a.html, textA);
    const bool okB = WriteFileBytes(b.html, textB);
    return okA && okB;
}

// Renders one chunk (depth 0) or half into the next part PDF; a failure is
// split in halves while the retry budget, the depth and the messages allow,
// else given up.
void RenderChunkPdf(RenderState& r, const Block& block, int depth, bool failAlways, bool failFirst,
                    unsigned chunkNumber, unsigned* budget) {
    // Returns without recording a loss; Merged tests the flag after the call and fails there, so
    // the missing part does not pass for a full result.
    if (Cancelled(r.cancel)) return;
    const std::wstring pdf = Named(r.job, "part_", 5, static_cast<unsigned>(r.partCounter++), ".pdf");
    RemoveFile(pdf);
    unsigned limit = ChunkTimeLimit(block.bytes);
    // A first run gets the full limit for its size. A half gets at most what is left of the shared
    // budget, which can be 0.
    if (depth > 0) limit = std::min(limit, *budget);
    // A forced failure still runs the renderer and then discards its result. With failFirst just
    // the whole chunk fails, so its halves can succeed.
    const bool forced = failAlways || (failFirst && depth == 0);
    const int messages = static_cast<int>(block.inputs.size());
    const auto bytes = static_cast<unsigned long long>(block.bytes);

    ProcessRunResult run;
    std::string error;
    // A half never runs without a time limit: with no budget left it is not run.
    const bool ok = limit == 0 ? (error = kBudgetSpent, false)
                               : RunWkhtmltopdf(r.renderer, block.html, pdf, static_cast<int>(limit), &run, &error);
    if (ok && !forced) {
        r.parts.push_back({pdf, block.inputs});
        if (depth == 0) {
            LogMailPdf("quorvane: chunk %u/%u ok in %u ms (%llu bytes, budget %u s)", chunkNumber, r.chunkCount,
                       run.elapsedMs, bytes, limit);
        } else {
            LogMailPdf("quorvane: chunk %u/%u half ok in %u ms (depth %d, %d message(s), %llu bytes, budget %u s)",
                       chunkNumber, r.chunkCount, run.elapsedMs, depth, messages, bytes, limit);
        }
        return;
    }
    if (forced) error = kFailedOnPurpose;
    LogMailPdf("quorvane: chunk %u/%u%s FAILED in %u ms (exit %u, timeout %s, %d message(s), %llu bytes, budget %u s): %s",
               chunkNumber, r.chunkCount, depth > 0 ? " half" : "", run.elapsedMs, run.exitCode,
               run.timedOut ? "yes" : "no", messages, bytes, limit, error.c_str());
    // The first run is free; halves pay in whole seconds, so 4999 ms costs 4. The inner min keeps
    // the unsigned budget from wrapping below 0.
    if (depth > 0) *budget -= std::min(*budget, run.elapsedMs / 1000);
    if (*budget < kMinSplitBudget && depth < kMaxSplitDepth && messages > 1) {
        LogMailPdf("quorvane: chunk %u/%u retry budget spent, %d message(s) given up", chunkNumber, r.chunkCount,
                   messages);
    }
    Block a, b;
    if (*budget >= kMinSplitBudget && depth < kMaxSplitDepth && messages > 1 &&
        RenderChunkSplit(r.job, block, &r.partCounter, a, b)) {
        LogMailPdf("quorvane: chunk %u/%u retry: split into %d + %d message(s) (depth %d)", chunkNumber, r.chunkCount,
                   static_cast<int>(a.inputs.size()), static_cast<int>(b.inputs.size()), depth + 1);
        // Both halves draw on one budget, so time lost on the first shortens the second. The order
        // keeps r.parts in message order.
        RenderChunkPdf(r, a, depth + 1, failAlways, false, chunkNumber, budget);
        RenderChunkPdf(r, b, depth + 1, failAlways, false, chunkNumber, budget);
        return;
    }
    GiveUp(r, block.inputs, error);
}

// "; missing: a.eml, b.eml" for the lost inputs, the first few by name.
std::string MissingNames(const wchar_t* const* inputs, const std::vector<int>& lost) {
    std::string text = "; missing: ";
    for (std::size_t i = 0; i < lost.size() && i < kNamedMissing; ++i) {
        const std::wstring path(inputs[lost[i]]);
        const std::size_t slash = path.find_last_of(L"/\\");
        if (i > 0) text += ", ";
        text += platform::WideToUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
    }
    VT_STRING_WARNINGS_OFF
    if (lost.size() > kNamedMissing) text += " and " + std::to_string(lost.size() - kNamedMissing) + " more";
    VT_STRING_WARNINGS_ON
    return text;
}

// Returns false also when a PDF was written but messages are missing from it; the error text then
// names them and the report holds the numbers. Callers cannot read false as no output.
bool Merged(const wchar_t* const* inputs, int count, const std::wstring& out, const MailPdfOptions* options,
            const wchar_t* wkhtmltopdfPath, MergedRenderReport* report) {
    std::string& lastError = detail::MailPdfLastError();
    const auto fail = [&](const std::string& text) {
        lastError = text;
        return false;
    };
    const std::wstring job = CreateJobFolder();
    if (job.empty()) return fail(kNoJobFolder);
    // Chunks, pictures, part PDFs and halves all go with the folder, on every return.
    detail::JobFolderGuard cleanup(job);
    EnsureFolder(job + L"assets");

    ChunkState s;
    s.job = job;
    s.options = options;
    const bool pdf = options->format == ExportFormat::Pdf;
    // Formats other than PDF stay in one chunk: their limit cannot be reached, and the size test
    // below is for PDF as well.
    s.limit = pdf ? kChunkMessages : count + 1;
    StartChunk(s);
    for (int i = 0; i < count; ++i) {
        if (Cancelled(options->cancel)) return fail(kCancelled);
        // Null entries are skipped here, while the one-by-one mode in MailPdfConvertBatch fails on
        // them.
        if (inputs[i] == nullptr) continue;
        if (pdf && (s.inChunk >= s.limit || s.buffer.size() + s.chunks.back().bytes >= kChunkBytes)) {
            if (!CloseChunk(s)) return fail(kCannotWriteChunk);
            StartChunk(s);
        }
        AddMessage(s, i, inputs[i]);
        if (s.buffer.size() >= kFlushBytes && !FlushChunk(s)) return fail(kCannotWriteChunk);
        // The chunk count is not known yet, so this phase reports i of count; rendering continues
        // from count towards count + n.
        if (options->progress != nullptr) options->progress(options->user, i, count);
    }
    if (!CloseChunk(s)) return fail(kCannotWriteChunk);
    const auto n = static_cast<unsigned>(s.chunks.size());
    LogMailPdf("quorvane: merged %d message(s) -> %u html chunk(s), %llu bytes", count, n,
               static_cast<unsigned long long>(s.total));
    if (report != nullptr) report->chunks = n;

    const std::wstring renderer = Empty(wkhtmltopdfPath) ? FindWkhtmltopdf() : std::wstring(wkhtmltopdfPath);
    if (!pdf) {
        std::string error;
        // The pictures of an HTML document go beside it, not with the job.
        if (options->format == ExportFormat::Html) {
            if (SaveHtmlPageWithAssets(s.chunks.front().html, job + L"assets", out, UINTMAX_MAX, error)) return true;
            return fail("Cannot write the output file.");
        }
        if (ConvertHtmlToOutput(s.chunks.front().html, out, options, renderer, &error)) return true;
        return fail(error);
    }
    if (renderer.empty()) return fail(kNoRenderer);

    const EnvNumber failAlways = ReadEnvNumber("QUORVANE_FAIL_CHUNK");
    const EnvNumber failOnce = ReadEnvNumber("QUORVANE_FAIL_CHUNK_ONCE");
    const EnvNumber budgetSet = ReadEnvNumber("QUORVANE_RETRY_BUDGET");
    RenderState r;
    r.renderer = renderer;
    r.job = job;
    r.chunkCount = n;
    r.cancel = options->cancel;
    for (unsigned j = 1; j <= n; ++j) {
        const Block& chunk = s.chunks[j - 1];
        // Twice the time of the first run: an 8 MiB chunk has a limit of 600 s and so 1200 s for
        // its retries. The budget is fresh for each chunk.
        unsigned budget = budgetSet.set ? budgetSet.value : 2 * ChunkTimeLimit(chunk.bytes);
        RenderChunkPdf(r, chunk, 0, failAlways.value == j, failOnce.value == j, j, &budget);
        if (Cancelled(options->cancel)) return fail(kCancelled);
        if (options->progress != nullptr) options->progress(options->user, count + static_cast<int>(j), count + static_cast<int>(n));
    }

    // Fills the report for full, partial and failed renders alike. Sorting restores input order,
    // as parts skipped by the join are added after the rendering losses.
    const auto finish = [&](bool ok, unsigned parts) {
        if (report != nullptr) {
            std::sort(r.lostInputs.begin(), r.lostInputs.end());
            report->lost = r.result;
            report->lostInputs = r.lostInputs;
            report->parts = parts;
        }
        return ok;
    };
    if (r.parts.empty()) {
        LogMailPdf("quorvane: merged render FAILED, all %u chunk(s) lost", n);
        fail(r.result.firstError.empty() ? std::string(kNothingRendered) : r.result.firstError);
        return finish(false, 0);
    }
    std::uint32_t joinMs = 0;
    unsigned joined = 1;
    if (r.parts.size() == 1) {
        LogMailPdf("quorvane: single part, no merge needed");
        // The part has to leave the job folder here, as the guard deletes the folder on return.
        if (!platform::MoveFileReplacing(ToPath(r.parts.front().pdf), ToPath(out))) {
            LogMailPdf("quorvane: single part copy FAILED");
            fail(kCannotWriteOutput);
            return finish(false, 0);
        }
    } else {
        LogMailPdf("quorvane: merge start: %u part(s)", static_cast<unsigned>(r.parts.size()));
        std::vector<std::wstring> files;
        for (const RenderedPart& part : r.parts) files.push_back(part.pdf);
        // A part that cannot be read is left out and its messages reported
        // lost; the other parts still make the output.
        std::vector<SkippedPdfPart> skipped;
        std::string error;
        const bool ok = JoinPdfFiles(files, out, &joinMs, &error, &skipped);
        // Done before the join result is tested, so the report lists these losses even if the join
        // fails.
        for (const SkippedPdfPart& part : skipped) GiveUp(r, r.parts[part.index].inputs, part.error);
        if (!ok) {
            LogMailPdf("quorvane: merge FAILED in %u ms: %s", joinMs, error.c_str());
            fail(error);
            return finish(false, 0);
        }
        joined = static_cast<unsigned>(r.parts.size() - skipped.size());
    }
    if (r.result.lostBlocks != 0) {
        LogMailPdf("quorvane: merged render PARTIAL: %u part(s) of %u chunk(s) joined, %u block(s) / %d message(s) "
                   "lost, first error: %s",
                   joined, n, static_cast<unsigned>(r.result.lostBlocks), r.result.lostMessages,
                   r.result.firstError.c_str());
        char text[512];
        // Long errors are cut at 511 characters here; the names are appended to a std::string
        // afterwards and are not cut by this buffer.
        FormatText512(text, "%d message(s) could not be rendered and are missing from the combined PDF: %s",
                      r.result.lostMessages, r.result.firstError.c_str());
        std::sort(r.lostInputs.begin(), r.lostInputs.end());
        fail(text + MissingNames(inputs, r.lostInputs));
        return finish(false, joined);
    }
    LogMailPdf("quorvane: merged render ok: %u part(s) of %u chunk(s) joined in %u ms", joined, n, joinMs);
    return finish(true, joined);
}

}  // namespace

unsigned ChunkTimeLimit(std::uint64_t bytes) {
    // Two minutes plus one per full MiB: 0 bytes give 120 s, 8 MiB give 600 s, and from 28 MiB on
    // the cap of 1800 s holds.
    const std::uint64_t seconds = (bytes / 1048576 + 2) * 60;
    return static_cast<unsigned>(std::min<std::uint64_t>(1800, seconds));
}

// The buffer must hold at least 512 bytes, since the size is not passed in and the whole range is
// zeroed first.
int FormatText512(char* buffer, const char* format, ...) {
    std::memset(buffer, 0, 512);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, 512, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the full text would have had; for 600 it becomes 511, the
    // number of characters really stored.
    return std::min(n, 511);
}

bool MailPdfConvertMerged(const wchar_t* const* inputs, int count, const std::wstring& out,
                          const MailPdfOptions* options, const wchar_t* wkhtmltopdfPath, MergedRenderReport* report) {
    std::string& lastError = detail::MailPdfLastError();
    if (report != nullptr) *report = MergedRenderReport{};
    if (inputs == nullptr || count < 1 || out.empty() || options == nullptr) {
        lastError = kInvalidBatch;
        return false;
    }
    // Exceptions end here and become error text; the job folder guard has by then run during
    // unwinding.
    try {
        return Merged(inputs, count, out, options, wkhtmltopdfPath, report);
    } catch (const std::exception& e) {
        lastError = e.what();
    } catch (...) {
        lastError = kUnexpected;
    }
    return false;
}

bool MailPdfConvertBatch(const wchar_t* const* inputs, int count, const wchar_t* out, const MailPdfOptions* options,
                         const wchar_t* wkhtmltopdfPath) {
    std::string& lastError = detail::MailPdfLastError();
    lastError.clear();
    if (inputs == nullptr || count < 1 || out == nullptr || options == nullptr) {
        lastError = kInvalidBatch;
        return false;
    }
    if (options->mode == 1) return MailPdfConvertMerged(inputs, count, out, options, wkhtmltopdfPath);
    for (int i = 0; i < count; ++i) {
        if (inputs[i] == nullptr) {
            lastError = kNullPath;
            return false;
        }
        const std::wstring target = MakeMailPdfOutputPath(out, inputs[i], static_cast<int>(options->format));
        // The first failure ends the batch; outputs of earlier inputs stay where they are.
        if (!MailPdfConvertFile(inputs[i], target.c_str(), options, wkhtmltopdfPath)) return false;
    }
    return true;
}

}  // namespace tallowgate
