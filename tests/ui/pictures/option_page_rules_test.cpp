#include "ui/option_page_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace vt_ui;

TEST(OptionPageRules, SizePresetsByListIndex) {
    struct Case {
        int index;
        std::optional<SizePresetValues> values;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, SizePresetValues{1920, 1080, kUnitPixels}},  // the desktop
        {2, SizePresetValues{100, 100, kUnitPercent}},    // keep original size
        {3, SizePresetValues{320, 200, kUnitPixels}},
        {4, SizePresetValues{640, 480, kUnitPixels}},
        {17, SizePresetValues{1920, 720, kUnitPixels}},   // not 1280 x 720
        {20, SizePresetValues{1024, 768, kUnitPixels}},
        {21, SizePresetValues{10, 10, kUnitPercent}},
        {31, SizePresetValues{100, 100, kUnitPercent}},
        {35, SizePresetValues{400, 400, kUnitPercent}},
        {36, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(SizePreset(c.index, 1920, 1080), c.values);
    }
    EXPECT_EQ(FixedSizePresetTexts().size(), 33u);
    EXPECT_STREQ(FixedSizePresetTexts()[14], L"HD TV 1920 x 720");

    const unsigned kb[] = {20, 50, 100, 200, 500, 1024, 2048, 5120};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(TargetSizePreset(i), kb[i - 1]);
    EXPECT_FALSE(TargetSizePreset(0));
    EXPECT_FALSE(TargetSizePreset(9));
    EXPECT_STREQ(TargetSizePresetTexts().back(), L"5 MB");
}

TEST(OptionPageRules, RotationStaysWithinAHalfTurn) {
    int r = 0;
    std::vector<int> right;
    for (int i = 0; i < 4; ++i) right.push_back(r = RotatedRight(r));
    EXPECT_EQ(right, (std::vector<int>{90, 180, -90, 0}));
    EXPECT_EQ(RotatedLeft(-180), 90);
    EXPECT_EQ(RotatedLeft(0), -90);
    EXPECT_EQ(RotatedLeft(90), 0);
}

TEST(OptionPageRules, SidesBetweenPercentAndPixelsTruncate) {
    EXPECT_EQ(ConvertedSide(50, true, 1280), 640u);
    EXPECT_EQ(ConvertedSide(640, false, 1280), 50u);
    EXPECT_EQ(ConvertedSide(333, false, 1024), 32u);  // 32.5
    EXPECT_EQ(ConvertedSide(33, true, 1000), 330u);
    EXPECT_EQ(ConvertedSide(7, true, 0), 0u);  // no preview side: never a division by zero
}

TEST(OptionPageRules, SmartCroppingNeedsExactSidesAndLocksTheAspect) {
    struct Case {
        int widthUnit, heightUnit, keepAspect, smartCrop, doNotEnlarge;
        ShapeState expected;
    };
    const Case cases[] = {
        // Percent on either side: no smart cropping, and what it held is cleared.
        {kUnitPercent, kUnitPixels, 1, 1, 1, {1, 0, 0, false, false, true, true, true}},
        {kUnitPixels, kUnitPercent, 0, 1, 0, {0, 0, 0, false, false, true, true, true}},
        // Pixels on both: it may be used; when it is, the aspect box is off and locked.
        {kUnitPixels, kUnitPixels, 1, 0, 1, {1, 0, 1, true, true, true, true, true}},
        {kUnitPixels, kUnitPixels, 1, 1, 1, {0, 1, 1, true, true, false, false, false}},
        {kUnitKB, kUnitKB, 1, 1, 0, {0, 1, 0, true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthUnit << "/" << c.heightUnit << " crop " << c.smartCrop);
        EXPECT_EQ(ShapeRules(c.widthUnit, c.heightUnit, c.keepAspect, c.smartCrop, c.doNotEnlarge), c.expected);
    }
}

TEST(OptionPageRules, HiddenRowsCloseUpWithEqualGaps) {
    // The convert page's rows: two radios, the name row, three boxes.
    const std::vector<std::vector<RowControl>> rows = {
        {{1146, true, {20, 66, 500, 22}}},
        {{1147, true, {20, 94, 500, 22}}},
        {{1148, false, {20, 126, 120, 20}}, {1149, false, {145, 122, 390, 28}}},
        {{1150, true, {20, 158, 500, 22}}},
        {{1152, true, {20, 186, 500, 22}}},
        {{1850, true, {20, 214, 500, 22}}},
    };
    const int gap = StackGap(rows[0][0].rect, rows[1][0].rect);
    EXPECT_EQ(gap, 6);
    const auto placed = StackRows(rows, 66, gap);
    const std::vector<int> tops = {placed[0][0].y, placed[1][0].y, placed[3][0].y, placed[4][0].y, placed[5][0].y};
    EXPECT_EQ(tops, (std::vector<int>{66, 94, 122, 150, 178}));
    EXPECT_EQ(placed[2][1], rows[2][1].rect);  // hidden ones stay where they were

    // A row of two shows both, its lower top at the running top.
    auto shown = rows;
    shown[2][0].visible = shown[2][1].visible = true;
    const auto withName = StackRows(shown, 66, 6);
    EXPECT_EQ(withName[2][1].y, 122);
    EXPECT_EQ(withName[2][0].y, 126);
    EXPECT_EQ(withName[3][0].y, 156);

    EXPECT_EQ(StackGap({0, 10, 10, 20}, std::nullopt), 6);
    EXPECT_EQ(StackGap({0, 10, 10, 20}, Rect{0, 31, 10, 20}), 6);  // below 2
    EXPECT_EQ(StackGap({0, 10, 10, 20}, Rect{0, 40, 10, 20}), 10);
}

TEST(OptionPageRules, TheOutputGroupFillsThePageAndTheNameFieldFollows) {
    const Rect group{7, 44, 546, 206};
    const Rect field{145, 122, 390, 28};
    const auto first = LayoutOutputGroupRects(group, field, -1, 800, 400);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->group, (Rect{7, 44, 786, 349}));
    EXPECT_EQ(first->margin, 18);  // the group's right edge less the field's
    ASSERT_TRUE(first->nameFieldWidth);
    EXPECT_EQ(*first->nameFieldWidth, 786 + 7 - 18 - 145);

    // A group at the page's left edge keeps a margin of 7; a tiny page moves nothing.
    const auto edge = LayoutOutputGroupRects({0, 44, 100, 100}, std::nullopt, -1, 300, 300);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->group, (Rect{0, 44, 293, 249}));
    EXPECT_FALSE(LayoutOutputGroupRects(group, field, 18, 90, 400));
    EXPECT_FALSE(LayoutOutputGroupRects(group, field, 18, 800, 140));
    // The field never becomes narrower than 40.
    const auto narrow = LayoutOutputGroupRects(group, field, 18, 160, 400);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(*narrow->nameFieldWidth, 40);
}

}  // namespace
