// The converter's arithmetic: quotes, colours, the box, the target size,
// smart crop and canvas placement, and how its number options are read.

#include "ui/command_line_conversion.h"

#include <gtest/gtest.h>

#include "ui/command_line_options.h"

namespace {

// The order of the two steps shows in the results: `" spaced "` loses its quotes first and its
// inner spaces after that, while spaces outside the quotes shield them from removal. One quote
// goes from each end, so a doubled pair leaves a single pair, and a lone quote gives an empty
// string.
TEST(CommandLineConversion, StripQuotesRemovesOneQuoteEachSideThenTrims) {
    const struct { const wchar_t* in; const wchar_t* out; } cases[] = {
        {L"\"/tmp/a b.jpg\"", L"/tmp/a b.jpg"},
        {L"\" spaced \"", L"spaced"},
        {L"plain", L"plain"},
        {L"\"", L""},
        {L"\"\"x\"\"", L"\"x\""},
        {L"  \"q\"  ", L"\"q\""},  // the quotes come off before the trimming
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "in=" << c.in);
        EXPECT_EQ(StripQuotes(c.in), c.out);
    }
}

// Digits are taken in pairs, and a pair with a bad character still yields a byte, so later pairs
// stay aligned: "1z2y" gives 0x10 and 0x20, each high half kept with a zero low half, and "zz12"
// gives 0x00 before 0x12.
TEST(CommandLineConversion, HexToBytesKeepsTheLastGoodHalfForOtherCharacters) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(HexToBytes(L"FF00a0"), (Bytes{0xFF, 0x00, 0xA0}));
    EXPECT_EQ(HexToBytes(L"ff00a"), (Bytes{0xFF, 0x00}));  // a last odd digit is ignored
    EXPECT_EQ(HexToBytes(L"zz12"), (Bytes{0x00, 0x12}));
    EXPECT_EQ(HexToBytes(L"1z2y"), (Bytes{0x10, 0x20}));
    EXPECT_EQ(HexToBytes(L"8g"), (Bytes{0x80}));
    EXPECT_TRUE(HexToBytes(L"").empty());
}

