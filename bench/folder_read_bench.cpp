// Reading a whole folder message by message through the fake archive
// library, for folders of 625 to 5,000 messages: every message read in
// full, or previewed. Like the real library, the fake builds a folder
// item's message index (a pass over all its messages) the first time the
// item is asked for one: the reads of one folder share one item, so the
// time grows linearly with the folder (Google Benchmark fits it). For
// contrast, the same reads with the folder resolved afresh for each one
// (the kept item released in between) grow with the square.
#include "fake_pff_model.h"

#include "mail_engine/archive.h"
#include "mail_engine/libpff_api.h"
#include "mail_engine/mail_utils.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// Loads the fake library beside this program and installs `archive`.
bool Install(fakepff::Archive* archive) {
    std::wstring path;
    std::string error;
    if (!LoadLibpff(path, error)) return false;
    void* module = ::dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    auto install = reinterpret_cast<void (*)(fakepff::Archive*)>(::dlsym(module, "fakepff_install"));
    if (install != nullptr) install(archive);
    ::dlclose(module);
    return install != nullptr;
}

fakepff::Node Mail(int i) {
    fakepff::Node n;
    n.type = 11;
    n.id = 0x200000u + static_cast<std::uint32_t>(i) * 32u;
    const std::string subject = "Message " + std::to_string(i);
    n.props.strings[0x0037] = subject;
    n.props.strings[0x0C1A] = "Sender";
    n.props.strings[0x0C1F] = "sender@example.org";
    n.props.strings[0x0E04] = "Reader";
    n.props.u32[0x0E08] = 2000;
    n.props.times[0x0E06] = 132000000000000000ULL + static_cast<std::uint64_t>(i);
    n.plain = "Body of " + subject;
    return n;
}

enum class Road { kRead, kPreview, kReadResolvingEachTime };

void ReadWholeFolder(benchmark::State& state, Road road) {
    const int count = static_cast<int>(state.range(0));
    const fs::path work = fs::temp_directory_path() / ("folder_read_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path file = work / "fake.pst";
    std::ofstream(file) << "!BDN fake archive";
    fakepff::Archive archive;
    archive.root.type = 14;
    archive.root.name = "Top";
    archive.root.id = 0x122;
    fakepff::Node inbox;
    inbox.type = 14;
    inbox.name = "Inbox";
    inbox.id = 0x8022;
    for (int i = 0; i < count; ++i) inbox.messages.push_back(Mail(i));
    archive.root.folders.push_back(std::move(inbox));
    if (!Install(&archive)) {
        state.SkipWithError("the fake archive library is not beside this program");
        return;
    }
    int builds = 0;
    for (auto _ : state) {
        PstArchive reader;
        std::string error;
        if (!reader.Open(file.wstring().c_str(), error, true) || !reader.LoadAllFolderMessages(1, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const int before = archive.messageIndexBuilds.load();
        std::size_t bytes = 0;
        for (const PstMessageInfo& info : std::vector<PstMessageInfo>(reader.messages)) {
            if (road == Road::kPreview) {
                std::wstring html, folder;
                if (reader.WritePreviewHtml(info, html, folder, error)) DeleteFolderTree(folder);
                continue;
            }
            if (road == Road::kReadResolvingEachTime) reader.ReleaseCachedFolder();
            PstMessage m;
            if (reader.ReadMessage(info, m, error)) bytes += m.plainBody.size();
        }
        builds = archive.messageIndexBuilds.load() - before;
        benchmark::DoNotOptimize(bytes);
    }
    Install(nullptr);
    fs::remove_all(work);
    state.SetComplexityN(count);
    state.counters["index_builds"] = builds;  // 1 when the reads share the folder item
    state.counters["time_per_message"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
void BM_ReadWholeFolder(benchmark::State& state) { ReadWholeFolder(state, Road::kRead); }
void BM_PreviewWholeFolder(benchmark::State& state) { ReadWholeFolder(state, Road::kPreview); }
void BM_ReadResolvingEachTime(benchmark::State& state) { ReadWholeFolder(state, Road::kReadResolvingEachTime); }

BENCHMARK(BM_ReadWholeFolder)->RangeMultiplier(2)->Range(625, 5000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_PreviewWholeFolder)->RangeMultiplier(2)->Range(625, 5000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadResolvingEachTime)->RangeMultiplier(2)->Range(625, 5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
