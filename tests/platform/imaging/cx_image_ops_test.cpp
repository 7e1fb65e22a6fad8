/*
 * Exercises the operations that change a picture in place: resampling, turning, cropping, padding,
 * colour conversion and mixing. Expected values come from small pictures that can be worked out by
 * hand, or from two routes that must agree, such as a quarter turn and a free rotation by 90
 * degrees. Because an operation overwrites its object, the tests copy or rebuild the source where
 * they need it again for comparison.
 */
#include <gtest/gtest.h>

#include "imaging_test_helpers.h"
#include "platform_imaging/cx_image.h"

using imaging_test::Gradient;
using imaging_test::Indexed;
using imaging_test::MaxDiff;

TEST(CxImageResample, ConstantPictureStaysConstantUnderEveryKernelAndOverflow) {
    // Counting through the enum relies on the kernels having consecutive values from the first to
    // the last named here.
    for (int k = INTERP_NEAREST_NEIGHBOUR; k <= INTERP_POWER; ++k) {
        for (int of : {OVERFLOW_REPEAT, OVERFLOW_WRAP, OVERFLOW_MIRROR}) {
            // From 19 x 13, the first size shrinks the picture and the second enlarges it.
            for (auto [w, h] : {std::pair{7, 5}, std::pair{40, 31}}) {
                SCOPED_TRACE(testing::Message() << "kernel " << k << " overflow " << of << " to " << w << "x" << h);
                CxImage img;
                img.Create(19, 13, 24, 0);
                // In a picture of one colour, weights that add up to one must return that colour
                // exactly. A kernel that is not normalised, or that mixes in something else beyond
                // the edge, changes it.
                img.Clear(RGBQUAD{10, 200, 77, 0});
                ASSERT_TRUE(img.Resample2(w, h, static_cast<InterpolationMethod>(k), static_cast<OverflowMethod>(of),
                                          nullptr, true));
                EXPECT_EQ(img.GetWidth(), static_cast<std::uint32_t>(w));
                EXPECT_EQ(img.GetHeight(), static_cast<std::uint32_t>(h));
                for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
                    for (std::uint32_t x = 0; x < img.GetWidth(); ++x) {
                        const RGBQUAD c = img.GetPixelColorTop(x, y);
                        ASSERT_EQ(c.rgbBlue, 10);
                        ASSERT_EQ(c.rgbGreen, 200);
                        ASSERT_EQ(c.rgbRed, 77);
                    }
            }
        }
    }
}

TEST(CxImageResample, BadSizesChangeNothing) {
    CxImage img = Gradient(8, 6);
    // The copy is taken first, so the final comparison shows that none of the refused calls
    // touched the pixels.
    const CxImage before = img;
    EXPECT_FALSE(img.Resample2(0, 10));
    EXPECT_FALSE(img.Resample2(10, -1));
    EXPECT_FALSE(img.Resample(0, 3, 1));
    EXPECT_EQ(MaxDiff(img, before), 0);
}

