// The effects pipeline on pictures made here: orientation, rotation, grey,
// normalising, colour depth, and where the two watermark layers land.

#include "pictures/effects.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_imaging/cx_image.h"
#include "test_support.h"

namespace {

using imaging_test::Bgr;
using imaging_test::RgbAt;

/// A 24-bit picture whose every pixel has its own colour.
CxImage Numbered(unsigned w, unsigned h) {
    // Red is 40 * x and green 40 * y, both cut to 8 bits. Multiples of 40 repeat modulo 256 only
    // after 32 steps, so colours stay unique up to 32 x 32 pixels.
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_PNG));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            img.SetPixelColorTop(x, y, Bgr(static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), 7));
    return img;
}

CxImage Solid(unsigned w, unsigned h, RGBQUAD c) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24, CX_FORMAT_PNG));
    img.Clear(c);
    return img;
}

// Where the pixel at (x, y) of a transformed w x h source comes from.
using SourceOf = std::function<std::pair<unsigned, unsigned>(unsigned x, unsigned y, unsigned w, unsigned h)>;
// These functions run backwards, from an output pixel to its source pixel, and w and h are the
// source's size even when the output is turned.
const SourceOf kSame = [](unsigned x, unsigned y, unsigned, unsigned) { return std::pair{x, y}; };
const SourceOf kMirror = [](unsigned x, unsigned y, unsigned w, unsigned) { return std::pair{w - 1 - x, y}; };
const SourceOf kFlip = [](unsigned x, unsigned y, unsigned, unsigned h) { return std::pair{x, h - 1 - y}; };
const SourceOf kTurn180 = [](unsigned x, unsigned y, unsigned w, unsigned h) { return std::pair{w - 1 - x, h - 1 - y}; };
// A quarter turn clockwise: for a 4 x 3 source, output (0, 0) comes from (0, 2), the bottom left
// corner.
const SourceOf kRight = [](unsigned x, unsigned y, unsigned, unsigned h) { return std::pair{y, h - 1 - x}; };
// A quarter turn the other way: for a 4 x 3 source, output (0, 0) comes from (3, 0), the top right
// corner.
const SourceOf kLeft = [](unsigned x, unsigned y, unsigned w, unsigned) { return std::pair{w - 1 - y, x}; };
const SourceOf kTranspose = [](unsigned x, unsigned y, unsigned, unsigned) { return std::pair{y, x}; };
// Mirrors across the other diagonal: for a 4 x 3 source, output (0, 0) comes from (3, 2), while
// kTranspose leaves that corner where it is.
const SourceOf kTransverse = [](unsigned x, unsigned y, unsigned w, unsigned h) { return std::pair{w - 1 - y, h - 1 - x}; };

// Sizes are checked first, so that the mapping cannot ask for a source pixel outside the picture.
// A failed ASSERT only leaves this helper, and the calling test goes on with its next case.
void ExpectTransformed(const CxImage& out, const CxImage& src, const SourceOf& from, bool turned) {
    const unsigned w = src.GetWidth();
    const unsigned h = src.GetHeight();
    ASSERT_EQ(out.GetWidth(), turned ? h : w);
    ASSERT_EQ(out.GetHeight(), turned ? w : h);
    for (unsigned y = 0; y < out.GetHeight(); ++y)
        for (unsigned x = 0; x < out.GetWidth(); ++x) {
            const auto [sx, sy] = from(x, y, w, h);
            ASSERT_EQ(RgbAt(out, x, y), RgbAt(src, sx, sy)) << "at " << x << "," << y;
        }
}

