// Decode a 6000x4000 JPEG, resample it to 800 pixels wide and encode it:
// with our image class (full decode, and decode at 1/4 first), and in the
// same run with ImageMagick (convert -resize 800x) and libvips
// (vipsthumbnail -s 800). Prints the time ratios at the end.
//
//   build/bench/imaging_bench [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform_imaging/cx_image.h"

// posix_spawn takes the child's environment explicitly, and POSIX leaves this declaration to the
// program.
extern char** environ;

namespace {

const std::filesystem::path& Work() {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/imaging-bench-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::filesystem::path(d ? d : "/tmp");
    }();
    return dir;
}

// Written once, on first use. The fixed seed gives the same pixels in each run, and the callers
// ask for the path before their timed loops, so drawing and saving the picture are not measured.
const std::filesystem::path& Source() {
    static const std::filesystem::path path = [] {
        // A busy picture, so that the encoders have real work to do.
        CxImage img;
        img.Create(6000, 4000, 24, 0);
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < 4000; ++y) {
            std::uint8_t* row = img.GetRow(y);
            for (std::uint32_t x = 0; x < 6000; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Takes five high bits, 0 to 31, because the low bits of such a generator repeat
                // after short periods.
                const unsigned noise = (seed >> 24) & 31;
                row[x * 3] = static_cast<std::uint8_t>(y * 255 / 4000 + noise / 2);
                row[x * 3 + 1] = static_cast<std::uint8_t>((x / 7 + y / 5) & 0xFF);
                // At most 199 + 31 = 230, so this channel does not wrap.
                row[x * 3 + 2] = static_cast<std::uint8_t>(x * 200 / 6000 + noise);
            }
        }
        const std::filesystem::path p = Work() / "big.jpg";
        img.Save(p, CX_FORMAT_JPG);
        return p;
    }();
    return path;
}

// The first entry must be a path, since posix_spawn does not search PATH. The pointers refer to
// the caller's strings, which stay alive until the child has been waited for.
bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 are opened for writing on /dev/null, which keeps the tool's output out
    // of the benchmark table.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // The order matters: pid is only waited for when the spawn succeeded. A child killed by a
    // signal counts as a failure, like a nonzero exit code.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Ours(benchmark::State& state, std::uint8_t scale) {
    const std::filesystem::path in = Source(), out = Work() / "ours.jpg";
    for (auto _ : state) {
        CxImage img;
        // Set before Load, because the reduction happens during decoding.
        img.SetJpegScale(scale);
        if (!img.Load(in, CX_FORMAT_JPG)) state.SkipWithError(img.GetLastError());
        // Uses the decoded size, so the scale does not matter: 4000 * 800 / 6000 and 1000 * 800 /
        // 1500 both give 533.
        const auto h = static_cast<std::int32_t>(img.GetHeight() * 800.0 / img.GetWidth());
        img.Resample2(800, h, INTERP_BICUBIC2, OVERFLOW_REPEAT, nullptr, true);
        if (!img.Save(out, CX_FORMAT_JPG)) state.SkipWithError(img.GetLastError());
    }
}

void Tool(benchmark::State& state, std::vector<std::string> argv) {
    if (!std::filesystem::exists(argv[0])) {
        state.SkipWithError("tool not installed");
        return;
    }
    Source();
    for (auto _ : state)
        if (!Run(argv)) state.SkipWithError("tool failed");
}

void BM_Ours(benchmark::State& s) { Ours(s, 1); }
void BM_OursScaledDecode(benchmark::State& s) { Ours(s, 4); }
void BM_ImageMagick(benchmark::State& s) {
    Tool(s, {"/usr/bin/convert", Source().string(), "-resize", "800x", (Work() / "im.jpg").string()});
}
void BM_Vips(benchmark::State& s) {
    // The picture is wider than tall, so a bound of 800 on the longer side gives the same width as
    // ImageMagick's "800x".
    Tool(s, {"/usr/bin/vipsthumbnail", Source().string(), "-s", "800", "-o", (Work() / "vips.jpg").string()});
}

// Real time is needed for a fair comparison: the tools work in child processes, whose CPU time is
// not this process's own.
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursScaledDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Registered names carry suffixes such as "/iterations:3". Matching up to the slash keeps
    // BM_Ours from also finding BM_OursScaledDecode. A benchmark that failed or was filtered out
    // gives 0, and its ratios are not printed.
    auto get = [&](const std::string& name) {
        for (const auto& [full, t] : reporter.times)
            if (full.rfind(name + "/", 0) == 0) return t;
        return 0.0;
    };
    const double ours = get("BM_Ours"), scaled = get("BM_OursScaledDecode"), im = get("BM_ImageMagick"), vips = get("BM_Vips");
    // Above 1 means we are faster: 600 ms against our 300 ms prints 2.00. The libvips ratios are
    // the other way up, so there a value below 1 favours us.
    if (ours > 0 && im > 0) std::printf("ImageMagick / ours (full decode): %.2f\n", im / ours);
    if (scaled > 0 && im > 0) std::printf("ImageMagick / ours (scaled decode): %.2f\n", im / scaled);
    if (ours > 0 && vips > 0) std::printf("ours (full decode) / libvips: %.2f\n", ours / vips);
    if (scaled > 0 && vips > 0) std::printf("ours (scaled decode) / libvips: %.2f\n", scaled / vips);
    std::error_code ec;
    std::filesystem::remove_all(Work(), ec);
    benchmark::Shutdown();
    return 0;
}
