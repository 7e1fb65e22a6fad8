/*
 * A push button that leaves its look to DrawItem and handles mouse, keyboard, focus and capture
 * itself. The input handlers update m_mouseHeld, m_spaceHeld and m_selected; SetSelected requests
 * a repaint, and OnPaint passes the state to DrawItem in a DRAWITEMSTRUCT. Releasing the mouse
 * inside the button, releasing the space bar or pressing Enter leads to SendClick. Leave notices
 * are delivered once per request made through TrackMouseLeave.
 */
#include "platform_ui/owner_draw_button.h"

#include <wx/dcbuffer.h>
#include <wx/pen.h>
#include <wx/utils.h>

namespace platform_ui {

void DrawFocusRect(wxDC& dc, const wxRect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    dc.SetPen(wxPen(wxColour(0, 0, 0), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect);
}

bool COwnerDrawButton::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& pos,
                              const wxSize& size, bool tabStop) {
    m_tabStop = tabStop;
    // Enter and the space bar belong to the button, not to the dialog.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetLabel(text);
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &COwnerDrawButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &COwnerDrawButton::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click instead of a button down; without
    // this binding that press would be lost.
    Bind(wxEVT_LEFT_DCLICK, &COwnerDrawButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &COwnerDrawButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &COwnerDrawButton::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &COwnerDrawButton::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &COwnerDrawButton::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &COwnerDrawButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &COwnerDrawButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &COwnerDrawButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // Losing focus cancels a held space bar without a click. The pressed look stays if the
        // mouse still holds the button.
        m_spaceHeld = false;
        if (!m_mouseHeld) SetSelected(false);
        Refresh();
        e.Skip();
    });
    return true;
}

bool COwnerDrawButton::TrackMouseLeave() {
    m_leaveRequested = true;
    return true;
}

// The handler runs before this returns and may do anything, so callers settle their state first
// and make this their last step.
void COwnerDrawButton::SendClick() {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    GetEventHandler()->ProcessEvent(click);
}

void COwnerDrawButton::SetSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    Refresh();
}

void COwnerDrawButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DRAWITEMSTRUCT dis;
    dis.dc = &dc;
    dis.rcItem = GetClientRect();
    dis.ctlId = GetId();
    if (m_selected) dis.itemState |= ODS_SELECTED;
    if (!IsEnabled()) dis.itemState |= ODS_DISABLED;
    if (HasFocus()) dis.itemState |= ODS_FOCUS;
    DrawItem(dis);
}

void COwnerDrawButton::OnLeftDown(wxMouseEvent& e) {
    if (!IsEnabled()) return;
    if (AcceptsFocus()) SetFocus();
    m_mouseHeld = true;
    // Capture makes the release arrive here even when the pointer has left the button.
    if (!HasCapture()) CaptureMouse();
    SetSelected(true);
    e.Skip(false);
}

void COwnerDrawButton::OnLeftUp(wxMouseEvent& e) {
    if (!m_mouseHeld) return;
    m_mouseHeld = false;
    if (HasCapture()) ReleaseMouse();
    const bool inside = GetClientRect().Contains(e.GetPosition());
    SetSelected(false);
    // The pointer left while the button held it: the leave is owed now.
    if (!inside) DeliverLeave();
    if (inside && IsEnabled()) SendClick();
}

void COwnerDrawButton::DeliverLeave() {
    if (!m_leaveRequested) return;
    // Cleared before the call so that HandleMouseLeave can ask for the next leave without having
    // its request wiped.
    m_leaveRequested = false;
    HandleMouseLeave();
}

void COwnerDrawButton::OnMotion(wxMouseEvent& e) {
    // A disabled button takes no mouse input, as the system's do not.
    if (!IsEnabled()) return e.Skip();
    // While held, the pressed state follows the pointer in and out.
    if (m_mouseHeld) SetSelected(GetClientRect().Contains(e.GetPosition()));
    if (e.GetEventType() == wxEVT_MOTION || e.GetEventType() == wxEVT_ENTER_WINDOW) HandleMouseMove();
    e.Skip();
}

void COwnerDrawButton::OnLeave(wxMouseEvent& e) {
    if (m_mouseHeld) SetSelected(false);
    DeliverLeave();
    e.Skip();
}

// The system has already taken the capture, so nothing is released here and no click is sent. The
// pointer position is queried in screen coordinates because this event carries none.
void COwnerDrawButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_mouseHeld = false;
    SetSelected(false);
    if (!GetScreenRect().Contains(wxGetMousePosition())) DeliverLeave();
}

void COwnerDrawButton::OnKeyDown(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    // wxWANTS_CHARS brings Tab here as well, so moving the focus has to be done by hand, even for
    // a disabled button.
    if (key == WXK_TAB) {
        Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    if (!IsEnabled()) return e.Skip();
    if (key == WXK_SPACE) {
        // Holding the key repeats this event; the flag lets just the first one count.
        if (!m_spaceHeld) {
            m_spaceHeld = true;
            SetSelected(true);
        }
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        SendClick();
        return;
    }
    e.Skip();
}

void COwnerDrawButton::OnKeyUp(wxKeyEvent& e) {
    // If focus was lost while the space bar was down, m_spaceHeld is already false and the release
    // does not click.
    if (e.GetKeyCode() != WXK_SPACE || !m_spaceHeld) return e.Skip();
    m_spaceHeld = false;
    SetSelected(false);
    if (IsEnabled()) SendClick();
}

}  // namespace platform_ui
