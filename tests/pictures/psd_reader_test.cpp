// The PSD reader on documents built byte by byte: header repairs, raw and
// RLE data, truncation, short palettes, layer records and the refusals of
// damaged or oversized documents.

#include "pictures/psd_reader.h"

#include <gtest/gtest.h>

#include "platform_imaging/cx_image.h"
#include "psd_test_helpers.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using psd_test::Build;
using psd_test::Doc;
using psd_test::Text;
using psd_test::U16;
using psd_test::U32;

class PsdReader : public ::testing::Test {
protected:
    // Reads a document; false when it was refused.
    bool Read(const Doc& d, CxImage& img) {
        const Bytes bytes = Build(d);
        vt_test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
        return LoadPsdImage(file.wstring(), &img);
    }
    static std::uint32_t Rgb(const CxImage& img, std::uint32_t x, std::uint32_t y) {
        const RGBQUAD c = img.GetPixelColorTop(x, y, false);
        return (std::uint32_t{c.rgbRed} << 16) | (c.rgbGreen << 8) | c.rgbBlue;
    }
    vt_test::TempDir dir;
    std::filesystem::path file = dir / "doc.psd";
};

TEST_F(PsdReader, RawPlanesTopRowFirstAndHeaderRepairs) {
    Doc d;
    d.data = {10, 20, 30, 40, /* green */ 50, 60, 70, 80, /* blue */ 90, 100, 110, 120};
    const struct { const char* name; std::string signature; unsigned channels, depth, mode; } repairs[] = {
        {"sound", "8BPS", 3, 8, 3},
        {"other signature", "XXXX", 3, 8, 3},
        {"no channels", "8BPS", 0, 8, 3},
        {"unknown mode", "8BPS", 3, 8, 42},
        {"unknown depth", "8BPS", 3, 12, 3},
    };
    for (const auto& r : repairs) {
        SCOPED_TRACE(r.name);
        d.signature = r.signature;
        d.channels = r.channels;
        d.depth = r.depth;
        d.mode = r.mode;
        CxImage img;
        ASSERT_TRUE(Read(d, img));
        EXPECT_EQ(img.GetBpp(), 24u);
        EXPECT_EQ(Rgb(img, 0, 0), 0x0A325Au);
        EXPECT_EQ(Rgb(img, 1, 0), 0x143C64u);
        EXPECT_EQ(Rgb(img, 0, 1), 0x1E466Eu);
        EXPECT_EQ(Rgb(img, 1, 1), 0x285078u);
    }
}

TEST_F(PsdReader, SixteenBitSamplesGiveTheirHighByte) {
    Doc d;
    d.depth = 16;
    d.channels = 1;
    d.mode = 1;
    d.width = 2;
    d.height = 1;
    d.data = {0xAB, 0xCD, 0x12, 0x34};
    CxImage img;
    ASSERT_TRUE(Read(d, img));
    EXPECT_EQ(Rgb(img, 0, 0), 0xABABABu);
    EXPECT_EQ(Rgb(img, 1, 0), 0x121212u);
}

TEST_F(PsdReader, RleRunsAndRowsThatCannotBeRead) {
    Doc d;
    d.channels = 1;
    d.mode = 1;
    d.width = 131;
    d.height = 2;
    d.compression = 1;
    // Row 0: 128 repeats the next byte 129 times, then a literal of two.
    // Row 1 claims 40 bytes that the file does not hold: left black.
    U16(d.data, 5);
    U16(d.data, 40);
    d.data.insert(d.data.end(), {128, 0x55, 1, 0x10, 0x20});
    CxImage img;
    ASSERT_TRUE(Read(d, img));
    for (std::uint32_t x = 0; x < 129; ++x) ASSERT_EQ(Rgb(img, x, 0), 0x555555u) << x;
    EXPECT_EQ(Rgb(img, 129, 0), 0x101010u);
    EXPECT_EQ(Rgb(img, 130, 0), 0x202020u);
    EXPECT_EQ(Rgb(img, 0, 1), 0u);
}

TEST_F(PsdReader, ShortDataLeavesBlackAndShortPalettesNeverOverread) {
    Doc rgb;
    rgb.data = {200, 200};  // two red samples of twelve
    CxImage img;
    ASSERT_TRUE(Read(rgb, img));
    EXPECT_EQ(Rgb(img, 0, 0), 0xC80000u);
    EXPECT_EQ(Rgb(img, 1, 1), 0u);

    // Eight palette entries; an index past them has no colour: black.
    Doc indexed;
    indexed.mode = 2;
    indexed.channels = 1;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 8; ++i) indexed.colorData.push_back(static_cast<std::uint8_t>(plane * 100 + i));
    indexed.data = {3, 7, 8, 255};
    ASSERT_TRUE(Read(indexed, img));
    EXPECT_EQ(Rgb(img, 0, 0), 0x0367CBu);
    EXPECT_EQ(Rgb(img, 1, 0), 0x076BCFu);
    EXPECT_EQ(Rgb(img, 0, 1), 0u);
    EXPECT_EQ(Rgb(img, 1, 1), 0u);

    // A bitmap document: set bits black, clear ones white, missing rows white.
    Doc bitmap;
    bitmap.mode = 0;
    bitmap.depth = 1;
    bitmap.channels = 1;
    bitmap.width = 10;
    bitmap.height = 2;
    bitmap.data = {0x80, 0x40};
    ASSERT_TRUE(Read(bitmap, img));
    EXPECT_EQ(Rgb(img, 0, 0), 0u);
    EXPECT_EQ(Rgb(img, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img, 9, 0), 0u);
    EXPECT_EQ(Rgb(img, 0, 1), 0xFFFFFFu);
}

