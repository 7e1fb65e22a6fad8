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

Bytes Mutate(const Bytes& seed, const std::vector<imaging_test::Seed>& all, std::mt19937_64& rng) {
    Bytes b = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 7) {
            case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
            case 2: b.resize(at); break;
            case 3:
                for (std::size_t i = at; i < b.size() && i < at + 4; ++i) b[i] = 0xFF;
                break;
            case 4:
                for (std::size_t i = at; i < b.size() && i < at + 2; ++i) b[i] = 0;
                break;
            case 5: {
                const Bytes& other = all[rng() % all.size()].bytes;
                if (!other.empty()) {
                    const std::size_t from = rng() % other.size();
                    const std::size_t n = std::min<std::size_t>(rng() % 64 + 1, other.size() - from);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + n));
                }
                break;
            }
            default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        }
    }
    return b;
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
        DecodeAll(Mutate(s.bytes, all, rng), s.type, accepted);
        ++runs;
    }
    std::printf("%s: %llu inputs, %llu decodes accepted\n", which.c_str(), static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(accepted));
    return 0;
}