TEST(Effects, ExifOrientationDecidesWhenAutoRotateIsOn) {
    // EXIF defines the orientations 1 to 8; the rows for 0 and 9 show that values outside that
    // range leave the picture as it is.
    const struct { int orientation; const SourceOf* from; bool turned; } cases[] = {
        {0, &kSame, false}, {1, &kSame, false}, {2, &kMirror, false}, {3, &kTurn180, false},
        {4, &kFlip, false}, {5, &kTranspose, true}, {6, &kRight, true}, {7, &kTransverse, true},
        {8, &kLeft, true}, {9, &kSame, false},
    };
    CConverterSettings s;
    s.autoRotateExif = 1;
    s.rotation = 90;  // not applied while the EXIF orientation decides
    s.flip = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        // Unequal sides make a missing or needless quarter turn visible in the size alone.
        const CxImage src = Numbered(4, 3);
        CxImage img = src;
        img.nExifOrientation = c.orientation;
        ApplyEffects(&img, 1.0, 1.0, s);
        ExpectTransformed(img, src, *c.from, c.turned);
    }
}

TEST(Effects, RotationFlipAndMirrorOfTheRotatePage) {
    struct Case { int rotation; bool flip, mirror; const SourceOf* from; bool turned; };
    // 270 equals -90, and 45 is ignored because this setting takes quarter turns only. The last
    // row fixes the order: turning right and then mirroring gives the transpose, while mirroring
    // first would give the transverse.
    const Case cases[] = {
        {0, false, false, &kSame, false},     {90, false, false, &kRight, true},
        {180, false, false, &kTurn180, false}, {-90, false, false, &kLeft, true},
        {-180, false, false, &kTurn180, false}, {270, false, false, &kLeft, true},
        {45, false, false, &kSame, false},     {0, true, false, &kFlip, false},
        {0, false, true, &kMirror, false},     {0, true, true, &kTurn180, false},
        {90, false, true, &kTranspose, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << c.flip << " mirror " << c.mirror);
        CConverterSettings s;
        s.rotation = c.rotation;
        s.flip = c.flip;
        s.mirror = c.mirror;
        const CxImage src = Numbered(4, 3);
        CxImage img = src;
        img.nExifOrientation = 6;  // ignored while autoRotateExif is off
        ApplyEffects(&img, 1.0, 1.0, s);
        ExpectTransformed(img, src, *c.from, c.turned);
    }
}

TEST(Effects, FreeAngleTurnsOnlyWhenNotZero) {
    CConverterSettings s;
    // Set while the angle is 0, this must have no effect; the angle alone decides whether the free
    // rotation runs.
    s.freeKeepSize = 1;
    const CxImage src = Numbered(6, 4);
    CxImage img = src;
    ApplyEffects(&img, 1.0, 1.0, s);
    ExpectTransformed(img, src, kSame, false);

    // Without keeping the size, the 6 x 4 picture may become 4 x 6. Nearest neighbour copies
    // source colours unblended, which the exact comparison needs.
    s.freeKeepSize = 0;
    s.freeAngle = 90;
    s.freeInterpolation = INTERP_NEAREST_NEIGHBOUR;
    s.freeOverflow = OVERFLOW_BACKGROUND;
    ApplyEffects(&img, 1.0, 1.0, s);
    ExpectTransformed(img, src, kRight, true);
}

TEST(Effects, GreyAndNormalise) {
    CConverterSettings s;
    s.grayscale = 1;
    CxImage img = Numbered(5, 5);
    ApplyEffects(&img, 1.0, 1.0, s);
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());

    CConverterSettings n;
    n.normalize = 1;
    // Three pixels at 100 and one at 150 are the whole range, so normalising must stretch 100 to 0
    // and 150 to 255.
    CxImage dull = Solid(4, 1, Bgr(100, 100, 100));
    dull.SetPixelColorTop(3, 0, Bgr(150, 150, 150));
    ApplyEffects(&dull, 1.0, 1.0, n);
    EXPECT_EQ(RgbAt(dull, 0, 0), 0x000000u);
    EXPECT_EQ(RgbAt(dull, 3, 0), 0xFFFFFFu);
}

