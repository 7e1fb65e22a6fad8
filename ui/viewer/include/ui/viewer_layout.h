#pragma once
// Placement of the archive viewer inside the main window: folder tree,
// splitter and message list over the whole viewer area, and the filter bar
// with the export count in the row of the open button.

#include <optional>

#include "ui/dialog_layout.h"

namespace vt_ui {

inline constexpr int kMinTreeWidth = 420;
inline constexpr int kMaxTreeWidth = 1680;
inline constexpr int kInitialTreeWidth = 600;

struct ViewerLayoutInput {
    int clientWidth = 0;
    Rect list;                       // the list's current rectangle
    int rememberedListTop = 0;       // 0 when not taken
    std::optional<Rect> openButton;  // button 1003
    int treeWidth = kInitialTreeWidth;
    bool filterTextVisible = true;
    bool pickersExist = true;
    int dateLabelTextWidth = 0;  // measured text widths
    int toLabelTextWidth = 0;
    int pickerWidth = 96;
};

struct FilterBarLayout {
    Rect label, field, text, search;
    Rect dateLabel, preset, from, toLabel, to;
    bool dateShown = false;
    int endX = 0;
};

struct ViewerLayout {
    Rect area;
    Rect tree, splitter, list;
    FilterBarLayout bar;
    Rect exportCount;
};

/// The whole placement for one window size.
ViewerLayout ComputeViewerLayout(const ViewerLayoutInput& in);

/// The filter bar from `startX` to the limit `limitX` in the row at `y`.
FilterBarLayout LayoutFilterBar(int startX, int limitX, int y, const ViewerLayoutInput& in);

/// A date picker's width: the control's ideal width or the measured width of
/// a date text with the picker's edges, whichever is larger, within 96..240.
int PickerWidth(int idealWidth, int dateTextWidth, int edgeWidth, int checkWidth, int scrollWidth);

/// The tree width while the splitter is dragged from `startX` to `x`.
int DraggedTreeWidth(int startWidth, int startX, int x);

/// True when (x, y) lies on the splitter widened by 2 pixels on each side.
bool HitsSplitter(const ViewerLayout& layout, int x, int y);

}  // namespace vt_ui
