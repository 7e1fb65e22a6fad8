#pragma once
// What the flat controls share: one set of fonts and metrics, the light
// palette with its blue accent, a colour blend, gradient and frame fills,
// sixteen vector glyphs on a 24-unit grid, and a colour rule for list views.

#include <wx/font.h>
#include <wx/gdicmn.h>

#include <vector>

#include "platform_ui/kit_gdi.h"

class wxDC;
class wxWindow;

/// The flat controls' palette (COLORREF 0x00BBGGRR).
namespace flat_palette {
inline constexpr COLORREF kAccent = 0xAB6B2C;
inline constexpr COLORREF kAccentDark = 0x804F1F;
inline constexpr COLORREF kAccentHover = 0xCD8035;
inline constexpr COLORREF kAccentDisabled = 0xDFC4A9;
inline constexpr COLORREF kText = 0x1A1A1A;
inline constexpr COLORREF kDisabledText = 0x8A8A8A;
inline constexpr COLORREF kBandDisabledText = 0xE8D8C8;
inline constexpr COLORREF kFace = 0xFBFBFB;
inline constexpr COLORREF kHoverFace = 0xF5F5F5;
inline constexpr COLORREF kPressedFace = 0xEFEFEF;
inline constexpr COLORREF kFrame = 0xCFCFCF;
inline constexpr COLORREF kSecondaryFrame = 0xB9B9B9;
inline constexpr COLORREF kStripLine = 0xE2E2E2;
inline constexpr COLORREF kBandBottomLine = 0x674519;
inline constexpr COLORREF kStatusBack = 0xDDF6FD;
inline constexpr COLORREF kStatusTopLine = 0xC4E6F0;
inline constexpr COLORREF kStatusCountText = 0x14536B;
inline constexpr COLORREF kStatusText = 0x1F6D8A;
inline constexpr COLORREF kStatusGlyph = 0x0B86B8;
inline constexpr COLORREF kListSelection = 0xF6E9DC;
inline constexpr COLORREF kListOddRow = 0xFAFAFA;
inline constexpr COLORREF kWhite = 0xFFFFFF;
}  // namespace flat_palette

/// The flat controls' fonts ("Segoe UI", or the font system's stand-in
/// for it) for the screen's vertical resolution; created on first use,
/// kept to the end of the process.
struct UiFonts {
    int dpi = 96;
    wxFont body, bodyBold, hint, heading, subtitle, title;
};
const UiFonts& GetUiFonts();
const wxFont& GetBodyFont();
const wxFont& GetBodyBoldFont();
const wxFont& GetHintFont();
const wxFont& GetHeadingFont();
const wxFont& GetSubtitleFont();
const wxFont& GetTitleFont();

/// MulDiv(5, dpi, 96) + MulDiv(9, dpi, 72): 17 at 96 dpi.
int GetLineHeight();
/// Line height + 2 x the system's edge height + 4.
int GetControlHeight();
/// Control height + 4.
int GetButtonHeight();
/// Line height + 10, line height + 31 and control height + 18 (row and
/// section heights for windows that lay out flat rows).
int GetCompactRowHeight();
int GetSectionRowHeight();
int GetFieldRowHeight();

/// max(text width + 2 x margin, minimum) of the window's text on one line,
/// in `font` (null: the window's own); an empty text measures as "W". The
/// minimum for a null window.
int MeasureTextWidth(wxWindow* window, const wxFont* font, int margin, int minimum);

/// `a` for percent 0 or less, `b` for 100 or more, else each channel
/// (a x (100 - percent) + b x percent) / 100.
COLORREF BlendColor(COLORREF a, COLORREF b, int percent);

/// Fills the rectangle and, unless `frame` is -1, frames its edge.
void FillFramed(wxDC& dc, const wxRect& rect, COLORREF fill, COLORREF frame);

/// A rounded rectangle (corner ellipses of 2 x radius) filled and framed
/// in `border` (in `fill` when -1); `FillFramed` for a radius of 1 or less.
void FillRounded(wxDC& dc, const wxRect& rect, COLORREF fill, COLORREF border, int radius);

/// A vertical gradient over a rectangle of the given size at the DC's origin.
void FillGradientRect(wxDC& dc, const wxRect& rect, COLORREF top, COLORREF bottom);

/// Paints `target` row by row with its part of one vertical gradient that
/// spans `reference`; `position` places the target within the reference.
void FillGradientInFrame(wxDC& dc, const wxRect& target, const wxRect& position, const wxRect& reference,
                         COLORREF top, COLORREF bottom);

/// Glyph kinds 1 to 16 (0 and others draw nothing).
namespace flat_glyph {
inline constexpr int kPagePlus = 1, kFolderPlus = 2, kBin = 3, kArrowUp = 4, kArrowDown = 5, kChevronLeft = 6,
                     kChevronRight = 7, kGear = 8, kPageArrowUp = 9, kTwoPages = 10, kJoin = 11, kSplit = 12,
                     kInfo = 13, kOpposedArrows = 14, kArrowBack = 15, kOpenFolder = 16;
}

/// One primitive of a glyph on the 24-unit grid.
struct GlyphPrimitive {
    char kind;  ///< 'L' line, 'R' rectangle, 'C' circle (centre x, centre y, radius)
    int a, b, c, d;
};

/// The primitives of a glyph kind; empty for 0 and kinds above 16.
const std::vector<GlyphPrimitive>& GlyphPrimitives(int kind);

/// Draws a glyph at `origin` with size `size` in `colour`.
void DrawFlatGlyph(wxDC& dc, int kind, const wxPoint& origin, int size, COLORREF colour);

/// Invalidates the whole window (with erase) when it exists.
void InvalidateWindow(wxWindow* window);

/// A list view's custom-draw request for one stage.
struct FlatListDraw {
    unsigned stage = 0;     ///< CDDS_PREPAINT or CDDS_ITEMPREPAINT
    long item = 0;          ///< the row
    bool selected = false;  ///< the row is selected
    COLORREF textColor = 0, backColor = 0;
};
inline constexpr unsigned CDDS_PREPAINT = 0x1, CDDS_ITEMPREPAINT = 0x10001;
inline constexpr long CDRF_NEWFONT = 0x2, CDRF_NOTIFYITEMDRAW = 0x20;

/// The flat colours of a list: true when the stage was handled, with the
/// custom-draw answer in `result`.
bool ApplyFlatListColors(FlatListDraw& draw, bool listHasFocus, long& result);
