/*
 * Shows a label as an underlined blue link and opens the stored address in the browser when the
 * left button is released over it. The text and the address are set separately, and the control
 * draws and measures the text itself.
 */
#include "ui/url_static.h"

#include <wx/dcclient.h>

#include "platform_ui/browser.h"

namespace vt_ui {

CUrlStatic::CUrlStatic(wxWindow* parent, int id) : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    wxFont font = GetFont();
    font.SetUnderlined(true);
    SetFont(font);
    SetForegroundColour(wxColour(0, 0, 255));
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &CUrlStatic::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        OpenUrl();
    });
}

void CUrlStatic::SetUrl(const std::wstring& url) { m_url = url; }

void CUrlStatic::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    // The toolkit caches the best size, so it must be dropped before the new minimum is computed
    // from the new text.
    InvalidateBestSize();
    SetMinSize(GetBestSize());
    Refresh();
}

bool CUrlStatic::OpenUrl() { return platform_ui::OpenInBrowser(m_url); }

wxSize CUrlStatic::DoGetBestSize() const {
    wxClientDC dc(const_cast<CUrlStatic*>(this));
    dc.SetFont(GetFont());
    // An empty label is measured as one letter, so the control keeps a line's height and some
    // width.
    const wxString text = GetLabel().empty() ? wxString("W") : GetLabel();
    return dc.GetMultiLineTextExtent(text);
}

void CUrlStatic::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(GetLabel(), 0, 0);
}

}  // namespace vt_ui
