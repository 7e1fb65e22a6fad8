/*
 * Fixes the rules of the picture class in memory, without encoding anything: depth and size on
 * creation, row order, palette matching, copying, alpha and filling. Two row orders meet here: the
 * plain pixel calls count rows from the bottom, the calls ending in Top count from the top. The
 * tests build their own pictures and share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"

using imaging_test::Gradient;
using imaging_test::MaxDiff;

TEST(CxImageCore, CreateDepthsAndDefaults) {
    CxImage img;
    EXPECT_EQ(img.nExifOrientation, 1);
    EXPECT_TRUE(img.pMask2.empty());
    EXPECT_FALSE(img.IsValid());
    // Depths 1, 4 and 8 are kept, while the other requests listed, 16 and 32 among them, give 24.
    // The same object is created again for each row, so Create must replace the picture it already
    // holds.
    const struct {
        std::uint32_t asked, got;
    } depths[] = {{1, 1}, {4, 4}, {8, 8}, {24, 24}, {0xFFFF, 24}, {0, 24}, {16, 24}, {32, 24}};
    for (const auto& d : depths) {
        ASSERT_TRUE(img.Create(5, 3, d.asked, 0)) << d.asked;
        EXPECT_EQ(img.GetBpp(), d.got) << d.asked;
        EXPECT_EQ(img.GetWidth(), 5u);
        EXPECT_EQ(img.GetHeight(), 3u);
        const RGBQUAD c = img.GetPixelColor(4, 2, false);
        EXPECT_EQ(c.rgbRed + c.rgbGreen + c.rgbBlue, 0) << "new pictures start black";
    }
    EXPECT_EQ(img.GetXDPI(), 96);
    EXPECT_FALSE(img.Create(0, 10, 24, 0));
    // This would need about 30 GB. Its 10,000,000,000 pixels do not fit in 32 bits either, so a
    // size computed in that width would wrap to a smaller number and might pass a limit.
    EXPECT_FALSE(img.Create(100000, 100000, 24, 0));
}

TEST(CxImageCore, PixelColorCountsRowsFromTheBottom) {
    CxImage img = Gradient(4, 3);
    const RGBQUAD bottomLeft = img.GetPixelColor(0, 0, true);
    // With three rows, row 0 from the bottom is row 2 from the top.
    const RGBQUAD expected = img.GetPixelColorTop(0, 2, true);
    EXPECT_EQ(bottomLeft.rgbGreen, expected.rgbGreen);
    EXPECT_EQ(bottomLeft.rgbGreen, 22);
    // A picture without an alpha channel reads as opaque when alpha is asked for.
    EXPECT_EQ(bottomLeft.rgbReserved, 255);
    img.SetPixelColor(1, 0, RGBQUAD{1, 2, 3, 0});
    EXPECT_EQ(img.GetPixelColorTop(1, 2).rgbRed, 3);
    // Out of range reads give black and writes change nothing.
    EXPECT_EQ(img.GetPixelColor(-1, 0).rgbRed, 0);
    img.SetPixelColor(100, 100, RGBQUAD{9, 9, 9, 0});
}

TEST(CxImageCore, IndexedPicturesSnapToThePalette) {
    CxImage img;
    img.Create(2, 2, 1, 0);
    // A 1-bit picture cannot hold this colour, so the nearest palette entry is stored: index 1,
    // which reads back as white.
    img.SetPixelColorTop(0, 0, RGBQUAD{250, 240, 230, 0});
    EXPECT_EQ(img.GetIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelColorTop(0, 0).rgbRed, 255);
    EXPECT_TRUE(img.IsGrayScale());
    // The transparent index changes only the alpha that is read. Pixel (1, 0) still has index 0
    // and so stays opaque.
    img.SetTransIndex(1);
    EXPECT_EQ(img.GetPixelColorTop(0, 0, true).rgbReserved, 0);
    EXPECT_EQ(img.GetPixelColorTop(1, 0, true).rgbReserved, 255);
}

TEST(CxImageCore, CopyCarriesOrientationAndMasksButNotTheName) {
    CxImage src = Gradient(3, 2);
    src.nExifOrientation = 6;
    src.szFileName = "/tmp/x.jpg";
    src.SelectionCreate();
    src.SelectionSet(1, 1, 255);
    // One value for each of the 3 x 2 pixels.
    src.pMask2.assign(6, 7);
    src.AlphaSet(100);
    CxImage dst;
    dst.Copy(src);
    EXPECT_EQ(dst.nExifOrientation, 6);
    EXPECT_TRUE(dst.szFileName.empty());
    EXPECT_EQ(dst.SelectionGet(1, 1), 255);
    EXPECT_EQ(dst.pMask2, src.pMask2);
    EXPECT_EQ(MaxDiff(dst, src), 0);

    CxImage noSel;
    // With selection and alpha left out, pMask2 is not copied either, but the orientation still
    // is.
    noSel.Copy(src, true, false, false);
    EXPECT_FALSE(noSel.SelectionIsValid());
    EXPECT_TRUE(noSel.pMask2.empty());
    EXPECT_FALSE(noSel.AlphaIsValid());
    EXPECT_EQ(noSel.nExifOrientation, 6);

    // Deleting the selection clears pMask2 as well, so the two do not get out of step.
    EXPECT_TRUE(dst.SelectionDelete());
    EXPECT_FALSE(dst.SelectionIsValid());
    EXPECT_TRUE(dst.pMask2.empty());
    // Without a selection the box is inside out: left is the width and right is 0, bottom is the
    // height and top is 0. Left greater than right thus tells that it is empty.
    const CxRect box = dst.GetSelectionBox();
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.bottom, 2);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(box.top, 0);
}

TEST(CxImageCore, TransferLeavesTheSourceEmpty) {
    CxImage a = Gradient(3, 3);
    CxImage b;
    b.Transfer(a);
    EXPECT_TRUE(b.IsValid());
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.GetWidth(), 3u);
}

TEST(CxImageCore, CreateFromArrayFlipFlag) {
    const std::uint8_t rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    CxImage img;
    // A row of two 24-bit pixels takes 6 bytes. With true the first array row becomes the top of
    // the picture, with false the bottom.
    ASSERT_TRUE(img.CreateFromArray(&rows[0][0], 2, 2, 24, 6, true));
    EXPECT_EQ(img.GetPixelColorTop(0, 0).rgbBlue, 1);
    ASSERT_TRUE(img.CreateFromArray(&rows[0][0], 2, 2, 24, 6, false));
    EXPECT_EQ(img.GetPixelColorTop(0, 0).rgbBlue, 7);
    // Three pixels need 9 bytes but the rows are 6 bytes apart, so the call has to be refused.
    EXPECT_FALSE(img.CreateFromArray(&rows[0][0], 3, 2, 24, 6, true)) << "row shorter than the width";
}

TEST(CxImageCore, AlphaAndSettings) {
    CxImage img = Gradient(2, 2);
    EXPECT_FALSE(img.AlphaIsValid());
    img.AlphaCreate();
    EXPECT_EQ(img.AlphaGet(1, 1), 255);
    img.AlphaSet(204);
    EXPECT_EQ(img.GetPixelColor(0, 0, true).rgbReserved, 204);
    // Quality is clamped to the range 1 to 100 and not rejected: 255 becomes 100 and 0 becomes 1.
    img.SetJpegQuality(255);
    EXPECT_EQ(img.GetJpegQuality(), 100);
    img.SetJpegQuality(0);
    EXPECT_EQ(img.GetJpegQuality(), 1);
    img.SetCodecOption(5, CX_FORMAT_TIF);
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_TIF), 5u);
    EXPECT_EQ(img.GetCodecOption(CX_FORMAT_GIF), 0u);
}

TEST(CxImageCore, FloodFillWhitensAFreshCanvas) {
    CxImage img;
    img.Create(4, 4, 0xFFFF, 0);
    // A new canvas is uniformly black, so even with a tolerance of 0 the fill spreads from the
    // corner to all 16 pixels.
    ASSERT_TRUE(img.FloodFill(0, 0, RGBQUAD{255, 255, 255, 0}, 0, 255, false, 255));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(img.GetPixelColorTop(x, y).rgbGreen, 255);
}
