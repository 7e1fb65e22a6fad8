#pragma once
// The program's list control in its list and report views: a virtual list
// whose rows live in the control's own vector, so that a folder of 100,000
// messages scrolls without delay. A row is a message (its index in the
// archive's message list, texts from the message provider) or a file added
// by path (its name and path shown).

#include <wx/listctrl.h>

#include <functional>
#include <string>
#include <vector>

class CThumbsListCtrl : public wxListCtrl {
public:
    using TextProvider = std::function<std::wstring(long messageIndex, long column)>;

    CThumbsListCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    void SetTextProvider(TextProvider provider) { m_provider = std::move(provider); }

    /// Appends a row for a file (its name shown, its path kept); true when
    /// the path was new.
    bool AddFile(const std::wstring& path);

    /// Removes every row and every kept path.
    void ClearAll();

    /// Appends message rows (one redraw for all of them).
    void AppendMessageRows(const std::vector<int>& messageIndices);

    long RowCount() const { return static_cast<long>(m_rows.size()); }
    /// The row's message index, or -1 for a file row.
    long RowData(long row) const;
    const std::vector<std::wstring>& Files() const { return m_files; }

    /// Selected rows in row order.
    std::vector<long> SelectedRows() const;

    /// The text shown in a cell.
    std::wstring CellText(long row, long column) const;

    /// The column titles and the rows' area: the list's two inner windows
    /// (null when the list has none of that kind).
    wxWindow* HeaderWindow() const;
    wxWindow* RowsWindow() const;

private:
    struct Row {
        long data = -1;
        std::size_t file = 0;  // index into m_files when data < 0
    };
    wxString OnGetItemText(long item, long column) const override;
    void KeepHeaderInLine();

    std::vector<Row> m_rows;
    std::vector<std::wstring> m_files;
    TextProvider m_provider;
    int m_headerScrollX = 0;  // the rows' horizontal scroll when the header was last painted
};
