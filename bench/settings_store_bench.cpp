// Loading and saving the settings record when the store file is big: 10,000
// values (about 130 KB). Every load reads the file once and parses it in one
// pass, so the times grow with the file's size, not with its square.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/framework_settings.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;

namespace {

constexpr int kValues = 10000;

// A folder holding quillmarsh/Harrowmere.reg with kValues values besides
// the record's own, named as XDG_CONFIG_HOME for the whole run.
const fs::path& BigStore() {
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("vt-settings-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "quillmarsh");
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\quillmarsh\\Harrowmere]\r\n"
                           "\"Locale\"=\"Deutsch\"\r\n";
        for (int i = 0; i < kValues; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "\"%d\"=hex:%02x\n", i, static_cast<unsigned>(i & 0xFF));
            text += line;
        }
        std::ofstream(root / "quillmarsh" / "Harrowmere.reg", std::ios::binary) << text;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("vt-settings-bench-" + std::to_string(::getpid())), ec);
        });
        return root;
    }();
    return folder;
}

void BM_ReadBigStore(benchmark::State& state) {
    const platform::SettingsStore store(BigStore() / "quillmarsh" / "Harrowmere.reg");
    for (auto _ : state) {
        const platform::SettingsSnapshot read = store.Read();
        benchmark::DoNotOptimize(read.QueryValue(platform::kSettingsKey, L"9999"));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(store.File()));
}

void BM_LoadRecordFromBigStore(benchmark::State& state) {
    BigStore();
    for (auto _ : state) {
        CFrameworkSettings settings;
        settings.Load();
        benchmark::DoNotOptimize(settings.Locale[0]);
    }
}

void BM_SaveRecordIntoBigStore(benchmark::State& state) {
    BigStore();
    CFrameworkSettings settings;
    settings.Load();
    for (auto _ : state) settings.Save();
}

}  // namespace

BENCHMARK(BM_ReadBigStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRecordFromBigStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRecordIntoBigStore)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
