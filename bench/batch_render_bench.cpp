// Batch PDF export of one fixture folder against the serial renderer on the
// same pages, in one run. The folder is the largest of the fixtures (the 36
// mails of high-encryption.pst), taken twice so that the export has 72
// messages. Counters:
//   ours_s        our export, renderers at once (one per core, at most 8)
//   serial_s      the renderer run one page at a time on the same preview
//                 pages, with the command line the export used before (the
//                 renderer's default 200 ms wait for scripts)
//   ratio         ours_s / serial_s (goal: at most 0.3)
//   serial_nowait_s  the same serial run without the wait (ratio_nowait:
//                 ours_s over it)
//   ours_one_s    our export with one renderer at a time
//   same_files    1 when the export with renderers at once wrote the same
//                 files as one at a time, byte for byte apart from the PDF
//                 creation dates
//   same_as_serial  1 when those files also equal the serial renderer's
//                 PDFs of the same pages (dates apart)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kArchive = "high-encryption.pst";
constexpr int kRounds = 2;  // the folder's messages, this many times over

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Corpus {
    ~Corpus() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    tallowgate::PstArchive archive;
    std::vector<int> indices;     // the folder's messages, kRounds times
    std::vector<fs::path> pages;  // their preview pages, each in a folder with its pictures
    fs::path root;
    std::wstring renderer;
    std::string error;
};

Corpus& Shared() {
    static Corpus corpus;
    static const bool ready = [] {
        Corpus& c = corpus;
        c.renderer = tallowgate::FindWkhtmltopdf();
        c.root = fs::temp_directory_path() / ("vt-batch-render-bench-" + std::to_string(::getpid()));
        fs::create_directories(c.root / "pages");
        const fs::path file = fs::path(VT_FIXTURES_DIR) / "pst" / kArchive;
        std::string error;
        if (!c.archive.Open(file.wstring().c_str(), error, true)) {
            c.error = std::string(kArchive) + ": " + error;
            return false;
        }
        int largest = -1;
        for (int f = 0; f < static_cast<int>(c.archive.folders.size()); ++f) {
            c.archive.LoadAllFolderMessages(f, error);
            const auto& folder = c.archive.folders[static_cast<std::size_t>(f)];
            if (largest < 0 || folder.messageIndices.size() >
                                   c.archive.folders[static_cast<std::size_t>(largest)].messageIndices.size()) {
                largest = f;
            }
        }
        if (largest < 0) {
            c.error = "no folder";
            return false;
        }
        for (int round = 0; round < kRounds; ++round) {
            for (int index : c.archive.folders[static_cast<std::size_t>(largest)].messageIndices) {
                c.indices.push_back(index);
            }
        }
        for (int index : c.indices) {
            std::wstring html, folder;
            if (!c.archive.WritePreviewHtmlAt(index, html, folder, error)) continue;
            const fs::path page = c.root / "pages" / ("p" + std::to_string(c.pages.size()));
            fs::copy(tallowgate::WideToUtf8(folder), page, fs::copy_options::recursive);
            tallowgate::DeleteFolderTree(folder);
            c.pages.push_back(page / "preview.html");
        }
        return true;
    }();
    (void)ready;
    return corpus;
}

// One rendering as the export runs it, with or without the renderer's
// default wait for scripts.
bool RenderAlone(const std::wstring& renderer, const fs::path& html, const fs::path& pdf, bool wait) {
    platform::ProcessRequest request;
    request.argv = {renderer, L"--quiet", L"--disable-javascript"};
    if (!wait) request.argv.insert(request.argv.end(), {L"--javascript-delay", L"0"});
    request.argv.insert(request.argv.end(),
                        {L"--disable-local-file-access", L"--proxy", L"http://127.0.0.1:9", L"--load-error-handling",
                         L"ignore", L"--load-media-error-handling", L"ignore", L"--allow",
                         html.parent_path().wstring(), html.wstring(), pdf.wstring()});
    request.environment = {"QT_HASH_SEED=0"};  // as the export runs it: the same page, the same file
    request.timeoutMs = 300000;
    platform::ProcessRunResult result;
    std::string error;
    return platform::RunProcess(request, result, error) && tallowgate::IsCompletePdf(pdf.wstring());
}

