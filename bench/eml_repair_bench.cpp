// EML repair on 576 KB texts made of "boundary=" parameters: the rewriter
// reads every boundary value in one pass, so these take milliseconds (they
// once took tens of seconds). The "within_1s" counter is 1 when one repair
// stayed under a second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "mail_export/eml_repair.h"
#include "platform/gcc_warnings.h"

namespace {

constexpr std::size_t kSize = 576 * 1024;
const std::string kHead = "From: <a@a.example>\r\nContent-Type: multipart/mixed; ";

std::string Repeat(const std::string& unit) {
    std::string text = kHead;
    while (text.size() < kSize) text += unit;
    return text;
}

// One header line of usable "boundary=" texts, each value running to the line's end.
std::string OneLine() { return Repeat("boundary="); }

// One line of unusable values, each a longer copy of the next.
std::string OneLineUnusable() { return Repeat("boundary=\xE9"); }

// Many parts, each with its own unusable quoted boundary and delimiter.
std::string ManyParts() {
    std::string text = kHead;
    for (int i = 0; text.size() < kSize; ++i) {
        VT_STRING_WARNINGS_OFF
        const std::string b = "\xE9" + std::to_string(i);
        VT_STRING_WARNINGS_ON
        text += "boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\nContent-Type: text/plain\r\n\r\nx\r\n--" + b + "--\r\n";
    }
    return text;
}

void Repair(benchmark::State& state, const std::string& text) {
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        benchmark::DoNotOptimize(tallowgate::RepairEmlText(text, out));
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["within_1s"] = worst < 1.0 ? 1 : 0;
}

void BM_RepairOneLineOfBoundaries(benchmark::State& state) { Repair(state, OneLine()); }
void BM_RepairOneLineOfUnusableBoundaries(benchmark::State& state) { Repair(state, OneLineUnusable()); }
void BM_RepairManyPartsWithUnusableBoundaries(benchmark::State& state) { Repair(state, ManyParts()); }

}  // namespace

BENCHMARK(BM_RepairOneLineOfBoundaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairOneLineOfUnusableBoundaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairManyPartsWithUnusableBoundaries)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