TEST(Effects, PalettePicturesArePromotedUnlessGifOrGreyColours) {
    // bpp is the depth expected afterwards. One coloured value, text or background, is enough to
    // promote an 8-bit picture to 24 bits; GIF stays at 8 even with red text. A COLORREF has red
    // in its low byte, so 0x0000FF is red.
    const struct { std::uint32_t type; COLORREF text, back; unsigned bpp; } cases[] = {
        {CX_FORMAT_BMP, 0x000000, 0xFFFFFF, 8},  // the defaults: grey colours
        {CX_FORMAT_BMP, 0x0000FF, 0xFFFFFF, 24},
        {CX_FORMAT_BMP, 0x000000, 0x00FF00, 24},
        {CX_FORMAT_GIF, 0x0000FF, 0xFFFFFF, 8},
        {CX_FORMAT_PNG, 0x808080, 0x202020, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " text " << c.text << " back " << c.back);
        // No watermark text is set, so the layer's colours decide the promotion even when nothing
        // will be drawn.
        CConverterSettings s;
        s.textLayer.textColor = c.text;
        s.textLayer.backColor = c.back;
        CxImage img;
        ASSERT_TRUE(img.Create(8, 8, 8, c.type));
        ApplyEffects(&img, 1.0, 1.0, s);
        EXPECT_EQ(img.GetBpp(), c.bpp);
    }
}

// The start values lie beyond any pixel, so the first difference sets all four sides through min
// and max. If nothing differs, right stays at -1, and that is what empty tests.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom inclusive
    bool empty() const { return right < 0; }
};

/// The box around every pixel that differs from `background`.
Box Changed(const CxImage& img, std::uint32_t background) {
    Box b;
    for (unsigned y = 0; y < img.GetHeight(); ++y)
        for (unsigned x = 0; x < img.GetWidth(); ++x)
            if (RgbAt(img, x, y) != background) {
                b.left = std::min(b.left, static_cast<int>(x));
                b.right = std::max(b.right, static_cast<int>(x));
                b.top = std::min(b.top, static_cast<int>(y));
                b.bottom = std::max(b.bottom, static_cast<int>(y));
            }
    return b;
}

// Copying at most size - 1 characters leaves the last element alone, so the terminator of an
// overlong text relies on that element already being zero. A shorter text is padded with zeros,
// which wipes whatever was there before.
void SetText(WatermarkLayer& layer, const wchar_t* text) {
    std::wcsncpy(layer.text, text, std::size(layer.text) - 1);
}

TEST(Effects, TextLayerLandsAtEachPosition) {
    const int W = 400;
    const int H = 300;
    for (int position = 0; position <= 6; ++position) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        CConverterSettings s;
        SetText(s.textLayer, L"Mark");
        s.textLayer.position = position;
        // Glyph sizes depend on the fonts installed, so the expected place is worked out from the
        // measured block and not from fixed numbers.
        const WatermarkTextSize block = MeasureWatermarkText(&s.textLayer);
        ASSERT_GT(block.cx, 0);
        ASSERT_GT(block.cy, 0);

        CxImage img = Solid(W, H, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 1.0, s);
        const Box b = Changed(img, 0xFFFFFF);
        ASSERT_FALSE(b.empty());

        // The block's left edge and its bottom row, as the layer places it.
        const int x = position == 0 || position == 4 ? 0 : position == 2 || position == 6 ? W - block.cx : W / 2 - block.cx / 2;
        // Positions 0 to 2 lie along the top, 3 in the centre and 4 to 6 along the bottom. y is
        // the row just below the block: position 5 gives 300, so the text must lie in rows 300 -
        // cy to 299.
        const int y = position < 3 ? block.cy : position == 3 ? H / 2 + block.cy / 2 : H;
        // The letters do not fill the block, whose height includes two spare lines, so the test
        // asks only that they stay inside it.
        EXPECT_GE(b.left, x);
        EXPECT_LE(b.right, x + block.cx);
        EXPECT_GE(b.top, y - block.cy);
        EXPECT_LT(b.bottom, y);
    }
}

