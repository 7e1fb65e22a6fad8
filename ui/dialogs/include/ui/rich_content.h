#pragma once
// The rich-content window of the offer dialogs: HTML-like markup laid out by
// the toolkit's HTML window, which runs no scripts. It loads nothing from
// outside: an <img> names a picture of the window's own collection
// (PutRichPicture), every other address is refused, and links are not
// followed. An <inline_control id="..."> element places the child window
// registered under that id; <style> and <script> contents are dropped.

#include <wx/html/htmlwin.h>

#include <map>
#include <string>

class wxImage;

namespace vt_ui {

class CRichContentWindow : public wxHtmlWindow {
public:
    CRichContentWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);

    /// Places `control` (a child of this window) at the inline-control
    /// element with this id; register before SetPage.
    void AddInlineControl(const std::wstring& id, wxWindow* control);
    /// The control registered under `id`, or null.
    wxWindow* InlineControl(const std::wstring& id) const;
    /// Where the laid-out page put the control of `id` (page pixels);
    /// empty when the page has no such element.
    wxRect InlineControlRect(const std::wstring& id) const;
    /// Adds the control of `id` to `container` (the page parser calls it).
    void PlaceInlineControl(const std::wstring& id, wxHtmlContainerCell* container);

    wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                     wxString* redirect) const override;
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;

    /// Addresses the window refused since it was made (tests look).
    int RefusedLoads() const { return m_refused; }

private:
    std::map<std::wstring, wxWindow*> m_controls;
    mutable int m_refused = 0;
};

/// Puts a picture into the rich-content windows' global collection under
/// `name`, replacing a picture of that name; it stays for the process.
void PutRichPicture(const std::wstring& name, const wxImage& image);

/// True when the collection holds a picture of that name.
bool HasRichPicture(const std::wstring& name);

}  // namespace vt_ui
