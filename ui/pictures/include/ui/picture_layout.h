#pragma once
// Placement rules of the picture windows, without the toolkit: where the
// picture control draws its picture, how the preview dialog sizes itself
// and its canvas, and the boxes, texts, grid and scroll ranges of the
// thumbnail buttons.

#include <string>
#include <vector>

namespace vt_ui {

struct LayoutRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const LayoutRect&) const = default;
};

/// Where the picture control draws a picture of w x h in its client area
/// (left, top, cw x ch, inside the one-pixel border): at its own size and
/// centred when smaller on both sides, otherwise scaled to fill the side
/// that limits it and centred on the other.
LayoutRect PlacePictureInControl(unsigned w, unsigned h, int left, int top, int cw, int ch);

/// The preview dialog's window for a picture of pw x ph (each side at least
/// 50) on a screen of screenW x screenH: centred at the picture's size when
/// it fits on both sides, else the whole screen.
LayoutRect PreviewWindowRect(unsigned pw, unsigned ph, int screenW, int screenH);

/// The preview dialog's canvas in a client area of cw x ch: the picture's
/// proportions, as large as fits, centred; empty at (0, 0) for a picture
/// without a side.
LayoutRect PreviewCanvasRect(unsigned pw, unsigned ph, int cw, int ch);

struct ThumbBox {
    int w = 0;
    int h = 0;
    bool operator==(const ThumbBox&) const = default;
};

/// A thumbnail button's picture box for a cell of cellW x cellH: three
/// quarters of the width, three quarters of the height less 20.
ThumbBox CellBox(int cellW, int cellH);

/// The box once a picture of w x h has loaded: a picture larger than the
/// box on a side shrinks it to the picture's proportions (narrow pictures
/// keep the box height, the others its width); the height is at most 67.
ThumbBox FitThumbBox(ThumbBox box, unsigned w, unsigned h);

/// The first 18 characters of a cell's file name.
std::wstring CellCaption(const std::wstring& fileName);

/// A cell's size line: width " x " height, a blank, the bits per pixel, a
/// blank and `bitText`.
std::wstring CellSizeLine(unsigned w, unsigned h, unsigned bpp, const std::wstring& bitText);

/// Columns of cells that fit a client width, 4 pixels apart.
int CellColumns(int clientWidth, int cellWidth);

/// The thumbnail container's grid: the top-left corner of each of `count`
/// cells, 4 pixels apart and 4 from the edge, moved by the origin; a new
/// row starts when less than 0.8 of a cell is left. `rows` receives the
/// number of rows.
struct CellPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CellPoint&) const = default;
};
std::vector<CellPoint> LayoutCells(std::size_t count, int cellW, int cellH, int clientW, int originX, int originY,
                                   int* rows);

/// A scroll bar's range and page, set only when the content is more than
/// 4 pixels larger than the client.
struct ScrollRange {
    bool set = false;
    int range = 0;
    int page = 0;
    bool operator==(const ScrollRange&) const = default;
};
ScrollRange HorizontalCellScroll(int clientLeft, int clientRight, int cellW, int columns, std::size_t cellCount);
ScrollRange VerticalCellScroll(int clientTop, int clientBottom, int cellH, int rows);

}  // namespace vt_ui
