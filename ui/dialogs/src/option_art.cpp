/*
 * Paints small square bitmaps and icons in memory, on a white ground, from the text, number,
 * colour or size the caller gives. The drawing goes through a wxMemoryDC kept in an inner block,
 * so the DC is destroyed and lets go of the bitmap before that is converted or returned. The
 * functions share no state.
 */
#include "ui/option_art.h"

#include <wx/dcmemory.h>

#include <algorithm>

#include "ui/flat_drawing.h"

namespace vt_ui {

wxBitmap DrawBadgeIcon(const wxString& text, const wxColour& colour, int size) {
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(colour.ChangeLightness(80)));
        dc.SetBrush(wxBrush(colour));
        dc.DrawRoundedRectangle(1, 1, size - 2, size - 2, size / 6.0);
        wxFont font = *wxNORMAL_FONT;
        font.SetPixelSize(wxSize(0, size * 2 / 5));
        font.MakeBold();
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (size - extent.x) / 2, (size - extent.y) / 2);
    }
    return bitmap;
}

wxIcon DrawGlyphIcon(int glyph) {
    wxBitmap bitmap(32, 32, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        DrawFlatGlyph(dc, glyph, wxPoint(2, 2), 28, flat_palette::kAccent);
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}

wxBitmap DrawAlignIcon(int align, int size) {
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(wxColour(60, 60, 60), std::max(1, size / 12)));
        const int lengths[] = {size * 3 / 4, size / 2, size * 3 / 4, size * 2 / 5};
        for (int i = 0; i < 4; ++i) {
            const int y = size * (i + 1) / 5;
            const int w = lengths[i];
            // Align 0 starts at the left margin, 2 ends at the right margin, and other values
            // centre. With size 24 the second line is 12 long, so x is 3, 9 or 6 in that order.
            const int x = align == 0 ? size / 8 : align == 2 ? size - size / 8 - w : (size - w) / 2;
            dc.DrawLine(x, y, x + w, y);
        }
    }
    return bitmap;
}

}  // namespace vt_ui
