// Archive export against the renderer alone: 200 messages (the fixtures'
// messages repeated) to PDF, one file per message and merged, and in the
// same run the time the renderer takes on the same HTML files. The
// "ratio" counter is our time over the renderer's: the renderer is the
// limit, so it should stay close to 1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/process.h"
#include "platform/gcc_warnings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Split evenly over the archives below: with two of them, each supplies 100 messages.
constexpr int kMessages = 200;
const char* const kArchives[] = {"outlook2019.pst", "support.pst"};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// archives and indices run in parallel: indices[a] holds positions in the messages of archives[a].
// The previews form one flat list across the archives. A non-empty error means the corpus must not
// be used.
struct Corpus {
    std::vector<std::unique_ptr<tallowgate::PstArchive>> archives;
    std::vector<std::vector<int>> indices;  // per archive, repeated to share kMessages
    std::vector<fs::path> previews;         // the same messages' preview files, in export order
    fs::path root;
    std::wstring renderer;
    std::string error;
};

// Built on the first call and kept for the whole program, so both benchmarks work on the same
// messages. Both fetch it before their clocks start, which keeps the preparation out of the
// measured times.
Corpus& Shared() {
    static Corpus corpus = [] {
        Corpus c;
        c.renderer = tallowgate::FindWkhtmltopdf();
        c.root = fs::temp_directory_path() / ("vt-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(c.root / "previews");
        const int share = kMessages / static_cast<int>(std::size(kArchives));
        for (const char* name : kArchives) {
            auto archive = std::make_unique<tallowgate::PstArchive>();
            const fs::path file = fs::path(VT_FIXTURES_DIR) / "pst" / name;
            std::string error;
            // An archive that opens but holds no messages is refused as well, because the modulo
            // below would divide by zero.
            if (!archive->Open(file.wstring().c_str(), error, false) || archive->messages.empty()) {
                c.error = std::string(name) + ": " + error;
                return c;
            }
            std::vector<int> list;
            // Wraps round when the archive has fewer messages than its share: with 30 messages, i
            // = 30 picks message 0 again and i = 99 picks message 9.
            for (int i = 0; i < share; ++i) list.push_back(i % static_cast<int>(archive->messages.size()));
            for (int index : list) {
                std::wstring html, folder;
                // A message without a preview is passed over. The copies are numbered by how many
                // exist so far, so their names have no gaps.
                if (!archive->WritePreviewHtmlAt(index, html, folder, error)) continue;
                // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
                VT_STRING_WARNINGS_OFF
                const fs::path copy = c.root / "previews" / ("p" + std::to_string(c.previews.size()) + ".html");
                VT_STRING_WARNINGS_ON
                fs::copy_file(tallowgate::WideToUtf8(html), copy, fs::copy_options::overwrite_existing);
                // The page has been copied by now, so its temporary folder can go; doing this
                // first would remove the source of the copy.
                tallowgate::DeleteFolderTree(folder);
                c.previews.push_back(copy);
            }
            // Both lists grow only once an archive is finished, which keeps their positions
            // matched.
            c.indices.push_back(list);
            c.archives.push_back(std::move(archive));
        }
        return c;
    }();
    return corpus;
}

bool RenderAlone(const std::wstring& renderer, const fs::path& html, const fs::path& pdf) {
    platform::ProcessRequest request;
    // Scripts are off and the wait for them is set to 0, so no idle delay enters the renderer's
    // time. Local files are closed except for the page's own folder. The proxy address points at
    // this machine so that remote content is not fetched, and the ignore settings let a page with
    // failed loads still become a PDF.
    request.argv = {renderer,
                    L"--quiet",
                    L"--disable-javascript",
                    L"--javascript-delay",
                    L"0",
                    L"--disable-local-file-access",
                    L"--proxy",
                    L"http://127.0.0.1:9",
                    L"--load-error-handling",
                    L"ignore",
                    L"--load-media-error-handling",
                    L"ignore",
                    L"--allow",
                    html.parent_path().wstring(),
                    html.wstring(),
                    pdf.wstring()};
    // Fixes Qt's hash seed, which otherwise varies from process to process and can change the
    // order of output.
    request.environment = {"QT_HASH_SEED=0"};
    request.timeoutMs = 300000;
    platform::ProcessRunResult result;
    std::string error;
    // A finished process is not enough for success; the PDF on disk must be complete too.
    return platform::RunProcess(request, result, error) && tallowgate::IsCompletePdf(pdf.wstring());
}

// The combined document as the merged export builds it.
fs::path CombinedHtml(const Corpus& c, std::size_t first, std::size_t count, const std::string& name) {
    std::string doc = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    for (std::size_t i = first; i < first + count && i < c.previews.size(); ++i) {
        std::string page;
        tallowgate::ReadFileBytes(c.previews[i].wstring(), page);
        std::string lower = page;
        // Lowercasing byte by byte keeps the length, so positions found in the lowered copy are
        // valid in the original page. Tags match in either case while the text keeps its own.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t body = lower.find("<body");
        std::size_t gt = body == std::string::npos ? std::string::npos : page.find('>', body);
        // A page without a body tag goes in whole.
        std::string inner = page;
        if (gt != std::string::npos) {
            const std::size_t end = lower.find("</body>", gt);
            // For "<body>Hi</body>", gt is 5 and end is 8, so two characters from position 6 are
            // taken: "Hi". Without a closing tag the rest of the page is used.
            inner = page.substr(gt + 1, end == std::string::npos ? std::string::npos : end - gt - 1);
        }
        // The break goes before each page except the first, so the document does not end with an
        // empty page.
        if (i > first) doc += "<div style=\"page-break-after:always;\"></div>";
        doc += "<div class=\"email-page\">" + inner + "</div>";
    }
    doc += "</body></html>";
    const fs::path file = c.root / "previews" / name;
    tallowgate::WriteFileBytes(file.wstring(), doc);
    return file;
}

void Report(benchmark::State& state, double ours, double alone) {
    // Only our time becomes the benchmark's reported time, since both benchmarks are registered
    // with manual timing; the renderer's time appears just as a counter. With 66 s against 60 s
    // the ratio is 1.1.
    state.SetIterationTime(ours);
    state.counters["ours_s"] = ours;
    state.counters["renderer_s"] = alone;
    state.counters["ratio"] = alone > 0 ? ours / alone : 0;
}

// False (with the benchmark marked failed) when the corpus is not usable.
bool Ready(benchmark::State& state, const Corpus& c) {
    if (c.error.empty() && !c.renderer.empty()) return true;
    state.SkipWithError(c.renderer.empty() ? "wkhtmltopdf not found" : c.error.c_str());
    return false;
}

// Our export of every archive's share into `out`; false on a failure.
bool ExportAll(benchmark::State& state, const Corpus& c, const fs::path& out, bool merge) {
    // Clears the results of an earlier export, so that each one starts with an empty folder.
    fs::remove_all(out);
    for (std::size_t a = 0; a < c.archives.size(); ++a) {
        // The options hold plain pointers into the corpus, which therefore has to outlive the
        // export call.
        tallowgate::BatchExportOptions o;
        o.wkhtmltopdfPath = c.renderer.c_str();
        o.indices = &c.indices[a];
        o.merge = merge;
        // One rendering at a time: this compares our work around the
        // renderer with the renderer itself (batch_render_bench measures
        // renderings at once).
        o.maxRenderers = 1;
        // Each archive gets a numbered subfolder, so equal file names from two archives cannot
        // collide.
        const std::wstring folder = (out / std::to_string(a)).wstring();
        if (!tallowgate::ExportMessages(c.archives[a].get(), folder.c_str(), &o)) {
            state.SkipWithError(tallowgate::GetLastErrorText());
            return false;
        }
    }
    return true;
}

void BM_ExportPdfPerMessage(benchmark::State& state) {
    Corpus& c = Shared();
    if (!Ready(state, c)) return;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // ExportAll has already marked the benchmark as failed, so returning is enough.
        if (!ExportAll(state, c, c.root / "per-message", false)) return;
        const auto t1 = Clock::now();
        fs::create_directories(c.root / "alone");
        for (std::size_t i = 0; i < c.previews.size(); ++i) {
            // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
            VT_STRING_WARNINGS_OFF
            RenderAlone(c.renderer, c.previews[i], c.root / "alone" / ("p" + std::to_string(i) + ".pdf"));
            VT_STRING_WARNINGS_ON
        }
        const auto t2 = Clock::now();
        Report(state, Seconds(t0, t1), Seconds(t1, t2));
    }
}

