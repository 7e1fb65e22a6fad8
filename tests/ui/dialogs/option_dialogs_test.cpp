// The option dialogs' rules without a window: the tables behind their combo
// boxes and radio buttons, the framework's number reading and messages, the
// file-name rule of the rename dialog and the flat settings dialog's geometry.

#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"
#include "ui/field_checks.h"
#include "ui/option_tables.h"
#include "ui/rename_dialog.h"
#include "ui/ui_settings_dialog.h"

namespace {

using namespace vt_ui;

// Pins pure functions and constant tables to literal expected values, without a window or a
// settings record, so the cases can run in any order. The table tests tie a control's row to the
// number stored for it, because a reordered row would silently change what a saved setting means.
// The parsing tests separate text that yields a value from text that yields nullopt. The layout
// tests pass the resolution in as an argument and compare the resulting pixels.
TEST(OptionTables, TiffRowsAndTheRotationsNumbers) {
    // Rows do not follow the numeric order of the codes: 7 is on row 4 but 32946 is on row 5,
    // before 8. A code without a row gives -1, which a wxChoice takes as no selection.
    const struct {
        std::uint16_t code;
        int row;
    } tiff[] = {{0, 0}, {1, 1}, {5, 2}, {32773, 3}, {7, 4}, {32946, 5}, {8, 6}, {2, -1}, {65535, -1}};
    for (const auto& t : tiff) EXPECT_EQ(TiffCompressionRowOf(t.code), t.row) << t.code;
    EXPECT_EQ(std::wstring(TiffCompressionRows()[0].key), L"IDC_RADIO2");
    EXPECT_EQ(std::wstring(TiffCompressionRows()[3].text), L"PackBits");

    // Item -> stored method: not the key numbers.
    const std::int32_t interpolation[] = {1, 2, 4, 5, 3, 6, 8};
    // INTERPOL2 has no item here, and item 4 (INTERPOL6) stores 3, so neither the row nor the
    // key's number can be used as the value.
    const wchar_t* keys[] = {L"INTERPOL1", L"INTERPOL3", L"INTERPOL4", L"INTERPOL5",
                             L"INTERPOL6", L"INTERPOL7", L"INTERPOL8"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(FreeInterpolationValue(i), interpolation[i]) << i;
        EXPECT_EQ(std::wstring(FreeInterpolationRows()[static_cast<std::size_t>(i)].key), keys[i]);
    }
    // The first three items share the value 2. The row has to be kept separately to tell them
    // apart.
    const std::int32_t overflow[] = {2, 2, 2, 4, 5, 6, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(FreeOverflowValue(i), overflow[i]) << i;
    // No selection and rows past the end fall back to item 0's value.
    for (int none : {-1, 7, 100}) {
        EXPECT_EQ(FreeInterpolationValue(none), 1);
        EXPECT_EQ(FreeOverflowValue(none), 2);
    }
    // Unlike the rotation's list, this one includes INTERPOL2: at both rows checked the key's
    // number is the row plus one.
    EXPECT_EQ(std::wstring(InterpolationKeys()[4]), L"INTERPOL5");
    EXPECT_EQ(std::wstring(InterpolationKeys()[17]), L"INTERPOL18");
}

TEST(OptionTables, JpegOptionsPresetsAndPositions) {
    // The arguments are progressive, then optimize. Progressive adds 16 and optimize 8; without
    // progressive a 1 is added, hence 8 + 1 = 9 but 16 + 8 = 24.
    EXPECT_EQ(JpegOptionsFor(false, false), 1);
    EXPECT_EQ(JpegOptionsFor(false, true), 9);
    EXPECT_EQ(JpegOptionsFor(true, false), 16);
    EXPECT_EQ(JpegOptionsFor(true, true), 24);
    ASSERT_EQ(CanvasPresets().size(), 14u);
    EXPECT_EQ(CanvasPresetText(CanvasPresets()[0]), L"100 x 75");
    EXPECT_EQ(CanvasPresetText(CanvasPresets()[10]), L"1280 x 1024");
    EXPECT_EQ(CanvasPresetText(CanvasPresets()[13]), L"1600 x 1050");
    EXPECT_EQ(std::wstring(WatermarkPositionKeys()[3]), L"CENTER");
    EXPECT_EQ(std::wstring(WatermarkPositionKeys()[6]), L"BOTTOM_RIGHT");
    EXPECT_EQ(std::wstring(RenameCaseKeys()[2]), L"UPPERCASE");
}

TEST(FieldChecks, NumbersAsTheFrameworkReadsThem) {
    // Outer blanks and a single sign are accepted. An inner blank, a value beyond long long and a
    // digit outside ASCII (U+0661) are not.
    const struct {
        const wchar_t* text;
        std::optional<long long> value;
    } integers[] = {{L"42", 42},        {L" 42 ", 42},   {L"+7", 7},      {L"-500", -500}, {L"0", 0},
                    {L"", std::nullopt}, {L" ", std::nullopt}, {L"4 2", std::nullopt}, {L"12a", std::nullopt},
                    {L"7.5", std::nullopt}, {L"+-1", std::nullopt}, {L"99999999999999999999", std::nullopt},
                    {L"\x0661", std::nullopt}};
    for (const auto& c : integers) EXPECT_EQ(ParseIntegerText(c.text), c.value) << platform::WideToUtf8(c.text);

    // The decimal sign is a point whatever the language, and 1e999 is refused because it overflows
    // a double. -0 compares equal to 0.0, so its sign is not checked.
    const struct {
        const wchar_t* text;
        std::optional<double> value;
    } numbers[] = {{L"359.9", 359.9}, {L" 12.5 ", 12.5}, {L"1e2", 100.0}, {L".5", 0.5},  {L"-0", 0.0},
                   {L"12,5", std::nullopt}, {L"abc", std::nullopt}, {L"nan", std::nullopt},
                   {L"inf", std::nullopt}, {L"1e999", std::nullopt}, {L"", std::nullopt}};
    for (const auto& c : numbers) EXPECT_EQ(ParseNumberText(c.text), c.value) << platform::WideToUtf8(c.text);

    EXPECT_EQ(FormatNumberText(359), L"359");
    EXPECT_EQ(FormatNumberText(12.5), L"12.5");
    EXPECT_EQ(FormatNumberText(0), L"0");
    EXPECT_EQ(IntegerRangeMessage(1, 5000), L"Please enter an integer between 1 and 5000.");
    EXPECT_EQ(NumberRangeMessage(0, 360), L"Please enter a number between 0 and 360.");
    EXPECT_EQ(MaxCharactersMessage(1000), L"Please enter no more than 1000 characters.");
}

TEST(RenameRules, APrefixOrSuffixStaysInTheFileName) {
    for (const wchar_t* good : {L"", L"web_", L"..x", L"-Übersicht", L"a\\b", L"..."})
        EXPECT_TRUE(IsFileNamePart(good)) << platform::WideToUtf8(good);
    // The explicit length keeps the embedded null; without it the string would end at "x" and be a
    // valid name.
    for (const std::wstring& bad : {std::wstring(L"a/b"), std::wstring(L"../"), std::wstring(L"x\0y", 3)})
        EXPECT_FALSE(IsFileNamePart(bad));
}

TEST(UiSettingsLayout, GeometryAtTheScreensResolution) {
    using namespace ui_settings_layout;
    EXPECT_EQ(Scale(20, 96), 20);
    EXPECT_EQ(Scale(20, 144), 30);
    EXPECT_EQ(Scale(3, 120), 4);  // rounded
    EXPECT_EQ(Scale(20, 0), 20);  // unknown resolution: 96

    // Footer: 2 x 12 + 4 + control height above the bottom, at least 60 high.
    EXPECT_EQ(FooterTop(572, 25, 96), 519);
    EXPECT_EQ(FooterTop(80, 25, 96), 20);
    EXPECT_EQ(FooterTop(50, 25, 96), 50);
    // The margins scale, 12 to 18 and 4 to 6, while the control height of 37 is already in pixels.
    EXPECT_EQ(FooterTop(858, 37, 144), 858 - 36 - 6 - 37);

    // 520 less a margin of 20 on both sides and the scroll bar's 15.
    EXPECT_EQ(ContentWidth(520, 20, 15, 96), 465);
    EXPECT_EQ(ContentWidth(170, 20, 15, 96), 130);  // 115 < 120: no bar subtracted
    EXPECT_EQ(ContentWidth(60, 20, 15, 96), 40);

    // Placed from the right: Apply starts at 640 - 20 - 88 = 532, Cancel at 532 - 10 - 68 = 454.
    // The height 25 + 4 = 29 is centred in the 53 high footer, giving y = 531.
    const Footer f = FooterButtons(640, 572, 519, 25, 30, 40, 50, 96);
    EXPECT_EQ(f.apply, (Rect{640 - 20 - 88, 519 + (53 - 29) / 2, 88, 29}));  // text 50 < 72
    EXPECT_EQ(f.cancel, (Rect{f.apply.x - 10 - 68, f.apply.y, 68, 29}));   // text 40 < 64
    EXPECT_EQ(f.reset, (Rect{20, f.apply.y, 40, 29}));                     // 30 + 4 < 40
    const Footer wide = FooterButtons(640, 572, 519, 25, 900, 100, 100, 96);
    EXPECT_EQ(wide.reset.Right(), wide.cancel.x - 10);  // cut before Cancel
    // Two texts of 100 plus margins already exceed the width of 200, so no room is left for Reset.
    const Footer narrow = FooterButtons(200, 572, 519, 25, 50, 100, 100, 96);
    EXPECT_EQ(narrow.reset.w, 16);  // never below 16

    // The largest offset is content minus view, here 400 - 300 = 100.
    EXPECT_EQ(ClampScroll(50, 400, 300), 50);
    EXPECT_EQ(ClampScroll(150, 400, 300), 100);
    EXPECT_EQ(ClampScroll(-3, 400, 300), 0);
    EXPECT_EQ(ClampScroll(80, 200, 300), 0);  // content shorter than the view

    // 20 is the last count taken as given; 0 and anything from 21 up to the tested 1000 become 3.
    for (int lines : {0, 21, 1000}) EXPECT_EQ(WheelLines(lines), 3) << lines;
    for (int lines : {1, 3, 20}) EXPECT_EQ(WheelLines(lines), lines) << lines;
}

}  // namespace
