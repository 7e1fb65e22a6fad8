#pragma once
// The UI kit's windows that the themes paint: the toolbar with its bar
// buttons (and the menu bar that is a toolbar of its own kind), the push
// button and the progress bar. Each paints through the installed theme
// (`g_PaintManager`). A toolbar reports a click on a button as a tool
// command with the button's command id; the push button as a button
// command with its id.

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "platform_ui/owner_draw_button.h"
#include "platform_ui/paint_manager.h"

namespace platform_ui {

class CExtToolControlBar;

/// One button of a kit bar. Command id 0 is a separator.
class CExtBarButton {
public:
    explicit CExtBarButton(CExtToolControlBar* bar = nullptr, int cmdId = 0, unsigned style = 0);
    virtual ~CExtBarButton();
    CExtBarButton(const CExtBarButton&) = delete;
    CExtBarButton& operator=(const CExtBarButton&) = delete;

    CExtToolControlBar* GetBar() const { return m_bar; }
    void SetBar(CExtToolControlBar* bar) { m_bar = bar; }
    int GetCmdID() const { return m_cmdId; }
    unsigned GetStyle() const { return m_style; }
    bool IsSeparator() const { return m_cmdId == 0; }

    void SetText(const std::wstring& text) { m_text = text; }
    const std::wstring& GetText() const { return m_text; }
    void SetIcon(const wxBitmap& icon) { m_icon = icon; }

    /// The size the button wants (also stored as its active size).
    virtual wxSize CalculateLayout(wxDC& dc, const wxSize& sizePreCalc, bool horizontal);
    /// The icon to show; null when the button has none.
    virtual const wxBitmap* GetIconPtr() const;
    /// Paints the button in its rectangle through the installed theme.
    virtual void Paint(wxDC& dc);
    /// True for a slider item of the kit's bars.
    virtual bool IsSliderButton() const { return false; }

    bool IsVisible() const { return m_visible; }
    void Show(bool visible) { m_visible = visible; }
    /// True when the bar's layout left the button out (no room).
    bool IsHiddenByLayout() const { return m_hiddenByLayout; }
    void SetHiddenByLayout(bool hidden) { m_hiddenByLayout = hidden; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsTicked() const { return m_ticked; }
    void SetTicked(bool ticked) { m_ticked = ticked; }
    /// The pointer (or the keyboard's hot item) is on the button.
    bool IsHovered() const;
    /// The button is held down.
    bool IsPressed() const;

    const wxRect& Rect() const { return m_rect; }
    void SetRect(const wxRect& rect) { m_rect = rect; }
    wxSize GetActiveSize() const { return m_activeSize; }
    void SetActiveSize(const wxSize& size) { m_activeSize = size; }

    /// The margin between the button's edge and its content.
    static constexpr int kMargin = 3;

protected:
    /// The painting record of the button's present state.
    PAINTPUSHBUTTONDATA MakePaintData() const;

private:
    CExtToolControlBar* m_bar = nullptr;
    int m_cmdId = 0;
    unsigned m_style = 0;
    std::wstring m_text;
    wxBitmap m_icon;
    bool m_visible = true, m_hiddenByLayout = false, m_enabled = true, m_ticked = false;
    wxRect m_rect;
    wxSize m_activeSize;
};

/// The kit's toolbar: a row of bar buttons on the theme's toolbar
/// background. Keyboard: the arrows, Home and End move the hot button
/// (the first arrow picks the first or last one), Enter and the space bar
/// run it.
class CExtToolControlBar : public wxControl {
public:
    CExtToolControlBar(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);
    ~CExtToolControlBar() override;

    /// Appends a button (owned by the bar from now on) and lays the bar out.
    CExtBarButton* InsertButton(CExtBarButton* button);
    int GetButtonsCount() const { return static_cast<int>(m_buttons.size()); }
    CExtBarButton* GetButton(int index) const;
    CExtBarButton* FindButton(int cmdId) const;
    void EnableCommand(int cmdId, bool enabled);

    void SetLargeIcons(bool large);
    bool IsLargeIcons() const { return m_largeIcons; }
    /// A bar docked in the main window paints its background measured
    /// against the main window.
    void SetDockedInMainWindow(bool docked);
    void SetShowContentExpandButton(bool show);
    virtual bool IsMenuBar() const { return false; }
    /// True while a popup menu of the kit is tracking (the toolbar opens none).
    bool IsPopupTracking() const { return false; }

    int GetHoverIndex() const { return m_hover; }
    int GetPressedIndex() const { return m_pressed; }
    /// The content-expand button's rectangle (empty when not shown).
    wxRect ExpandButtonRect() const;

    /// Measures and places the buttons.
    void RecalcLayout();

    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnMotion(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    void OnKeyDown(wxKeyEvent&);
    int HitTest(const wxPoint& p) const;
    void SetHover(int index);
    void MoveHot(int step);
    void RunButton(int index);

    std::vector<std::unique_ptr<CExtBarButton>> m_buttons;
    int m_hover = -1, m_pressed = -1;
    bool m_largeIcons = false, m_docked = false, m_showExpand = false;
    wxSize m_best{40, 26};
};

/// The kit's menu bar: a toolbar whose buttons are menu titles.
class CExtMenuControlBar : public CExtToolControlBar {
public:
    using CExtToolControlBar::CExtToolControlBar;
    bool IsMenuBar() const override { return true; }
};

/// The kit's push button (owner-drawn through the installed theme).
class CExtButton : public COwnerDrawButton {
public:
    CExtButton() = default;
    bool Create(wxWindow* parent, int id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    void SetDefaultButton(bool isDefault) { m_default = isDefault; }
    bool IsHovered() const { return m_hovered; }
    void DrawItem(DRAWITEMSTRUCT& dis) override;

protected:
    void HandleMouseMove() override;
    void HandleMouseLeave() override;
    wxSize DoGetBestSize() const override;

private:
    bool m_hovered = false, m_default = false;
};

/// The kit's progress bar, painted by the theme (the kit's own painting
/// when the theme answers that it did not paint).
class CExtProgressWnd : public wxControl {
public:
    CExtProgressWnd(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, bool horizontal = true);
    void SetRange(int range);
    void SetPos(int pos);
    int GetPos() const { return m_pos; }
    /// Marquee mode: a band that moves by one step every `intervalMs`.
    void SetMarquee(bool on, int intervalMs = 30);
    PAINTPROGRESSDATA PaintData() const;

private:
    void OnPaint(wxPaintEvent&);
    bool m_horizontal;
    int m_pos = 0, m_range = 100;
    bool m_marquee = false;
    wxTimer m_timer;
};

}  // namespace platform_ui
