/*
 * Draws icons and offer pictures in code, using three shared colours. The icons are laid out on a
 * 16-unit grid that Square scales to the wanted size and gives a transparent background; the two
 * larger pictures use pixel positions and stay opaque. In each case the drawing context is closed
 * before the bitmap is used further.
 */
#include "ui/maker_art.h"

#include <wx/dcmemory.h>

#include <algorithm>

namespace vt_ui {
namespace {

const wxColour kBlue(0, 122, 217);
const wxColour kGreen(122, 181, 0);
const wxColour kGold(240, 170, 30);

// A transparent square to draw on; `paint` draws with the given scale unit.
template <typename Paint>
wxBitmap Square(int size, Paint paint) {
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // One unit is a sixteenth of the side: 1.5 pixels for a 24-pixel icon.
        paint(dc, size / 16.0);
    }
    wxImage image = bitmap.ConvertToImage();
    // Pure white becomes transparent wherever it occurs, which is why the arrows are painted in
    // 250, 250, 250.
    image.SetMaskColour(255, 255, 255);
    image.InitAlpha();  // the white around the drawing becomes transparent
    return wxBitmap(image);
}

// Fractions are cut off, not rounded: at 1.5 pixels per unit, x = 12.5 gives 18.75 and so 18.
wxPoint P(double u, double x, double y) { return wxPoint(static_cast<int>(u * x), static_cast<int>(u * y)); }

// Here top is the tip's height in units; the arrow reaches 9 units further down. The polygon
// closes itself from the last point to the tip.
void Arrow(wxDC& dc, double u, double top) {
    const wxPoint head[] = {P(u, 8, top),        P(u, 12.5, top + 4.5), P(u, 9.5, top + 4.5),
                            P(u, 9.5, top + 9),  P(u, 6.5, top + 9),    P(u, 6.5, top + 4.5),
                            P(u, 3.5, top + 4.5)};
    dc.DrawPolygon(7, head);
}

}  // namespace

wxBitmap DrawUpdateIcon(int size) {
    return Square(size, [](wxDC& dc, double u) {
        // At 16 pixels half a unit would be cut to 0, so the pen width is held to at least 1.
        dc.SetPen(wxPen(kBlue.ChangeLightness(80), std::max(1, static_cast<int>(u / 2))));
        dc.SetBrush(wxBrush(kBlue));
        dc.DrawEllipse(P(u, 1, 1), wxSize(static_cast<int>(14 * u), static_cast<int>(14 * u)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(250, 250, 250)));
        Arrow(dc, u, 3.5);
    });
}

wxBitmap DrawMajorUpdateIcon(int size) {
    return Square(size, [](wxDC& dc, double u) {
        dc.SetPen(wxPen(kGold.ChangeLightness(70), std::max(1, static_cast<int>(u / 2))));
        dc.SetBrush(wxBrush(kGold));
        dc.DrawRoundedRectangle(P(u, 1, 1), wxSize(static_cast<int>(14 * u), static_cast<int>(14 * u)),
                                3 * u);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(250, 250, 250)));
        Arrow(dc, u, 2);
        // Starts at 6.5, where the first arrow's head ends (2 + 4.5), so the two heads stack into
        // a double arrow.
        Arrow(dc, u, 6.5);
    });
}

wxBitmap DrawOrderIcon(int size) {
    return Square(size, [](wxDC& dc, double u) {
        dc.SetPen(wxPen(kGreen.ChangeLightness(60), std::max(1, static_cast<int>(u))));
        dc.SetBrush(wxBrush(kGreen));
        const wxPoint basket[] = {P(u, 2, 5), P(u, 14, 5), P(u, 12, 11), P(u, 4, 11)};
        dc.DrawPolygon(4, basket);
        // The handle runs from the upper left to just inside the basket's top edge, which lies at
        // height 5; the circles below are the wheels.
        dc.DrawLine(P(u, 1, 2), P(u, 3, 5));
        dc.SetBrush(wxBrush(kGreen.ChangeLightness(60)));
        dc.DrawCircle(P(u, 5, 13.5), static_cast<int>(1.3 * u));
        dc.DrawCircle(P(u, 11, 13.5), static_cast<int>(1.3 * u));
    });
}

wxBitmap DrawDealIcon(int size) {
    return Square(size, [](wxDC& dc, double u) {
        dc.SetPen(wxPen(wxColour(170, 30, 30), std::max(1, static_cast<int>(u / 2))));
        dc.SetBrush(wxBrush(wxColour(220, 50, 50)));
        dc.DrawRectangle(P(u, 2, 6), wxSize(static_cast<int>(12 * u), static_cast<int>(9 * u)));
        // Drawn after the body, so the lid covers its upper edge; the gold band comes last and
        // crosses both.
        dc.DrawRectangle(P(u, 1, 4), wxSize(static_cast<int>(14 * u), static_cast<int>(3 * u)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(kGold));
        dc.DrawRectangle(P(u, 7, 4), wxSize(static_cast<int>(2 * u), static_cast<int>(11 * u)));
    });
}

wxImage DrawBoxesPicture() {
    wxBitmap bitmap(227, 96, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour colours[] = {kBlue, kGreen, kGold};
        for (int i = 0; i < 3; ++i) {
            // Boxes start at 12, 82 and 152, 60 wide with gaps of 10. The slanted lid reaches 72
            // to the right, so the last one ends at 224, within the width of 227.
            const int x = 12 + i * 70;
            dc.SetPen(wxPen(colours[i].ChangeLightness(60), 2));
            dc.SetBrush(wxBrush(colours[i]));
            dc.DrawRectangle(x, 26, 60, 62);
            dc.SetBrush(wxBrush(colours[i].ChangeLightness(130)));
            const wxPoint lid[] = {wxPoint(x, 26), wxPoint(x + 12, 10), wxPoint(x + 72, 10),
                                   wxPoint(x + 60, 26)};
            dc.DrawPolygon(4, lid);
        }
    }
    return bitmap.ConvertToImage();
}

wxBitmap DrawDefaultOfferPicture(int width, int height) {
    wxBitmap bitmap(width, height, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.GradientFillLinear(wxRect(0, 0, width, height), kBlue, kBlue.ChangeLightness(150), wxEAST);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(255, 255, 255, 60)));
        // Five circles step right and down while their radius falls from 60 to 28. The last is
        // centred on the right edge, so half of it is cut off.
        for (int i = 0; i < 5; ++i) dc.DrawCircle(width - 120 + i * 30, height / 2 - 40 + i * 20, 60 - i * 8);
    }
    return bitmap;
}

}  // namespace vt_ui
