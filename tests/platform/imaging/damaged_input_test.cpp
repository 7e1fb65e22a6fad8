// Damaged pictures: every reader refuses truncated files and impossible
// sizes with an error text, without reading past its buffer.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"


namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging_test::Put16be;
using imaging_test::Put16le;
using imaging_test::Put32be;

// One format as a readable file and as a copy whose header lies about the size, so both kinds of
// test draw on the same list.
struct Case {
    std::string name;
    std::uint32_t type;
    Bytes valid;
    Bytes huge;  // the same file claiming an impossible size
};

using Patch = void (*)(Bytes&);

// Pairs the shared seeds with the patches by name. A seed without a patch is left out, so a new
// format is covered only once it has an entry here under the seed's exact name.
std::vector<Case> Cases() {
    const std::map<std::string, Patch> patches = {
        {"bmp", [](Bytes& b) { Put16le(b, 18, 0xFFFF); Put16le(b, 20, 0x7FFF); Put16le(b, 22, 0xFFFF); Put16le(b, 24, 0x7FFF); }},
        {"bmp8", [](Bytes& b) { Put16le(b, 18, 60000); Put16le(b, 22, 60000); b[30] = 1; }},
        {"gif", [](Bytes& b) { Put16le(b, 6, 0xFFFF); Put16le(b, 8, 0xFFFF); }},
        {"jpeg", [](Bytes& b) {
             // Looks for the baseline frame marker FF C0, starting after the two-byte start
             // marker. Two length bytes and one precision byte follow it, which puts the height at
             // i + 5 and the width at i + 7, both big-endian. The loop bound keeps the last
             // written byte inside the file.
             for (std::size_t i = 2; i + 8 < b.size(); ++i)
                 if (b[i] == 0xFF && b[i + 1] == 0xC0) { Put16be(b, i + 5, 0xFFFF); Put16be(b, i + 7, 0xFFFF); break; }
         }},
        {"png", [](Bytes& b) { Put32be(b, 16, 0x7FFFFFFF); }},
        {"tiff", [](Bytes& b) {
             // Image width and length entries (tags 256 and 257) of the first IFD, made LONG and huge.
             const std::uint32_t ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24);
             // The directory begins with a two-byte entry count, followed by entries of 12 bytes.
             // Offsets and counts are read as little-endian, so the seed must use that byte order.
             const unsigned n = b[ifd] | (b[ifd + 1] << 8);
             for (unsigned i = 0; i < n; ++i) {
                 const std::size_t e = ifd + 2 + i * 12;
                 const unsigned tag = b[e] | (b[e + 1] << 8);
                 // Within an entry the field type is at offset 2 and the value at offset 8. Type 4
                 // is LONG, and the two halves written make 0x00FFFFFF, or 16,777,215.
                 if (tag == 256 || tag == 257) { Put16le(b, e + 2, 4); Put16le(b, e + 8, 0xFFFF); Put16le(b, e + 10, 0x00FF); }
             }
         }},
        {"tga", [](Bytes& b) { Put16le(b, 12, 0xFFFF); Put16le(b, 14, 0xFFFF); }},
        {"pcx", [](Bytes& b) { Put16le(b, 8, 0xFFFF); Put16le(b, 10, 0xFFFF); Put16le(b, 66, 0xFFFF); }},
        {"pnm", [](Bytes& b) {
             const std::string big = "P6\n99999 99999\n255\n";
             // The old header is 3 + 6 + 4 = 13 bytes long. Only the header is exchanged, so the
             // pixel data still fits 40 x 30; a seed of another size would need another count
             // here.
             b.erase(b.begin(), b.begin() + 13);  // "P6\n40 30\n255\n"
             b.insert(b.begin(), big.begin(), big.end());
         }},
        {"wbmp", [](Bytes& b) { b = Bytes{0, 0, 0x8F, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F, 0xFF}; }},
        {"ras", [](Bytes& b) { Put32be(b, 4, 0x7FFFFFFF); Put32be(b, 8, 0x7FFFFFFF); }},
        {"pgx", [](Bytes& b) { const std::string t = "PG ML + 8 99999 99999\n1234"; b.assign(t.begin(), t.end()); }},
        {"ico", [](Bytes& b) { Put16le(b, 22 + 4, 0xFFFF); Put16le(b, 22 + 6, 0x7FFF); }},
    };
    std::vector<Case> cases;
    for (const imaging_test::Seed& seed : imaging_test::Seeds()) {
        auto it = patches.find(seed.name);
        if (it == patches.end()) continue;
        // The patch works on a copy, since the untouched bytes also go into the case as the valid
        // file.
        Bytes huge = seed.bytes;
        it->second(huge);
        cases.push_back({seed.name, seed.type, seed.bytes, std::move(huge)});
    }
    return cases;
}

}  // namespace

