/*
 * Supplies the shared fonts, row heights, colour blending, fills and line glyphs from which the
 * flat controls paint themselves. The fonts are built once, at the screen resolution found on the
 * first call, and the line height derived from that same resolution is the base of the other
 * heights. Glyphs are stored as strokes on a 24-unit grid and scaled when drawn. The painting
 * helpers keep no state of their own but leave their pen, brush or background mode selected in the
 * drawing context, so callers set what they need afterwards.
 */
#include "ui/flat_drawing.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/window.h>

#include <algorithm>

using namespace platform_ui;

namespace {

wxFont MakeFont(int points, int weight, int dpi) {
    KitLogFont lf;
    lf.face = L"Segoe UI";
    // A negative height asks for the character height without internal leading. At 96 dpi, 9
    // points give -12 and 14 points give -19.
    lf.height = -MulDiv(points, dpi, 72);
    lf.weight = weight;
    return FontFromLogFont(lf);
}

// The index is the glyph's kind number, so entries must keep their places and entry 0 must stay
// empty. 'L' holds a line's two end points, 'R' the left, top, right and bottom edges, 'C' a
// centre and a radius. A new entry also needs a larger array and a wider range check in
// GlyphPrimitives.
const std::vector<GlyphPrimitive> kGlyphs[17] = {
    {},
    {{'R', 5, 3, 19, 21}, {'L', 14, 3, 19, 8}, {'L', 14, 3, 14, 8}, {'L', 14, 8, 19, 8}, {'L', 12, 12, 12, 18},
     {'L', 9, 15, 15, 15}},
    {{'L', 3, 7, 9, 7}, {'L', 9, 7, 11, 9}, {'L', 11, 9, 21, 9}, {'R', 3, 7, 21, 19}, {'L', 12, 12, 12, 17},
     {'L', 9, 14, 15, 14}},
    {{'L', 5, 7, 19, 7}, {'L', 10, 7, 10, 5}, {'L', 10, 5, 14, 5}, {'L', 14, 5, 14, 7}, {'L', 8, 7, 9, 20},
     {'L', 16, 7, 15, 20}, {'L', 9, 20, 15, 20}},
    {{'L', 12, 5, 12, 19}, {'L', 5, 12, 12, 5}, {'L', 12, 5, 19, 12}},
    {{'L', 12, 19, 12, 5}, {'L', 5, 12, 12, 19}, {'L', 12, 19, 19, 12}},
    {{'L', 15, 6, 9, 12}, {'L', 9, 12, 15, 18}},
    {{'L', 9, 6, 15, 12}, {'L', 15, 12, 9, 18}},
    {{'C', 12, 12, 3, 0}, {'L', 12, 2, 12, 5}, {'L', 12, 19, 12, 22}, {'L', 2, 12, 5, 12}, {'L', 19, 12, 22, 12},
     {'L', 5, 5, 7, 7}, {'L', 17, 17, 19, 19}, {'L', 19, 5, 17, 7}, {'L', 7, 17, 5, 19}},
    {{'R', 5, 3, 19, 21}, {'L', 14, 3, 19, 8}, {'L', 12, 17, 12, 10}, {'L', 9, 13, 12, 10}, {'L', 12, 10, 15, 13}},
    {{'R', 3, 4, 11, 20}, {'R', 13, 4, 21, 20}, {'L', 5, 9, 9, 9}, {'L', 5, 13, 9, 13}, {'L', 15, 9, 19, 9},
     {'L', 15, 13, 19, 13}},
    {{'R', 3, 3, 10, 10}, {'R', 3, 14, 10, 21}, {'R', 14, 9, 21, 16}, {'L', 10, 6, 12, 6}, {'L', 12, 6, 12, 12},
     {'L', 10, 18, 12, 18}, {'L', 12, 18, 12, 12}, {'L', 12, 12, 14, 12}},
    {{'R', 3, 9, 10, 16}, {'R', 14, 3, 21, 10}, {'R', 14, 14, 21, 21}, {'L', 10, 12, 12, 12}, {'L', 12, 6, 12, 18},
     {'L', 12, 6, 14, 6}, {'L', 12, 18, 14, 18}},
    {{'C', 12, 12, 9, 0}, {'L', 12, 7, 12, 13}, {'L', 12, 16, 12, 17}},
    {{'L', 6, 8, 18, 8}, {'L', 6, 8, 9, 5}, {'L', 18, 16, 6, 16}, {'L', 18, 16, 15, 19}},
    {{'L', 20, 12, 5, 12}, {'L', 5, 12, 11, 6}, {'L', 5, 12, 11, 18}},
    {{'L', 3, 8, 10, 8}, {'L', 10, 8, 12, 10}, {'L', 12, 10, 21, 10}, {'L', 3, 8, 3, 19}, {'L', 3, 19, 19, 19},
     {'L', 21, 10, 21, 13}, {'L', 19, 19, 22, 12}, {'L', 22, 12, 6, 12}, {'L', 6, 12, 3, 19}},
};

}  // namespace

