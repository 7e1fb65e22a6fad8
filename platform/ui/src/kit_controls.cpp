/*
 * Draws and drives a toolbar with its buttons, an owner-drawn push button and a progress bar, with
 * fonts and painting taken from the shared g_PaintManager. The toolbar owns its buttons and keeps
 * hover and press as indexes; a button asks the bar whether those point at it. Inserting a button,
 * resizing the bar or changing the icon size goes through RecalcLayout, which measures, places and
 * hides buttons before the repaint. Mouse and keyboard both end in RunButton, which sends a
 * wxEVT_TOOL with the button's command number.
 */
#include "platform_ui/kit_controls.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>

namespace platform_ui {
namespace {

constexpr int kBarPadding = 2;
constexpr int kExpandWidth = 13;

COLORREF ParentBackground(const wxWindow* w) {
    const wxWindow* parent = w->GetParent();
    return FromWxColour(parent != nullptr ? parent->GetBackgroundColour() : w->GetBackgroundColour());
}

}  // namespace

// --- bar buttons -----------------------------------------------------------

CExtBarButton::CExtBarButton(CExtToolControlBar* bar, int cmdId, unsigned style)
    : m_bar(bar), m_cmdId(cmdId), m_style(style) {}

CExtBarButton::~CExtBarButton() = default;

const wxBitmap* CExtBarButton::GetIconPtr() const { return m_icon.IsOk() ? &m_icon : nullptr; }

bool CExtBarButton::IsHovered() const {
    return m_bar != nullptr && m_bar->GetHoverIndex() >= 0 && m_bar->GetButton(m_bar->GetHoverIndex()) == this;
}

// Pressed shows only while the pointer is over the button that was pressed: dragging off lets it
// up, dragging back pushes it in again. OnLeftUp follows the same rule when it decides whether to
// run the command.
bool CExtBarButton::IsPressed() const {
    return m_bar != nullptr && m_bar->GetPressedIndex() >= 0 && m_bar->GetPressedIndex() == m_bar->GetHoverIndex() &&
           m_bar->GetButton(m_bar->GetPressedIndex()) == this;
}

wxSize CExtBarButton::CalculateLayout(wxDC& dc, const wxSize& /*sizePreCalc*/, bool horizontal) {
    if (IsSeparator()) {
        m_activeSize = horizontal ? wxSize(6, 22) : wxSize(22, 6);
        return m_activeSize;
    }
    const wxBitmap* icon = GetIconPtr();
    const int scale = (m_bar != nullptr && m_bar->IsLargeIcons()) ? 2 : 1;
    // A button without an icon still takes the room of a 16 by 16 one. With large icons the sides
    // double, so 16 becomes 32 before a margin is added on each side.
    const int iw = (icon != nullptr ? icon->GetWidth() : 16) * scale;
    const int ih = (icon != nullptr ? icon->GetHeight() : 16) * scale;
    wxSize size(iw + 2 * kMargin, ih + 2 * kMargin);
    if (!m_text.empty()) {
        const wxSize t = dc.GetTextExtent(m_text);
        size.x += t.x + kMargin;
        size.y = std::max(size.y, t.y + 2 * kMargin);
    }
    m_activeSize = size;
    return size;
}

PAINTPUSHBUTTONDATA CExtBarButton::MakePaintData() const {
    PAINTPUSHBUTTONDATA d;
    d.src = this;
    d.srcKind = KitSource::BarButton;
    d.rcClient = m_rect;
    d.text = m_text;
    d.icon = GetIconPtr();
    d.hovered = IsHovered() && (m_bar == nullptr || !m_bar->IsPopupTracking());
    d.pushed = IsPressed();
    d.enabled = m_enabled;
    d.ticked = m_ticked;
    d.flat = true;
    d.margin = kMargin;
    d.textAlign = kAlignCenter | kAlignVCenter;
    d.iconAlign = (m_text.empty() ? kAlignCenter : kAlignLeft) | kAlignVCenter;
    return d;
}

void CExtBarButton::Paint(wxDC& dc) {
    if (!IsVisible() || IsHiddenByLayout() || IsRectEmpty(m_rect)) return;
    CExtPaintManager* pm = g_PaintManager.operator->();
    if (IsSeparator()) {
        const int x = m_rect.x + m_rect.width / 2;
        FillSolidRect(dc, wxRect(x, m_rect.y + 3, 1, m_rect.height - 6), pm->GetColor(kit_color::kSeparator));
        return;
    }
    PAINTPUSHBUTTONDATA d = MakePaintData();
    // Declared out here because d.icon may point at it until PaintPushButton has returned.
    wxBitmap scaled;
    if (d.icon != nullptr && m_bar != nullptr && m_bar->IsLargeIcons()) {
        scaled = wxBitmap(d.icon->ConvertToImage().Scale(d.icon->GetWidth() * 2, d.icon->GetHeight() * 2));
        d.icon = &scaled;
    }
    pm->PaintPushButton(dc, d);
}

// --- toolbar ---------------------------------------------------------------

CExtToolControlBar::CExtToolControlBar(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS) {
    // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the system from erasing
    // the background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CExtToolControlBar::OnPaint, this);
    Bind(wxEVT_SIZE, &CExtToolControlBar::OnSize, this);
    Bind(wxEVT_MOTION, &CExtToolControlBar::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &CExtToolControlBar::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CExtToolControlBar::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CExtToolControlBar::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click; treating it as a press lets fast
    // clicking run the command each time.
    Bind(wxEVT_LEFT_DCLICK, &CExtToolControlBar::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CExtToolControlBar::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CExtToolControlBar::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CExtToolControlBar::OnKeyDown, this);
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        SetHover(-1);
        e.Skip();
    });
}