// Supports the two refusal tests below: a seed that could not be read at all would pass them
// without proving anything.
TEST(DamagedInput, ValidSeedsDecode) {
    for (const Case& c : Cases()) {
        CxImage img;
        EXPECT_TRUE(img.Decode(c.valid.data(), c.valid.size(), c.type)) << c.name << ": " << img.GetLastError();
    }
}

TEST(DamagedInput, TruncatedFilesAreRefused) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Cut 0 gives an empty vector, whose data pointer may be null, so the readers must cope
        // with a null buffer of length 0. The thirds usually leave the header whole and cut into
        // what follows.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, c.valid.size() / 3, c.valid.size() * 2 / 3}) {
            // Copies of exactly the kept length, so that a read past the end is caught by ASan.
            const Bytes part(c.valid.begin(), c.valid.begin() + static_cast<std::ptrdiff_t>(std::min(cut, c.valid.size())));
            CxImage img;
            const bool ok = img.Decode(part.data(), part.size(), c.type);
            EXPECT_FALSE(ok) << cut;
            EXPECT_STRNE(img.GetLastError(), "") << cut;
        }
    }
}

TEST(DamagedInput, ImpossibleSizesAreRefused) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CxImage img;
        EXPECT_FALSE(img.Decode(c.huge.data(), c.huge.size(), c.type));
        // A refused size must not leave a picture behind, not even one without content.
        EXPECT_FALSE(img.IsValid());
        EXPECT_STRNE(img.GetLastError(), "");
    }
}

TEST(DamagedInput, LargeFlatPicturesAreNotMistakenForDamage) {
    // Flat pictures compress extremely well; the size checks must still let them in.
    CxImage white;
    // At 1 bit this is 500 bytes per row and 1.5 MB in all; the 24-bit picture below takes 36 MB.
    // The encoded files are far smaller, so a limit on the ratio of picture size to file size must
    // allow for that.
    white.Create(4000, 3000, 1, 0);
    white.Clear(RGBQUAD{255, 255, 255, 0});
    CxImage colour;
    colour.Create(4000, 3000, 24, 0);
    colour.Clear(RGBQUAD{255, 255, 255, 0});
    const struct {
        const CxImage* img;
        std::uint32_t type;
        std::uint32_t option;
    } cases[] = {{&white, CX_FORMAT_PNG, 0}, {&white, CX_FORMAT_GIF, 0}, {&white, CX_FORMAT_TIF, 4},
                 {&colour, CX_FORMAT_JPG, 0}, {&colour, CX_FORMAT_JPG, JPEG_ENC_PROGRESSIVE},
                 {&colour, CX_FORMAT_PNG, 0}, {&colour, CX_FORMAT_TIF, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " option " << c.option);
        // A fresh copy per case keeps the codec option from carrying over to the next one, as
        // several cases share a picture.
        CxImage src(*c.img);
        src.SetCodecOption(c.option, c.type);
        Bytes bytes;
        ASSERT_TRUE(src.Encode(bytes, c.type));
        CxImage back;
        EXPECT_TRUE(back.Decode(bytes.data(), bytes.size(), c.type)) << back.GetLastError() << " from " << bytes.size() << " bytes";
        EXPECT_EQ(back.GetWidth(), 4000u);
    }
}
