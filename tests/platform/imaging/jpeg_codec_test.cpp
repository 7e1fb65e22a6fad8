/*
 * Checks the JPEG codec through CxImage's in-memory Encode and Decode: accuracy, reduced-size
 * decoding, EXIF orientation, encoder options and the refusal of damaged data. Most tests start
 * from a smooth synthetic picture, encode it and inspect what comes back. Settings such as
 * quality, scale and codec options belong to the image object and are set before the call they
 * influence.
 */
#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

using imaging_test::Gradient;
using imaging_test::MaxDiff;

namespace {

std::vector<std::uint8_t> Smooth(std::uint32_t w, std::uint32_t h, std::uint32_t type = CX_FORMAT_JPG) {
    CxImage img;
    img.Create(w, h, 24, 0);
    // Blue rises from left to right, green from top to bottom, and red stays at 128. Such gentle
    // ramps lose little in JPEG, which permits tight limits. With w = 64 the last column is 63 x
    // 255 / 64 = 251.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetPixelColorTop(x, y, RGBQUAD{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h), 128, 0});
    std::vector<std::uint8_t> out;
    img.Encode(out, type);
    return out;
}

// An APP1 block with one IFD entry: orientation `value`.
std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> jpeg, unsigned value) {
    // The length 0x22 = 34 counts itself but not the two marker bytes, so the block is 36 bytes
    // long. The little-endian "II" header puts the directory at offset 8; its one entry holds tag
    // 0x0112 with a single 16-bit value.
    const std::uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0, 0};
    // The block goes directly behind the two-byte start marker, which must remain first.
    jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
    return jpeg;
}

}  // namespace

TEST(JpegCodec, RoundTripIsClose) {
    const std::vector<std::uint8_t> bytes = Smooth(64, 48);
    CxImage back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CX_FORMAT_JPG)) << back.GetLastError();
    CxImage ref;
    ref.Create(64, 48, 24, 0);
    // Repeats the formula in Smooth; the two must be changed together.
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            ref.SetPixelColorTop(x, y, RGBQUAD{static_cast<std::uint8_t>(x * 255 / 64), static_cast<std::uint8_t>(y * 255 / 48), 128, 0});
    EXPECT_LE(MaxDiff(ref, back), 12);
    EXPECT_EQ(back.GetBpp(), 24u);
}

TEST(JpegCodec, ScaledDecodingGivesAnEighth) {
    const std::vector<std::uint8_t> bytes = Smooth(640, 480);
    CxImage img;
    // The scale is a divisor applied during decoding: 640 / 8 = 80 and 480 / 8 = 60.
    img.SetJpegScale(8);
    ASSERT_TRUE(img.Decode(bytes.data(), bytes.size(), CX_FORMAT_JPG));
    EXPECT_EQ(img.GetWidth(), 80u);
    EXPECT_EQ(img.GetHeight(), 60u);
}

TEST(JpegCodec, OrientationIsReadOnlyByItsOwnId) {
    const std::vector<std::uint8_t> plain = Smooth(16, 16);
    CxImage img;
    ASSERT_TRUE(img.Decode(plain.data(), plain.size(), CX_FORMAT_JPG));
    EXPECT_EQ(img.nExifOrientation, 0) << "no EXIF block";
    // EXIF defines orientations 1 to 8, so 6 and 3 are kept while 9 is reported as 0, as if no tag
    // were there.
    for (unsigned v : {6u, 3u, 9u}) {
        const std::vector<std::uint8_t> tagged = WithOrientation(plain, v);
        CxImage t;
        ASSERT_TRUE(t.Decode(tagged.data(), tagged.size(), CX_FORMAT_JPG));
        EXPECT_EQ(t.nExifOrientation, v <= 8 ? static_cast<int>(v) : 0);
        CxImage probe;
        // Id 0 finds the codec by content, and on that path the tag is not taken over, even though
        // the same bytes carry it.
        ASSERT_TRUE(probe.Decode(tagged.data(), tagged.size(), 0));
        EXPECT_EQ(probe.nExifOrientation, 1) << "found by content: left as constructed";
        CxImage copy;
        copy.Copy(t);
        EXPECT_EQ(copy.nExifOrientation, t.nExifOrientation);
    }
}

TEST(JpegCodec, GreyQualityOptionsAndDensity) {
    CxImage grey = Gradient(32, 32);
    grey.GrayScale();
    grey.SetXDPI(300);
    grey.SetYDPI(200);
    std::vector<std::uint8_t> small, large, progressive;
    grey.SetJpegQuality(20);
    ASSERT_TRUE(grey.Encode(small, CX_FORMAT_JPG));
    grey.SetJpegQuality(100);
    ASSERT_TRUE(grey.Encode(large, CX_FORMAT_JPG));
    EXPECT_LT(small.size(), large.size());
    grey.SetCodecOption(JPEG_ENC_PROGRESSIVE | JPEG_ENC_OPTIMIZE, CX_FORMAT_JPG);
    ASSERT_TRUE(grey.Encode(progressive, CX_FORMAT_JPG));
    // FF C2 is the marker of a progressive frame. Within compressed data an FF byte is followed by
    // 00 or a restart marker, so picture data cannot imitate it.
    bool sof2 = false;
    for (std::size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xC2) sof2 = true;
    EXPECT_TRUE(sof2);
    CxImage back;
    // The quality 100 file is decoded, hence the limit of only 2. It must also come back as 8-bit
    // grey with both densities intact.
    ASSERT_TRUE(back.Decode(large.data(), large.size(), CX_FORMAT_JPG));
    EXPECT_EQ(back.GetBpp(), 8u);
    EXPECT_TRUE(back.IsGrayScale());
    EXPECT_EQ(back.GetXDPI(), 300);
    EXPECT_EQ(back.GetYDPI(), 200);
    EXPECT_LE(MaxDiff(grey, back), 2);
}

TEST(JpegCodec, EncodeToMemoryBufferAndFree) {
    CxImage img = Gradient(20, 20);
    std::uint8_t* buffer = nullptr;
    std::int32_t size = 0;
    // Encode allocates the buffer and the caller owns it; it is handed back through
    // CxImage::FreeMemory.
    ASSERT_TRUE(img.Encode(buffer, size, CX_FORMAT_JPG));
    EXPECT_GT(size, 100);
    EXPECT_EQ(buffer[0], 0xFF);
    CxImage::FreeMemory(buffer);
}

TEST(JpegCodec, TruncatedFilesAreRefused) {
    const std::vector<std::uint8_t> bytes = Smooth(200, 150);
    // The cuts range from barely more than the start marker to a file lacking just its last 40
    // bytes. Even that one must fail and leave no partial picture.
    for (std::size_t cut : {std::size_t{4}, std::size_t{200}, bytes.size() / 2, bytes.size() - 40}) {
        CxImage img;
        EXPECT_FALSE(img.Decode(bytes.data(), cut, CX_FORMAT_JPG)) << cut;
        EXPECT_FALSE(img.IsValid());
        EXPECT_STRNE(img.GetLastError(), "");
    }
}
