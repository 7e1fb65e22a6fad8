/*
 * Draws a small square icon from a number: the number picks the colour and one of four glyphs, so
 * the same number and size give the same picture.
 */
#include "ui/page_art.h"

#include <wx/dcmemory.h>

namespace vt_ui {

wxBitmap PageIcon(int resource, int size) {
    // A hue of the resource's own, and one of four glyphs over it.
    const unsigned h = static_cast<unsigned>(resource) * 2654435761u;
    // Each channel lies between 60 and 209, dark enough for the white glyph to show.
    const wxColour back(60 + (h >> 8) % 150, 60 + (h >> 16) % 150, 60 + (h >> 24) % 150);
    wxBitmap bmp(size, size, 32);
    {
        // The inner block ends the DC, and so releases the bitmap, before it is returned.
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(back.ChangeLightness(70)));
        dc.SetBrush(wxBrush(back));
        dc.DrawRoundedRectangle(1, 1, size - 2, size - 2, size / 6.0);
        dc.SetPen(wxPen(*wxWHITE, std::max(1, size / 12)));
        const int a = size / 4, b = size - size / 4, m = size / 2;
        // 176 leaves 0, a plus; 171 leaves 3, a circle.
        switch (resource % 4) {
            case 0: dc.DrawLine(a, m, b, m); dc.DrawLine(m, a, m, b); break;
            case 1: dc.DrawLine(a, a, b, b); dc.DrawLine(a, b, b, a); break;
            case 2: dc.DrawLine(a, m, b, m); dc.DrawLine(b, m, m, a); dc.DrawLine(b, m, m, b); break;
            default: dc.SetBrush(*wxTRANSPARENT_BRUSH); dc.DrawCircle(m, m, size / 4); break;
        }
    }
    return bmp;
}

}  // namespace vt_ui
