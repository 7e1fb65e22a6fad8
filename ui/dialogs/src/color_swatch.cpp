/*
 * Draws a one-colour bitmap and shows it in a small clickable control. The owner makes the bitmap
 * with CreateColorSwatchBitmap and hands it over through SetBitmap; a click comes back as a button
 * event with the control's id.
 */
#include "ui/color_swatch.h"

#include <wx/dcclient.h>
#include <wx/rawbmp.h>

namespace vt_ui {

// Gives an invalid bitmap when a side is zero or negative, or when the pixels cannot be had;
// callers can test it with IsOk.
wxBitmap CreateColorSwatchBitmap(int width, int height, COLORREF colour) {
    if (width <= 0 || height <= 0) return wxBitmap();
    wxBitmap bitmap(width, height, 24);
    if (!bitmap.IsOk()) return wxBitmap();
    wxNativePixelData pixels(bitmap);
    if (!pixels) return wxBitmap();
    wxNativePixelData::Iterator row(pixels);
    for (int y = 0; y < height; ++y) {
        // `row` stays at the start of the line while the copy walks across it, so OffsetY moves
        // straight down.
        wxNativePixelData::Iterator p = row;
        for (int x = 0; x < width; ++x, ++p) {
            p.Red() = static_cast<unsigned char>(platform_ui::RedOf(colour));
            p.Green() = static_cast<unsigned char>(platform_ui::GreenOf(colour));
            p.Blue() = static_cast<unsigned char>(platform_ui::BlueOf(colour));
        }
        row.OffsetY(pixels, 1);
    }
    return bitmap;
}

CColorSwatch::CColorSwatch(wxWindow* parent, int id, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE), m_size(size) {
    // The system no longer erases the background, so OnPaint must fill the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &CColorSwatch::OnPaint, this);
    Bind(wxEVT_LEFT_UP, &CColorSwatch::OnLeftUp, this);
    SetCursor(wxCursor(wxCURSOR_HAND));
}

void CColorSwatch::SetBitmap(const wxBitmap& bitmap) {
    m_bitmap = bitmap;
    Refresh();
}

bool CColorSwatch::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    // The disabled look is drawn greyed by OnPaint, so a state change needs a repaint.
    Refresh();
    return changed;
}

void CColorSwatch::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (!m_bitmap.IsOk()) return;
    if (IsEnabled()) dc.DrawBitmap(m_bitmap, 0, 0);
    else dc.DrawBitmap(wxBitmap(m_bitmap.ConvertToImage().ConvertToDisabled()), 0, 0);
}

void CColorSwatch::OnLeftUp(wxMouseEvent& event) {
    event.Skip();
    if (!IsEnabled()) return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

}  // namespace vt_ui
