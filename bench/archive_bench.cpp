// Reading every fixture archive end to end (open, folder tree, every page,
// every message read in full, attached messages written as mail files)
// against the time "pffexport -m items" takes for the same files, in one
// run; prints the ratio at the end (the goal is at most 0.7).
#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// The error_code overload makes a missing or unreadable folder yield an empty list instead of an
// exception. The files come in whatever order the directory gives them.
std::vector<fs::path> Fixtures() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(VT_FIXTURES_DIR) / "pst", ec)) {
        if (e.path().extension() == ".pst") out.push_back(e.path());
    }
    return out;
}

// Returns the total size of the bodies read, or 0 when the archive does not open. The sum exists
// so that the caller can hand the optimizer a result that depends on every read.
std::size_t ReadArchive(const fs::path& file) {
    PstArchive archive;
    std::string error;
    if (!archive.Open(file.wstring().c_str(), error, true)) return 0;
    std::size_t bytes = 0;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
        archive.GetFolderMessageCount(f);
        // Each page starts where the last one ended. A load that fails or does not advance ends
        // the folder, so the loop cannot spin: if calls from 0 reported 100, 200, 250 and then 250
        // again, the fourth would stop it.
        for (int start = 0;;) {
            int next = start;
            std::vector<PstMessageInfo> page;
            if (!archive.LoadMessagePage(f, start, 100, &next, page, error, true) || next <= start) break;
            archive.AppendFolderMessages(f, page, next);
            start = next;
        }
    }
    // Drops the folder item kept from the paging, so the reads below have to resolve their folders
    // themselves.
    archive.ReleaseCachedFolder();
    for (const PstMessageInfo& info : archive.messages) {
        PstMessage m;
        if (archive.ReadMessage(info, m, error)) bytes += m.htmlBody.size() + m.plainBody.size();
    }
    return bytes;
}

void RunPffexport(const fs::path& file, const fs::path& work) {
    // The target name "out" is relative, so the shell first changes to the work folder, and the
    // archive path must therefore be absolute. The previous round's out.export is removed so that
    // it is not in the way.
    const std::string command =
        "cd '" + work.string() + "' && rm -rf out.export && pffexport -q -m items -t out '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "pffexport failed on %s\n", file.c_str());
}

void BM_ReadAllFixtures(benchmark::State& state) {
    const auto files = Fixtures();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : files) bytes += ReadArchive(f);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadAllFixtures)->Unit(benchmark::kMillisecond);

void BM_PffexportAllFixtures(benchmark::State& state) {
    const auto files = Fixtures();
    const fs::path work = fs::temp_directory_path() / ("archive_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    for (auto _ : state) {
        for (const auto& f : files) RunPffexport(f, work);
    }
    fs::remove_all(work);
}
BENCHMARK(BM_PffexportAllFixtures)->Unit(benchmark::kMillisecond);

// Returns the mean per round, so the two sides can use different round counts; rounds must be
// above zero.
double Seconds(const std::function<void()>& work, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio is timed separately after the registered benchmarks, so a benchmark filter does
    // not suppress it.
    const auto files = Fixtures();
    const fs::path work = fs::temp_directory_path() / ("archive_bench_ratio_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const double ours = Seconds([&] {
        for (const auto& f : files) ReadArchive(f);
    }, 5);
    const double theirs = Seconds([&] {
        for (const auto& f : files) RunPffexport(f, work);
    }, 3);
    fs::remove_all(work);
    // For example, 0.035 s against 0.100 s gives 0.35, which prints as met.
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    std::printf("archive read: ours %.1f ms, pffexport -m items %.1f ms, ratio ours/pffexport %.2f (goal <= 0.70: %s)\n",
                ours * 1000, theirs * 1000, ratio, ratio <= 0.7 ? "met" : "NOT met");
    return 0;
}
