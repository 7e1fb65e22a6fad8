// The program's additions to the image class: camera RAW through LibRaw and
// the PNM hand-over, the load fallback, and the tinted masks when drawing.

#include <tiffio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging_test_helpers.h"
#include "platform_imaging/raw_pnm.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

using imaging_test::Gradient;

namespace {

// The header and pixel bytes share one zeroed block, because data is the trailing array of the
// LibRaw struct; the caller releases it with std::free. Bytes count up from 1 in memory, so a
// swapped or missing byte shows in the output.
libraw_processed_image_t* MemImage(int colors, int bits, int w, int h) {
    const std::size_t bytes = static_cast<std::size_t>(w) * h * colors * (bits / 8);
    auto* m = static_cast<libraw_processed_image_t*>(std::calloc(1, sizeof(libraw_processed_image_t) + bytes));
    m->type = LIBRAW_IMAGE_BITMAP;
    m->width = static_cast<ushort>(w);
    m->height = static_cast<ushort>(h);
    m->colors = static_cast<ushort>(colors);
    m->bits = static_cast<ushort>(bits);
    m->data_size = static_cast<unsigned>(bytes);
    for (std::size_t i = 0; i < bytes; ++i) m->data[i] = static_cast<unsigned char>(i + 1);
    return m;
}

}  // namespace

