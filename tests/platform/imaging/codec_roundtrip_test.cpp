/*
 * Builds pictures in memory, sends them through one codec and compares what comes back, by way of
 * files in a temporary directory or of byte vectors. Lossless paths must give a largest difference
 * of 0, while GIF colour reduction and lossy WebP are held to numeric bounds. Further tests hand
 * over misnamed, cut or oversized data and expect a refusal, and check that a failed save leaves
 * the old file as it was. ASSERT is used where a failed step would make the later comparisons
 * meaningless.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "platform/strings.h"
#include "test_support.h"

using imaging_test::Gradient;
using imaging_test::Indexed;
using imaging_test::MaxDiff;

namespace {

// A depth belongs in a row only if the loaded picture reports the same depth again, because the
// test checks depth as well as pixels.
struct Lossless {
    std::uint32_t type;
    const char* ext;
    std::vector<std::uint32_t> depths;  // depths written and read back as they are
};

// GIF stops at 8 bits because its pixels are palette indices, so a 24-bit picture could not come
// back at its own depth.
const Lossless kLossless[] = {
    {CX_FORMAT_BMP, "bmp", {1, 4, 8, 24}}, {CX_FORMAT_PNG, "png", {1, 4, 8, 24}},
    {CX_FORMAT_TIF, "tif", {1, 4, 8, 24}}, {CX_FORMAT_GIF, "gif", {1, 4, 8}},
    {CX_FORMAT_TGA, "tga", {8, 24}},       {CX_FORMAT_PCX, "pcx", {1, 4, 8, 24}},
    {CX_FORMAT_PNM, "ppm", {24}},
};

}  // namespace

TEST(CodecRoundTrip, LosslessFormatsKeepEveryPixel) {
    vt_test::TempDir dir;
    for (const Lossless& f : kLossless) {
        ASSERT_TRUE(CxImage::IsFormatSupported(f.type, true)) << f.ext;
        for (std::uint32_t bpp : f.depths) {
            SCOPED_TRACE(std::string(f.ext) + " " + std::to_string(bpp));
            // A width of 37 does not fill whole units: at 1 bit a row needs 4 bytes and 5 bits, at
            // 4 bits 18 and a half bytes, at 24 bits 111 bytes, which is no multiple of four.
            // Mistakes in row padding therefore show up.
            CxImage src = bpp == 24 ? Gradient(37, 19) : Indexed(37, 19, bpp);
            // The depth is part of the name, as in rt8.png, so the files of one format do not
            // overwrite each other in the shared directory.
            const auto path = dir / (std::string("rt") + std::to_string(bpp) + "." + f.ext);
            ASSERT_TRUE(src.Save(path, f.type)) << src.GetLastError();
            CxImage back;
            ASSERT_TRUE(back.Load(path, f.type)) << back.GetLastError();
            EXPECT_EQ(back.GetType(), f.type);
            EXPECT_EQ(MaxDiff(src, back), 0);
            // A reader that widens an indexed picture to 24 bits fails here even if its colours
            // are right.
            EXPECT_EQ(back.GetBpp(), bpp);
        }
    }
}

TEST(CodecRoundTrip, GifKeepsEveryColourOfAFewColouredPicture) {
    // Stripes of plain colours, with and without transparent pixels, and a
    // picture of exactly 256 colours: all come back unchanged from 24 bits.
    const RGBQUAD plain[] = {{255, 255, 255, 0}, {0, 0, 0, 0},   {0, 255, 255, 0},   {255, 0, 0, 0}, {0, 0, 255, 0},
                             {0, 255, 0, 0},     {3, 2, 1, 0},   {9, 127, 254, 0},   {128, 128, 128, 0}};
    CxImage stripes;
    ASSERT_TRUE(stripes.Create(9 * 4, 5, 24));
    // Nine stripes of four columns: x / 4 runs from 0 to 8, so columns 4 to 7 take plain[1]. The
    // width must stay four times the number of colours, or the index leaves the array.
    for (std::uint32_t x = 0; x < stripes.GetWidth(); ++x)
        for (std::uint32_t y = 0; y < 5; ++y) stripes.SetPixelColorTop(x, y, plain[x / 4]);
    CxImage clear(stripes);
    clear.AlphaCreate();
    // Columns 0, 3, 6 up to 33 of one row become transparent, twelve pixels that touch all nine
    // stripes. The other pixels keep the alpha of 255 that AlphaCreate gives.
    for (std::uint32_t x = 0; x < clear.GetWidth(); x += 3) clear.AlphaSet(x, 1, 0);
    CxImage full;
    ASSERT_TRUE(full.Create(16, 16, 24));
    // Blue equals i, so no two pixels share a colour and the palette has no entry to spare. For i
    // = 17 the pixel is (1, 1) with blue 17, green 238 and red 75.
    for (std::uint32_t i = 0; i < 256; ++i)
        full.SetPixelColorTop(i % 16, i / 16,
                              RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                      static_cast<std::uint8_t>(i ^ 0x5A), 0});
    const struct {
        const char* name;
        const CxImage* img;
    } cases[] = {{"plain", &stripes}, {"transparent", &clear}, {"256 colours", &full}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        // Only the table's view of the pictures is const, not the pictures themselves, so casting
        // it away is well defined even if Encode changes the object.
        ASSERT_TRUE(const_cast<CxImage*>(c.img)->Encode(bytes, CX_FORMAT_GIF));
        CxImage back;
        ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CX_FORMAT_GIF)) << back.GetLastError();
        ASSERT_EQ(back.GetWidth(), c.img->GetWidth());
        for (std::uint32_t y = 0; y < back.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < back.GetWidth(); ++x) {
                const RGBQUAD p = c.img->GetPixelColorTop(x, y), q = back.GetPixelColorTop(x, y);
                // GIF marks transparency with one palette index, so alpha can only come back as 0
                // or 255. The transparent picture uses just these two values, which allows an
                // exact comparison.
                ASSERT_EQ(q.rgbReserved, p.rgbReserved) << x << "," << y;
                if (p.rgbReserved == 0) continue;  // a transparent pixel keeps no colour
                ASSERT_EQ(q.rgbRed, p.rgbRed) << x << "," << y;
                ASSERT_EQ(q.rgbGreen, p.rgbGreen) << x << "," << y;
                ASSERT_EQ(q.rgbBlue, p.rgbBlue) << x << "," << y;
            }
    }
}

TEST(CodecRoundTrip, GifReducesAManyColouredPictureWithoutShift) {
    // Thousands of colours around blocks of pure white, black and blue.
    CxImage src = Gradient(96, 64);
    // Each block is 8 by 8 and lies inside the 96 by 64 picture; the black one ends exactly at its
    // bottom-right corner (88 + 8, 56 + 8). The colours are given as blue, green, red, so {255, 0,
    // 0, 0} is blue.
    const struct {
        std::uint32_t x, y;
        RGBQUAD colour;
    } blocks[] = {{0, 0, {255, 255, 255, 0}}, {88, 56, {0, 0, 0, 0}}, {40, 30, {255, 0, 0, 0}}};
    for (const auto& b : blocks)
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) src.SetPixelColorTop(b.x + x, b.y + y, b.colour);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(src.Encode(bytes, CX_FORMAT_GIF));
    CxImage back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CX_FORMAT_GIF));
    // Signed sums per channel: the bytes are promoted to int before the subtraction, so errors in
    // opposite directions cancel and only a general shift of the colours remains.
    double bias[3] = {};
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 96; ++x) {
            const RGBQUAD p = src.GetPixelColorTop(x, y), q = back.GetPixelColorTop(x, y);
            bias[0] += q.rgbBlue - p.rgbBlue;
            bias[1] += q.rgbGreen - p.rgbGreen;
            bias[2] += q.rgbRed - p.rgbRed;
        }
    // With 6144 pixels, a channel may drift by less than one level on average, whichever way it
    // goes.
    for (double b : bias) EXPECT_LT(std::abs(b / (96 * 64)), 1.0);
    EXPECT_LE(imaging_test::MeanDiff(src, back), 12.0);  // the three channels together
    EXPECT_LE(MaxDiff(src, back), 40);
    for (const auto& b : blocks) {
        // Offset 4 reads from inside the block, such as (92, 60) for the black one. The pure
        // colours must come back exactly, although the rest of the picture may differ by up to 40.
        const RGBQUAD q = back.GetPixelColorTop(b.x + 4, b.y + 4);
        EXPECT_EQ(q.rgbRed, b.colour.rgbRed);
        EXPECT_EQ(q.rgbGreen, b.colour.rgbGreen);
        EXPECT_EQ(q.rgbBlue, b.colour.rgbBlue);
    }
}

TEST(CodecRoundTrip, AlphaAndResolutionSurvive) {
    vt_test::TempDir dir;
    for (std::uint32_t type : {std::uint32_t{CX_FORMAT_BMP}, std::uint32_t{CX_FORMAT_PNG},
                               std::uint32_t{CX_FORMAT_TIF}, std::uint32_t{CX_FORMAT_TGA}}) {
        SCOPED_TRACE(type);
        CxImage src = Gradient(8, 5);
        src.AlphaCreate();
        // One row gets alpha 0, 30, 60 up to 210, so partly transparent values are tested and not
        // just the two ends.
        for (std::uint32_t x = 0; x < 8; ++x) src.AlphaSet(x, 2, static_cast<std::uint8_t>(x * 30));
        // The two values differ, so swapped axes would show. BMP and PNG store pixels per metre:
        // 300 dpi becomes 11811, which converts back to 299.9994, so a reader that drops the
        // fraction would report 299.
        src.SetXDPI(300);
        src.SetYDPI(150);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(src.Encode(bytes, type));
        CxImage back;
        // Id 0 names no format, so the reader must be chosen from the bytes. That is hardest for
        // TGA, whose header has no signature.
        ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), 0));
        EXPECT_EQ(MaxDiff(src, back), 0);
        if (type != CX_FORMAT_TGA) {  // TGA has no resolution field
            EXPECT_EQ(back.GetXDPI(), 300);
            EXPECT_EQ(back.GetYDPI(), 150);
        }
    }
}

TEST(CodecRoundTrip, MisnamedFileLoadsByContent) {
    vt_test::TempDir dir;
    CxImage src = Gradient(6, 4);
    const auto path = dir / "picture.jpg";
    ASSERT_TRUE(src.Save(path, CX_FORMAT_PNG));
    CxImage back;
    // Both the extension and the requested id say JPEG while the bytes are PNG. The content must
    // win, and GetType must then report what was really read.
    ASSERT_TRUE(back.Load(path, CX_FORMAT_JPG));
    EXPECT_EQ(back.GetType(), static_cast<std::uint32_t>(CX_FORMAT_PNG));
    EXPECT_EQ(MaxDiff(src, back), 0);
}

TEST(CodecRoundTrip, UnknownContentAndIdsFailWithTheirTexts) {
    const std::uint8_t junk[] = "this is not a picture at all, just some text";
    CxImage img;
    EXPECT_FALSE(img.Decode(junk, sizeof junk, 0));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(img.Decode(junk, sizeof junk, 16));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    // The cast turns the null into a FILE pointer, which selects the overload for open files.
    EXPECT_FALSE(img.Decode(static_cast<std::FILE*>(nullptr), 0));
    EXPECT_STREQ(img.GetLastError(), "null file handler");
    EXPECT_FALSE(img.Load("/nonexistent/dir/x.png", 4));
}

TEST(CodecRoundTrip, FailedSaveKeepsTheExistingFile) {
    vt_test::TempDir dir;
    const auto path = dir / "keep.png";
    vt_test::WriteFile(path, "old contents");
    // A picture without pixels cannot be encoded, so Save has to fail before it touches the
    // existing file.
    CxImage empty;
    EXPECT_FALSE(empty.Save(path, CX_FORMAT_PNG));
    EXPECT_EQ(vt_test::ReadFile(path), "old contents");
    // This picture is valid, so the save below can fail only because of the format id.
    CxImage img = Gradient(2, 2);
    EXPECT_FALSE(img.Save(path, CX_FORMAT_WMF)) << "no writer for this id";
    EXPECT_EQ(vt_test::ReadFile(path), "old contents");
    // keep.png must be the one entry in the directory; a temporary file left behind by either
    // failed save would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

TEST(CodecRoundTrip, TruncatedAndOversizedFilesAreRefused) {
    for (std::uint32_t type : {std::uint32_t{CX_FORMAT_BMP}, std::uint32_t{CX_FORMAT_PNG},
                               std::uint32_t{CX_FORMAT_TIF}, std::uint32_t{CX_FORMAT_GIF},
                               std::uint32_t{CX_FORMAT_TGA}, std::uint32_t{CX_FORMAT_PCX},
                               std::uint32_t{CX_FORMAT_PNM}}) {
        SCOPED_TRACE(type);
        CxImage src = type == CX_FORMAT_GIF ? Indexed(64, 64, 8) : Gradient(64, 64);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(src.Encode(bytes, type));
        std::vector<std::size_t> cuts{10, 30, bytes.size() / 2};
        // The last byte of a GIF is its trailer, so losing it costs no pixel data. For TIF and GIF
        // this shortest cut is not required to fail.
        if (type != CX_FORMAT_TIF && type != CX_FORMAT_GIF) cuts.push_back(bytes.size() - 1);
        for (std::size_t cut : cuts) {
            CxImage img;
            // The vector still holds the bytes after the cut, so a reader that ignores the given
            // length would succeed here and fail the test.
            EXPECT_FALSE(img.Decode(bytes.data(), cut, type)) << cut;
            EXPECT_STRNE(img.GetLastError(), "");
            EXPECT_FALSE(img.IsValid());
        }
    }
    // A BMP header claiming 1,000,000 x 1,000,000 pixels.
    CxImage src = Gradient(4, 4);
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(src.Encode(bmp, CX_FORMAT_BMP));
    // Width starts at byte 18 and height at byte 22 of a BMP file, both little-endian. 1,000,000
    // is 0x000F4240, so the four bytes written are 40, 42, 0F and 00.
    for (int i = 0; i < 4; ++i) bmp[18 + i] = bmp[22 + i] = static_cast<std::uint8_t>((1000000 >> (8 * i)) & 0xFF);
    CxImage img;
    EXPECT_FALSE(img.Decode(bmp.data(), bmp.size(), CX_FORMAT_BMP));
}

TEST(CodecRoundTrip, PngOptionsAndPalettes) {
    CxImage src = Indexed(10, 10, 8);
    src.SetTransIndex(3);
    // Option 1 asks the PNG writer for interlacing and must be set before Encode. The header's 13
    // data bytes begin at offset 16, so the flag checked at the end is the last of them, byte 28.
    src.SetCodecOption(1, CX_FORMAT_PNG);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(src.Encode(bytes, CX_FORMAT_PNG));
    CxImage back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CX_FORMAT_PNG));
    EXPECT_EQ(back.GetTransIndex(), 3);
    EXPECT_EQ(MaxDiff(src, back), 0);
    // Interlaced files carry the Adam7 flag in the header.
    EXPECT_EQ(bytes[28], 1);
}

TEST(CodecRoundTrip, WideNamesOutsideAsciiWorkInAnyLocale) {
    vt_test::TempDir dir;
    // The escapes are UTF-8 bytes outside ASCII, so a conversion that depended on a plain C locale
    // would lose them.
    const std::wstring name = platform::Utf8ToWide((dir.path() / "\xC3\xBC\xE4\xB8\xAD.png").string());
    CxImage src = Gradient(3, 3);
    ASSERT_TRUE(src.Save(name.c_str(), CX_FORMAT_PNG)) << src.GetLastError();
    CxImage back;
    ASSERT_TRUE(back.Load(name.c_str(), CX_FORMAT_PNG));
    EXPECT_EQ(MaxDiff(src, back), 0);
    EXPECT_EQ(back.szFileName.string(), platform::WideToUtf8(name));
}

TEST(CodecRoundTrip, WebpLosslessAndLossy) {
    vt_test::TempDir dir;
    CxImage src = Gradient(30, 20);
    src.AlphaCreate();
    src.AlphaSet(4, 4, 0);
    const auto lossless = dir / "a.webp";
    ASSERT_TRUE(src.SaveWebp(lossless, true)) << src.GetLastError();
    CxImage back;
    ASSERT_TRUE(back.LoadWebp(lossless)) << back.GetLastError();
    EXPECT_EQ(back.GetType(), static_cast<std::uint32_t>(CX_FORMAT_WEBP));
    EXPECT_EQ(MaxDiff(src, back), 0);
    const auto lossy = dir / "b.webp";
    CxImage opaque = Gradient(30, 20);
    ASSERT_TRUE(opaque.SaveWebp(lossy, false));
    // The same object still holds the lossless picture with its alpha channel; loading an opaque
    // file must drop that channel, which the next check confirms.
    ASSERT_TRUE(back.LoadWebp(lossy));
    EXPECT_FALSE(back.AlphaIsValid());
    EXPECT_LE(imaging_test::MeanDiff(opaque, back), 6.0);
    // The RIFF and WEBP marks stand at their proper offsets, 0 and 8, but no valid chunk follows.
    // A check of the signature alone would accept this file.
    vt_test::WriteFile(dir / "c.webp", "RIFF....WEBPjunk");
    EXPECT_FALSE(back.LoadWebp(dir / "c.webp"));
}
