// The PST writer on a large archive: 100,000 messages in 100 folders, most
// with an attachment (about 1 GB in all), written in one run. In the same
// run our engine opens the result, lists its folders and reads every
// message in full, and pffexport exports the same file item by item
// ("-m items"). Counters: messages per second for the writer, and "ratio",
// our read time over pffexport's. The archive lives in a temporary folder
// and is removed at the end. VT_BENCH_PST_MESSAGES sets another count.
// Both reads take minutes at this size: the archive library's open looks
// up each node's parent through the whole item tree.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mail_engine/archive.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 100;
constexpr int kAttachmentFiles = 16;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int MessageCount() {
    const char* v = std::getenv("VT_BENCH_PST_MESSAGES");
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 100000;
}

// Attachments of 2 to 19 KiB (about 10 KiB on average), shared by path.
std::vector<fs::path> WriteAttachments(const fs::path& dir) {
    std::vector<fs::path> files;
    std::mt19937 rng(5);
    for (int i = 0; i < kAttachmentFiles; ++i) {
        const fs::path p = dir / ("file" + std::to_string(i) + ".bin");
        std::string data(static_cast<std::size_t>(2048 + i * 1152), '\0');
        for (char& c : data) c = static_cast<char>(rng());
        std::ofstream(p, std::ios::binary) << data;
        files.push_back(p);
    }
    return files;
}

void WriteManifest(const fs::path& manifest, int messages, const std::vector<fs::path>& files) {
    std::ofstream out(manifest, std::ios::binary);
    out << "{\"compatibilityMode\":\"Outlook2010RTM\",\"root\":{\"messages\":[],\"folders\":[";
    const int perFolder = (messages + kFolders - 1) / kFolders;
    int n = 0;
    for (int f = 0; f < kFolders; ++f) {
        out << (f ? "," : "") << "{\"name\":\"Folder " << f << "\",\"messages\":[";
        for (int i = 0; i < perFolder && n < messages; ++i, ++n) {
            out << (i ? "," : "") << "{\"subject\":\"Message " << n << " about the quarterly figures\"";
            if (n % 2) {
                out << ",\"bodyHtml\":\"<html><body><p>Hello,</p><p>this is message " << n
                    << ". The figures are in the attached file.</p><p>Regards</p></body></html>\"";
            } else {
                out << ",\"bodyPlain\":\"Hello,\\r\\nthis is message " << n << ". The figures are attached.\\r\\nRegards\"";
            }
            out << ",\"from\":{\"name\":\"Sender " << n % 97 << "\",\"email\":\"sender" << n % 97 << "@example.org\"}"
                << ",\"recipients\":[{\"name\":\"Reader\",\"email\":\"reader@example.org\",\"type\":\"to\"},"
                << "{\"name\":\"Copy\",\"email\":\"copy@example.org\",\"type\":\"cc\"}]"
                << ",\"date\":\"2023-0" << 1 + n % 9 << "-1" << n % 10 << "T12:34:56Z\",\"read\":" << (n % 3 ? "true" : "false")
                << ",\"attachments\":[";
            if (n % 10 != 0) {
                out << "{\"path\":\"" << files[static_cast<std::size_t>(n) % files.size()].string() << "\",\"name\":\"figures-"
                    << n << ".bin\",\"mime\":\"application/octet-stream\"}";
            }
            out << "]}";
        }
        out << "],\"folders\":[]}";
    }
    out << "]}}";
}

bool Run(const std::vector<std::wstring>& argv, std::string& output) {
    platform::ProcessRequest request;
    request.argv = argv;
    request.mergeStdout = true;
    request.outputLimit = 0;
    platform::ProcessRunResult result;
    std::string error;
    if (!platform::RunProcess(request, result, error)) {
        output = error;
        return false;
    }
    output = result.output;
    return result.exitCode == 0;
}

void BM_WriteAndRead100k(benchmark::State& state) {
    const int messages = MessageCount();
    const fs::path dir = fs::temp_directory_path() / ("vt-pst-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path manifest = dir / "manifest.json";
    const fs::path pst = dir / "big.pst";
    WriteManifest(manifest, messages, WriteAttachments(dir));

    for (auto _ : state) {
        std::string output;
        const auto t0 = Clock::now();
        if (!Run({platform::Utf8ToWide(VT_PST_WRITER_EXE), L"--manifest", manifest.wstring(), L"--seed",
                  platform::Utf8ToWide(VT_PST_WRITER_SEED), L"--out", pst.wstring()},
                 output)) {
            state.SkipWithError(("pst_writer failed: " + output).c_str());
            break;
        }
        const auto t1 = Clock::now();

        // Our engine: open, folder list, every message read in full.
        tallowgate::PstArchive archive;
        std::string error;
        long read = 0;
        std::uint64_t attachmentBytes = 0;
        if (!archive.Open(pst.wstring().c_str(), error, false)) {
            state.SkipWithError(("open failed: " + error).c_str());
            break;
        }
        for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
            archive.ReadFolderMessages(
                f, nullptr,
                [&](const tallowgate::PstMessageInfo&, const tallowgate::PstMessage& m) {
                    ++read;
                    for (const auto& a : m.attachments) attachmentBytes += a.data.size();
                    return true;
                },
                error);
        }
        archive.Close();
        const auto t2 = Clock::now();

        const fs::path exported = dir / "pffexport";
        if (!Run({L"pffexport", L"-q", L"-m", L"items", L"-t", exported.wstring(), pst.wstring()}, output)) {
            state.SkipWithError(("pffexport failed: " + output).c_str());
            break;
        }
        const auto t3 = Clock::now();
        if (read != messages) state.SkipWithError(("read " + std::to_string(read) + " messages").c_str());

        const double write = Seconds(t0, t1);
        state.counters["messages"] = messages;
        state.counters["file_MB"] = static_cast<double>(fs::file_size(pst)) / 1e6;
        state.counters["attachment_MB"] = static_cast<double>(attachmentBytes) / 1e6;
        state.counters["write_s"] = write;
        state.counters["msgs_per_s"] = messages / write;
        state.counters["engine_read_s"] = Seconds(t1, t2);
        state.counters["pffexport_s"] = Seconds(t2, t3);
        state.counters["ratio"] = Seconds(t1, t2) / Seconds(t2, t3);
        std::error_code ec;
        fs::remove_all(exported, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_WriteAndRead100k)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