bool Export(Corpus& c, const fs::path& out, int renderers) {
    fs::remove_all(out);
    tallowgate::BatchExportOptions o;
    o.wkhtmltopdfPath = c.renderer.c_str();
    o.indices = &c.indices;
    o.flat = true;
    o.maxRenderers = renderers;
    return tallowgate::ExportMessages(&c.archive, out.wstring().c_str(), &o);
}

std::string WithoutDates(const fs::path& pdf) {
    std::string bytes;
    tallowgate::ReadFileBytes(pdf.wstring(), bytes);
    static const std::regex date(R"(/CreationDate \(D:[0-9]+[^)]*\))");
    return std::regex_replace(bytes, date, "/CreationDate ()");
}

// The PDFs below `folder`, by name, with their dates masked.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::directory_iterator(folder)) files.emplace_back(e.path().filename().string(), WithoutDates(e.path()));
    std::sort(files.begin(), files.end());
    return files;
}

void BM_BatchPdfRenderersAtOnce(benchmark::State& state) {
    Corpus& c = Shared();
    if (!c.error.empty() || c.renderer.empty() || c.pages.size() < 50) {
        state.SkipWithError(c.renderer.empty() ? "wkhtmltopdf not found" : c.error.empty() ? "too few pages" : c.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!Export(c, c.root / "ours", 0)) {
            state.SkipWithError(tallowgate::GetLastErrorText());
            return;
        }
        const auto t1 = Clock::now();
        fs::create_directories(c.root / "serial");
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            RenderAlone(c.renderer, c.pages[i], c.root / "serial" / ("p" + std::to_string(i) + ".pdf"), true);
        }
        const auto t2 = Clock::now();
        fs::create_directories(c.root / "serial-nowait");
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            RenderAlone(c.renderer, c.pages[i], c.root / "serial-nowait" / ("p" + std::to_string(i) + ".pdf"), false);
        }
        const auto t3 = Clock::now();
        if (!Export(c, c.root / "ours-one", 1)) {
            state.SkipWithError(tallowgate::GetLastErrorText());
            return;
        }
        const auto t4 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        state.counters["pages"] = static_cast<double>(c.pages.size());
        state.counters["renderers"] =
            std::min<double>(tallowgate::kDefaultMaxRenderers, std::max(1u, std::thread::hardware_concurrency()));
        state.counters["ours_s"] = Seconds(t0, t1);
        state.counters["serial_s"] = Seconds(t1, t2);
        state.counters["ratio"] = Seconds(t0, t1) / Seconds(t1, t2);
        state.counters["serial_nowait_s"] = Seconds(t2, t3);
        state.counters["ratio_nowait"] = Seconds(t0, t1) / Seconds(t2, t3);
        state.counters["ours_one_s"] = Seconds(t3, t4);
        const auto ours = Files(c.root / "ours");
        state.counters["same_files"] = ours == Files(c.root / "ours-one") ? 1 : 0;
        // The serial renderer's files in export order hold the same bytes.
        std::vector<std::string> oursBytes, serialBytes;
        for (const auto& [name, bytes] : ours) oursBytes.push_back(bytes);
        for (const auto& e : fs::directory_iterator(c.root / "serial-nowait")) serialBytes.push_back(WithoutDates(e.path()));
        std::sort(oursBytes.begin(), oursBytes.end());
        std::sort(serialBytes.begin(), serialBytes.end());
        state.counters["same_as_serial"] = oursBytes == serialBytes ? 1 : 0;
    }
}

BENCHMARK(BM_BatchPdfRenderersAtOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
