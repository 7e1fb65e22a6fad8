// Thumbnails of 1,000 photographs of 4000 x 3000 (made here, in a private
// temporary folder, and removed at the end): the list control's thumbnail
// decode (a JPEG read at an eighth, fitted into 120 x 95 on white, written
// as a JPEG), against vipsthumbnail on the same files in the same run, with
// one thread each and with vips's own thread pool. Prints the time ratios.
//
//   build/bench/thumbnail_bench            (VT_BENCH_PHOTOS=200 for fewer)

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gcc_warnings.h"
#include "platform_imaging/cx_image.h"
#include "ui/thumb_worker.h"

// Makes a set of JPEG photographs once, then times two ways of shrinking them all: DecodeThumbnail
// in this process and vipsthumbnail as a child process. Photos and Work build their results on
// first call and return the same ones afterwards, so every benchmark reads the same files.
// RatioReporter sits between the library and the console and keeps the fastest time under each
// function name. main makes the photographs before any timing, runs the benchmarks, prints the
// ratios from those times and removes the working folder.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path& Work() {
    static const fs::path dir = [] {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/thumbnail-bench-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return fs::path(d ? d : "/tmp");
    }();
    return dir;
}

int PhotoCount() {
    const char* n = std::getenv("VT_BENCH_PHOTOS");
    // atoi gives 0 for text that is no number, so "abc" and "-5" both end as 1000, while "200"
    // gives 200.
    const int count = n ? std::atoi(n) : 1000;
    return count > 0 ? count : 1000;
}

// A photograph-like picture: smooth light and colour with fine texture, so
// the encoder and the decoder have real work; each seed gives another one.
void WritePhoto(const fs::path& path, std::uint32_t seed) {
    constexpr std::uint32_t w = 4000, h = 3000;
    CxImage img;
    img.Create(w, h, 24, 0);
    // Taken before the loops because they overwrite seed. Seed 7 gives 259 % 200 = 59, seed 8
    // gives 96.
    const unsigned shift = seed * 37 % 200;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = img.GetRow(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            // A linear congruential step that relies on unsigned wrap-around. The noise, 0 to 7,
            // comes from high bits, as the low bits of such a generator repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            const unsigned noise = (seed >> 27) & 7;
            // At most 199 + 49 + 7 = 255, so this channel never wraps.
            row[x * 3] = static_cast<std::uint8_t>((y * 200 / h + shift / 4 + noise) & 0xFF);
            row[x * 3 + 1] = static_cast<std::uint8_t>(((x + y) * 180 / (w + h) + noise) & 0xFF);
            // This channel can wrap: with shift 59 the right edge reaches 229 + 59 + 7 = 295,
            // stored as 39.
            row[x * 3 + 2] = static_cast<std::uint8_t>((x * 230 / w + shift + noise) & 0xFF);
        }
    }
    img.SetJpegQuality(88);
    img.Save(path, CX_FORMAT_JPG);
}

const std::vector<std::string>& Photos() {
    static const std::vector<std::string> files = [] {
        const int count = PhotoCount();
        std::vector<std::string> names(static_cast<std::size_t>(count));
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        for (int i = 0; i < count; ++i) names[static_cast<std::size_t>(i)] = (Work() / ("photo" + std::to_string(1000 + i) + ".jpg")).string();
        VT_STRING_WARNINGS_ON
        std::atomic<int> next{0};
        // The makers share names and next by reference, so all of them must be joined before this
        // function returns. names is already filled and is only read from here on.
        std::vector<std::thread> makers;
        // hardware_concurrency may return 0, which the clamp turns into one thread.
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
        for (unsigned t = 0; t < threads; ++t)
            makers.emplace_back([&] {
                // The atomic increment hands each index to one thread only. The seed depends on
                // the index and not on the thread, so each run makes the same pictures.
                for (int i = next++; i < count; i = next++) WritePhoto(names[static_cast<std::size_t>(i)], 7u + static_cast<std::uint32_t>(i));
            });
        for (std::thread& t : makers) t.join();
        fs::create_directories(Work() / "ours");
        fs::create_directories(Work() / "vips");
        return names;
    }();
    return files;
}

bool Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const std::string& e : extraEnv) envStore.push_back(e);
    std::vector<char*> env;
    // Pointers are taken only once envStore is complete, because a later push_back could move the
    // strings.
    for (std::string& s : envStore) env.push_back(s.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
    // Returns an error number instead of setting errno, and does not search PATH, so args[0] must
    // be a path.
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // waitpid runs only after a successful spawn. A child ended by a signal counts as failed, like
    // a nonzero exit code.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ListThumbnails(benchmark::State& state) {
    const auto& files = Photos();
    for (auto _ : state) {
        int made = 0;
        for (const std::string& f : files) {
            // Widening byte by byte is right only for ASCII, which the names built by Work and
            // Photos are.
            vt_ui::ThumbResult r = vt_ui::DecodeThumbnail({std::wstring(f.begin(), f.end()), 0, 1});
            if (!r.picture) continue;
            r.picture->Save(Work() / "ours" / fs::path(f).filename(), CX_FORMAT_JPG);
            ++made;
        }
        if (made != static_cast<int>(files.size())) state.SkipWithError("a thumbnail failed");
    }
    state.counters["files"] = static_cast<double>(files.size());
}

void Vips(benchmark::State& state, const std::vector<std::string>& env) {
    const std::string vips = "/usr/bin/vipsthumbnail";
    if (!fs::exists(vips)) {
        state.SkipWithError("vipsthumbnail not installed (package libvips-tools)");
        return;
    }
    std::vector<std::string> argv{vips, "--size", "120x95", "-o", (Work() / "vips" / "%s.jpg").string()};
    // All files go to one process, so its start-up is paid once per iteration.
    for (const std::string& f : Photos()) argv.push_back(f);
    for (auto _ : state)
        if (!Run(argv, env)) state.SkipWithError("vipsthumbnail failed");
    state.counters["files"] = static_cast<double>(Photos().size());
}

void BM_VipsOneThread(benchmark::State& s) { Vips(s, {"VIPS_CONCURRENCY=1"}); }
void BM_VipsThreadPool(benchmark::State& s) { Vips(s, {}); }

// One iteration covers the whole set, and the reporter keeps the better of the two repetitions.
// Wall time is used because a child's processor time is not counted in this process.
BENCHMARK(BM_ListThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_VipsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_VipsThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(2);

// Keeps the fastest real time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Leaves out failed runs and the aggregate rows, such as the mean, that repetitions
            // add.
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            // The bare function name, without the suffixes for iterations and repetitions, is what
            // main looks up.
            const std::string name = r.run_name.function_name;
            const double t = r.GetAdjustedRealTime();
            if (!times.count(name) || t < times[name]) times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("making %d photographs of 4000 x 3000 in %s ...\n", PhotoCount(), Work().string().c_str());
    Photos();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 for a benchmark that was skipped or filtered out, and the checks below
    // then drop its ratio. Otherwise 12000 ms against 8000 ms prints 1.50, meaning ours took
    // longer.
    const double ours = reporter.times["BM_ListThumbnails"], one = reporter.times["BM_VipsOneThread"],
                 pool = reporter.times["BM_VipsThreadPool"];
    if (ours > 0 && one > 0) std::printf("ours / vipsthumbnail, one thread each: %.2f\n", ours / one);
    if (ours > 0 && pool > 0) std::printf("ours (one worker thread) / vipsthumbnail (its thread pool): %.2f\n", ours / pool);
    std::error_code ec;
    fs::remove_all(Work(), ec);
    benchmark::Shutdown();
    return 0;
}
