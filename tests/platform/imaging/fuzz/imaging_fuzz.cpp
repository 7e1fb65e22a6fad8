// Mutation fuzzer for the picture readers: starts from valid seeds, damages
// them (bit flips, truncation, huge values, splices) and decodes the result,
// for VT_FUZZ_SECONDS seconds (default 3) per run. A crash, a sanitizer
// report or a hang fails the run. With file arguments it replays them.
//
//   imaging_fuzz <seed name|all> [files...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void DecodeAll(const Bytes& data, std::uint32_t type, std::uint64_t& accepted) {
    // Keep the picture small: the fuzzer looks for faults, not big pictures.
    for (std::uint32_t id : {type, 0u}) {
        CxImage img;
        img.SetFrame(static_cast<std::int32_t>(data.size() % 3));
        if (img.Decode(data.data(), data.size(), id)) ++accepted;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed name|all> [files...]\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    std::vector<imaging_test::Seed> all = imaging_test::Seeds();
    std::vector<imaging_test::Seed> seeds;
    for (const auto& s : all)
        if (which == "all" || s.name.rfind(which, 0) == 0) seeds.push_back(s);
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed named %s\n", which.c_str());
        return 2;
    }
    std::uint64_t accepted = 0, runs = 0;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            DecodeAll(data, seeds[0].type, accepted);
            ++runs;
        }
        std::printf("replayed %llu files\n", static_cast<unsigned long long>(runs));
        return 0;
    }
    const char* env = std::getenv("VT_FUZZ_SECONDS");
    const double seconds = env ? std::atof(env) : 3.0;
    std::mt19937_64 rng(0x5EED + which.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const imaging_test::Seed& s = seeds[runs % seeds.size()];
        DecodeAll(imaging_test::Mutate(s.bytes, all, rng), s.type, accepted);
        ++runs;
    }
    std::printf("%s: %llu inputs, %llu decodes accepted\n", which.c_str(), static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(accepted));
    return 0;
}