// The text is in red, green, blue order but the result holds red in its lowest byte, so "#123456"
// comes back as 0x563412. Digits after the sixth are ignored. A missing "#" or fewer than six
// digits gives white.
TEST(CommandLineConversion, CanvasColourFromHashRrggbbElseWhite) {
    const struct { const wchar_t* in; std::uint32_t colour; } cases[] = {
        {L"#FF0000", 0x0000FF},  // red, as 0x00BBGGRR
        {L"#00ff00", 0x00FF00},
        {L"#0000ff", 0xFF0000},
        {L"#123456", 0x563412},
        {L"#12345678", 0x563412},
        {L"FF0000", 0xFFFFFF},  // no "#"
        {L"#ff", 0xFFFFFF},     // too short: not read past its end
        {L"#12345", 0xFFFFFF},
        {L"#", 0xFFFFFF},
        {L"", 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cc=" << c.in);
        EXPECT_EQ(ParseCanvasColor(c.in), c.colour);
    }
}

// A missing width is filled from the picture without aspect, but from the given height with it, so
// -h 600 alone makes a 600 x 600 box. With neither option the width stays 0, which the target
// size, crop and resample steps take as no box.
TEST(CommandLineConversion, BoxFromWidthAndHeightOptions) {
    const PictureSize picture{1024, 768};
    const struct { unsigned w, h; bool aspect; PictureSize box; } cases[] = {
        {800, 600, false, {800, 600}},
        {800, 600, true, {800, 600}},
        {0, 600, false, {1024, 600}},
        {0, 600, true, {600, 600}},
        {800, 0, false, {800, 768}},
        {800, 0, true, {800, 800}},
        {0, 0, false, {0, 768}},
        {0, 0, true, {0, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " aspect=" << c.aspect);
        EXPECT_EQ(ResizeBox(c.w, c.h, c.aspect, picture), c.box);
    }
}

TEST(CommandLineConversion, TargetSizeForEachMode) {
    // The field box2 is the box after a possible turn, and size is what the picture is resampled
    // to. They differ when the aspect is kept or when a smart crop has to cover the box.
    struct Case {
        const char* name;
        PictureSize picture, box;
        SizeFlags flags;
        PictureSize box2, size;
    };
    // With aspect, one side of the box rules and the other is not a limit: 800 x 1000 in a
    // 1024-wide box becomes 1000 * 1024 / 800 = 1280 high, well over 768. Height priority reverses
    // this, 1000 * 600 / 800 = 750 wide. Smart crop picks the side that leaves no gap, so 1000 x
    // 800 covers 500 x 500 as 625 x 500. Fractions are dropped, as in 533 for 533.33.
    const Case cases[] = {
        {"box kept as given", {2048, 1536}, {1024, 768}, {}, {1024, 768}, {1024, 768}},
        {"aspect follows the width", {3000, 2000}, {800, 800}, {.aspect = true}, {800, 800}, {800, 533}},
        {"only -h, no aspect", {1000, 800}, {1000, 600}, {}, {1000, 600}, {1000, 600}},
        {"only -h with aspect", {1000, 800}, {600, 600}, {.aspect = true}, {600, 600}, {600, 480}},
        {"height priority", {1000, 800}, {600, 600}, {.aspect = true, .heightPriority = true}, {600, 600}, {750, 600}},
        {"height priority without aspect", {1000, 800}, {640, 600}, {.heightPriority = true}, {640, 600}, {640, 600}},
        {"portrait in a landscape box", {800, 1000}, {1024, 768}, {.aspect = true}, {1024, 768}, {1024, 1280}},
        {"switch sides turns the box", {800, 1000}, {1024, 768}, {.aspect = true, .switchSides = true}, {768, 1024}, {768, 960}},
        {"landscape in a portrait box", {1000, 800}, {600, 900}, {.aspect = true, .switchSides = true}, {900, 600}, {900, 720}},
        {"switch sides on a square picture", {500, 500}, {600, 900}, {.switchSides = true}, {600, 900}, {600, 900}},
        {"smart crop covers the box by height", {1000, 800}, {500, 500}, {.smartCrop = true}, {500, 500}, {625, 500}},
        {"smart crop covers the box by width", {800, 1000}, {500, 500}, {.smartCrop = true}, {500, 500}, {500, 625}},
        {"smart crop without a box width", {1000, 800}, {0, 800}, {.smartCrop = true}, {0, 800}, {0, 800}},
        {"no box", {1000, 800}, {0, 800}, {.aspect = true}, {0, 800}, {0, 0}},
        {"no box is not turned", {1000, 800}, {0, 800}, {.aspect = true, .switchSides = true}, {0, 800}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetGeometry g = ComputeTargetSize(c.box, c.picture, c.flags);
        EXPECT_EQ(g.box, c.box2);
        EXPECT_EQ(g.size, c.size) << g.size.width << "x" << g.size.height;
    }
}

// A target with a zero side, or one equal to the picture, needs no work. Under notSmaller both
// sides must be below the picture's, so 1100 x 700 is refused for its width although its height
// would shrink.
TEST(CommandLineConversion, ResampleOnlyWhenTheSizeChangesAndNotSmallerAllows) {
    const PictureSize picture{1024, 768};
    const struct { PictureSize target; bool notSmaller, resample; } cases[] = {
        {{800, 600}, false, true},
        {{800, 600}, true, true},
        {{2048, 1536}, false, true},
        {{2048, 1536}, true, false},
        {{1100, 700}, true, false},  // wider: no
        {{900, 768}, true, false},   // as high: no
        {{1024, 768}, false, false},
        {{0, 768}, false, false},
        {{1024, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.width << "x" << c.target.height << " notSmaller=" << c.notSmaller);
        EXPECT_EQ(NeedsResample(c.target, picture, c.notSmaller), c.resample);
    }
}

TEST(CommandLineConversion, SmartCropKeepsTheCentre) {
    // The surplus is 625 - 500 = 125, and 125 / 2 = 62 comes off each side, which puts the right
    // edge at 625 - 62 = 563. The odd pixel stays inside the rectangle.
    EXPECT_EQ(SmartCropRect({625, 500}, {500, 500}), (CropRect{62, 0, 563, 500}));
    EXPECT_EQ(SmartCropRect({500, 625}, {500, 500}), (CropRect{0, 62, 500, 563}));
    EXPECT_EQ(SmartCropRect({500, 500}, {500, 500}), (CropRect{0, 0, 500, 500}));
    // A picture left smaller than the box is kept whole.
    EXPECT_EQ(SmartCropRect({300, 200}, {500, 500}), (CropRect{0, 0, 300, 200}));
    // A box without a width asks for no crop, so the rectangle covers the whole picture.
    EXPECT_EQ(SmartCropRect({1000, 800}, {0, 800}), (CropRect{0, 0, 1000, 800}));
}

// Margins are half the spare room rounded down, (1600 - 1024) / 2 = 288. With less than two pixels
// to spare on a side, the picture is first scaled to the canvas with its aspect kept: 3000 x 1000
// on 800 x 600 becomes 800 x 266, and (600 - 266) / 2 = 167. A side that would round to 0 is held
// at 1, as for 10000 x 1.
TEST(CommandLineConversion, CanvasCentresOrFitsFirst) {
    const struct { PictureSize picture, canvas, fitted; unsigned dx, dy; } cases[] = {
        {{1024, 768}, {1600, 1200}, {1024, 768}, 288, 216},
        {{1024, 768}, {1027, 771}, {1024, 768}, 1, 1},
        {{1024, 768}, {1025, 1000}, {1025, 768}, 0, 116},  // 1 pixel of room: fitted first
        {{2048, 1536}, {1600, 1200}, {1600, 1200}, 0, 0},
        {{3000, 1000}, {800, 600}, {800, 266}, 0, 167},
        {{1000, 3000}, {800, 600}, {200, 600}, 300, 0},
        {{10000, 1}, {100, 100}, {100, 1}, 0, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height << " on " << c.canvas.width
                                        << "x" << c.canvas.height);
        const CanvasPlacement p = PlaceOnCanvas(c.picture, c.canvas);
        EXPECT_EQ(p.fitted, c.fitted) << p.fitted.width << "x" << p.fitted.height;
        EXPECT_EQ(p.dx, c.dx);
        EXPECT_EQ(p.dy, c.dy);
    }
}

// Leading digits count, so "7x" is 7, and quotes are removed before reading. Text without a
// number, a value outside 1 to 18 and one too long for an integer all fall back to 5.
TEST(CommandLineConversion, InterpolationOutsideItsRangeIsTheDefault) {
    const struct { const wchar_t* in; int method; } cases[] = {
        {L"1", 1}, {L"5", 5}, {L"18", 18}, {L"7x", 7}, {L"\"3\"", 3},
        {L"0", 5}, {L"19", 5}, {L"-3", 5}, {L"abc", 5}, {L"", 5}, {L"99999999999999999999", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interpolation=" << c.in);
        EXPECT_EQ(InterpolationFromOption(c.in), c.method);
    }
}

// An absent or unreadable size is not an error: it reads as 0, meaning the side was not given. A
// negative value or one too large for an unsigned number is refused, with a message that names the
// option.
TEST(CommandLineConversion, SizeOptionsRefuseNegativeAndHugeValues) {
    const struct { const wchar_t* line; bool ok; unsigned value; } cases[] = {
        {L"-w 800", true, 800},
        {L"-w \"800\"", true, 800},
        {L"-h 600", true, 0},  // -w absent
        {L"-w", true, 0},      // no value
        {L"-w abc", true, 0},
        {L"-w 12px", true, 12},
        {L"-w -5", false, 0},
        {L"-w 99999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line);
        CCommandLineOptions options;
        options.Parse(c.line);
        // The starting value tells "set to 0" apart from "not written": success must replace 1234,
        // and a refusal must leave it alone.
        unsigned value = 1234;
        std::wstring error;
        ASSERT_EQ(ReadSizeOption(options, L"-w", value, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_NE(error.find(L"-w"), std::wstring::npos);
            EXPECT_EQ(value, 1234u);
        }
    }
}

}  // namespace
