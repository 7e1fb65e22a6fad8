/*
 * Checks the pure geometry behind the viewer: from a client width and a few measured sizes come
 * the rectangles of tree, splitter, list and filter bar. Input builds one consistent starting
 * point that tests alter before calling ComputeViewerLayout or LayoutFilterBar. No window is
 * created, so the expected pixels do not depend on fonts or a display.
 */
#include "ui/viewer_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace vt_ui;

ViewerLayoutInput Input(int clientWidth) {
    ViewerLayoutInput in;
    in.clientWidth = clientWidth;
    in.list = {5, 36, clientWidth - 10, 400};
    in.rememberedListTop = 36;
    in.openButton = Rect{5, 500, 170, 32};
    in.dateLabelTextWidth = 40;
    in.toLabelTextWidth = 8;
    in.pickerWidth = 130;
    return in;
}

TEST(ViewerLayout, TreeSplitterListAndBarRow) {
    const ViewerLayout l = ComputeViewerLayout(Input(1920));
    // The rows end 4 pixels above the open button, 500 - 4 - 36 = 460 high. The list starts 4
    // pixels after the splitter, 605 + 7 + 4 = 616.
    EXPECT_EQ(l.tree, (Rect{5, 36, 600, 460}));
    EXPECT_EQ(l.splitter, (Rect{605, 36, 7, 460}));
    EXPECT_EQ(l.list, (Rect{616, 36, 1915 - 616, 460}));
    EXPECT_TRUE(l.bar.dateShown);
    EXPECT_EQ(l.bar.label.y, 500);
    EXPECT_EQ(l.bar.label.x, 616);
    EXPECT_EQ(l.bar.search.w, 84);
    EXPECT_EQ(l.bar.field.h, 220);
    EXPECT_EQ(l.exportCount.x, std::max(l.bar.endX + 12, 1915 - 200));
    EXPECT_GE(l.exportCount.w, 60);
}

TEST(ViewerLayout, NarrowWindowShrinksInOrderThenDropsTheDatePart) {
    ViewerLayoutInput in = Input(1200);
    // Wide enough for everything after shrinking: the bar starts left of the list.
    ViewerLayout l = ComputeViewerLayout(in);
    EXPECT_EQ(l.bar.label.x, 187);  // right of the open button + 12
    EXPECT_TRUE(l.bar.dateShown);
    EXPECT_LE(l.bar.endX, 1195 - 72);

    // Too narrow for the date part even at the smallest widths.
    in.treeWidth = 420;
    in.openButton = Rect{5, 500, 700, 32};
    l = ComputeViewerLayout(in);
    EXPECT_FALSE(l.bar.dateShown);
    EXPECT_GE(l.bar.text.w, 90);
    EXPECT_GE(l.bar.label.w, 62);
}

TEST(ViewerLayout, FitShrinksTextThenPresetPickersFieldAndLabel) {
    ViewerLayoutInput in = Input(1920);
    in.dateLabelTextWidth = 36;  // 46
    in.toLabelTextWidth = 4;     // 14
    in.pickerWidth = 100;
    // Full widths: 512 + 46 + 132 + 200 + 14 + 40 = 944.
    FilterBarLayout bar = LayoutFilterBar(0, 944, 0, in);
    EXPECT_TRUE(bar.dateShown);
    EXPECT_EQ(bar.text.w, 180);
    // Of the missing 100 pixels the text gives 90, down to its minimum, and the preset the other
    // 10, from 132 to 122.
    bar = LayoutFilterBar(0, 944 - 100, 0, in);
    EXPECT_EQ(bar.text.w, 90);
    EXPECT_EQ(bar.preset.w, 122);
    // Short by 174: text 90, preset 40, pickers 22 each; the field is still untouched.
    bar = LayoutFilterBar(0, 944 - 90 - 40 - 44, 0, in);
    EXPECT_TRUE(bar.dateShown);
    EXPECT_EQ(bar.preset.w, 92);
    EXPECT_EQ(bar.from.w, 78);
    EXPECT_EQ(bar.field.w, 120);
    // Beyond every minimum: the date part goes and the widths start again.
    bar = LayoutFilterBar(0, 944 - 90 - 40 - 44 - 36 - 48 - 1, 0, in);
    EXPECT_FALSE(bar.dateShown);
    EXPECT_EQ(bar.text.w, 180);
}

TEST(ViewerLayout, SplitterDragAndHit) {
    // 600 + (100 - 605) = 95 would be too narrow, so the lower limit applies.
    EXPECT_EQ(DraggedTreeWidth(600, 605, 100), 420);
    EXPECT_EQ(DraggedTreeWidth(600, 605, 3000), 1680);
    EXPECT_EQ(DraggedTreeWidth(600, 605, 705), 700);
    const ViewerLayout l = ComputeViewerLayout(Input(1920));
    EXPECT_TRUE(HitsSplitter(l, 603, 100));
    // The 7 pixel splitter covers 605 to 611 and can be grabbed 2 pixels beyond either edge.
    EXPECT_TRUE(HitsSplitter(l, 613, 100));
    EXPECT_FALSE(HitsSplitter(l, 614, 100));
    EXPECT_FALSE(HitsSplitter(l, 602, 100));
    EXPECT_EQ(PickerWidth(0, 0, 2, 13, 15), 96);
    EXPECT_EQ(PickerWidth(110, 80, 2, 13, 15), 130);
    EXPECT_EQ(PickerWidth(500, 0, 2, 13, 15), 240);
}

}  // namespace
