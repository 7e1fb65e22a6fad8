/*
 * Does the geometry for pictures, the preview window and the thumbnail grid, with plain numbers
 * and no window access. Picture functions compare aspect ratios to decide which side fills the
 * space, then centre the other. Grid functions place cells with a gap of 4 pixels and work out how
 * far the grid sticks out of the client area, which gives the scroll range.
 */
#include "ui/picture_layout.h"

#include <algorithm>
#include <cwchar>

namespace vt_ui {

LayoutRect PlacePictureInControl(unsigned w, unsigned h, int left, int top, int cw, int ch) {
    if (w == 0 || h == 0 || cw <= 0 || ch <= 0) return {left, top, 0, 0};
    const auto ucw = static_cast<unsigned>(cw), uch = static_cast<unsigned>(ch);
    // A picture smaller in both directions keeps its size and is centred; it is not enlarged.
    if (w < ucw && h < uch)
        return {left + (cw - static_cast<int>(w)) / 2, top + (ch - static_cast<int>(h)) / 2, static_cast<int>(w),
                static_cast<int>(h)};
    const float rW = static_cast<float>(cw) / static_cast<float>(w);
    const float rH = static_cast<float>(ch) / static_cast<float>(h);
    if (rH >= rW) {
        // The product is taken in 64 bits so large pictures don't overflow. A 400 x 200 picture in
        // a 100 x 100 control gets dh = 200 * 100 / 400 = 50 and sits 25 below the top.
        const int dh = static_cast<int>(static_cast<unsigned long long>(h) * ucw / w);
        return {left, top + (ch - dh) / 2, cw, dh};
    }
    const int dw = static_cast<int>(static_cast<unsigned long long>(w) * uch / h);
    return {left + (cw - dw) / 2, top, dw, ch};
}

LayoutRect PreviewWindowRect(unsigned pw, unsigned ph, int screenW, int screenH) {
    const unsigned w = std::max(pw, 50u), h = std::max(ph, 50u);
    // If either side reaches the screen size, the window takes the full screen.
    if (screenW > 0 && screenH > 0 && w < static_cast<unsigned>(screenW) && h < static_cast<unsigned>(screenH))
        return {(screenW - static_cast<int>(w)) / 2, (screenH - static_cast<int>(h)) / 2, static_cast<int>(w),
                static_cast<int>(h)};
    return {0, 0, screenW, screenH};
}

// Unlike PlacePictureInControl, this enlarges small pictures too: 200 x 100 in a 400 x 400 client
// area becomes 400 x 200 at y = 100.
LayoutRect PreviewCanvasRect(unsigned pw, unsigned ph, int cw, int ch) {
    if (pw == 0 || ph == 0 || cw <= 0 || ch <= 0) return {};
    const float r = static_cast<float>(ph) / static_cast<float>(pw);
    if (r > static_cast<float>(ch) / static_cast<float>(cw)) {
        const int w = static_cast<int>(static_cast<float>(ch) / r);
        return {(cw - w) / 2, 0, w, ch};
    }
    const int h = static_cast<int>(static_cast<float>(cw) * r);
    return {0, (ch - h) / 2, cw, h};
}

ThumbBox CellBox(int cellW, int cellH) {
    return {static_cast<int>(static_cast<float>(cellW) * 0.75f), static_cast<int>(static_cast<float>(cellH) * 0.75f - 20.0f)};
}

ThumbBox FitThumbBox(ThumbBox box, unsigned w, unsigned h) {
    // A negative box side counts as 0 here, since a direct cast to unsigned would make it huge and
    // hide that the picture is too big.
    if (w != 0 && h != 0 && (h > static_cast<unsigned>(std::max(box.h, 0)) || w > static_cast<unsigned>(std::max(box.w, 0)))) {
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        if (w < h)
            box.w = static_cast<int>(static_cast<float>(box.w) / (fh / fw));
        else
            box.h = static_cast<int>(static_cast<float>(box.w) * fh / fw);
    }
    // The cap comes after the fitting and leaves the width alone. For a box 120 wide, an 800 x 400
    // picture gives height 60, under the cap.
    box.h = std::min(box.h, 67);
    return box;
}

std::wstring CellCaption(const std::wstring& fileName) { return fileName.substr(0, 18); }

std::wstring CellSizeLine(unsigned w, unsigned h, unsigned bpp, const std::wstring& bitText) {
    return std::to_wstring(w) + L" x " + std::to_wstring(h) + L" " + std::to_wstring(bpp) + L" " + bitText;
}

int CellColumns(int clientWidth, int cellWidth) {
    if (cellWidth + 4 <= 0) return 0;
    return std::max(0, clientWidth) / (cellWidth + 4);
}

std::vector<CellPoint> LayoutCells(std::size_t count, int cellW, int cellH, int clientW, int originX, int originY,
                                   int* rows) {
    std::vector<CellPoint> points;
    points.reserve(count);
    int x = 0, y = 0, r = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (x == 0) ++r;
        points.push_back({originX + x + 4, originY + y + 4});
        x += cellW + 4;
        // A row ends when less than 80 percent of a cell step is left, so the last column may be
        // partly cut off. With cellW 100 and clientW 300, two cells leave 92, above 83.2, and a
        // third is placed although it ends past the edge.
        if (static_cast<float>(cellW + 4) * 0.8f > static_cast<float>(clientW - x)) {
            x = 0;
            y += cellH + 4;
        }
    }
    if (rows) *rows = r;
    return points;
}

namespace {
// The second value less the third is about excess + 14: an excess of 86 gives 125 and 25.
ScrollRange RangeFor(int excess) {
    if (excess <= 4) return {};
    return {true, static_cast<int>(static_cast<float>(excess + 14) * 1.25f),
            static_cast<int>(static_cast<float>(excess + 14) * 0.25f)};
}
}  // namespace

ScrollRange HorizontalCellScroll(int clientLeft, int clientRight, int cellW, int columns, std::size_t cellCount) {
    const int excess = clientLeft + 4 + (cellW + 4) * columns - clientRight;
    // The negative test must come before the cast to an unsigned type. Fewer cells than columns
    // means the first row isn't full, so no range is given.
    if (columns < 0 || cellCount < static_cast<std::size_t>(columns)) return {};
    return RangeFor(excess);
}

ScrollRange VerticalCellScroll(int clientTop, int clientBottom, int cellH, int rows) {
    return RangeFor(clientTop + 8 + (cellH + 4) * rows - clientBottom);
}

}  // namespace vt_ui