TEST(Effects, TextLayerOffsetsAndBoxOpacity) {
    CConverterSettings s;
    SetText(s.textLayer, L"Mark");
    s.textLayer.position = 0;
    CxImage plain = Solid(300, 200, Bgr(255, 255, 255));
    ApplyEffects(&plain, 1.0, 1.0, s);
    // The unshifted text serves as the reference, so the test needs no knowledge of where the
    // glyphs begin inside the block.
    const Box at = Changed(plain, 0xFFFFFF);

    s.textLayer.offsetX = 30;
    s.textLayer.offsetY = 20;
    CxImage shifted = Solid(300, 200, Bgr(255, 255, 255));
    ApplyEffects(&shifted, 1.0, 1.0, s);
    const Box moved = Changed(shifted, 0xFFFFFF);
    EXPECT_EQ(moved.left, at.left + 30);
    // A positive offsetY moves the text down here, whereas the logo at position 4 moves up with
    // it.
    EXPECT_EQ(moved.top, at.top + 20);

    // A white box at 70 % over red keeps 70 % of the red showing.
    CConverterSettings boxed;
    SetText(boxed.textLayer, L"Mark");
    boxed.textLayer.position = 3;
    boxed.textLayer.opaque = 1;
    // The text is as white as the default background colour, so letters and box blend into one
    // even area.
    boxed.textLayer.textColor = 0xFFFFFF;
    CxImage red = Solid(300, 200, Bgr(255, 0, 0));
    ApplyEffects(&red, 1.0, 1.0, boxed);
    int boxPixels = 0;
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 300; ++x) {
            const RGBQUAD c = red.GetPixelColorTop(x, y, false);
            // The default opacity of 70 acts as transparency: white adds 30 % of 255, about 76, to
            // green and blue, while red stays at 255. The range of 72 to 80 allows for rounding.
            if (c.rgbRed == 255 && c.rgbGreen >= 72 && c.rgbGreen <= 80 && c.rgbBlue == c.rgbGreen) ++boxPixels;
        }
    EXPECT_GT(boxPixels, 50);
}

TEST(Effects, MeasureTakesTheFirstLongestLineAndCountsTwoExtraLines) {
    CConverterSettings s;
    // An empty text measures zero both ways; the two spare lines are not added to it.
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cx, 0);
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cy, 0);

    // MeasureText takes another font type, so the fields are carried over one by one to measure
    // with the same font as the layer.
    const CxLogFont font = [&] {
        CxLogFont f;
        f.lfHeight = s.textLayer.font.lfHeight;
        f.lfWeight = s.textLayer.font.lfWeight;
        f.lfFaceName = s.textLayer.font.lfFaceName;
        return f;
    }();
    std::int32_t wideX = 0, lineY = 0, narrowX = 0, unused = 0;
    ASSERT_TRUE(CxImage::MeasureText(font, L"WWW", &wideX, &lineY));
    ASSERT_TRUE(CxImage::MeasureText(font, L"iii", &narrowX, &unused));
    ASSERT_GT(wideX, narrowX);

    SetText(s.textLayer, L"WWW");
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cx, wideX);
    // One line of text and the two extra lines make three.
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cy, 3 * lineY);

    SetText(s.textLayer, L"iii\rWWW");  // equal lengths: the first wins
    // Length is counted in characters and not in drawn width, so the narrow "iii" is measured
    // although "WWW" is wider; the text can be wider than its block.
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cx, narrowX);
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cy, 4 * lineY);

    SetText(s.textLayer, L"ii\r\nWW\rW");  // the line feed counts toward "\nWW"
    // Lines split at the carriage return only, giving "ii", "\nWW" and "W": three lines and two
    // extra. The middle one is longest with three characters, yet its line feed adds no width, so
    // the result equals that of "WW".
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cy, 5 * lineY);
    std::int32_t twoW = 0;
    ASSERT_TRUE(CxImage::MeasureText(font, L"WW", &twoW, &unused));
    EXPECT_EQ(MeasureWatermarkText(&s.textLayer).cx, twoW);
}

