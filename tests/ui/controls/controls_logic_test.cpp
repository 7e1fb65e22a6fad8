// The arithmetic and colour rules of the themes and the flat controls,
// without a display.

#include <gtest/gtest.h>

#include <cmath>

#include "platform_ui/kit_gdi.h"
#include "ui/flat_controls.h"
#include "ui/funny_tool_button.h"
#include "ui/quillmarsh_themes.h"

namespace {

using namespace platform_ui;

TEST(KitArithmetic, MulDivRoundsHalfAwayFromZeroAndRefusesZero) {
    // 10 * 3 / 4 is 7.5 and gives 8, and its negative gives -8, while 5 * 120 / 96 is 6.25 and
    // gives 6. A zero divisor yields -1. In the last case the product 0x100000000 does not fit 32
    // bits, so it has to be formed in a wider type; the quotient 0x80000000 then wraps to the
    // smallest int.
    const struct { int a, b, c, expected; } cases[] = {
        {10, 3, 4, 8}, {-10, 3, 4, -8}, {7, 1, 2, 4}, {-7, 1, 2, -4}, {9, 96, 72, 12},
        {5, 120, 96, 6}, {1, 1, 0, -1}, {0x40000000, 4, 2, static_cast<int>(0x80000000u)},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(KitArithmetic, HlsAdjustMovesShareTowardsEndsAndIgnoresFactorsOutsideTheRange) {
    const COLORREF accent = Rgb(49, 106, 197);
    const Hls before = RgbToHls(accent);
    const Hls after = RgbToHls(HlsAdjust(accent, 0, 0.95, -0.05));
    // A positive factor covers that share of the way to white, a negative one of the way to black.
    // The accent's lightness is about 0.48, so 0.95 brings it to about 0.97 and -0.5 to about
    // 0.24.
    EXPECT_NEAR(after.l, before.l + (1 - before.l) * 0.95, 0.01);
    // A saturation this close to white is measured coarsely after rounding.
    EXPECT_NEAR(after.h, before.h, 8.0);
    const Hls darker = RgbToHls(HlsAdjust(accent, 0, -0.5, 0));
    EXPECT_NEAR(darker.l, before.l * 0.5, 0.01);
    EXPECT_NEAR(darker.s, before.s, 0.02);
    // Factors of -2 and 2 leave lightness and saturation as they are; one step per channel is
    // allowed for the trip through HLS and back.
    const COLORREF same = HlsAdjust(accent, 0, -2, 2);
    EXPECT_NEAR(RedOf(same), 49, 1);
    EXPECT_NEAR(GreenOf(same), 106, 1);
    EXPECT_NEAR(BlueOf(same), 197, 1);
    const Hls turned = RgbToHls(HlsAdjust(accent, 50, -2, -2));
    // Hue is an angle in degrees. Adding 360 before the remainder keeps the difference right when
    // the turn passes 360: -310 becomes 50.
    EXPECT_NEAR(std::fmod(turned.h - before.h + 360, 360), 50, 1.5);
}

TEST(FlatColors, BlendColorEndsAndRoundsDown) {
    const COLORREF a = Rgb(32, 10, 200), b = Rgb(43, 21, 101);
    EXPECT_EQ(BlendColor(a, b, 0), a);
    EXPECT_EQ(BlendColor(a, b, -5), a);
    EXPECT_EQ(BlendColor(a, b, 100), b);
    EXPECT_EQ(BlendColor(a, b, 250), b);
    // Rounding down also holds for a falling channel: halfway from 200 to 101 is 150.5 and gives
    // 150. Cutting the difference of -49.5 towards zero instead would give 151.
    EXPECT_EQ(BlendColor(a, b, 50), Rgb(37, 15, 150));
    EXPECT_EQ(BlendColor(flat_palette::kAccent, flat_palette::kWhite, 35), Rgb(0x2C + (255 - 0x2C) * 35 / 100,
                                                                             0x6B + (255 - 0x6B) * 35 / 100,
                                                                             0xAB + (255 - 0xAB) * 35 / 100));
}

TEST(ThemeGeometry, ProgressFillNormalAndMarqueeInBothDirections) {
    // The normal fill is length * pos / range, and the vertical one grows from the bottom: 200 *
    // 25 / 100 = 50, so y is 150. The marquee block is 50 long and sits at offset 75 for half the
    // range and 150 for the whole. Upwards that offset counts from the bottom, 205 - 75 - 50 = 80.
    const struct {
        const char* name;
        wxRect rc;
        bool horizontal, marquee;
        int pos, range;
        wxRect expected;
    } cases[] = {
        {"half, across", {10, 5, 200, 20}, true, false, 50, 100, {10, 5, 100, 20}},
        {"full, across", {10, 5, 200, 20}, true, false, 100, 100, {10, 5, 200, 20}},
        {"quarter, upwards", {0, 0, 20, 200}, false, false, 25, 100, {0, 150, 20, 50}},
        {"marquee across", {0, 0, 205, 20}, true, true, 50, 100, {75, 0, 50, 20}},
        {"marquee at its end", {0, 0, 205, 20}, true, true, 100, 100, {150, 0, 50, 20}},
        {"marquee upwards", {0, 0, 20, 205}, false, true, 50, 100, {0, 80, 20, 50}},
    };
    for (const auto& c : cases) {
        PAINTPROGRESSDATA d;
        d.rc = c.rc;
        d.horizontal = c.horizontal;
        d.marquee = c.marquee;
        d.pos = c.pos;
        d.range = c.range;
        EXPECT_EQ(quillmarsh_detail::ProgressFillRect(d), c.expected) << c.name;
    }
}

TEST(ThemeGeometry, MainWindowSweepRunsFromBlueToDarkBlue) {
    EXPECT_EQ(quillmarsh_detail::MainWindowSweepColor(0.0f), quillmarsh_palette::kBlue);
    EXPECT_EQ(quillmarsh_detail::MainWindowSweepColor(1.0f), quillmarsh_palette::kDarkBlue);
    EXPECT_EQ(quillmarsh_detail::MainWindowSweepColor(0.5f), Rgb(0, 111, 199));
}

TEST(ToolStripLayout, GroupsGapsSeparatorAndSpring) {
    std::vector<ToolStripItem> items(5);
    items[1].separator = true;
    items[3].spring = true;
    // The separator and the spring have width 0 here, as the separator's 9 pixels do not come from
    // this list. The strip keeps 12 pixels at both ends, so the right group starts at 400 - 12 -
    // 38 = 350, and the spring reports that same position. At 150 it would start at 100, inside
    // the left group, which ends at 135.
    const std::vector<int> widths = {50, 0, 40, 0, 30};
    // Left group: 50 + 8, 9 + 8, 40 + 8 = 123; right group: 30 + 8 = 38.
    EXPECT_EQ(ToolStripPositions(items, widths, 0, 400), (std::vector<int>{12, 70, 87, 350, 350}));
    // Too narrow: the right group starts right after the left one.
    EXPECT_EQ(ToolStripPositions(items, widths, 0, 150), (std::vector<int>{12, 70, 87, 135, 135}));
    // The positions include the strip's left bound: 20 + 12 = 32.
    EXPECT_EQ(ToolStripPositions(items, widths, 20, 420)[0], 32);
}

TEST(FlatColors, ListColorsByStageSelectionFocusAndRow) {
    // The paint stage has to answer CDRF_NOTIFYITEMDRAW, or the list would not ask about its
    // items. A selected row is accent coloured only while the list has the focus; otherwise odd
    // rows are tinted and even ones white.
    const struct {
        unsigned stage;
        long item;
        bool selected, focus;
        bool handled;
        long result;
        COLORREF text, back;
    } cases[] = {
        {CDDS_PREPAINT, 0, false, true, true, CDRF_NOTIFYITEMDRAW, 0, 0},
        {CDDS_ITEMPREPAINT, 3, true, true, true, CDRF_NEWFONT, flat_palette::kWhite, flat_palette::kAccent},
        {CDDS_ITEMPREPAINT, 3, true, false, true, CDRF_NEWFONT, flat_palette::kText, flat_palette::kListSelection},
        {CDDS_ITEMPREPAINT, 3, false, true, true, CDRF_NEWFONT, flat_palette::kText, flat_palette::kListOddRow},
        {CDDS_ITEMPREPAINT, 4, false, true, true, CDRF_NEWFONT, flat_palette::kText, flat_palette::kWhite},
        {0x10002, 4, false, true, false, -7, 0, 0},
    };
    for (const auto& c : cases) {
        FlatListDraw d;
        d.stage = c.stage;
        d.item = c.item;
        d.selected = c.selected;
        // The odd start value shows that an unhandled stage leaves the result untouched.
        long result = -7;
        EXPECT_EQ(ApplyFlatListColors(d, c.focus, result), c.handled) << c.stage << " " << c.item;
        EXPECT_EQ(result, c.result);
        // For the other stages the colours in the table are mere fillers.
        if (c.stage == CDDS_ITEMPREPAINT) {
            EXPECT_EQ(d.textColor, c.text) << c.item;
            EXPECT_EQ(d.backColor, c.back) << c.item;
        }
    }
}

TEST(CaptionedButton, CaptionColourByPaletteStateAndOverride) {
    CFunnyToolButton button(nullptr, 100, L"Open", -2);
    const COLORREF text = Rgb(10, 10, 10), shadow = Rgb(128, 128, 128);
    const COLORREF blue = quillmarsh_palette::kBlue, dark = Rgb(32, 32, 32), light = Rgb(208, 224, 240);
    using S = CFunnyToolButton::CaptionState;
    // The state flags are, in order, enabled, hovered, pressed and hover highlight on white. Being
    // disabled wins over hovering, as the last case shows: hovered is set, yet the shadow colour
    // is expected.
    const struct {
        const char* name;
        S state;
        COLORREF accent, expected;
    } cases[] = {
        {"blue, resting", {true, false, false, false}, blue, quillmarsh_palette::kWhite},
        {"blue, hovered on white", {true, true, false, true}, blue, blue},
        {"blue, hovered without highlight", {true, true, false, false}, blue, blue},
        {"blue, disabled", {false, false, false, false}, blue, 0xE28E53},
        {"dark, resting", {true, false, false, false}, dark, 0xDCDCDC},
        {"dark, pressed", {true, false, true, false}, dark, text},
        {"dark, disabled", {false, false, false, false}, dark, shadow},
        {"light, resting", {true, false, false, false}, light, text},
        {"light, hovered on white", {true, true, false, true}, light, blue},
        {"light, disabled", {false, true, false, false}, light, shadow},
    };
    for (const auto& c : cases) EXPECT_EQ(button.CaptionColor(c.state, c.accent, text, shadow), c.expected) << c.name;
    // A caption colour set on the button replaces the palette's choice while it is enabled; the
    // disabled colour stays as it was.
    button.m_captionColor = Rgb(1, 2, 3);
    EXPECT_EQ(button.CaptionColor({true, true, false, true}, blue, text, shadow), Rgb(1, 2, 3));
    EXPECT_EQ(button.CaptionColor({false, false, false, false}, blue, text, shadow), 0xE28E53u);
}

}  // namespace
