#pragma once
// The flat controls, owner-drawn on the framework's buttons and plain
// windows (not on the UI kit): a white tool strip of tool buttons, the
// filled or outlined accent button, a blue header band with a back and a
// settings button, and a pale yellow status line. A tool strip and a
// header bar send the commands of their buttons on to their own parent,
// with the button's id. UI thread only.

#include <wx/control.h>

#include <memory>
#include <string>
#include <vector>

#include "platform_ui/owner_draw_button.h"
#include "ui/flat_drawing.h"
#include "ui/localized_text_bindings.h"

/// A flat button with a vector glyph, a text and an optional tooltip.
class CUiToolButton : public platform_ui::COwnerDrawButton {
public:
    CUiToolButton() = default;

    /// A visible, tab-stop child button (10 x 10) in the body font whose
    /// text is bound to `textKey` through `bindings`, with a tooltip from
    /// `tooltipKey` when given. False when the window cannot be created.
    bool Create(wxWindow* parent, int id, int glyph, const wchar_t* textKey, LocalizedTextBindings* bindings,
                COLORREF glyphColor = flat_palette::kAccent, const wchar_t* tooltipKey = nullptr);

    /// Line height + 7 for a glyph; with a text that plus the text width +
    /// 24; without a text the button height.
    int MeasureWidth(wxDC& dc) const;
    int MeasureWidth();

    /// The tooltip's text, fetched from its key now (the toolkit asks when
    /// the pointer comes over the button); empty without a key.
    std::wstring RequestTooltipText();

    void DrawItem(platform_ui::DRAWITEMSTRUCT& dis) override;

    int m_glyph = 0;
    COLORREF m_glyphColor = flat_palette::kAccent;
    bool m_hovered = false;
    bool m_tracking = false;
    const wchar_t* m_tooltipKey = nullptr;
    bool m_onDarkBand = false;
    std::wstring m_tooltipText;

protected:
    void HandleMouseMove() override;
    void HandleMouseLeave() override;
};

/// A primary (filled) or secondary (outlined) push button.
class CUiAccentButton : public platform_ui::COwnerDrawButton {
public:
    CUiAccentButton() = default;
    bool Create(wxWindow* parent, int id, const wchar_t* textKey, LocalizedTextBindings* bindings, bool primary);
    /// The text's width (bold for a primary button) with 18 px on each side.
    int GetPreferredWidth(int minimum);
    void DrawItem(platform_ui::DRAWITEMSTRUCT& dis) override;

    bool m_primary = false;
    bool m_hovered = false;
    bool m_tracking = false;

protected:
    void HandleMouseMove() override;
    void HandleMouseLeave() override;
};

/// One entry of a tool strip: a button, a separator or the spring.
struct ToolStripItem {
    CUiToolButton* button = nullptr;  ///< owned (a child window); null for the markers
    bool separator = false;
    bool spring = false;
};

/// Where the strip's items go: for each item its x (widths: a separator 9,
/// a button its measured width, the spring none; gaps of 8; the group after
/// the spring against the right edge, but never over the left group).
std::vector<int> ToolStripPositions(const std::vector<ToolStripItem>& items, const std::vector<int>& buttonWidths,
                                    int clientLeft, int clientRight);

/// A white bar of tool buttons.
class CUiToolStrip : public wxControl {
public:
    CUiToolStrip() = default;
    bool Create(wxWindow* parent, int id, const wxRect& rect);

    /// Creates a button as a child of the strip and appends it (also when
    /// its window could not be created); the strip owns it.
    CUiToolButton* AddButton(int id, int glyph, const wchar_t* textKey, COLORREF glyphColor = flat_palette::kAccent,
                             const wchar_t* tooltipKey = nullptr);
    void AddSeparator();
    /// The items after the spring go against the right edge.
    void AddSpring();
    /// Places the buttons; call after adding items and after resizing.
    bool Layout() override;

    const std::vector<ToolStripItem>& Items() const { return m_items; }
    LocalizedTextBindings& Texts() { return m_texts; }

private:
    void OnPaint(wxPaintEvent&);
    void OnCommand(wxCommandEvent&);
    std::vector<int> CurrentPositions();

    std::vector<ToolStripItem> m_items;
    LocalizedTextBindings m_texts;
    std::vector<std::unique_ptr<CUiToolButton>> m_orphans;
};

/// A blue gradient band with a title, a back button and a settings button.
class CUiHeaderBar : public wxControl {
public:
    CUiHeaderBar() = default;
    bool Create(wxWindow* parent, int id, int backButtonId, int settingsButtonId);
    void SetTitleKey(const wchar_t* key);
    void ShowBackButton(bool show);
    /// Re-applies the buttons' texts, lays out and repaints.
    void ApplyTexts();
    bool Layout() override;

    CUiToolButton m_backButton;
    CUiToolButton m_settingsButton;
    const wchar_t* m_titleKey = nullptr;
    LocalizedTextBindings m_texts;

private:
    void OnPaint(wxPaintEvent&);
    void OnCommand(wxCommandEvent&);
};

/// A pale yellow status line: a count, a detail text and a message.
class CUiStatusStrip : public wxControl {
public:
    CUiStatusStrip() = default;
    bool Create(wxWindow* parent, int id, const wchar_t* labelKey);
    void SetCount(int count);
    void SetDetail(const std::wstring& text);
    void SetMessage(const std::wstring& text);

    /// The count text: the label's text with the count in its "%d" (or
    /// after it), the count alone without a label text.
    std::wstring CountText() const;

    const wchar_t* m_labelKey = nullptr;
    int m_count = 0;
    std::wstring m_detail;
    std::wstring m_message;

private:
    void OnPaint(wxPaintEvent&);
};
