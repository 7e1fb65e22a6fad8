/*
 * Shows the rows of a CThumbsListCtrl as a scrolling grid of pictures and names, and turns mouse
 * and key input into changes of that list. Selection and focus live in the list; this window adds
 * the scroll offset m_position and the start of a Shift range, m_anchor. CellSize, Vertical and
 * CellsPerLine define the grid, and CellRect, HitTest and TopRow translate between rows and pixels
 * from them, so a change to one has to be matched in the others. Clicks and movement keys pass
 * through MoveFocus, and scrolling ends in ScrollTo, which clamps the offset. Painting asks the
 * list to queue thumbnails for visible rows that have none yet.
 */
#include "ui/thumbs_view.h"

#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/control.h>
#include <wx/listctrl.h>
#include <wx/settings.h>

#include <algorithm>

#include "scroll_events.h"

#include "ui/thumb_worker.h"
#include "ui/thumbs_list.h"

namespace {

// Icon spacing 125 x 120: a 120 x 95 thumbnail (or a 32 x 32 icon centred
// in that place) with the name below it.
constexpr int kIconCellW = 125, kIconCellH = 120;
constexpr int kSmallCellW = 200, kSmallCellH = 20;
constexpr int kListCellW = 220, kListCellH = 20;
// Blank border before the first cell on both axes. Code that goes from cells to pixels adds it,
// and code that goes back subtracts it.
constexpr int kMargin = 2;

}  // namespace

