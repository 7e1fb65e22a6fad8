/*
 * Works out where the viewer's controls go, as plain rectangles from measured sizes, without
 * touching a window. ComputeViewerLayout places the tree, splitter and list, then has
 * LayoutFilterBar fill the row below them. That in turn lets Fit narrow the controls and drops the
 * date controls when they still do not fit.
 */
#include "ui/viewer_layout.h"

#include <algorithm>

namespace vt_ui {
namespace {

struct Widths {
    int label = 110, field = 120, text = 180, dateLabel = 46, preset = 132, picker = 96, to = 14;
};

// Shrinks the controls in their order until the bar fits; the shortfall left.
int Fit(Widths& w, int available, bool withDate) {
    // The constant 102 is three gaps of 6 plus the 84 wide search button; 40 is the gap of 16 plus
    // four of 6. With the default widths the bar needs 512, or 936 with dates.
    int needed = w.label + w.field + w.text + 102;
    if (withDate) needed += w.dateLabel + w.preset + 2 * w.picker + w.to + 40;
    int over = needed - available;
    auto take = [&over](int& width, int minimum) {
        const int r = std::min(over, width - minimum);
        if (r > 0) {
            width -= r;
            over -= r;
        }
    };
    if (over <= 0) return 0;
    take(w.text, 90);
    if (withDate) {
        take(w.preset, 92);
        // Both pickers give up the same width, rounded up: 5 too many takes 3 from each. The -1
        // left over makes the later steps do nothing.
        const int each = std::min((over + 1) / 2, w.picker - 78);
        if (over > 0 && each > 0) {
            w.picker -= each;
            over -= 2 * each;
        }
    }
    take(w.field, 84);
    take(w.label, 62);
    return std::max(0, over);
}

}  // namespace

int PickerWidth(int idealWidth, int dateTextWidth, int edgeWidth, int checkWidth, int scrollWidth) {
    int w = idealWidth;
    // With edges of 2, a check box of 16, a scroll bar of 17 and a date text of 70 this gives 125.
    if (dateTextWidth > 0) w = std::max(w, 4 * edgeWidth + checkWidth + scrollWidth + dateTextWidth + 14);
    if (w <= 0) return 96;
    return std::clamp(w, 96, 240);
}

FilterBarLayout LayoutFilterBar(int startX, int limitX, int y, const ViewerLayoutInput& in) {
    const int available = std::max(120, limitX - startX);
    Widths start;
    start.dateLabel = std::max(46, in.dateLabelTextWidth + 10);
    start.to = std::max(14, in.toLabelTextWidth + 10);
    start.picker = in.pickerWidth;

    Widths w = start;
    const int shortfall = Fit(w, available, true);
    FilterBarLayout bar;
    bar.dateShown = in.filterTextVisible && in.pickersExist && shortfall == 0;
    if (!bar.dateShown) {
        // Starts again from the full widths, so the remaining controls regain what they gave up
        // for the dates.
        w = start;
        Fit(w, available, false);
    }
    int x = startX;
    auto put = [&](Rect& r, int width, int height, int gapAfter) {
        r = {x, y, width, height};
        x += width + gapAfter;
    };
    put(bar.label, w.label, 32, 6);
    put(bar.field, w.field, 220, 6);
    put(bar.text, w.text, 32, 6);
    put(bar.search, 84, 32, 0);
    if (bar.dateShown) {
        x += 16;
        put(bar.dateLabel, w.dateLabel, 32, 6);
        put(bar.preset, w.preset, 220, 6);
        put(bar.from, w.picker, 32, 6);
        put(bar.toLabel, w.to, 32, 6);
        put(bar.to, w.picker, 32, 0);
    }
    bar.endX = x;
    return bar;
}

ViewerLayout ComputeViewerLayout(const ViewerLayoutInput& in) {
    ViewerLayout out;
    const int top = in.rememberedListTop > 0 ? in.rememberedListTop : in.list.y;
    const int right = in.clientWidth - 5;
    const int buttonTop = in.openButton ? in.openButton->y : in.list.Bottom() + 20;
    int bottom = buttonTop - 4;
    if (bottom <= top) bottom = top + 24;
    const int h = std::max(24, bottom - top);
    out.area = {5, top, right - 5, h};

    out.tree = {5, top, in.treeWidth, h};
    out.splitter = {5 + in.treeWidth, top, 7, h};
    const int listX = 5 + in.treeWidth + 11;
    out.list = {listX, top, std::max(120, right - listX), h};

    const int y = top + h + 4;
    const int limit = std::max(listX + 200, right - 72);
    int startX = listX;
    // 936 is the full bar at default widths. With less room the bar starts further left, below the
    // tree, but stays 12 clear of the open button.
    if (limit - listX < 936) {
        startX = std::min(listX, limit - 936);
        startX = std::max(startX, in.openButton ? in.openButton->Right() + 12 : 5);
    }
    out.bar = LayoutFilterBar(startX, limit, y, in);
    const int countX = std::max(out.bar.endX + 12, right - 200);
    out.exportCount = {countX, y, std::max(60, right - countX - 8), 32};
    return out;
}

int DraggedTreeWidth(int startWidth, int startX, int x) {
    return std::clamp(startWidth + (x - startX), kMinTreeWidth, kMaxTreeWidth);
}

bool HitsSplitter(const ViewerLayout& layout, int x, int y) {
    const Rect& s = layout.splitter;
    // Two extra pixels on each side make the narrow strip easier to grab.
    return x >= s.x - 2 && x < s.Right() + 2 && y >= s.y - 2 && y < s.Bottom() + 2;
}

}  // namespace vt_ui
