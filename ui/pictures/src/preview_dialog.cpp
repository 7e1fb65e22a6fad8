/*
 * Shows a picture in a dialog that closes on a click. The constructor sizes the window from the
 * picture and the first display, then creates a canvas that OnSize keeps centred at the picture's
 * aspect ratio. Painting scales the picture to the canvas, so a resize needs no new bitmap to be
 * stored.
 */
#include "ui/preview_dialog.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>

#include "platform_imaging/cx_image.h"
#include "ui/picture_bitmap.h"
#include "ui/picture_layout.h"
#include "ui/ui_text.h"

using namespace vt_ui;

// The picture is held by pointer, not copied, and is read again on resize and paint, so it must
// stay alive while the dialog does.
CPreviewDlg::CPreviewDlg(const CxImage* picture, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString(UiText(L"RES_PREVIEW", L"Resized Image Preview")), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      m_picture(picture) {
    // The dialog's own background is light grey.
    SetBackgroundColour(wxColour(192, 192, 192));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const unsigned pw = m_picture ? m_picture->GetWidth() : 0, ph = m_picture ? m_picture->GetHeight() : 0;
    const LayoutRect r = PreviewWindowRect(pw, ph, screen.width, screen.height);
    SetMinSize(wxSize(50, 50));
    SetSize(screen.x + r.x, screen.y + r.y, r.w, r.h);

    m_canvas = new wxWindow(this, kCanvasId, wxPoint(0, 0), GetClientSize(), wxBORDER_NONE, "Image Preview Canvas");
    // wxAutoBufferedPaintDC requires this style, which also stops a separate background erase that
    // would flicker.
    m_canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_canvas->Bind(wxEVT_PAINT, &CPreviewDlg::OnCanvasPaint, this);
    m_canvas->Bind(wxEVT_LEFT_DOWN, &CPreviewDlg::OnClick, this);
    // Mouse events don't travel from child to parent, so canvas and margins need a binding each.
    Bind(wxEVT_LEFT_DOWN, &CPreviewDlg::OnClick, this);
    Bind(wxEVT_SIZE, &CPreviewDlg::OnSize, this);
    // The SetSize above came before the handler was bound, so the first layout is run by hand.
    wxSizeEvent first(GetSize());
    OnSize(first);
}

void CPreviewDlg::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_canvas == nullptr) return;
    const wxSize client = GetClientSize();
    const unsigned pw = m_picture ? m_picture->GetWidth() : 0, ph = m_picture ? m_picture->GetHeight() : 0;
    const LayoutRect r = PreviewCanvasRect(pw, ph, client.x, client.y);
    m_canvas->SetSize(r.x, r.y, r.w, r.h);
    m_canvas->Refresh(false);
}

void CPreviewDlg::OnClick(wxMouseEvent&) {
    // EndModal is valid just for a dialog shown modally.
    if (IsModal())
        EndModal(wxID_OK);
    else
        Close();
}

void CPreviewDlg::OnCanvasPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(m_canvas);
    RenderCanvas(dc);
}

void CPreviewDlg::RenderCanvas(wxDC& dc) {
    const wxSize size = m_canvas->GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_picture && m_picture->IsValid() && m_picture->GetWidth() != 0 && m_picture->GetHeight() != 0)
        DrawPicture(dc, *m_picture, wxRect(0, 0, size.x, size.y), true);
}
