/*
 * Works out where the main window's controls go when it is resized. Measure stores each control's
 * rectangle and its distances to the right and bottom client edges, and Arrange later turns those
 * records into rectangles for another client size. Both walk the same rule table, so a control
 * without a rule or without a measured rectangle is left out of the result. Measure has to run
 * first, since Arrange returns an empty map without records. The two sizing functions at the end
 * keep no state and use whole-window rectangles.
 */
#include "ui/dialog_layout.h"

#include "ui/control_ids.h"

namespace vt_ui {

const std::vector<PlacementRule>& MainDialogRules() {
    using H = HRule;
    using V = VRule;
    static const std::vector<PlacementRule> rules = {
        {kIdAddFiles, H::LeftWidth, V::BottomHeight},
        {kIdAddFolder, H::LeftWidth, V::BottomHeight},
        {kIdRemoveSelected, H::LeftWidth, V::BottomHeight},
        {kIdRemoveAll, H::LeftWidth, V::BottomHeight},
        {kIdPicture, H::LeftWidth, V::BottomHeight},
        {kIdFolderStructure, H::LeftWidth, V::BottomHeight},
        {kIdDestinationLabel, H::LeftWidth, V::BottomHeight},
        {kIdDestination, H::Stretch, V::BottomHeight},
        {kIdOptions, H::RightWidth, V::BottomHeight},
        {kIdBrowse, H::RightWidth, V::BottomHeight},
        {kIdViewThumbnails, H::RightWidth, V::TopHeight},
        {kIdViewLargeIcons, H::RightWidth, V::TopHeight},
        {kIdViewSmallIcons, H::RightWidth, V::TopHeight},
        {kIdViewList, H::RightWidth, V::TopHeight},
        {kIdViewDetails, H::RightWidth, V::TopHeight},
        {kIdStart, H::RightWidth, V::BottomHeight},
        {kIdProgress, H::RightWidth, V::BottomHeight},
        {kIdStatus, H::RightWidth, V::BottomHeight},
        {kIdExportCount, H::Stretch, V::BottomHeight},
        {kIdMessageList, H::Stretch, V::Stretch},
        {kIdOptionTabs, H::Stretch, V::BottomHeight},
        {kIdOffer, H::LeftWidth, V::BottomHeight},
    };
    return rules;
}

const DialogTemplate& MainDialogTemplate() {
    // Client area 828 x 600: view buttons over the list at the top, the
    // open row (button and filter bar) under the list, the preview below it,
    // and the status row at the bottom. The converter's controls share the
    // lower rows; the viewer hides them.
    static const DialogTemplate t = {
        828,
        600,
        {
            {kIdViewThumbnails, {654, 4, 30, 28}},
            {kIdViewLargeIcons, {688, 4, 30, 28}},
            {kIdViewSmallIcons, {722, 4, 30, 28}},
            {kIdViewList, {756, 4, 30, 28}},
            {kIdViewDetails, {790, 4, 30, 28}},
            {kIdMessageList, {5, 36, 818, 254}},
            {kIdAddFiles, {5, 296, 170, 32}},
            {kIdAddFolder, {180, 296, 110, 32}},
            {kIdRemoveSelected, {295, 296, 110, 32}},
            {kIdRemoveAll, {410, 296, 100, 32}},
            {kIdExportCount, {520, 296, 303, 32}},
            {kIdPicture, {5, 334, 810, 226}},
            {kIdOptionTabs, {5, 334, 818, 30}},
            {kIdFolderStructure, {5, 536, 150, 24}},
            {kIdDestinationLabel, {160, 538, 70, 20}},
            {kIdDestination, {235, 536, 410, 24}},
            {kIdBrowse, {650, 536, 36, 24}},
            {kIdOptions, {690, 536, 60, 24}},
            {kIdStart, {754, 536, 69, 24}},
            {kIdOffer, {5, 566, 120, 30}},
            {kIdStatus, {420, 570, 200, 24}},
            {kIdProgress, {625, 570, 198, 24}},
        },
    };
    return t;
}

// The result stays untouched for any other anchor, and for -2 without a base, so callers set it
// beforehand. The vertical flag has no effect on the arithmetic.
void ComputeAnchor(bool /*vertical*/, int* result, const int* base, int anchor, int offset, int edge) {
    if (anchor == -1)
        *result = edge - offset;
    else if (anchor == -2 && base != nullptr)
        *result = *base + offset;
}

// Starts afresh, so the rectangles and the client size must describe the same moment; measuring
// again makes the current places the new reference. If no rectangle matches a rule, Measured stays
// false.
void DialogLayout::Measure(const std::map<int, Rect>& rects, int clientWidth, int clientHeight) {
    m_records.clear();
    for (const PlacementRule& rule : MainDialogRules()) {
        auto it = rects.find(rule.id);
        if (it == rects.end()) continue;
        Placement p;
        p.rect = it->second;
        p.rightDistance = clientWidth - it->second.Right();
        p.bottomDistance = clientHeight - it->second.Bottom();
        m_records[rule.id] = p;
    }
}

std::map<int, Rect> DialogLayout::Arrange(int clientWidth, int clientHeight) const {
    std::map<int, Rect> out;
    for (const PlacementRule& rule : MainDialogRules()) {
        auto it = m_records.find(rule.id);
        if (it == m_records.end()) continue;
        const Placement& p = it->second;
        // Left and top start at the measured place and are overwritten only by the rules that keep
        // a distance to the far edge. With the template's start button (right distance 5, bottom
        // distance 40), a 1200 x 700 client gives right 1195 and left 1126, bottom 660 and top
        // 636.
        int left = p.rect.x, right = 0, top = p.rect.y, bottom = 0;
        switch (rule.h) {
            case HRule::LeftWidth: ComputeAnchor(false, &right, &left, -2, p.rect.w, clientWidth); break;
            case HRule::RightWidth:
                ComputeAnchor(false, &right, nullptr, -1, p.rightDistance, clientWidth);
                left = right - p.rect.w;
                break;
            // The left side stays put, so the width takes up the whole change: the template's
            // message list is always 10 narrower than the client. Nothing is clamped here, so the
            // client must be wider than both margins together.
            case HRule::Stretch: ComputeAnchor(false, &right, nullptr, -1, p.rightDistance, clientWidth); break;
        }
        switch (rule.v) {
            case VRule::BottomHeight:
                ComputeAnchor(true, &bottom, nullptr, -1, p.bottomDistance, clientHeight);
                top = bottom - p.rect.h;
                break;
            case VRule::TopHeight: ComputeAnchor(true, &bottom, &top, -2, p.rect.h, clientHeight); break;
            case VRule::Stretch: ComputeAnchor(true, &bottom, nullptr, -1, p.bottomDistance, clientHeight); break;
        }
        out[rule.id] = Rect{left, top, right - left, bottom - top};
    }
    return out;
}

Rect ApplySizingLimits(SizingEdge edge, Rect r) {
    const bool leftEdge = edge == SizingEdge::Left || edge == SizingEdge::TopLeft || edge == SizingEdge::BottomLeft;
    const bool topEdge = edge == SizingEdge::Top || edge == SizingEdge::TopLeft || edge == SizingEdge::TopRight;
    if (r.w < kMinWindowWidth) {
        // Must come before the width is raised, because Right() still needs the proposed width.
        // With x 300 and width 900 the right edge is 1200, so x becomes 0 and that edge stays.
        if (leftEdge) r.x = r.Right() - kMinWindowWidth;
        r.w = kMinWindowWidth;
    }
    if (r.h < kMinWindowHeight) {
        if (topEdge) r.y = r.Bottom() - kMinWindowHeight;
        r.h = kMinWindowHeight;
    }
    return r;
}

// The size decides which axis was dragged and the origin only which side of it, so a move without
// a size change in one axis does not count for that axis. If neither size changed, the answer is
// Left or Right, depending on x alone.
SizingEdge DraggedEdge(const Rect& before, const Rect& after) {
    const bool left = after.x != before.x;
    const bool top = after.y != before.y;
    const bool horizontal = after.w != before.w;
    const bool vertical = after.h != before.h;
    if (horizontal && vertical) {
        if (left) return top ? SizingEdge::TopLeft : SizingEdge::BottomLeft;
        return top ? SizingEdge::TopRight : SizingEdge::BottomRight;
    }
    if (vertical) return top ? SizingEdge::Top : SizingEdge::Bottom;
    return left ? SizingEdge::Left : SizingEdge::Right;
}

}  // namespace vt_ui