TEST(CameraRaw, DngDecodesThroughTheRawStep) {
    vt_test::TempDir dir;
    // TMPDIR points into the test's own directory before the first load, because the RAW step goes
    // through a temporary file.
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const auto dng = dir / "shot.dng";
    imaging_test::WriteDng(dng, Gradient(64, 48));
    // Both the explicit id and 0, which leaves the format to be found by content, must reach the
    // RAW step and give the same picture.
    for (std::uint32_t id : {19u, 0u}) {
        SCOPED_TRACE(id);
        CxImage img;
        ASSERT_TRUE(img.Load(dng, id)) << img.GetLastError();
        ASSERT_TRUE(img.IsValid());
        EXPECT_EQ(img.GetWidth(), 64u);
        EXPECT_EQ(img.GetHeight(), 48u);
        EXPECT_EQ(img.GetBpp(), 24u);
        // The name is the temporary PNM's, which is gone again.
        EXPECT_NE(img.szFileName, dng);
        // rfind with start position 0 can match only at the beginning, so a result of 0 means the
        // name starts with this prefix.
        EXPECT_EQ(img.szFileName.filename().string().rfind("IMGpp", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(img.szFileName));
    }
    CxImage junk;
    const auto notRaw = dir / "x.nef";
    vt_test::WriteFile(notRaw, std::string(5000, 'x'));
    EXPECT_FALSE(junk.Load(notRaw, 19));
}

TEST(CameraRaw, PnmHandOverFormats) {
    vt_test::TempDir dir;
    libraw_processed_image_t* rgb16 = MemImage(3, 16, 2, 1);
    const auto p6 = dir / "a.ppm";
    WriteProcessedImageAsPnm(rgb16, p6.wstring().c_str());
    const std::string s = vt_test::ReadFile(p6);
    const std::string header = "P6\n2 1\n65535\n";
    ASSERT_EQ(s.substr(0, header.size()), header);
    // Two pixels of three 16-bit samples take 2 x 3 x 2 = 12 bytes after the header.
    ASSERT_EQ(s.size(), header.size() + 12);
    // MemImage stored the first sample as bytes 1, 2. PNM wants the high byte first, so on a
    // little-endian machine the file has 2, 1.
    EXPECT_EQ(s[header.size()], 2) << "big-endian: bytes of each sample swapped";
    EXPECT_EQ(s[header.size() + 1], 1);
    std::free(rgb16);

    libraw_processed_image_t* grey = MemImage(1, 8, 3, 2);
    const auto p5 = dir / "b.pgm";
    WriteProcessedImageAsPnm(grey, p5.wstring().c_str());
    EXPECT_EQ(vt_test::ReadFile(p5).substr(0, 11), "P5\n3 2\n255\n");
    // This writer takes a path without extension and adds one itself, .pgm for a single-colour
    // image.
    WriteProcessedImageFile(grey, (dir / "base").c_str());
    EXPECT_TRUE(std::filesystem::exists(dir / "base.pgm"));
    std::free(grey);

    libraw_processed_image_t* four = MemImage(4, 8, 1, 1);
    const auto none = dir / "c.ppm";
    // The refusal is reported on stdout only, so capturing must start before the call and end
    // right after it.
    testing::internal::CaptureStdout();
    WriteProcessedImageAsPnm(four, none.wstring().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Only monochrome and 3-color images supported for PPM output\n");
    EXPECT_FALSE(std::filesystem::exists(none));
    std::free(four);
    // A null image is accepted and must not leave an empty file behind.
    WriteProcessedImageAsPnm(nullptr, none.wstring().c_str());
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(ImageLoad, FallbackByContentAndKeptErrorText) {
    vt_test::TempDir dir;
    const auto png = dir / "really.png.bmp";
    CxImage src = Gradient(5, 5);
    ASSERT_TRUE(src.Save(png, CX_FORMAT_PNG));
    CxImage img;
    // The id says BMP but the content is PNG. The load must still succeed, report the type really
    // found and keep the caller's path.
    ASSERT_TRUE(img.Load(png, CX_FORMAT_BMP));
    EXPECT_EQ(img.szFileName, png);
    EXPECT_EQ(img.GetType(), static_cast<std::uint32_t>(CX_FORMAT_PNG));

    const auto junk = dir / "junk.jpg";
    vt_test::WriteFile(junk, "not a picture");
    CxImage bad;
    EXPECT_FALSE(bad.Load(junk, CX_FORMAT_JPG));
    EXPECT_EQ(std::string(bad.GetLastError()).rfind("JPEG: ", 0), 0u) << "the first codec's text is kept: " << bad.GetLastError();
    // With id 0 no codec was named, so there is no first error to keep and the general text
    // appears instead.
    EXPECT_FALSE(bad.Load(junk, 0));
    EXPECT_STREQ(bad.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(bad.Load(dir / "missing.png", CX_FORMAT_PNG));
    const auto wmf = dir / "a.wmf";
    vt_test::WriteFile(wmf, std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'));
    EXPECT_FALSE(bad.Load(wmf, CX_FORMAT_WMF));
    EXPECT_NE(std::string(bad.GetLastError()).find("cannot be read"), std::string::npos);
}

TEST(ImageDraw, SelectionAndSecondMaskTint) {
    CxImage img;
    img.Create(2, 1, 24, 0);
    // RGBQUAD lists blue first, so this is red 200 with green and blue at 100. The output buffer
    // has the same order: out[0] to out[2] are blue, green and red of the left pixel.
    img.Clear(RGBQUAD{100, 100, 200, 0});
    img.SelectionCreate();
    // Only the left pixel is selected and only the right one is marked in the second mask, so each
    // tint can be checked alone.
    img.SelectionSet(0, 0, 255);
    img.pMask2.assign(2, 0);
    img.pMask2[1] = 1;
    std::uint8_t out[6] = {};
    ASSERT_TRUE(img.DrawToBuffer(out, 2, 1, 6, 0, 0, 2, 1, true));
    // The selection tint scales red by 1.5, 200 to 300 and capped at 255, and halves the others,
    // 100 to 50.
    EXPECT_EQ(out[2], 255);  // red 200 x 1.5 capped
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[5], 100);  // red halved
    EXPECT_EQ(out[4], 150);  // green x 1.5
    EXPECT_EQ(out[3], 50);
    // Without a selection, alpha or scaling the picture is copied untinted.
    img.SelectionDelete();
    // The mask now marks both pixels, yet the right one must keep its 200 and 100, since the plain
    // copy does not consult the mask.
    img.pMask2.assign(2, 1);
    ASSERT_TRUE(img.DrawToBuffer(out, 2, 1, 6, 0, 0, 2, 1, true));
    EXPECT_EQ(out[5], 200);
    EXPECT_EQ(out[4], 100);
    // Adding alpha leaves the plain copy path, so the mask set above takes effect: red 200 / 2 =
    // 100, green 100 x 1.5 = 150.
    img.AlphaCreate();
    ASSERT_TRUE(img.DrawToBuffer(out, 2, 1, 6, 0, 0, 2, 1, true));
    EXPECT_EQ(out[5], 100) << "composed with alpha: the second mask tints";
    EXPECT_EQ(out[4], 150);
    CxImage empty;
    EXPECT_FALSE(empty.DrawToBuffer(out, 2, 1, 6, 0, 0, 2, 1, true));
}
