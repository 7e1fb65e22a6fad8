#pragma once
// A text label that is a link: blue and underlined, the hand cursor over
// it, and a click opens its address in the browser (web addresses only:
// the address comes from a language file).

#include <wx/control.h>

#include <string>

namespace vt_ui {

class CUrlStatic : public wxControl {
public:
    CUrlStatic(wxWindow* parent, int id);

    void SetUrl(const std::wstring& url);
    const std::wstring& Url() const { return m_url; }

    void SetLabel(const wxString& label) override;

    /// The click: the address goes to the browser (nothing for an empty or
    /// non-web address). True when it was opened.
    bool OpenUrl();

private:
    void OnPaint(wxPaintEvent&);
    wxSize DoGetBestSize() const override;

    std::wstring m_url;
};

}  // namespace vt_ui
