#pragma once
// The icon, small-icon and list views of the list control, drawn by us:
// a window over the list's place that shows the same rows with the image
// list of the view in use, reads and changes the list's own selection and
// focus, and sends the list's events (selected, activated, right click,
// key down) as the toolkit's list would. Only the rows in view are drawn;
// in the thumbnail view the rows in view that have no thumbnail yet are
// handed to the list's worker.

#include <wx/window.h>

class CThumbsListCtrl;
class wxDC;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxScrollWinEvent;

class CThumbsView : public wxWindow {
public:
    CThumbsView(CThumbsListCtrl* list, wxWindow* parent);
    /// Tells the list that its view is gone (when the parent goes first).
    ~CThumbsView() override;

    /// The cell of a row in view coordinates (the scroll position applied).
    wxRect CellRect(long row) const;
    /// The row under a point of the view, or -1.
    long HitTest(const wxPoint& point) const;
    /// The first row (partly) in view, and the rows that fit one page.
    long TopRow() const;
    int RowsPerPage() const;
    /// Scrolls so that the row is in view.
    void EnsureVisible(long row);
    /// The rows or the view changed: recomputes the scroll range and repaints.
    void Relayout();
    /// Paints the rows in view into `dc`, handing thumbnail jobs on.
    void Render(wxDC& dc);

    /// The cell size of the view in use.
    wxSize CellSize() const;

private:
    friend class CThumbsListCtrl;
    bool Vertical() const;  // icon and small-icon views scroll down; the list view across
    int CellsPerLine() const;
    long LineCount() const;
    int ScrollRange() const;
    void ScrollTo(int position);
    void SendListEvent(wxEventType type, long row, const wxPoint& point, int keyCode = 0);
    void SelectOnly(long row);
    void SelectRange(long from, long to);
    void MoveFocus(long row, bool extend, bool toggleOnly);
    long FocusedRow() const;

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnScroll(wxScrollWinEvent& event);

    CThumbsListCtrl* m_list;
    int m_position = 0;  // scroll position in pixels, down or across
    long m_anchor = -1;  // where a shift-click range starts
};