void BM_ExportPdfMerged(benchmark::State& state) {
    Corpus& c = Shared();
    if (!Ready(state, c)) return;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!ExportAll(state, c, c.root / "merged", true)) return;
        const auto t1 = Clock::now();
        std::vector<fs::path> combined;
        // Start of the current archive's range in the flat preview list. With all 200 previews
        // present, the first document takes 0 to 99 and the second 100 to 199.
        std::size_t first = 0;
        for (std::size_t a = 0; a < c.archives.size(); ++a) {
            combined.push_back(CombinedHtml(c, first, c.indices[a].size(), "combined" + std::to_string(a) + ".html"));
            first += c.indices[a].size();
        }
        // The clock is read again here so that building the combined pages does not count as
        // renderer time.
        const auto t2 = Clock::now();
        // replace_extension changes the path it is called on, hence the copy of html.
        for (const fs::path& html : combined) RenderAlone(c.renderer, html, fs::path(html).replace_extension(".pdf"));
        const auto t3 = Clock::now();
        Report(state, Seconds(t0, t1), Seconds(t2, t3));
    }
}

// One iteration is a full pass over the corpus on both sides.
BENCHMARK(BM_ExportPdfPerMessage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportPdfMerged)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// A main of its own, because the shared temporary folder may only be removed after both benchmarks
// have run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Shared().root, ec);
    return 0;
}