CExtToolControlBar::~CExtToolControlBar() {
    // A window must not be destroyed while it holds the mouse capture.
    if (HasCapture()) ReleaseMouse();
}

CExtBarButton* CExtToolControlBar::InsertButton(CExtBarButton* button) {
    if (button == nullptr) return nullptr;
    // The bar has to be known before RecalcLayout, as the button asks it for the icon size. From
    // the next line on the bar owns the button, and the returned pointer is only borrowed.
    button->SetBar(this);
    m_buttons.emplace_back(button);
    RecalcLayout();
    return button;
}

CExtBarButton* CExtToolControlBar::GetButton(int index) const {
    return index >= 0 && index < GetButtonsCount() ? m_buttons[index].get() : nullptr;
}

CExtBarButton* CExtToolControlBar::FindButton(int cmdId) const {
    for (const auto& b : m_buttons)
        if (!b->IsSeparator() && b->GetCmdID() == cmdId) return b.get();
    return nullptr;
}

void CExtToolControlBar::EnableCommand(int cmdId, bool enabled) {
    if (CExtBarButton* b = FindButton(cmdId)) {
        b->SetEnabled(enabled);
        Refresh();
    }
}

void CExtToolControlBar::SetLargeIcons(bool large) {
    m_largeIcons = large;
    RecalcLayout();
}

void CExtToolControlBar::SetDockedInMainWindow(bool docked) {
    m_docked = docked;
    Refresh();
}

void CExtToolControlBar::SetShowContentExpandButton(bool show) {
    m_showExpand = show;
    RecalcLayout();
}

wxRect CExtToolControlBar::ExpandButtonRect() const {
    if (!m_showExpand) return wxRect();
    const wxSize c = GetClientSize();
    return wxRect(c.x - kExpandWidth, 0, kExpandWidth, c.y);
}

// Works in two passes: the first measures the visible buttons and finds the tallest, the second
// lines them up from the left, all with that height.
void CExtToolControlBar::RecalcLayout() {
    wxClientDC dc(this);
    dc.SetFont(g_PaintManager->m_FontNormal);
    int row = 0;
    for (auto& b : m_buttons)
        if (b->IsVisible()) row = std::max(row, b->CalculateLayout(dc, wxSize(), true).y);
    const int width = GetClientSize().x;
    // With a width of 200 and the expand button shown, room is 200 - 2 - 13 = 185: a button 20
    // wide at x = 160 fits, the next at 180 would end at 200 and is hidden.
    const int room = width - kBarPadding - (m_showExpand ? kExpandWidth : 0);
    int x = kBarPadding;
    for (auto& b : m_buttons) {
        if (!b->IsVisible()) continue;
        const wxSize s = b->GetActiveSize();
        b->SetRect(wxRect(x, kBarPadding, s.x, row));
        // A bar that has no width yet hides nothing. x also advances past hidden buttons, so the
        // later ones are hidden too and the best size below still covers the full row.
        b->SetHiddenByLayout(width > 0 && x + s.x > room);
        x += s.x;
    }
    m_best = wxSize(x + kBarPadding + (m_showExpand ? kExpandWidth : 0), row + 2 * kBarPadding);
    InvalidateBestSize();
    Refresh();
}

