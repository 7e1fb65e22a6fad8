/*
 * Holds the rows behind a virtual wxListCtrl, which asks OnGetItemText for each text it shows.
 */
#include "ui/thumbs_list.h"

#include <algorithm>
#include <filesystem>

CThumbsListCtrl::CThumbsListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN) {}

bool CThumbsListCtrl::AddFile(const std::wstring& path) {
    // Compares paths exactly, so two spellings of one file count as different.
    if (std::find(m_files.begin(), m_files.end(), path) != m_files.end()) return false;
    m_files.push_back(path);
    Row row;
    row.texts[0] = std::filesystem::path(path).filename().wstring();
    row.texts[1] = path;
    AppendRows({row});
    return true;
}

void CThumbsListCtrl::ClearAll() {
    m_rows.clear();
    m_files.clear();
    SetItemCount(0);
    Refresh();
}

// Returns the index of the first new row, or the current count when there is nothing to add.
long CThumbsListCtrl::AppendRows(std::vector<Row> rows) {
    const long first = RowCount();
    if (rows.empty()) return first;
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // The count is raised only after the rows are stored, because the control may ask for their
    // texts from then on.
    SetItemCount(RowCount());
    Refresh();
    return first;
}

std::vector<long> CThumbsListCtrl::SelectedRows() const {
    std::vector<long> out;
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        out.push_back(i);
    return out;
}

wxString CThumbsListCtrl::OnGetItemText(long item, long column) const {
    // An index outside the rows or the five texts yields an empty string.
    if (item < 0 || item >= RowCount() || column < 0 || column >= 5) return {};
    return wxString(m_rows[static_cast<std::size_t>(item)].texts[static_cast<std::size_t>(column)]);
}