CThumbsView::CThumbsView(CThumbsListCtrl* list, wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxBORDER_SUNKEN | wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      m_list(list) {
    // wxAutoBufferedPaintDC in OnPaint requires this background style, and it also stops the
    // background from being erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CThumbsView::OnPaint, this);
    Bind(wxEVT_SIZE, &CThumbsView::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CThumbsView::OnMouseDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CThumbsView::OnDoubleClick, this);
    Bind(wxEVT_RIGHT_DOWN, &CThumbsView::OnRightDown, this);
    Bind(wxEVT_MOUSEWHEEL, &CThumbsView::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &CThumbsView::OnKeyDown, this);
    for (const auto& type : vt_ui::detail::ScrollWinEvents()) Bind(type, &CThumbsView::OnScroll, this);
}

// The list holds a pointer back to this window, which has to be cleared here so that it does not
// dangle.
CThumbsView::~CThumbsView() {
    if (m_list != nullptr) m_list->m_view = nullptr;
}

wxSize CThumbsView::CellSize() const {
    switch (m_list->ViewMode()) {
        case CThumbsListCtrl::kViewSmallIcon: return {kSmallCellW, kSmallCellH};
        case CThumbsListCtrl::kViewList: return {kListCellW, kListCellH};
        default: return {kIconCellW, kIconCellH};
    }
}

// True when lines run across and the view scrolls down. In kViewList a line is a column filled
// from top to bottom, and the view scrolls sideways.
bool CThumbsView::Vertical() const { return m_list->ViewMode() != CThumbsListCtrl::kViewList; }

// Whole cells that fit across the scroll direction: an icon view 630 wide gives (630 - 4) / 125 =
// 5. The minimum of 1 keeps a tiny window from causing a division by zero in the callers.
int CThumbsView::CellsPerLine() const {
    const wxSize client = GetClientSize(), cell = CellSize();
    const int room = Vertical() ? client.x - 2 * kMargin : client.y - 2 * kMargin;
    return std::max(1, room / (Vertical() ? cell.x : cell.y));
}

// Rounds up so that a partly filled last line counts: 11 rows at 5 per line give (11 + 4) / 5 = 3.
long CThumbsView::LineCount() const {
    const long per = CellsPerLine();
    return (m_list->RowCount() + per - 1) / per;
}

// The largest valid m_position, or 0 when everything fits. Three icon lines take 3 * 120 + 4 = 364
// pixels, so a client height of 200 leaves a range of 164. The sum is made in long long and capped
// before it is narrowed to int.
int CThumbsView::ScrollRange() const {
    const wxSize client = GetClientSize(), cell = CellSize();
    const long long total = LineCount() * static_cast<long long>(Vertical() ? cell.y : cell.x) + 2 * kMargin;
    const int page = Vertical() ? client.y : client.x;
    return static_cast<int>(std::max<long long>(0, std::min<long long>(total - page, 0x7FFFFFF0)));
}

wxRect CThumbsView::CellRect(long row) const {
    const wxSize cell = CellSize();
    const long per = CellsPerLine();
    const long line = row / per, at = row % per;
    if (Vertical())
        return {kMargin + static_cast<int>(at) * cell.x, kMargin + static_cast<int>(line * cell.y) - m_position, cell.x,
                cell.y};
    return {kMargin + static_cast<int>(line * cell.x) - m_position, kMargin + static_cast<int>(at) * cell.y, cell.x,
            cell.y};
}

// The inverse of CellRect: the row under a client point, or -1 for the margin, the space beside
// the last full cell and the space after the last row.
long CThumbsView::HitTest(const wxPoint& point) const {
    const wxSize cell = CellSize();
    const long per = CellsPerLine();
    const int along = (Vertical() ? point.y : point.x) + m_position - kMargin;
    const int across = (Vertical() ? point.x : point.y) - kMargin;
    // Integer division cuts toward zero, so without this test a point in the margin would count as
    // part of the first line or place.
    if (along < 0 || across < 0) return -1;
    const long line = along / (Vertical() ? cell.y : cell.x);
    const long at = across / (Vertical() ? cell.x : cell.y);
    // Space left over beside the last cell would otherwise resolve to the first row of the next
    // line.
    if (at >= per) return -1;
    const long row = line * per + at;
    return row < m_list->RowCount() ? row : -1;
}

// First row of the line at the top edge, even if that line is partly scrolled out. The result
// stays within the rows, and is 0 for an empty list.
long CThumbsView::TopRow() const {
    if (m_list->RowCount() == 0) return 0;
    const wxSize cell = CellSize();
    const long line = std::max(0, m_position - kMargin) / (Vertical() ? cell.y : cell.x);
    return std::min(line * CellsPerLine(), m_list->RowCount() - 1);
}

// Counts only lines that fit whole, but at least one: a height of 400 holds 3 icon lines, so 5 per
// line make 15 rows.
int CThumbsView::RowsPerPage() const {
    const wxSize client = GetClientSize(), cell = CellSize();
    const int lines = std::max(1, (Vertical() ? client.y : client.x) / (Vertical() ? cell.y : cell.x));
    return lines * CellsPerLine();
}

// Clamps the offset, so callers may pass one that is negative or too large.
void CThumbsView::ScrollTo(int position) {
    position = std::clamp(position, 0, ScrollRange());
    const wxSize client = GetClientSize();
    const int orientation = Vertical() ? wxVERTICAL : wxHORIZONTAL;
    const int page = Vertical() ? client.y : client.x;
    // The bar's range includes the visible page, because the thumb itself covers one page; its
    // last position is then ScrollRange().
    SetScrollbar(orientation, position, page, ScrollRange() + page);
    // Removes the bar of the other direction, which may remain from a view mode that scrolled that
    // way.
    SetScrollbar(Vertical() ? wxHORIZONTAL : wxVERTICAL, 0, 0, 0);
    if (position != m_position) {
        m_position = position;
        Refresh(false);
    }
}

// Clamps the old offset to the current grid, then repaints even if the offset stays the same,
// since the cells may have moved.
void CThumbsView::Relayout() {
    ScrollTo(m_position);
    Refresh(false);
}

// Scrolls no further than needed to show the whole cell. At offset 0 and a height of 200, row 7 in
// the second icon line ends at 242, so the new offset is 242 - 200 + 2 = 44.
void CThumbsView::EnsureVisible(long row) {
    if (row < 0 || row >= m_list->RowCount()) return;
    const wxRect r = CellRect(row);
    const wxSize client = GetClientSize();
    const int start = Vertical() ? r.y : r.x, end = Vertical() ? r.GetBottom() + 1 : r.GetRight() + 1;
    const int page = Vertical() ? client.y : client.x;
    if (start < 0)
        ScrollTo(m_position + start - kMargin);
    else if (end > page)
        ScrollTo(m_position + end - page + kMargin);
}

void CThumbsView::OnSize(wxSizeEvent& event) {
    event.Skip();
    Relayout();
}

void CThumbsView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void CThumbsView::Render(wxDC& dc) {
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour highlightText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(window));
    dc.Clear();
    dc.SetFont(m_list->GetFont());
    const long count = m_list->RowCount();
    if (count == 0) return;
    const int mode = m_list->ViewMode();
    const bool thumbnails = mode == CThumbsListCtrl::kViewIcon && m_list->ShowsThumbnails();
    wxImageList* images = m_list->CurrentImages();
    const long focused = FocusedRow();
    const long first = TopRow();
    // The page size leaves out lines cut off at the top or bottom edge, so two more lines are
    // taken to cover them.
    const long last = std::min(count, first + RowsPerPage() + 2 * CellsPerLine());
    // Rows that need a thumbnail are gathered while drawing and queued after the loop, so no
    // QueueThumbnail call falls between the drawing of two rows.
    std::vector<long> wanted;
    for (long row = first; row < last; ++row) {
        const wxRect cell = CellRect(row);
        // Skips instead of ending the loop, because the range can include cells beyond the right
        // or bottom edge.
        if (cell.y >= client.y || cell.x >= client.x) continue;
        const bool selected = m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        const std::wstring label = m_list->CellText(row, 0);
        // The image: the row's thumbnail, or image 0 of the list in use
        // (the blank card, or the file icon).
        int image = 0;
        if (thumbnails) {
            image = m_list->RowImage(row);
            // The row has no image of its own yet, so image 0 is drawn for now. It is requested
            // only if it has a path and is not marked as queued; m_rowQueued may be shorter than
            // the list, and a row past its end counts as not queued.
            if (image == CThumbsListCtrl::kImageCallback) {
                image = 0;
                if (!m_list->GetPathAt(row).empty() && !(static_cast<std::size_t>(row) < m_list->m_rowQueued.size() &&
                                                         m_list->m_rowQueued[static_cast<std::size_t>(row)]))
                    wanted.push_back(row);
            }
        }
        wxRect imageRect, labelRect;
        if (mode == CThumbsListCtrl::kViewIcon) {
            const int iw = thumbnails ? vt_ui::kThumbWidth : 32, ih = thumbnails ? vt_ui::kThumbHeight : 32;
            // Centres the image in the thumbnail area, not in the whole cell: a 32 pixel icon in a
            // 125 pixel cell starts (125 - 32) / 2 = 46 from the left.
            imageRect = wxRect(cell.x + (cell.width - iw) / 2, cell.y + 2 + (vt_ui::kThumbHeight - ih) / 2, iw, ih);
            labelRect = wxRect(cell.x + 1, cell.y + vt_ui::kThumbHeight + 4, cell.width - 2, cell.height - vt_ui::kThumbHeight - 5);
        } else {
            imageRect = wxRect(cell.x + 2, cell.y + (cell.height - 16) / 2, 16, 16);
            labelRect = wxRect(cell.x + 20, cell.y + 1, cell.width - 22, cell.height - 2);
        }
        if (images != nullptr && image >= 0 && image < images->GetImageCount())
            images->Draw(image, dc, imageRect.x, imageRect.y, wxIMAGELIST_DRAW_NORMAL, true);
        const wxString shown = wxControl::Ellipsize(wxString(label), dc, wxELLIPSIZE_END, labelRect.width);
        const wxSize extent = dc.GetTextExtent(shown);
        // The box hugs the text instead of filling the label area. The extra 4 and 2 pixels are
        // the border that the DrawText offsets below rely on.
        wxRect textRect(labelRect.x, labelRect.y, extent.x + 4, std::min(labelRect.height, extent.y + 2));
        if (mode == CThumbsListCtrl::kViewIcon) textRect.x = labelRect.x + (labelRect.width - textRect.width) / 2;
        if (selected) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(highlight));
            dc.DrawRectangle(textRect);
            if (mode == CThumbsListCtrl::kViewIcon) {
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                dc.SetPen(wxPen(highlight, 2));
                dc.DrawRectangle(imageRect.Inflate(2));
            }
        }
        dc.SetTextForeground(selected ? highlightText : text);
        dc.DrawText(shown, textRect.x + 2, textRect.y + 1);
        // The dotted frame appears only while this window has the keyboard focus; the list keeps
        // its focused row either way.
        if (row == focused && HasFocus()) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(text, 1, wxPENSTYLE_DOT));
            dc.DrawRectangle(textRect);
        }
    }
    for (long row : wanted) m_list->QueueThumbnail(row, m_list->GetPathAt(row));
}