wxSize CExtToolControlBar::DoGetBestSize() const { return m_best; }

void CExtToolControlBar::OnSize(wxSizeEvent& e) {
    RecalcLayout();
    e.Skip();
}

void CExtToolControlBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    CExtPaintManager* pm = g_PaintManager.operator->();
    const wxRect client = GetClientRect();
    const bool painted = m_docked && pm->PaintBarBkgndRelativeToMain(dc, client, this);
    if (!painted) pm->PaintToolbarBackground(dc, client, this);
    dc.SetFont(pm->m_FontNormal);
    for (auto& b : m_buttons) b->Paint(dc);
    if (m_showExpand) pm->PaintToolbarExpandButton(dc, ExpandButtonRect(), true, false, false);
}

int CExtToolControlBar::HitTest(const wxPoint& p) const {
    for (int i = 0; i < GetButtonsCount(); ++i) {
        const CExtBarButton* b = m_buttons[i].get();
        // Disabled buttons still count as hit, so they can take the hover; OnLeftDown and
        // RunButton refuse them.
        if (b->IsVisible() && !b->IsHiddenByLayout() && !b->IsSeparator() && b->Rect().Contains(p)) return i;
    }
    return -1;
}

void CExtToolControlBar::SetHover(int index) {
    if (m_hover == index) return;
    m_hover = index;
    Refresh();
}

void CExtToolControlBar::OnMotion(wxMouseEvent& e) {
    SetHover(HitTest(e.GetPosition()));
    e.Skip();
}

void CExtToolControlBar::OnLeave(wxMouseEvent& e) {
    SetHover(-1);
    e.Skip();
}

void CExtToolControlBar::OnLeftDown(wxMouseEvent& e) {
    const int index = HitTest(e.GetPosition());
    SetHover(index);
    if (index < 0 || !m_buttons[index]->IsEnabled()) return;
    m_pressed = index;
    // With the capture, the release reaches OnLeftUp even when the pointer has left the bar.
    if (!HasCapture()) CaptureMouse();
    Refresh();
    e.Skip(false);
}

void CExtToolControlBar::OnLeftUp(wxMouseEvent& e) {
    if (m_pressed < 0) return;
    // The press is copied and cleared, and the capture given back, before the command runs, so a
    // handler that opens a dialog finds the bar at rest. The command runs only when the release is
    // over the pressed button.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (HasCapture()) ReleaseMouse();
    const int index = HitTest(e.GetPosition());
    SetHover(index);
    Refresh();
    if (index == pressed) RunButton(index);
}

void CExtToolControlBar::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone, so it is not released here; dropping the press keeps a later
    // release from running the command.
    m_pressed = -1;
    Refresh();
}

void CExtToolControlBar::MoveHot(int step) {
    const int n = GetButtonsCount();
    if (n == 0) return;
    int i = m_hover;
    for (int tries = 0; tries < n; ++tries) {
        // From no hover it starts at the first or last button by direction, otherwise it steps and
        // wraps: with five buttons, going left from 0 gives (0 - 1 + 5) % 5 = 4. Adding n keeps
        // the remainder from being negative.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        const CExtBarButton* b = m_buttons[i].get();
        if (!b->IsSeparator() && b->IsVisible() && !b->IsHiddenByLayout()) {
            SetHover(i);
            return;
        }
    }
}

void CExtToolControlBar::OnKeyDown(wxKeyEvent& e) {
    switch (e.GetKeyCode()) {
        case WXK_TAB:
            // wxWANTS_CHARS brings Tab here instead of to the toolkit's own navigation, so the
            // focus is moved by hand.
            Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
            return;
        case WXK_LEFT:
        case WXK_UP:
            MoveHot(-1);
            return;
        case WXK_RIGHT:
        case WXK_DOWN:
            MoveHot(+1);
            return;
        case WXK_HOME:
            // Forgetting the hover makes MoveHot begin at the first button, so a separator or
            // hidden button there is stepped over as well.
            m_hover = -1;
            MoveHot(+1);
            return;
        case WXK_END:
            m_hover = -1;
            MoveHot(-1);
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
        case WXK_SPACE:
            RunButton(m_hover);
            return;
        default:
            e.Skip();
    }
}