TEST(CxImageResample, NearestModeReadsFloorOfTheScaledPosition) {
    CxImage img = Gradient(4, 2);
    // Doubling the size makes target column x read source column x / 2. Column 5 reads column 2,
    // whose red is 14, since red grows by 7 per column.
    ASSERT_TRUE(img.Resample(8, 4, 1));
    for (std::uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(img.GetPixelColorTop(x, 3).rgbRed, static_cast<std::uint8_t>((x / 2) * 7)) << x;
}

TEST(CxImageResample, IndexedPicturesKeepDepthAndPalette) {
    for (int mode : {0, 1, 2}) {
        CxImage img = Indexed(20, 20, 4);
        // The palette entry is read before resampling, which overwrites the picture. The 10 x 10
        // result must still have 4 bits and the same entry, whichever mode is used.
        const RGBQUAD p5 = img.GetPaletteColor(5);
        ASSERT_TRUE(img.Resample(10, 10, mode)) << mode;
        EXPECT_EQ(img.GetBpp(), 4u);
        EXPECT_EQ(img.GetPaletteColor(5).rgbRed, p5.rgbRed);
    }
}

TEST(CxImageGeometry, QuarterTurnsAndRotate2Agree) {
    const CxImage src = Gradient(5, 3);
    CxImage right = src;
    ASSERT_TRUE(right.RotateRight());
    EXPECT_EQ(right.GetWidth(), 3u);
    EXPECT_EQ(right.GetHeight(), 5u);
    // Clockwise: the old bottom-left corner becomes the top-left corner.
    EXPECT_EQ(MaxDiff(CxImage(right), right), 0);
    EXPECT_EQ(right.GetPixelColorTop(0, 0).rgbGreen, src.GetPixelColorTop(0, 2).rgbGreen);
    // A positive angle turns clockwise, and 90 degrees must match RotateRight to the pixel with
    // the flag on or off, without any blending by the bilinear kernel.
    for (bool optimise : {true, false}) {
        CxImage r2 = src;
        ASSERT_TRUE(r2.Rotate2(90.0f, nullptr, INTERP_BILINEAR, OVERFLOW_BACKGROUND, nullptr, optimise, false));
        EXPECT_EQ(MaxDiff(r2, right), 0) << optimise;
    }
    CxImage left = src;
    left.RotateLeft();
    CxImage back = left;
    back.RotateRight();
    EXPECT_EQ(MaxDiff(back, src), 0);
    CxImage half = src;
    half.Rotate180();
    CxImage twice = src;
    twice.RotateRight();
    twice.RotateRight();
    EXPECT_EQ(MaxDiff(half, twice), 0);
    // Mirroring and then flipping reverses both axes, which is the same as a half turn.
    CxImage m = src;
    m.Mirror(false, true);
    m.Flip(false, true);
    EXPECT_EQ(MaxDiff(m, half), 0);
}

TEST(CxImageGeometry, FreeRotationSizesAndFill) {
    CxImage img;
    img.Create(100, 50, 24, 0);
    img.Clear(RGBQUAD{0, 0, 255, 0});
    CxImage bound = img;
    ASSERT_TRUE(bound.Rotate2(30.0f, nullptr, INTERP_BILINEAR, OVERFLOW_BACKGROUND, nullptr, true, false));
    // The sizes are rounded to the nearest pixel: 111.6 gives 112, but 93.3 gives 93 and not 94.
    EXPECT_EQ(bound.GetWidth(), 112u);   // 100 cos30 + 50 sin30 = 111.6
    EXPECT_EQ(bound.GetHeight(), 93u);   // 100 sin30 + 50 cos30 = 93.3
    EXPECT_EQ(bound.GetPixelColorTop(0, 0).rgbGreen, 255) << "background fill is white";
    // (56, 46) is the centre of the 112 x 93 result, so it must still show the red of the picture
    // and none of the white fill.
    EXPECT_EQ(bound.GetPixelColorTop(56, 46).rgbRed, 255);
    EXPECT_EQ(bound.GetPixelColorTop(56, 46).rgbGreen, 0);
    CxImage keep = img;
    RGBQUAD green{0, 255, 0, 255};
    // The last argument keeps the original 100 x 50 size. At 45 degrees the top-left corner lies
    // outside the turned picture and so takes the green fill.
    ASSERT_TRUE(keep.Rotate2(45.0f, nullptr, INTERP_NEAREST_NEIGHBOUR, OVERFLOW_COLOR, &green, true, true));
    EXPECT_EQ(keep.GetWidth(), 100u);
    EXPECT_EQ(keep.GetPixelColorTop(0, 0).rgbGreen, 255);
    // A fill colour with alpha 0 stays a colour on an opaque picture and
    // becomes transparency on one with alpha.
    RGBQUAD clearBlack{0, 0, 0, 0};
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha);
        CxImage turned = img;
        if (withAlpha) turned.AlphaCreate();
        ASSERT_TRUE(turned.Rotate2(20.0f, nullptr, INTERP_BILINEAR, OVERFLOW_COLOR, &clearBlack, true, false));
        EXPECT_EQ(turned.AlphaIsValid(), withAlpha);
        EXPECT_EQ(turned.GetPixelColorTop(0, 0).rgbReserved, withAlpha ? 0 : 255);
        EXPECT_EQ(turned.GetPixelColorTop(0, 0).rgbRed, 0);
    }
    CxImage clear = img;
    // Transparent overflow adds an alpha channel to a picture that had none: 0 in the uncovered
    // corners and 255 in the middle.
    ASSERT_TRUE(clear.Rotate2(10.0f, nullptr, INTERP_BICUBIC2, OVERFLOW_TRANSPARENT, nullptr, true, false));
    ASSERT_TRUE(clear.AlphaIsValid());
    EXPECT_EQ(clear.AlphaGet(0, 0), 0);
    EXPECT_EQ(clear.AlphaGet(clear.GetWidth() / 2, clear.GetHeight() / 2), 255);
}