long CThumbsView::FocusedRow() const { return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }

// Sends the event in the list's name, with its id and as its object, so handlers bound to the list
// need not know of this window. ProcessEvent runs them before it returns, so they may change the
// list in the middle of the caller.
void CThumbsView::SendListEvent(wxEventType type, long row, const wxPoint& point, int keyCode) {
    wxListEvent event(type, m_list->GetId());
    event.SetEventObject(m_list);
    event.SetIndex(row);
    event.SetPoint(point);
    event.m_code = keyCode;
    m_list->GetEventHandler()->ProcessEvent(event);
}

// A row of -1 clears the selection and leaves the focus alone. SelectedRows returns a copy, so
// deselecting inside the loop does not disturb the walk.
void CThumbsView::SelectOnly(long row) {
    for (long r : m_list->SelectedRows())
        if (r != row) m_list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    if (row >= 0) m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// Takes the ends in either order, both included, and touches only rows whose state has to change.
void CThumbsView::SelectRange(long from, long to) {
    if (from > to) std::swap(from, to);
    for (long r : m_list->SelectedRows())
        if (r < from || r > to) m_list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    for (long r = from; r <= to; ++r)
        if (m_list->GetItemState(r, wxLIST_STATE_SELECTED) == 0) m_list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// Toggling wins over extending, so Ctrl+Shift acts like Ctrl. Toggle and plain moves reset the
// anchor, while extending keeps it: after a click on row 3, Shift on row 7 selects 3 to 7, and
// Shift on row 5 then shrinks that to 3 to 5.
void CThumbsView::MoveFocus(long row, bool extend, bool toggleOnly) {
    if (row < 0 || row >= m_list->RowCount()) return;
    if (toggleOnly) {
        const bool on = m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        m_list->SetItemState(row, (on ? 0 : wxLIST_STATE_SELECTED) | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_anchor = row;
    } else if (extend) {
        // Without an anchor the range starts at the focused row, or at row 0 if none has the
        // focus. This has to be read before the focus moves to the new row.
        if (m_anchor < 0) m_anchor = std::max(0L, FocusedRow());
        SelectRange(m_anchor, row);
        m_list->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    } else {
        SelectOnly(row);
        m_anchor = row;
    }
    EnsureVisible(row);
    Refresh(false);
}

void CThumbsView::OnMouseDown(wxMouseEvent& event) {
    SetFocus();
    const long row = HitTest(event.GetPosition());
    if (row < 0) {
        // A plain click on empty space clears the selection; with Ctrl or Shift held it is kept.
        if (!event.ControlDown() && !event.ShiftDown()) SelectOnly(-1);
        Refresh(false);
        return;
    }
    MoveFocus(row, event.ShiftDown(), event.ControlDown());
}

void CThumbsView::OnDoubleClick(wxMouseEvent& event) {
    const long row = HitTest(event.GetPosition());
    if (row >= 0) SendListEvent(wxEVT_LIST_ITEM_ACTIVATED, row, event.GetPosition());
}

void CThumbsView::OnRightDown(wxMouseEvent& event) {
    SetFocus();
    const long row = HitTest(event.GetPosition());
    if (row < 0) return;
    // A right click inside the selection leaves it whole, so the handler of the event can act on
    // all the selected rows.
    if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) == 0) MoveFocus(row, false, false);
    SendListEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, row, event.GetPosition());
}

