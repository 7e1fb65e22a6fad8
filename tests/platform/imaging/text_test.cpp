/*
 * Draws text into small pictures and judges the result by where dark pixels land, so no reference
 * images are needed. Text() prepares the drawing settings, DrawStringEx paints them, and DarkBox()
 * measures the ink that appeared. Heights from MeasureText set the expected limits, which keeps
 * the checks independent of the exact font in use.
 */
#include <gtest/gtest.h>

#include "platform_imaging/cx_image.h"

namespace {

// Starts inside out, so the first dark pixel sets all four sides. The sides are inclusive, and
// right stays -1 when no dark pixel was found.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Bounding box of near-black pixels (rows from the top).
Box DarkBox(const CxImage& img) {
    // Dark means a channel sum below 150: black ink qualifies, while the red background (200, 0,
    // 0) used further down sums to 200 and does not.
    Box b;
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            if (const RGBQUAD c = img.GetPixelColorTop(x, y, false); c.rgbRed + c.rgbGreen + c.rgbBlue < 150) {
                b.left = std::min(b.left, static_cast<int>(x));
                b.right = std::max(b.right, static_cast<int>(x));
                b.top = std::min(b.top, static_cast<int>(y));
                b.bottom = std::max(b.bottom, static_cast<int>(y));
            }
    return b;
}

CxImage White(std::uint32_t w, std::uint32_t h) {
    CxImage img;
    img.Create(w, h, 24, 0);
    img.Clear(RGBQUAD{255, 255, 255, 0});
    return img;
}

CxTextInfo Text(const wchar_t* s, int align) {
    CxTextInfo t;
    CxImage::ClearTextInfo(&t);
    t.text = s;
    t.font.lfHeight = -20;
    t.font.lfFaceName = L"Arial";
    t.align = align;
    return t;
}

}  // namespace

TEST(TextDrawing, MeasureAndAnchors) {
    std::int32_t cx = 0, cy = 0;
    CxLogFont font = Text(L"", 0).font;
    ASSERT_TRUE(CxImage::MeasureText(font, L"Hello", &cx, &cy));
    EXPECT_GT(cx, 30);
    EXPECT_GE(cy, 20);
    std::int32_t cx2 = 0;
    CxImage::MeasureText(font, L"Hello Hello", &cx2, nullptr);
    // The space between the words makes the text wider than two single words.
    EXPECT_GT(cx2, 2 * cx);

    // Alignment 0 puts the left edge of the text at x, 1 its middle and 2 its right edge.
    const struct {
        int align;
        int x;
    } cases[] = {{0, 20}, {1, 150}, {2, 280}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        CxImage img = White(300, 100);
        CxTextInfo t = Text(L"Hello", c.align);
        ASSERT_TRUE(img.DrawStringEx(nullptr, c.x, 80, &t, true));
        const Box b = DarkBox(img);
        ASSERT_GE(b.right, 0) << "something was drawn";
        EXPECT_LE(b.bottom, 80);
        // The y passed to DrawStringEx is the bottom of the text, so the ink lies within one line
        // height above 80.
        EXPECT_GE(b.top, 80 - cy);
        const int anchor = c.align == 0 ? b.left : c.align == 1 ? (b.left + b.right) / 2 : b.right;
        EXPECT_NEAR(anchor, c.x, 4);
    }
    // The left edge is clamped at 0.
    CxImage img = White(300, 100);
    // Right-aligned at 5, a word more than 30 pixels wide would otherwise start left of the
    // picture.
    CxTextInfo t = Text(L"Hello", 2);
    img.DrawStringEx(nullptr, 5, 60, &t, true);
    EXPECT_LE(DarkBox(img).left, 3);
}

TEST(TextDrawing, LinesBoxOpacityAndAlpha) {
    CxImage img;
    img.Create(300, 200, 24, 0);
    img.Clear(RGBQUAD{0, 0, 200, 0});
    // Alpha starts at 0, so a value of 255 found later was put there by the drawing.
    img.AlphaSet(0);
    CxTextInfo t = Text(L"one\r\ntwo\nthree", 0);
    t.opaque = 1;
    t.boxColor = 0x00FFFFFF;
    t.boxOpacity = 0.7f;
    ASSERT_TRUE(img.DrawStringEx(nullptr, 10, 150, &t, true));
    std::int32_t cx = 0, cy = 0;
    CxImage::MeasureText(t.font, L"three", &cx, &cy);
    // Inside the box and away from glyphs: 70 % of the red picture shows.
    const RGBQUAD inside = img.GetPixelColorTop(11, static_cast<std::uint32_t>(150 - 3 * cy + 1), false);
    // Red gives (14000 + 7650) / 100 = 216 and green 7650 / 100 = 76 in whole numbers.
    EXPECT_NEAR(inside.rgbRed, (200 * 70 + 255 * 30) / 100, 2);
    EXPECT_NEAR(inside.rgbGreen, 255 * 30 / 100, 2);
    // Three lines of text above row 150; the top line starts three heights up.
    const Box b = DarkBox(img);
    EXPECT_LE(b.bottom, 150);
    EXPECT_GE(b.top, 150 - 3 * cy);
    EXPECT_LT(b.top, 150 - 2 * cy);
    // Text pixels are opaque on a picture with alpha.
    bool opaqueInk = false;
    // Green below 60 leaves out the blended box at about 76, but the red background has green 0 as
    // well. The alpha test is what separates ink from background.
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 300; ++x)
            if (img.GetPixelColorTop(x, y, false).rgbGreen < 60 && img.AlphaGet(x, y) == 255) opaqueInk = true;
    EXPECT_TRUE(opaqueInk);
    EXPECT_EQ(img.AlphaGet(299, 0), 0) << "outside the block nothing changes";
}

TEST(TextDrawing, IndexedPicturesUseTheirPalette) {
    CxImage img;
    img.Create(100, 40, 1, 0);
    img.Clear(RGBQUAD{255, 255, 255, 0});
    CxTextInfo t = Text(L"Hi", 0);
    t.textColor = 0x000000FF;  // red snaps to black or white
    ASSERT_TRUE(img.DrawStringEx(nullptr, 5, 35, &t, false));
    EXPECT_EQ(img.GetBpp(), 1u);
    // Red has to land on the black entry; as white on white it would leave right at -1.
    EXPECT_GE(DarkBox(img).right, 5);
}