TEST_F(PsdReader, SizeChecksAndDamagedDocumentsAreRefused) {
    PsdHeader h;
    h.mode = 3;
    h.channels = 3;
    h.depth = 8;
    h.width = h.height = 29999;
    EXPECT_EQ(CPsdReader::ValidateHeader(h), 0);
    h.width = 30000;
    EXPECT_EQ(CPsdReader::ValidateHeader(h), RECOVER_READ_FAILED);
    h.width = 1;
    h.height = 30000;
    EXPECT_EQ(CPsdReader::ValidateHeader(h), RECOVER_READ_FAILED);

    Doc big;  // passes the header check, but needs far more memory than allowed
    big.width = big.height = 29999;
    big.channels = 24;
    big.depth = 16;
    Doc unfilled;  // a buffer its few bytes could never fill
    unfilled.width = unfilled.height = 8000;
    unfilled.data.assign(100, 7);
    Doc longSection;
    longSection.resources.assign(10, 0);
    Doc compression;
    compression.compression = 2;
    compression.data.assign(12, 1);
    Doc shortHeader;
    const struct { const char* name; Doc doc; std::size_t cut; } cases[] = {
        {"too large", big, 0},
        {"unfillable", unfilled, 0},
        {"section past the end", longSection, 8},
        {"unknown compression", compression, 0},
        {"short header", shortHeader, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = Build(c.doc);
        if (std::string(c.name) == "short header") bytes.resize(20);
        if (c.cut) bytes.resize(bytes.size() - c.cut - 2);
        vt_test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
        CxImage img;
        ASSERT_TRUE(img.Create(3, 3, 24));
        EXPECT_FALSE(LoadPsdImage(file.wstring(), &img));
        EXPECT_EQ(img.GetWidth(), 3u) << "the image is left as it was";
    }
    CxImage img;
    EXPECT_FALSE(LoadPsdImage((dir / "missing.psd").wstring(), &img));
    EXPECT_FALSE(LoadPsdImage(dir.path().wstring(), &img)) << "a folder is no document";
}

TEST_F(PsdReader, LayerRecordsFoundBehindTheAdditionalInformationProbe) {
    Doc d;
    d.data.assign(12, 0);
    Bytes& l = d.layers;
    // As 16-bit documents keep them: no plain layer information, an empty
    // global mask, then the layers in an "8BIM" "Lr16" block.
    U32(l, 0);
    U32(l, 0);
    Text(l, "8BIMLr16");
    Bytes info;
    U16(info, 1);
    U32(info, 0);  // top
    U32(info, 0);  // left
    U32(info, 1);  // bottom
    U32(info, 2);  // right
    U16(info, 4);
    for (int id : {-1, 0, 1, 2}) {
        U16(info, static_cast<unsigned>(id) & 0xFFFF);
        U32(info, 2 + 2);
    }
    Text(info, "8BIMnorm");
    info.insert(info.end(), {255, 0, 0, 0});
    U32(info, 0);
    // Channel data: the mask first, then red, green, blue (raw, 1 x 2).
    for (std::uint8_t v : {9, 200, 100, 50}) {
        U16(info, 0);
        info.insert(info.end(), {v, static_cast<std::uint8_t>(v / 2)});
    }
    U32(l, static_cast<std::uint32_t>(info.size()));
    l.insert(l.end(), info.begin(), info.end());
    const Bytes bytes = Build(d);
    vt_test::WriteFile(file, std::string(bytes.begin(), bytes.end()));

    CPsdReader reader(file.wstring().c_str());
    EXPECT_EQ(reader.GetWidth(), 2u);
    ASSERT_EQ(reader.GetLayerCount(), 1u);
    EXPECT_EQ(reader.LoadLayer(1), 0);
    ASSERT_EQ(reader.LoadLayer(0), 1);
    ASSERT_EQ(reader.GetWidth(), 2u);
    ASSERT_EQ(reader.GetHeight(), 1u);
    const std::uint8_t* p = reader.GetPixels();
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{200, 100, 50, 100, 50, 25}));
}

TEST_F(PsdReader, TheAbortFlagStopsAndIsClearedForTheNextRead) {
    Doc d;
    d.data.assign(12, 1);
    const Bytes bytes = Build(d);
    vt_test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    g_psdAbort = true;
    EXPECT_THROW(CPsdReader reader(file.wstring().c_str()), RECOVER_RESULT);
    CxImage img;
    EXPECT_TRUE(LoadPsdImage(file.wstring(), &img)) << "LoadPsdImage starts with the flag cleared";
}

}  // namespace
