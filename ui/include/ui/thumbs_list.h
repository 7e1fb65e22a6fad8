#pragma once
// The program's list control in its list and report views: a virtual list
// whose rows live in the control's own vector, so that a folder of 100,000
// messages scrolls without delay. Each row has five column texts and an
// item value (the archive index of its message, or -1 for a file row).

#include <wx/listctrl.h>

#include <array>
#include <string>
#include <vector>

class CThumbsListCtrl : public wxListCtrl {
public:
    struct Row {
        std::array<std::wstring, 5> texts;
        long data = -1;
    };

    CThumbsListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    /// Appends a row for a file (its name shown, its path kept); true when
    /// the path was new.
    bool AddFile(const std::wstring& path);

    /// Removes every row and every kept path.
    void ClearAll();

    /// Appends rows (one redraw for all of them); returns the first new row.
    long AppendRows(std::vector<Row> rows);

    long RowCount() const { return static_cast<long>(m_rows.size()); }
    const Row& RowAt(long row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    const std::vector<std::wstring>& Files() const { return m_files; }

    /// Selected rows in row order.
    std::vector<long> SelectedRows() const;

private:
    wxString OnGetItemText(long item, long column) const override;

    std::vector<Row> m_rows;
    std::vector<std::wstring> m_files;
};