TEST(CxImageGeometry, CropIsHalfOpenAndClamped) {
    CxImage img = Gradient(10, 8);
    CxImage c = img;
    // Right and bottom are not included, so the result is 7 - 2 = 5 wide and 5 - 1 = 4 high.
    ASSERT_TRUE(c.Crop(2, 1, 7, 5));
    EXPECT_EQ(c.GetWidth(), 5u);
    EXPECT_EQ(c.GetHeight(), 4u);
    EXPECT_EQ(c.GetPixelColorTop(0, 0).rgbRed, img.GetPixelColorTop(2, 1).rgbRed);
    EXPECT_EQ(c.GetPixelColorTop(0, 0).rgbGreen, img.GetPixelColorTop(2, 1).rgbGreen);
    CxImage big = img;
    ASSERT_TRUE(big.Crop(-5, -5, 50, 50));
    EXPECT_EQ(MaxDiff(big, img), 0);
    CxImage none = img;
    // Equal left and right edges enclose nothing. The call fails and the picture keeps its old
    // width.
    EXPECT_FALSE(none.Crop(3, 3, 3, 6));
    EXPECT_EQ(none.GetWidth(), 10u);
}

TEST(CxImageGeometry, ExpandThumbnailAndCanvas) {
    CxImage img = Gradient(4, 2);
    const RGBQUAD red{0, 0, 255, 0};
    CxImage e = img;
    // The margins are left, top, right and bottom: 1 + 4 + 3 = 8 columns and 2 + 2 + 4 = 8 rows,
    // with the old top-left pixel at (1, 2).
    ASSERT_TRUE(e.Expand(1, 2, 3, 4, red));
    EXPECT_EQ(e.GetWidth(), 8u);
    EXPECT_EQ(e.GetHeight(), 8u);
    EXPECT_EQ(e.GetPixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(e.GetPixelColorTop(1, 2).rgbGreen, img.GetPixelColorTop(0, 0).rgbGreen);
    EXPECT_FALSE(e.Expand(-1, 0, 0, 0, red));
    CxImage centred = img;
    // Growing to 9 x 5 leaves 5 columns and 3 rows to share out. Halving rounds down, so 2 go to
    // the left and 1 to the top, and the odd ones go to the right and bottom.
    ASSERT_TRUE(centred.Expand(9, 5, red));
    EXPECT_EQ(centred.GetPixelColorTop(2, 1).rgbGreen, img.GetPixelColorTop(0, 0).rgbGreen);

    CxImage small = img;
    // The 4 x 2 picture keeps its size and is centred: (100 - 4) / 2 = 48 and (100 - 2) / 2 = 49.
    ASSERT_TRUE(small.Thumbnail(100, 100, red));
    EXPECT_EQ(small.GetWidth(), 100u);
    EXPECT_EQ(small.GetHeight(), 100u);
    EXPECT_EQ(small.GetPixelColorTop(48, 49).rgbGreen, img.GetPixelColorTop(0, 0).rgbGreen) << "never enlarged";
    CxImage large = Gradient(400, 100);
    ASSERT_TRUE(large.Thumbnail(100, 100, red));
    EXPECT_EQ(large.GetWidth(), 100u);
    EXPECT_EQ(large.GetPixelColorTop(50, 0).rgbRed, 255) << "padded above the 100 x 25 picture";
}

TEST(CxImageColour, GreyStretchAndDepth) {
    CxImage img = Gradient(16, 16);
    ASSERT_TRUE(img.GrayScale());
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    const RGBQUAD src = Gradient(16, 16).GetPixelColorTop(3, 4);
    // The weights add up to 1000 and the integer division drops the fraction. The source colour
    // comes from a second gradient because img has already been turned grey.
    EXPECT_EQ(img.GetIndex(3, 4), (299 * src.rgbRed + 587 * src.rgbGreen + 114 * src.rgbBlue) / 1000);

    CxImage flat;
    flat.Create(4, 4, 24, 0);
    flat.Clear(RGBQUAD{50, 50, 50, 0});
    // The darkest and brightest values are equal here, so a stretch would have to divide by a
    // range of zero.
    ASSERT_TRUE(flat.HistogramStretch(0));
    EXPECT_EQ(flat.GetPixelColorTop(0, 0).rgbRed, 50) << "a flat picture is left alone";
    CxImage narrow;
    narrow.Create(2, 1, 24, 0);
    narrow.SetPixelColorTop(0, 0, RGBQUAD{100, 100, 100, 0});
    narrow.SetPixelColorTop(1, 0, RGBQUAD{150, 150, 150, 0});
    // The range 100 to 150 is spread over 0 to 255, so the two pixels land on the ends.
    ASSERT_TRUE(narrow.HistogramStretch(0));
    EXPECT_EQ(narrow.GetPixelColorTop(0, 0).rgbRed, 0);
    EXPECT_EQ(narrow.GetPixelColorTop(1, 0).rgbRed, 255);

    CxImage pal = Indexed(6, 6, 8);
    pal.SetTransIndex(2);
    // Read while the picture is still indexed, so that the widened pixel can be compared with its
    // palette colour.
    const RGBQUAD before = pal.GetPixelColorTop(4, 0);
    ASSERT_TRUE(pal.IncreaseBpp(24));
    EXPECT_EQ(pal.GetBpp(), 24u);
    EXPECT_EQ(pal.GetPixelColorTop(4, 0).rgbRed, before.rgbRed);
    EXPECT_EQ(pal.AlphaGet(2, 0), 0) << "the transparent index becomes alpha 0";
    EXPECT_EQ(pal.AlphaGet(3, 0), 255);
}

TEST(CxImageMix, OffsetsCountFromTheBottomLeft) {
    CxImage dst;
    dst.Create(10, 10, 24, 0);
    CxImage logo;
    logo.Create(2, 2, 24, 0);
    logo.Clear(RGBQUAD{0, 0, 255, 0});
    // Red 255 blended over black with alpha 204 gives 204, the value expected below.
    logo.AlphaSet(204);
    // The logo's bottom-left meets destination (0, 0) bottom-left: the bottom-left corner.
    dst.Mix(logo, MixAlphaBlend, 0, 0, false, true);
    EXPECT_EQ(dst.GetPixelColorTop(0, 9).rgbRed, 204);
    // The logo is two rows high and covers rows 8 and 9 from the top, so row 7 must stay black.
    EXPECT_EQ(dst.GetPixelColorTop(0, 7).rgbRed, 0);
    EXPECT_FALSE(dst.AlphaIsValid());
    // Offsets h - H place it at the top.
    CxImage top;
    top.Create(10, 10, 24, 0);
    logo.AlphaSet(255);
    // The offset is added to a destination position to find the logo pixel. With -8, destination
    // column 9 reads logo column 1, so a negative offset moves the logo right and up.
    top.Mix(logo, MixAlphaBlend, 2 - 10, 2 - 10, false, true);
    EXPECT_EQ(top.GetPixelColorTop(9, 0).rgbRed, 255);
    EXPECT_EQ(top.GetPixelColorTop(0, 0).rgbRed, 0);

    // Copying skips the transparent index.
    CxImage white;
    white.Create(3, 1, 0xFFFF, 0);
    white.Clear(RGBQUAD{255, 255, 255, 0});
    CxImage gif = Indexed(3, 1, 8);
    gif.SetTransIndex(1);
    // Index 1 lies at column 1, where the white background must remain; column 0 takes the colour
    // of the indexed picture.
    white.Mix(gif, MixCopyOpaque, 0, 0, false, false);
    EXPECT_EQ(white.GetPixelColorTop(1, 0).rgbRed, 255);
    EXPECT_EQ(white.GetPixelColorTop(0, 0).rgbRed, gif.GetPixelColorTop(0, 0).rgbRed);
}
