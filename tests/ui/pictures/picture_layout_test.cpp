// Placement rules of the picture windows: the picture control, the preview
// dialog and the thumbnail buttons with their container.

#include "ui/picture_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace vt_ui;

TEST(PictureLayout, PictureControlDrawsSmallPicturesCentredAndFitsLargeOnes) {
    const struct {
        unsigned w, h;
        int cw, ch;
        LayoutRect expected;
    } cases[] = {
        // The window shrank since the picture was fitted: the width limits.
        {800, 400, 400, 400, {1, 1 + 100, 400, 200}},
        // The height limits.
        {400, 800, 400, 400, {1 + 100, 1, 200, 400}},
        // Smaller on both sides: its own size, centred.
        {100, 50, 400, 300, {1 + 150, 1 + 125, 100, 50}},
        // Exactly the client (as right after SetImage): fills it.
        {400, 300, 400, 300, {1, 1, 400, 300}},
        // One side equal, the other smaller: scaled, not centred at its size.
        {400, 100, 400, 300, {1, 1 + 100, 400, 100}},
        // Nothing to draw.
        {0, 10, 400, 300, {1, 1, 0, 0}},
        {10, 10, 0, 300, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch);
        EXPECT_EQ(PlacePictureInControl(c.w, c.h, 1, 1, c.cw, c.ch), c.expected);
    }
}

TEST(PictureLayout, PreviewWindowIsAtLeastFiftyCentredOrTheWholeScreen) {
    EXPECT_EQ(PreviewWindowRect(20, 20, 1280, 1024), (LayoutRect{615, 487, 50, 50}));
    EXPECT_EQ(PreviewWindowRect(800, 600, 1280, 1024), (LayoutRect{240, 212, 800, 600}));
    EXPECT_EQ(PreviewWindowRect(3000, 2000, 1280, 1024), (LayoutRect{0, 0, 1280, 1024}));
    // Equal to the screen on one side does not fit.
    EXPECT_EQ(PreviewWindowRect(1280, 100, 1280, 1024), (LayoutRect{0, 0, 1280, 1024}));
}

TEST(PictureLayout, PreviewCanvasKeepsTheProportionsCentred) {
    EXPECT_EQ(PreviewCanvasRect(3000, 2000, 1280, 1024), (LayoutRect{0, 85, 1280, 853}));
    EXPECT_EQ(PreviewCanvasRect(1000, 2000, 1280, 1024), (LayoutRect{384, 0, 512, 1024}));
    EXPECT_EQ(PreviewCanvasRect(20, 20, 50, 50), (LayoutRect{0, 0, 50, 50}));
    EXPECT_EQ(PreviewCanvasRect(0, 20, 50, 50), (LayoutRect{}));
}

TEST(PictureLayout, ThumbnailBoxShrinksToThePictureAndIsAtMost67High) {
    EXPECT_EQ(CellBox(120, 106), (ThumbBox{90, 59}));
    const struct {
        ThumbBox box;
        unsigned w, h;
        ThumbBox expected;
    } cases[] = {
        {{90, 60}, 200, 100, {90, 45}},
        {{90, 60}, 100, 200, {45, 60}},
        {{90, 60}, 30, 20, {90, 60}},    // smaller: the box stays, the picture is enlarged to it
        {{120, 80}, 100, 150, {80, 67}},   // narrow: the width follows, the height is cut to 67
        {{120, 90}, 400, 300, {120, 67}},  // 90 from the aspect, cut to 67
        {{90, 60}, 0, 0, {90, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(FitThumbBox(c.box, c.w, c.h), c.expected);
    }
}

TEST(PictureLayout, CellTextsCutTheNameAndReadTheSize) {
    EXPECT_EQ(CellCaption(L"a_rather_long_file_name.jpg"), L"a_rather_long_file");
    EXPECT_EQ(CellCaption(L"short.png"), L"short.png");
    EXPECT_EQ(CellSizeLine(640, 480, 24, L"bit"), L"640 x 480 24 bit");
}

TEST(PictureLayout, CellsFillRowsFourPixelsApartAndScrollRangesCoverTheExcess) {
    int rows = 0;
    // 120-pixel cells in 400 pixels: three in a row (after the third, less
    // than 0.8 of a cell is left).
    const auto points = LayoutCells(7, 120, 100, 400, 0, -30, &rows);
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0], (CellPoint{4, -26}));
    EXPECT_EQ(points[1], (CellPoint{128, -26}));
    EXPECT_EQ(points[2], (CellPoint{252, -26}));
    EXPECT_EQ(points[3], (CellPoint{4, 78}));
    EXPECT_EQ(points[6], (CellPoint{4, 182}));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(CellColumns(400, 120), 3);
    EXPECT_EQ(CellColumns(0, 120), 0);

    // Three rows of 104 in 200 pixels: 8 + 312 - 200 = 120 too many.
    EXPECT_EQ(VerticalCellScroll(0, 200, 100, 3), (ScrollRange{true, 167, 33}));
    EXPECT_EQ(VerticalCellScroll(0, 400, 100, 3), ScrollRange{});
    // Four columns of 124 in 400 pixels: 4 + 496 - 400 = 100 too many, once
    // at least that many cells exist.
    EXPECT_EQ(HorizontalCellScroll(0, 400, 120, 4, 4), (ScrollRange{true, 142, 28}));
    EXPECT_EQ(HorizontalCellScroll(0, 400, 120, 4, 3), ScrollRange{});
}

}  // namespace