const UiFonts& GetUiFonts() {
    // Built on first use and kept until the program ends, so the references and pointers handed
    // out stay valid. A later change of resolution does not alter the fonts or the heights.
    static const UiFonts fonts = [] {
        UiFonts f;
        f.dpi = ScreenDpiY();
        f.body = MakeFont(9, 400, f.dpi);
        f.bodyBold = MakeFont(9, 600, f.dpi);
        f.hint = MakeFont(9, 400, f.dpi);
        f.heading = MakeFont(9, 600, f.dpi);
        f.subtitle = MakeFont(11, 600, f.dpi);
        f.title = MakeFont(14, 600, f.dpi);
        return f;
    }();
    return fonts;
}

const wxFont& GetBodyFont() { return GetUiFonts().body; }
const wxFont& GetBodyBoldFont() { return GetUiFonts().bodyBold; }
const wxFont& GetHintFont() { return GetUiFonts().hint; }
const wxFont& GetHeadingFont() { return GetUiFonts().heading; }
const wxFont& GetSubtitleFont() { return GetUiFonts().subtitle; }
const wxFont& GetTitleFont() { return GetUiFonts().title; }

int GetLineHeight() {
    const int dpi = GetUiFonts().dpi;
    // Text height plus a scaled 5-pixel allowance: 5 + 12 = 17 at 96 dpi, 8 + 18 = 26 at 144.
    return MulDiv(5, dpi, 96) + MulDiv(9, dpi, 72);
}

// The heights below build on one another, so a change here also moves buttons and field rows. With
// a line of 17 and an edge of 2, a control is 25, a button 29 and a field row 43 pixels high.
int GetControlHeight() { return GetLineHeight() + 2 * GetSystemMetric(SM_CYEDGE) + 4; }
int GetButtonHeight() { return GetControlHeight() + 4; }
int GetCompactRowHeight() { return GetLineHeight() + 10; }
int GetSectionRowHeight() { return GetLineHeight() + 31; }
int GetFieldRowHeight() { return GetControlHeight() + 18; }

int MeasureTextWidth(wxWindow* window, const wxFont* font, int margin, int minimum) {
    if (window == nullptr) return minimum;
    wxClientDC dc(window);
    dc.SetFont(font != nullptr ? *font : window->GetFont());
    std::wstring text = window->GetLabel().ToStdWstring();
    // An empty label is measured as one letter, so the result is never just the margins.
    if (text.empty()) text = L"W";
    wxRect r;
    DrawKitText(dc, text, r, DT_CALCRECT | DT_SINGLELINE);
    // The margin counts twice: 80 pixels of text with a margin of 18 give 116, unless the minimum
    // is larger.
    return std::max(r.width + 2 * margin, minimum);
}

COLORREF BlendColor(COLORREF a, COLORREF b, int percent) {
    // Percentages outside 0 to 100 return an end colour unchanged, which keeps the channels within
    // range. In between, a channel going from 200 to 100 at 35 percent becomes 165, with fractions
    // dropped.
    if (percent <= 0) return a;
    if (percent >= 100) return b;
    const auto mix = [percent](int x, int y) { return (x * (100 - percent) + y * percent) / 100; };
    return Rgb(mix(RedOf(a), RedOf(b)), mix(GreenOf(a), GreenOf(b)), mix(BlueOf(a), BlueOf(b)));
}

void FillFramed(wxDC& dc, const wxRect& rect, COLORREF fill, COLORREF frame) {
    FillSolidRect(dc, rect, fill);
    // kNoColor means no frame, so the fill reaches the edge.
    if (frame != kNoColor) Draw3dRect(dc, rect, frame, frame);
}

