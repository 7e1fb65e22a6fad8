/*
 * Checks how the main dialog's controls are placed when the client area grows, and how a window
 * that gets too small is held at its limits. A layout is first measured on the template's own
 * rectangles and size, then arranged for a larger client area, and each control is compared with
 * its placement rule. The sizing tests pass outer rectangles to ApplySizingLimits, with the
 * dragged edge either given or worked out by DraggedEdge from the rectangles before and after. The
 * work is done on plain rectangles, so the tests open no window themselves.
 */
#include "ui/dialog_layout.h"

#include <gtest/gtest.h>

#include "ui/control_ids.h"

namespace {

using namespace vt_ui;

DialogLayout Measured() {
    DialogLayout layout;
    const DialogTemplate& t = MainDialogTemplate();
    layout.Measure(t.rects, t.clientWidth, t.clientHeight);
    return layout;
}

TEST(DialogLayout, WiderAndTallerMoveEachControlByItsRule) {
    const DialogTemplate& t = MainDialogTemplate();
    const DialogLayout layout = Measured();
    // The two amounts differ so that a width added to a height, or the reverse, cannot pass
    // unnoticed.
    const int dx = 700, dy = 300;
    const auto moved = layout.Arrange(t.clientWidth + dx, t.clientHeight + dy);
    ASSERT_EQ(moved.size(), MainDialogRules().size());
    for (const PlacementRule& rule : MainDialogRules()) {
        SCOPED_TRACE(rule.id);
        const Rect& before = t.rects.at(rule.id);
        const Rect& after = moved.at(rule.id);
        // A rule kind is checked only if it has a case here, so a new kind needs its own.
        switch (rule.h) {
            case HRule::LeftWidth: EXPECT_EQ(after.x, before.x); EXPECT_EQ(after.w, before.w); break;
            case HRule::RightWidth: EXPECT_EQ(after.x, before.x + dx); EXPECT_EQ(after.w, before.w); break;
            case HRule::Stretch: EXPECT_EQ(after.x, before.x); EXPECT_EQ(after.w, before.w + dx); break;
        }
        switch (rule.v) {
            case VRule::BottomHeight: EXPECT_EQ(after.y, before.y + dy); EXPECT_EQ(after.h, before.h); break;
            case VRule::TopHeight: EXPECT_EQ(after.y, before.y); EXPECT_EQ(after.h, before.h); break;
            case VRule::Stretch: EXPECT_EQ(after.y, before.y); EXPECT_EQ(after.h, before.h + dy); break;
        }
    }
    // The rules the window's behaviour rests on, spelled out.
    EXPECT_EQ(moved.at(kIdStart).x, t.rects.at(kIdStart).x + dx);
    EXPECT_EQ(moved.at(kIdAddFiles).x, t.rects.at(kIdAddFiles).x);
    EXPECT_EQ(moved.at(kIdMessageList).h, t.rects.at(kIdMessageList).h + dy);
    EXPECT_EQ(moved.at(kIdViewDetails).y, t.rects.at(kIdViewDetails).y);
}

TEST(DialogLayout, TemplateControlsDoNotOverlapTheVisibleRows) {
    const DialogTemplate& t = MainDialogTemplate();
    // The list sits above the open row, the preview under it, the status row last.
    EXPECT_LT(t.rects.at(kIdMessageList).Bottom(), t.rects.at(kIdAddFiles).y);
    EXPECT_LE(t.rects.at(kIdAddFiles).Bottom(), t.rects.at(kIdPicture).y);
    // At the template's size the preview keeps at least 80 units between its top and the status
    // row.
    EXPECT_LE(t.rects.at(kIdPicture).y + 80, t.rects.at(kIdStatus).y);
    for (const auto& [id, r] : t.rects) {
        SCOPED_TRACE(id);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.Right(), t.clientWidth);
        EXPECT_LE(r.Bottom(), t.clientHeight);
    }
}

TEST(DialogLayout, SizingKeepsTheOppositeEdge) {
    struct Case {
        SizingEdge edge;
        Rect proposed;
        Rect expected;
    };
    // The limits are 1200 by 520, and the edge opposite the dragged one stays put. Dragging the
    // left edge of {400, 50, 900, 600} keeps the right edge at 1300, so x becomes 1300 - 1200 =
    // 100. Dragging a top edge keeps the bottom at 700, so y becomes 700 - 520 = 180. The last
    // case is already large enough and comes back unchanged.
    const Case cases[] = {
        {SizingEdge::Right, {100, 50, 900, 600}, {100, 50, 1200, 600}},
        {SizingEdge::Left, {400, 50, 900, 600}, {100, 50, 1200, 600}},
        {SizingEdge::BottomLeft, {400, 50, 900, 300}, {100, 50, 1200, 520}},
        {SizingEdge::Top, {100, 400, 1300, 300}, {100, 180, 1300, 520}},
        {SizingEdge::Bottom, {100, 400, 1300, 300}, {100, 400, 1300, 520}},
        {SizingEdge::TopRight, {100, 400, 1000, 300}, {100, 180, 1200, 520}},
        {SizingEdge::Right, {0, 0, 1500, 900}, {0, 0, 1500, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        EXPECT_EQ(ApplySizingLimits(c.edge, c.proposed), c.expected);
    }
}

TEST(DialogLayout, TheDraggedEdgeIsTheOneThatMovedAndItIsHeld) {
    // The right edge is at 1400 and the bottom at 750. In the Left case x moves to 500 while 500 +
    // 900 is still 1400, so the left edge was dragged, and holding the width at 1200 gives x =
    // 200.
    const Rect before{100, 50, 1300, 700};
    struct Case {
        Rect after;
        SizingEdge edge;
        Rect held;
    };
    const Case cases[] = {
        {{100, 50, 900, 700}, SizingEdge::Right, {100, 50, 1200, 700}},
        {{500, 50, 900, 700}, SizingEdge::Left, {200, 50, 1200, 700}},
        {{100, 450, 1300, 300}, SizingEdge::Top, {100, 230, 1300, 520}},
        {{100, 50, 1300, 300}, SizingEdge::Bottom, {100, 50, 1300, 520}},
        {{500, 450, 900, 300}, SizingEdge::TopLeft, {200, 230, 1200, 520}},
        {{100, 450, 900, 300}, SizingEdge::TopRight, {100, 230, 1200, 520}},
        {{500, 50, 900, 300}, SizingEdge::BottomLeft, {200, 50, 1200, 520}},
        {{100, 50, 900, 300}, SizingEdge::BottomRight, {100, 50, 1200, 520}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        EXPECT_EQ(DraggedEdge(before, c.after), c.edge);
        EXPECT_EQ(ApplySizingLimits(DraggedEdge(before, c.after), c.after), c.held);
    }
}

TEST(DialogLayout, ComputeAnchorRules) {
    int result = 0;
    const int base = 30;
    // The first call counts back from the extent, 1000 - 20 = 980. The second adds its offset to
    // the base, 30 + 12 = 42.
    ComputeAnchor(false, &result, nullptr, -1, 20, 1000);
    EXPECT_EQ(result, 980);
    ComputeAnchor(true, &result, &base, -2, 12, 1000);
    EXPECT_EQ(result, 42);
}

}  // namespace
