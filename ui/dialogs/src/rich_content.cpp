/*
 * Shows HTML text in which pictures come from an in-memory collection and child windows can sit
 * inside the page. PutRichPicture fills the collection, and OnOpeningURL sends image addresses to
 * it by name and blocks the rest. Controls are registered under an id with AddInlineControl; while
 * a page is parsed, the inline_control tag handler looks the id up and inserts a cell for it.
 * Pictures and controls must therefore be there before SetPage. The collection is shared by the
 * whole process, the controls belong to one window.
 */
#include "ui/rich_content.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/html/m_templ.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <mutex>
#include <set>

namespace vt_ui {
namespace {

// Marks the collection's own files in the memory file system, so that they do not clash with
// others and OnOpeningURL can recognise them.
constexpr const char* kMemoryPrefix = "vt_rich_";

// Keeps the names without the prefix. It is the record of what has been stored, and it has no lock
// of its own.
std::set<std::wstring>& PictureNames() {
    static std::set<std::wstring> names;
    return names;
}

// The collection keeps pictures as PNG files in memory.
void EnsureMemoryFiles() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Both AddHandler calls take ownership of the new object. The PNG handler is added only if
        // the program has not registered one already.
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    });
}

// A placed inline control, found again to measure the laid-out page.
class InlineControlCell : public wxHtmlWidgetCell {
public:
    explicit InlineControlCell(wxWindow* control) : wxHtmlWidgetCell(control), m_control(control) {}
    wxWindow* Control() const { return m_control; }

private:
    wxWindow* m_control;
};

// Searches depth first: each cell of the chain is compared, then its children if it is a
// container. Null means the control is not on the page now loaded.
const InlineControlCell* FindCell(const wxHtmlCell* cell, const wxWindow* control) {
    for (; cell != nullptr; cell = cell->GetNext()) {
        if (const auto* placed = dynamic_cast<const InlineControlCell*>(cell);
            placed && placed->Control() == control)
            return placed;
        if (const auto* container = dynamic_cast<const wxHtmlContainerCell*>(cell))
            if (const InlineControlCell* found = FindCell(container->GetFirstChild(), control)) return found;
    }
    return nullptr;
}

// The collection's name of an address: its last part after any "/" or ":".
std::wstring PictureNameOf(const wxString& url) {
    std::wstring name = url.ToStdWstring();
    // The backslash cuts as well. For "pics/logo.png" the name is "logo.png"; an address that ends
    // in a separator gives an empty name.
    const std::size_t cut = name.find_last_of(L"/:\\");
    return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

}  // namespace

// Adds a picture or replaces the one of the same name. "logo.png" is stored as the file
// "vt_rich_logo.png".
void PutRichPicture(const std::wstring& name, const wxImage& image) {
    EnsureMemoryFiles();
    const wxString file = kMemoryPrefix + wxString(name);
    // AddFile does not overwrite a name that exists already, so the old file has to go first.
    if (PictureNames().count(name) != 0) wxMemoryFSHandler::RemoveFile(file);
    wxImage copy = image;
    wxMemoryFSHandler::AddFile(file, copy, wxBITMAP_TYPE_PNG);
    PictureNames().insert(name);
}

bool HasRichPicture(const std::wstring& name) { return PictureNames().count(name) != 0; }

CRichContentWindow::CRichContentWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size)
    : wxHtmlWindow(parent, id, pos, size, wxHW_SCROLLBAR_AUTO | wxCLIP_CHILDREN | wxCLIP_SIBLINGS) {
    SetBorders(0);
}

// Call this before SetPage, since the id is looked up during parsing. Registering an id twice
// keeps the later control.
void CRichContentWindow::AddInlineControl(const std::wstring& id, wxWindow* control) {
    m_controls[id] = control;
}

wxWindow* CRichContentWindow::InlineControl(const std::wstring& id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Gives the place in page coordinates, counted from the top of the page and not from the scrolled
// view. An unknown id, or a control the page does not use, gives an empty rectangle.
wxRect CRichContentWindow::InlineControlRect(const std::wstring& id) const {
    const wxWindow* control = InlineControl(id);
    const InlineControlCell* cell = control ? FindCell(GetInternalRepresentation(), control) : nullptr;
    if (cell == nullptr) return {};
    return wxRect(cell->GetAbsPos(), wxSize(cell->GetWidth(), cell->GetHeight()));
}

// Called by the tag handler during parsing. An id that was not registered adds nothing to the
// page.
void CRichContentWindow::PlaceInlineControl(const std::wstring& id, wxHtmlContainerCell* container) {
    if (wxWindow* control = InlineControl(id)) {
        control->Show();
        // The container owns the cell, and a wxHtmlWidgetCell destroys its window when it is
        // deleted. A placed control thus lives as long as the page that holds it.
        container->InsertCell(new InlineControlCell(control));
    }
}

// Images are served from the collection or not at all, so a text cannot make the window fetch
// anything else. Other kinds of address are blocked as well, and each refusal is counted.
wxHtmlOpeningStatus CRichContentWindow::OnOpeningURL(wxHtmlURLType type, const wxString& url,
                                                     wxString* redirect) const {
    if (type == wxHTML_URL_IMAGE) {
        // After a redirect the new address is asked about again. This test lets it through, which
        // ends the round.
        if (url.StartsWith(wxString("memory:") + kMemoryPrefix)) return wxHTML_OPEN;
        const std::wstring name = PictureNameOf(url);
        // Matches by the last part alone, so "a/logo.png" and "b/logo.png" both lead to the one
        // stored "logo.png".
        if (HasRichPicture(name) && redirect != nullptr) {
            *redirect = wxString("memory:") + kMemoryPrefix + wxString(name);
            return wxHTML_REDIRECT;
        }
    }
    ++m_refused;
    return wxHTML_BLOCK;
}

void CRichContentWindow::OnLinkClicked(const wxHtmlLinkInfo& /*link*/) {
    // Links inside offer texts lead nowhere: the dialog's own buttons open pages.
}

}  // namespace vt_ui

// <inline_control id="..."> places a registered child window; <style> and
// <script> contents are not text to show.
TAG_HANDLER_BEGIN(VT_INLINE_CONTROL, "INLINE_CONTROL")
TAG_HANDLER_PROC(tag) {
    wxHtmlWindowInterface* window = m_WParser->GetWindowInterface();
    // The handler is registered for HTML windows in general; in one that is not a
    // CRichContentWindow the cast gives null and the tag places nothing.
    auto* rich = window ? dynamic_cast<vt_ui::CRichContentWindow*>(window->GetHTMLWindow()) : nullptr;
    wxString id;
    // Without an ID parameter no control is placed. The current container is passed on so that the
    // cell lands where the tag stands in the text.
    if (rich != nullptr && tag.GetParamAsString("ID", &id))
        rich->PlaceInlineControl(id.ToStdWstring(), m_WParser->GetContainer());
    // False lets the parser go on with whatever the tag encloses, so text inside it is still
    // shown.
    return false;
}
TAG_HANDLER_END(VT_INLINE_CONTROL)

TAG_HANDLER_BEGIN(VT_NOT_SHOWN, "STYLE,SCRIPT")
TAG_HANDLER_PROC(tag) {
    (void)tag;
    return true;  // the contents count as handled, so they are skipped
}
TAG_HANDLER_END(VT_NOT_SHOWN)

TAGS_MODULE_BEGIN(VtRichContent)
TAGS_MODULE_ADD(VT_INLINE_CONTROL)
TAGS_MODULE_ADD(VT_NOT_SHOWN)
TAGS_MODULE_END(VtRichContent)
