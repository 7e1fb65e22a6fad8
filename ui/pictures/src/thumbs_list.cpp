/*
 * Backs a virtual report list whose text is made on demand. A row with data of 0 or more stands
 * for an item of the caller's, whose text comes from m_provider; a row with -1 points by index
 * into m_files. Whoever changes m_rows has to follow with SetItemCount(), RowsChanged() and
 * Refresh(), so that the toolkit's count, the icon view and the screen agree.
 */
#include "ui/thumbs_list.h"
#include "ui/thumb_worker.h"
#include "ui/thumbs_view.h"
#include "ui/wide_path.h"

#include <wx/imaglist.h>

#include <algorithm>
#include <filesystem>

#include "scroll_events.h"

CThumbsListCtrl::CThumbsListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN) {
    // The toolkit's list repaints its header when a horizontal scroll event
    // arrives, before the rows have moved: after wheel or scroll-bar
    // scrolling the titles would stand one step behind their columns. The
    // header is painted again once the rows are where the scroll put them.
    for (const auto& type : vt_ui::detail::ScrollWinEvents())
        Bind(type, [this](wxScrollWinEvent& e) {
            // Skip() lets the toolkit scroll, and CallAfter() puts the check off until that is
            // done.
            e.Skip();
            CallAfter(&CThumbsListCtrl::KeepHeaderInLine);
        });
    if (wxWindow* rows = RowsWindow())
        rows->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
            e.Skip();
            KeepHeaderInLine();
        });
}

// The class behind m_headerWin is internal to the toolkit, so the child with the same address is
// looked up to get a usable wxWindow.
wxWindow* CThumbsListCtrl::HeaderWindow() const {
    for (wxWindow* w : GetChildren())
        if (static_cast<void*>(w) == static_cast<void*>(m_headerWin)) return w;
    return nullptr;
}

wxWindow* CThumbsListCtrl::RowsWindow() const {
    for (wxWindow* w : GetChildren())
        if (static_cast<void*>(w) == static_cast<void*>(m_mainWin)) return w;
    return nullptr;
}

void CThumbsListCtrl::KeepHeaderInLine() {
    int x = 0;
    GetViewStart(&x, nullptr);
    // Runs on every paint of the rows, so the header is repainted only when the horizontal
    // position has changed.
    if (x == m_headerScrollX) return;
    m_headerScrollX = x;
    if (wxWindow* header = HeaderWindow()) header->Refresh();
}

bool CThumbsListCtrl::AddFile(const std::wstring& path) {
    // The comparison is exact; a path already listed changes nothing, not even the focus.
    if (std::find(m_files.begin(), m_files.end(), path) != m_files.end()) return false;
    m_files.push_back(path);
    m_rows.push_back({-1, m_files.size() - 1});
    SetItemCount(RowCount());
    RowsChanged();
    Refresh();
    // The list takes the focus with its first row selected and focused.
    if (m_view != nullptr && m_view->IsShown())
        m_view->SetFocus();
    else
        SetFocus();
    SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    return true;
}

// Only the rows go; the columns stay, unlike with the toolkit's own ClearAll().
void CThumbsListCtrl::ClearAll() { DeleteAllItems(); }

void CThumbsListCtrl::AppendMessageRows(const std::vector<int>& messageIndices) {
    if (messageIndices.empty()) return;
    m_rows.reserve(m_rows.size() + messageIndices.size());
    for (int index : messageIndices) m_rows.push_back({index, 0});
    SetItemCount(RowCount());
    RowsChanged();
    Refresh();
}

// -1 means a file row as well as a row out of range.
long CThumbsListCtrl::RowData(long row) const {
    if (row < 0 || row >= RowCount()) return -1;
    return m_rows[static_cast<std::size_t>(row)].data;
}

// Rows come out in ascending order, which callers that take the first one rely on.
std::vector<long> CThumbsListCtrl::SelectedRows() const {
    std::vector<long> out;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        out.push_back(i);
    return out;
}

std::wstring CThumbsListCtrl::CellText(long row, long column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= 5) return {};
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    // File rows fill the first three columns with name, path and caption; columns 3 and 4 stay
    // empty.
    if (r.data >= 0) return m_provider ? m_provider(r.data, column) : std::wstring();
    const std::wstring& path = m_files[r.file];
    if (column == 0) return vt_ui::PathWide(vt_ui::WidePath(path).filename());
    if (column == 2) return RowCaption(row);
    return column == 1 ? path : std::wstring();
}

wxString CThumbsListCtrl::OnGetItemText(long item, long column) const { return wxString(CellText(item, column)); }