/// A logo file: top half blue, bottom half red, opaque; with
/// `clearLeftHalf` its left half is fully transparent.
std::wstring WriteLogo(const vt_test::TempDir& dir, bool clearLeftHalf = false) {
    // Two different halves let the tests see whether the logo was drawn upright and which part of
    // it was cut off.
    CxImage logo;
    EXPECT_TRUE(logo.Create(20, 10, 24, CX_FORMAT_PNG));
    for (unsigned y = 0; y < 10; ++y)
        for (unsigned x = 0; x < 20; ++x) logo.SetPixelColorTop(x, y, y < 5 ? Bgr(0, 0, 255) : Bgr(255, 0, 0));
    if (clearLeftHalf) {
        // The alpha layer has to exist before single values are set. Only columns 0 to 9 are
        // cleared, in all ten rows, so the right half keeps its opacity.
        logo.AlphaCreate();
        for (unsigned y = 0; y < 10; ++y)
            for (unsigned x = 0; x < 10; ++x) logo.AlphaSet(x, y, 0);
    }
    // The two variants get different names, so one test can write both into the same folder.
    const auto path = dir / (clearLeftHalf ? "half.png" : "logo.png");
    EXPECT_TRUE(logo.Save(path, CX_FORMAT_PNG));
    return path.wstring();
}

// As with SetText, the path is cut to fit, and the last element has to be zero already.
void SetLogo(WatermarkLayer& layer, const std::wstring& path) {
    std::wcsncpy(layer.imagePath, path.c_str(), std::size(layer.imagePath) - 1);
}

// Over white, a logo pixel at 20 % transparency keeps 51 of 255 of the white.
constexpr std::uint32_t kLogoRed = 0xFF3333;
// 51 is 0x33. The channel where the logo has 255 stays at 255, because the white beneath has the
// same value there.
constexpr std::uint32_t kLogoBlue = 0x3333FF;

TEST(Effects, LogoLayerLandsAtEachPosition) {
    vt_test::TempDir dir;
    const std::wstring path = WriteLogo(dir);
    const int W = 100;
    const int H = 80;
    // The logo is 20 x 10 on a 100 x 80 picture: centred it starts at (100 - 20) / 2 = 40 and (80
    // - 10) / 2 = 35, and at the far edges at 80 and 70.
    const struct { int position; int left, top; } cases[] = {
        {0, 0, 0}, {1, 40, 0}, {2, 80, 0}, {3, 40, 35}, {4, 0, 70}, {5, 40, 70}, {6, 80, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position);
        CConverterSettings s;
        SetLogo(s.imageLayer, path);
        s.imageLayer.position = c.position;
        CxImage img = Solid(W, H, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 1.0, s);
        const Box b = Changed(img, 0xFFFFFF);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.top, c.top);
        // Box sides are inclusive, so a logo 20 wide ends 19 columns after its left edge.
        EXPECT_EQ(b.right, c.left + 19);
        EXPECT_EQ(b.bottom, c.top + 9);
        // Blue in the top left corner and red in the bottom right one show that the logo is not
        // drawn upside down.
        EXPECT_EQ(RgbAt(img, c.left, c.top), kLogoBlue);
        EXPECT_EQ(RgbAt(img, c.left + 19, c.top + 9), kLogoRed);
    }
}

