#pragma once
// The owner-drawn push button of the window framework, on wxWidgets: a
// focusable control that keeps the system's pressed (selected) state while
// the left button or the space bar holds it, reports a click as a button
// command with its id (the left button released over it, the space bar
// released, or Enter), grants one mouse-leave notification per request
// (as the system's mouse tracking does), and paints itself through
// `DrawItem` with the owner-draw record.

#include <wx/control.h>

class wxDC;

namespace platform_ui {

/// Item states of an owner-draw record, with the system's values.
inline constexpr unsigned ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10;

/// What `DrawItem` is given.
struct DRAWITEMSTRUCT {
    wxDC* dc = nullptr;
    wxRect rcItem;
    int ctlId = 0;
    unsigned itemState = 0;
};

/// A focus rectangle (dotted, one pixel) on the rectangle's edge.
void DrawFocusRect(wxDC& dc, const wxRect& rect);

class COwnerDrawButton : public wxControl {
public:
    COwnerDrawButton() = default;

    /// Creates the visible child window; false when the toolkit refuses.
    bool Create(wxWindow* parent, int id, const wxString& text, const wxPoint& pos, const wxSize& size,
                bool tabStop = true);

    /// Paints the button; the record's DC is the button's own.
    virtual void DrawItem(DRAWITEMSTRUCT& dis) = 0;

    /// Asks for one mouse-leave notification; true when it is granted.
    bool TrackMouseLeave();

    /// True while the button shows its pressed state.
    bool IsSelectedState() const { return m_selected; }

    bool AcceptsFocus() const override { return m_tabStop && IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }

protected:
    /// A mouse move over the button (before the framework's handling).
    virtual void HandleMouseMove() {}
    /// The granted mouse-leave notification.
    virtual void HandleMouseLeave() {}
    /// Sends the button command to the event handlers (the click report).
    void SendClick();

    wxSize DoGetBestSize() const override { return wxSize(10, 10); }

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnMotion(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    void OnKeyDown(wxKeyEvent&);
    void OnKeyUp(wxKeyEvent&);
    void SetSelected(bool selected);
    void DeliverLeave();

    bool m_tabStop = true;
    bool m_selected = false;
    bool m_mouseHeld = false;
    bool m_spaceHeld = false;
    bool m_leaveRequested = false;
};

}  // namespace platform_ui