void FillRounded(wxDC& dc, const wxRect& rect, COLORREF fill, COLORREF border, int radius) {
    if (IsRectEmpty(rect)) return;
    if (radius <= 1) return FillFramed(dc, rect, fill, border);
    // The rounded shape is always outlined by the pen, so without a border the outline takes the
    // fill colour and blends in.
    dc.SetPen(wxPen(ToWxColour(border == kNoColor ? fill : border), 1));
    dc.SetBrush(wxBrush(ToWxColour(fill)));
    dc.DrawRoundedRectangle(rect, radius);
}

void FillGradientRect(wxDC& dc, const wxRect& rect, COLORREF top, COLORREF bottom) {
    FillGradientSteps(dc, wxRect(0, 0, rect.width, rect.height), top, bottom, false, std::max(1, rect.height));
}

// Paints the part of a taller gradient that lies behind a smaller area. `target` is where to
// paint, while `position` and `reference` share another coordinate system and only choose the
// colours.
void FillGradientInFrame(wxDC& dc, const wxRect& target, const wxRect& position, const wxRect& reference,
                         COLORREF top, COLORREF bottom) {
    if (reference.height <= 0) return;
    for (int i = 0; i < target.height; ++i) {
        // With a reference 48 high from 0 and a position at 8, the first row has p = 8 and blends
        // at 17 percent. Rows beyond the reference are held at its end colours.
        const int p = std::clamp(position.y + i - reference.y, 0, reference.height);
        const COLORREF c = BlendColor(top, bottom, MulDiv(p, 100, reference.height));
        FillSolidRect(dc, wxRect(target.x, target.y + i, target.width, 1), c);
    }
}

const std::vector<GlyphPrimitive>& GlyphPrimitives(int kind) {
    // An unknown kind yields the empty entry, for which DrawFlatGlyph draws nothing.
    return kind >= 1 && kind <= 16 ? kGlyphs[kind] : kGlyphs[0];
}

void DrawFlatGlyph(wxDC& dc, int kind, const wxPoint& origin, int size, COLORREF colour) {
    const std::vector<GlyphPrimitive>& shape = GlyphPrimitives(kind);
    if (shape.empty()) return;
    // The stroke is 11 percent of the size but at least one pixel, so small glyphs stay visible: a
    // size of 17 gives 2.
    dc.SetPen(wxPen(ToWxColour(colour), std::max(1, MulDiv(size, 11, 100))));
    // Without the transparent brush, rectangles and circles would be filled and hide what lies
    // beneath.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const auto x = [&](int v) { return origin.x + MulDiv(v, size, 24); };
    const auto y = [&](int v) { return origin.y + MulDiv(v, size, 24); };
    for (const GlyphPrimitive& p : shape) {
        switch (p.kind) {
            case 'L':
                dc.DrawLine(x(p.a), y(p.b), x(p.c), y(p.d));
                break;
            case 'R':
                // The width is the difference of two scaled edges, not a scaled width, so the
                // corners meet lines drawn to the same grid points. At size 17, the edges 5 and 19
                // land on 4 and 13, a width of 9, where scaling 14 directly would give 10.
                dc.DrawRectangle(x(p.a), y(p.b), x(p.c) - x(p.a), y(p.d) - y(p.b));
                break;
            case 'C':
                dc.DrawEllipse(x(p.a - p.c), y(p.b - p.c), x(p.a + p.c) - x(p.a - p.c), y(p.b + p.c) - y(p.b - p.c));
                break;
        }
    }
}

void InvalidateWindow(wxWindow* window) {
    if (window != nullptr) window->Refresh(true);
}

// Answers the stages of a list's custom drawing. True means `result` holds the reply to return; on
// false it is left untouched.
bool ApplyFlatListColors(FlatListDraw& draw, bool listHasFocus, long& result) {
    using namespace flat_palette;
    if (draw.stage == CDDS_PREPAINT) {
        // The list sends the per-row stage only if this reply asks for it; without it no row would
        // be coloured.
        result = CDRF_NOTIFYITEMDRAW;
        return true;
    }
    if (draw.stage != CDDS_ITEMPREPAINT) return false;
    result = CDRF_NEWFONT;
    if (draw.selected && listHasFocus) {
        draw.textColor = kWhite;
        draw.backColor = kAccent;
        return true;
    }
    // A selected row in a list without the focus keeps dark text on a muted background. Other rows
    // alternate by index: row 0 is white, row 1 takes the odd-row colour.
    draw.textColor = kText;
    draw.backColor = draw.selected ? kListSelection : (draw.item % 2 != 0 ? kListOddRow : kWhite);
    return true;
}