void CThumbsView::OnWheel(wxMouseEvent& event) {
    const wxSize cell = CellSize();
    const int step = Vertical() ? cell.y : cell.x;
    // Wheel rotation is positive away from the user, hence the subtraction below: a rotation of
    // -240 with a delta of 120 is -2 lines and moves two lines forward.
    const int lines = event.GetWheelDelta() > 0 ? event.GetWheelRotation() / event.GetWheelDelta() : 0;
    ScrollTo(m_position - lines * step);
}

void CThumbsView::OnKeyDown(wxKeyEvent& event) {
    // Goes out before any handling and even for an empty list, with index -1 if no row has the
    // focus. The row count is read afterwards because a handler may have added or removed rows.
    SendListEvent(wxEVT_LIST_KEY_DOWN, FocusedRow(), wxDefaultPosition, event.GetKeyCode());
    const long count = m_list->RowCount();
    if (count == 0) return;
    const long focused = std::max(0L, FocusedRow());
    const long per = CellsPerLine();
    long target = -1;
    const bool vertical = Vertical();
    // Arrows follow the screen: across a line the step is 1, and from line to line it is a full
    // line of cells. The two swap in kViewList.
    switch (event.GetKeyCode()) {
        case WXK_LEFT: target = vertical ? focused - 1 : focused - per; break;
        case WXK_RIGHT: target = vertical ? focused + 1 : focused + per; break;
        case WXK_UP: target = vertical ? focused - per : focused - 1; break;
        case WXK_DOWN: target = vertical ? focused + per : focused + 1; break;
        case WXK_HOME: target = 0; break;
        case WXK_END: target = count - 1; break;
        case WXK_PAGEUP: target = focused - RowsPerPage(); break;
        case WXK_PAGEDOWN: target = focused + RowsPerPage(); break;
        default: event.Skip(); return;
    }
    // Targets may overshoot: from row 9 of 11, Down with 5 per line asks for 14 and lands on 10.
    MoveFocus(std::clamp(target, 0L, count - 1), event.ShiftDown(), false);
}

void CThumbsView::OnScroll(wxScrollWinEvent& event) {
    const wxSize client = GetClientSize(), cell = CellSize();
    const int line = Vertical() ? cell.y : cell.x;
    const int page = Vertical() ? client.y : client.x;
    const wxEventType type = event.GetEventType();
    int position = m_position;
    if (type == wxEVT_SCROLLWIN_TOP) position = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM) position = ScrollRange();
    else if (type == wxEVT_SCROLLWIN_LINEUP) position -= line;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN) position += line;
    else if (type == wxEVT_SCROLLWIN_PAGEUP) position -= page;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) position += page;
    else position = event.GetPosition();
    ScrollTo(position);
}