void CExtToolControlBar::RunButton(int index) {
    const CExtBarButton* b = GetButton(index);
    if (b == nullptr || b->IsSeparator() || !b->IsEnabled()) return;
    wxCommandEvent command(wxEVT_TOOL, b->GetCmdID());
    command.SetEventObject(this);
    GetEventHandler()->ProcessEvent(command);
}

// --- push button -----------------------------------------------------------

bool CExtButton::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& pos, const wxSize& size) {
    return COwnerDrawButton::Create(parent, id, text, pos, size);
}

wxSize CExtButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<CExtButton*>(this));
    dc.SetFont(g_PaintManager->m_FontNormal);
    const wxSize t = dc.GetTextExtent(GetLabel());
    // At least 75 by 26; a label 60 wide gives 84, one 40 wide stays at 75.
    return wxSize(std::max(75, t.x + 24), std::max(26, t.y + 10));
}

void CExtButton::HandleMouseMove() {
    if (m_hovered) return;
    TrackMouseLeave();
    m_hovered = true;
    Refresh();
}

void CExtButton::HandleMouseLeave() {
    m_hovered = false;
    Refresh();
}

void CExtButton::DrawItem(DRAWITEMSTRUCT& dis) {
    wxDC& dc = *dis.dc;
    CExtPaintManager* pm = g_PaintManager.operator->();
    if (!pm->PaintBackgroundHook(dc, dis.rcItem, this)) FillSolidRect(dc, dis.rcItem, ParentBackground(this));
    PAINTPUSHBUTTONDATA d;
    d.src = this;
    d.srcKind = KitSource::PushButton;
    d.rcClient = dis.rcItem;
    d.text = GetLabel().ToStdWstring();
    d.hovered = m_hovered;
    d.pushed = (dis.itemState & ODS_SELECTED) != 0;
    d.enabled = (dis.itemState & ODS_DISABLED) == 0;
    d.focused = (dis.itemState & ODS_FOCUS) != 0;
    d.defaultButton = m_default;
    d.flat = false;
    pm->PaintPushButton(dc, d);
}

// --- progress bar ----------------------------------------------------------

CExtProgressWnd::CExtProgressWnd(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, bool horizontal)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), m_horizontal(horizontal) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CExtProgressWnd::OnPaint, this);
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // A round has range + 1 steps: with a range of 3 the position runs 0, 1, 2, 3 and back to
        // 0.
        m_pos = m_pos >= m_range ? 0 : m_pos + 1;
        Refresh();
    });
}

void CExtProgressWnd::SetRange(int range) {
    m_range = std::max(1, range);
    // A shorter range pulls the position in: 80 with a new range of 50 becomes 50.
    m_pos = std::min(m_pos, m_range);
    Refresh();
}

void CExtProgressWnd::SetPos(int pos) {
    m_pos = std::clamp(pos, 0, m_range);
    Refresh();
}

void CExtProgressWnd::SetMarquee(bool on, int intervalMs) {
    m_marquee = on;
    if (on) m_timer.Start(std::max(1, intervalMs));
    else m_timer.Stop();
    Refresh();
}

PAINTPROGRESSDATA CExtProgressWnd::PaintData() const {
    PAINTPROGRESSDATA d;
    d.rc = GetClientRect();
    d.horizontal = m_horizontal;
    d.marquee = m_marquee;
    d.pos = m_pos;
    d.range = m_range;
    return d;
}

void CExtProgressWnd::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    CExtPaintManager* pm = g_PaintManager.operator->();
    const PAINTPROGRESSDATA d = PaintData();
    if (!pm->PaintBackgroundHook(dc, d.rc, this)) FillSolidRect(dc, d.rc, ParentBackground(this));
    // The qualified call skips virtual dispatch: when the active painter declines, the
    // CExtPaintManager version draws the bar.
    if (!pm->PaintProgress(dc, d)) pm->CExtPaintManager::PaintProgress(dc, d);
}

}  // namespace platform_ui
