// Mutation fuzzer for the program's own picture readers: the PSD reader,
// the EXIF block readers (JPEG APP1, HEIF items, the metadata dump) and the
// icon reader. Each run damages valid seeds 500 times (bit flips, cuts,
// huge values, splices), writes each result to a file and reads it. A
// crash, a sanitizer report or a hang (ctest's time limit) fails it.
//
//   picture_readers_fuzz <psd|exif|ico> [count]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "exif_test_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/exif_blocks.h"
#include "pictures/exif_metadata.h"
#include "pictures/picture_loading.h"
#include "pictures/psd_reader.h"
#include "platform_imaging/cx_image.h"
#include "psd_test_helpers.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds one small document for each branch of the format: raw and run-length data, a palette, a
// layer, and further colour modes. The later documents start as copies of the first, so they
// differ from it in just the fields set here.
std::vector<imaging_test::Seed> PsdSeeds() {
    std::vector<imaging_test::Seed> seeds;
    psd_test::Doc rgb;
    rgb.width = 5;
    rgb.height = 4;
    // 5 x 4 pixels in three channels make 60 bytes.
    rgb.data.assign(60, 90);
    seeds.push_back({"rgb-raw", 22, psd_test::Build(rgb)});
    psd_test::Doc rle = rgb;
    rle.compression = 1;
    rle.data.clear();
    // Run-length data starts with a 16-bit byte count for each row of each channel: 4 rows x 3
    // channels = 12 counts, each 2 because a packed row below takes two bytes.
    for (int i = 0; i < 12; ++i) psd_test::U16(rle.data, 2);
    // In PackBits 252 is -4 as a signed byte and repeats the next byte 1 + 4 = 5 times, exactly
    // one row of width 5. The largest value, 11 * 20 = 220, still fits a byte.
    for (int i = 0; i < 12; ++i) rle.data.insert(rle.data.end(), {252, static_cast<std::uint8_t>(i * 20)});
    seeds.push_back({"rgb-rle", 22, psd_test::Build(rle)});
    psd_test::Doc indexed;
    indexed.mode = 2;
    indexed.channels = 1;
    // The palette is 256 entries of three bytes, 768 in all.
    indexed.colorData.assign(768, 40);
    indexed.data = {1, 2, 3, 4};
    seeds.push_back({"indexed", 22, psd_test::Build(indexed)});
    psd_test::Doc layered = rgb;
    psd_test::U32(layered.layers, 0);  // no plain layer information
    psd_test::U32(layered.layers, 0);  // no global mask
    // The layer goes into a tagged block, so the reader has to look past the two empty lengths
    // above to find it.
    psd_test::Text(layered.layers, "8BIMLr16");
    psd_test::Bytes info;
    psd_test::U16(info, 1);
    // The layer rectangle in the order top, left, bottom, right: 2 x 2 pixels.
    for (std::uint32_t v : {0u, 0u, 2u, 2u}) psd_test::U32(info, v);
    psd_test::U16(info, 3);
    for (unsigned id : {0u, 1u, 2u}) {
        psd_test::U16(info, id);
        // Each channel's length counts its two-byte compression code and the four samples: 2 + 4 =
        // 6.
        psd_test::U32(info, 6);
    }
    psd_test::Text(info, "8BIMnorm");
    // Opacity 255, then clipping, flags and filler, then a four-byte length of 0 for the extra
    // data.
    info.insert(info.end(), {255, 0, 0, 0, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c) info.insert(info.end(), {0, 0, 1, 2, 3, 4});
    // The block's length comes before its content, which is why the layer is first built in a
    // buffer of its own.
    psd_test::U32(layered.layers, static_cast<std::uint32_t>(info.size()));
    layered.layers.insert(layered.layers.end(), info.begin(), info.end());
    seeds.push_back({"layered", 22, psd_test::Build(layered)});
    for (unsigned mode : {0u, 1u, 4u, 9u}) {
        psd_test::Doc d = rgb;
        d.mode = mode;
        d.depth = mode == 0 ? 1 : mode == 4 ? 16 : 8;
        d.channels = mode == 4 ? 4 : 3;
        seeds.push_back({"mode" + std::to_string(mode), 22, psd_test::Build(d)});
    }
    return seeds;
}

// Makes a JPEG and a HEIF seed from the same EXIF block, once in each byte order, so four seeds in
// all.
std::vector<imaging_test::Seed> ExifSeeds() {
    using namespace exif_test;
    std::vector<imaging_test::Seed> seeds;
    // The thumbnail is little more than a frame header: 8 bits, height 12, width 16.
    const Bytes thumb = Jpeg({Segment(0xC0, {8, 0, 12, 0, 16, 3, 1, 0x22, 0})});
    for (bool be : {false, true}) {
        // Each entry is tag, type, count and value. The text's count of 12 is its eleven
        // characters plus the closing zero.
        const Bytes block = ExifBlock(be,
                                      {{0x010F, 2, 12, Ascii("Vellumtide!")},
                                       {0x0112, 3, 1, Short(6, be)},
                                       {0x011A, 5, 1, Rational(300, 1, be)},
                                       {0x829A, 5, 1, Rational(1, 125, be)},
                                       {0x9201, 10, 1, Rational(7, 1, be)},
                                       {0x920A, 5, 1, Rational(50, 1, be)}},
                                      {{0x0103, 3, 1, Short(6, be)}}, thumb);
        seeds.push_back({be ? "jpeg-mm" : "jpeg-ii", 3, Jpeg({Segment(0xE0, {'J', 'F', 'I', 'F', 0}), Segment(0xE1, block)})});
        // A HEIF item starts with a four-byte big-endian offset to the TIFF header, whatever order
        // the block itself uses. The six-byte Exif prefix that JPEG needs is left off, hence
        // begin() + 6.
        Bytes item = Long(0, true);
        item.insert(item.end(), block.begin() + 6, block.end());
        seeds.push_back({be ? "heif-mm" : "heif-ii", 20, Heif(item, be ? 1 : 2, be ? 3 : 2)});
    }
    return seeds;
}

std::vector<imaging_test::Seed> IcoSeeds() {
    std::vector<imaging_test::Seed> seeds;
    for (const auto& s : imaging_test::Seeds())
        if (s.name.rfind("ico", 0) == 0) seeds.push_back(s);
    return seeds;
}

// Results are ignored, since a damaged file may be refused or read in part; what counts is that
// each call returns. Any word but psd and exif means the icon reader, so main must have checked
// it.
void ReadOne(const std::string& which, const fs::path& file, const Bytes& data) {
    CxImage img;
    if (which == "psd") {
        LoadPsdImage(file.wstring(), &img);
        try {
            CPsdReader reader(file.wstring().c_str());
            // Stops after four layers, so that a damaged layer count cannot stretch the run. A
            // thrown RECOVER_RESULT is an ordinary refusal and is swallowed.
            for (unsigned i = 0; i < reader.GetLayerCount() && i < 4; ++i) reader.LoadLayer(i);
        } catch (RECOVER_RESULT) {
        }
    } else if (which == "exif") {
        std::vector<std::uint8_t> block;
        ReadExifBlock(file.wstring().c_str(), &block);
        if (!block.empty()) NormalizeExifBlock(block, 96);
        ExtractJpegApp1(data.data(), data.size(), &block);
        // GetExifOrientation can write the orientation it is given into the buffer, so it gets a
        // copy and the thumbnail search below still sees the file's own bytes.
        Bytes copy = data;
        GetExifOrientation(copy.data(), copy.size(), 3);
        std::size_t n = 0;
        LocateExifThumbnail(data.data(), data.size(), &n);
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            DumpExif(f, nullptr);
            ExifThumbnailInfo info;
            ReadExifThumbnail(f, &info);
            ReadJpegComment(f);
            std::fclose(f);
        }
    } else {
        LoadIconImage(file.wstring(), &img);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 500;
    // An unknown or absent word gives an empty list, which ends in the usage text and exit code 2.
    const std::vector<imaging_test::Seed> seeds = which == "psd"    ? PsdSeeds()
                                                  : which == "exif" ? ExifSeeds()
                                                  : which == "ico"  ? IcoSeeds()
                                                                    : std::vector<imaging_test::Seed>{};
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: %s <psd|exif|ico> [count]\n", argv[0]);
        return 2;
    }
    // The process id keeps runs that go on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("vt-fuzz-" + which + "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // A fixed start makes a failing case come back on the next run with the same arguments.
    std::mt19937_64 rng(0xF022 + which.size());
    for (int i = 0; i < count; ++i) {
        const imaging_test::Seed& s = seeds[static_cast<std::size_t>(i) % seeds.size()];
        // The first round reads the seeds undamaged, the rest are mutated. The count is a total,
        // not one per seed: with four EXIF seeds and 500 files, cases 0 to 3 are intact and 496
        // are damaged.
        const Bytes data = i < static_cast<int>(seeds.size()) ? s.bytes : imaging_test::Mutate(s.bytes, seeds, rng);
        // A case overwrites the one before it with the same ending. After a crash the folder is
        // still there and holds the file that was being read.
        const fs::path file = folder / ("case" + std::string(s.type == 20 ? ".heic" : s.type == 22 ? ".psd" : s.type == 5 ? ".ico" : ".jpg"));
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // ReadOne opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        ReadOne(which, file, data);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    std::printf("%s: %d files read\n", which.c_str(), count);
    return 0;
}