TEST(Effects, LogoOffsetsScaleAndOwnTransparency) {
    vt_test::TempDir dir;
    const std::wstring path = WriteLogo(dir);
    {
        SCOPED_TRACE("offsets move the logo right and up");
        CConverterSettings s;
        SetLogo(s.imageLayer, path);
        s.imageLayer.position = 4;
        s.imageLayer.offsetX = 5;
        s.imageLayer.offsetY = 3;
        CxImage img = Solid(100, 80, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 1.0, s);
        const Box b = Changed(img, 0xFFFFFF);
        EXPECT_EQ(b.left, 5);
        // Position 4 alone would put the logo in rows 70 to 79; the offset of 3 lifts it to rows
        // 67 to 76.
        EXPECT_EQ(b.top, 67);
        EXPECT_EQ(b.bottom, 76);
    }
    {
        SCOPED_TRACE("both scales below 1 shrink the logo");
        CConverterSettings s;
        SetLogo(s.imageLayer, path);
        s.imageLayer.position = 2;
        CxImage img = Solid(100, 80, Bgr(255, 255, 255));
        ApplyEffects(&img, 0.5, 0.5, s);
        const Box b = Changed(img, 0xFFFFFF);
        // At half scale the logo is 10 x 5, so in the top right corner it starts at column 100 -
        // 10 = 90 and ends at row 4.
        EXPECT_EQ(b.left, 90);
        EXPECT_EQ(b.top, 0);
        EXPECT_EQ(b.bottom, 4);
        EXPECT_EQ(RgbAt(img, 95, 0), kLogoBlue);
    }
    {
        SCOPED_TRACE("one scale of 1 keeps the logo's size");
        CConverterSettings s;
        SetLogo(s.imageLayer, path);
        s.imageLayer.position = 2;
        CxImage img = Solid(100, 80, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 0.5, s);
        // Placed for a logo of half height, so only its red lower half shows.
        EXPECT_EQ(RgbAt(img, 85, 0), kLogoRed);
        // The logo keeps its ten rows but is placed as if it had five, so its rows 5 to 9 land on
        // rows 0 to 4 and row 5 is already white.
        EXPECT_EQ(RgbAt(img, 85, 5), 0xFFFFFFu);
    }
    {
        SCOPED_TRACE("a transparent part of the logo stays transparent");
        CConverterSettings s;
        SetLogo(s.imageLayer, WriteLogo(dir, true));
        s.imageLayer.position = 0;
        CxImage img = Solid(100, 80, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 1.0, s);
        const Box b = Changed(img, 0xFFFFFF);
        // The logo begins at column 0, but its cleared columns 0 to 9 leave the white untouched,
        // so the first change is at column 10.
        EXPECT_EQ(b.left, 10);
        EXPECT_EQ(b.right, 19);
        EXPECT_EQ(RgbAt(img, 12, 8), kLogoRed);
    }
}

TEST(Effects, UnreadableLogoIsSkippedAndTheTextStillDrawn) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "broken.png", "not a picture");
    vt_test::WriteFile(dir / "logo.xyz", "whatever");
    // Three ways to fail: a known extension with unusable content, an unknown extension, and no
    // file at all.
    for (const char* name : {"broken.png", "logo.xyz", "missing.png"}) {
        SCOPED_TRACE(name);
        CConverterSettings s;
        SetLogo(s.imageLayer, (dir / name).wstring());
        CxImage img = Solid(100, 80, Bgr(255, 255, 255));
        ApplyEffects(&img, 1.0, 1.0, s);
        EXPECT_TRUE(Changed(img, 0xFFFFFF).empty());

        SetText(s.textLayer, L"Mark");
        // The bad logo path is still set and the picture is still plain white, so whatever changes
        // now is the text, drawn in spite of the failed logo.
        ApplyEffects(&img, 1.0, 1.0, s);
        EXPECT_FALSE(Changed(img, 0xFFFFFF).empty());
    }
}

TEST(Effects, GreyColourHasThreeEqualBytes) {
    EXPECT_TRUE(IsGrayColor(0x000000));
    EXPECT_TRUE(IsGrayColor(0x7F7F7F));
    EXPECT_TRUE(IsGrayColor(0xFFFFFF));
    // There is no tolerance: a difference of 1 in a single byte already makes a colour.
    EXPECT_FALSE(IsGrayColor(0x7F7F7E));
    EXPECT_FALSE(IsGrayColor(0x0000FF));
    EXPECT_FALSE(IsGrayColor(0x010000));
}

}  // namespace
