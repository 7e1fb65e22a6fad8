// Merged chunked rendering of 600 EML files made from the fixture archives'
// messages (three chunks, three renderer runs, one join) against the same
// 600 files with one renderer run per message, in the same run. The
// "ratio" counter is the per-message time over the merged time.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_mail.h"
#include "mail_export/mail_pdf_batch.h"
#include "mail_export/wkhtmltopdf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times MailPdfConvertBatch over one set of generated messages in two ways, first into a single
// PDF and then into a folder, and relates the two. Both benchmarks take their inputs and the
// renderer path from a Corpus that is built on first use and kept for the process. The merged run
// leaves its seconds there and the other divides by them, so the merged benchmark has to run
// first. main removes the temporary folder after the last run.
constexpr int kMessages = 600;

struct Corpus {
    fs::path root;
    std::vector<std::wstring> paths;
    std::vector<const wchar_t*> inputs;
    std::wstring renderer;
    std::string error;
    double mergedSeconds = 0;
};

Corpus& Shared() {
    static Corpus corpus = [] {
        Corpus c;
        c.renderer = tallowgate::FindWkhtmltopdf();
        c.root = fs::temp_directory_path() / ("vt-merged-bench-" + std::to_string(::getpid()));
        for (const fs::path& f : vt_fixture::WriteFixtureEmls(VT_FIXTURES_DIR, c.root / "mail", kMessages, c.error))
            c.paths.push_back(f.wstring());
        // These pointers refer to the characters of the strings in paths, so paths must not change
        // afterwards. Returning c keeps them valid, since moving a vector hands over its buffer
        // and leaves the strings in place.
        for (const auto& p : c.paths) c.inputs.push_back(p.c_str());
        // A full set clears an error noted along the way; a short set keeps it for Ready to
        // report.
        if (c.paths.size() == static_cast<std::size_t>(kMessages)) c.error.clear();
        return c;
    }();
    return corpus;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// SkipWithError only marks the run, so callers must still return on false.
bool Ready(benchmark::State& state, const Corpus& c) {
    if (c.renderer.empty()) state.SkipWithError("wkhtmltopdf not found");
    else if (!c.error.empty()) state.SkipWithError(c.error.c_str());
    return !c.renderer.empty() && c.error.empty();
}

void BM_MergedRender600(benchmark::State& state) {
    Corpus& c = Shared();
    if (!Ready(state, c)) return;
    for (auto _ : state) {
        tallowgate::MailPdfOptions options;
        options.mode = 1;
        options.pageBreaks = 1;
        const auto start = Clock::now();
        const bool ok = tallowgate::MailPdfConvertBatch(c.inputs.data(), kMessages, (c.root / "all.pdf").wstring().c_str(),
                                                        &options, c.renderer.c_str());
        c.mergedSeconds = Seconds(start, Clock::now());
        if (!ok) state.SkipWithError(tallowgate::MailPdfGetLastError());
        state.SetIterationTime(c.mergedSeconds);
    }
    state.counters["merged_s"] = c.mergedSeconds;
}

void BM_OneRunPerMessage600(benchmark::State& state) {
    Corpus& c = Shared();
    if (!Ready(state, c)) return;
    double seconds = 0;
    for (auto _ : state) {
        // Made before the clock starts, so manual timing leaves it out.
        fs::create_directories(c.root / "each");
        tallowgate::MailPdfOptions options;
        const auto start = Clock::now();
        const bool ok = tallowgate::MailPdfConvertBatch(c.inputs.data(), kMessages, (c.root / "each").wstring().c_str(),
                                                        &options, c.renderer.c_str());
        seconds = Seconds(start, Clock::now());
        if (!ok) state.SkipWithError(tallowgate::MailPdfGetLastError());
        state.SetIterationTime(seconds);
    }
    state.counters["per_message_s"] = seconds;
    state.counters["merged_s"] = c.mergedSeconds;
    // If the merged benchmark was filtered out, mergedSeconds is still 0 and the ratio is given as
    // 0. For example, 300 s against 20 s gives 15.
    state.counters["ratio"] = c.mergedSeconds > 0 ? seconds / c.mergedSeconds : 0;
}

BENCHMARK(BM_MergedRender600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneRunPerMessage600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Shared().root, ec);
    return 0;
}
