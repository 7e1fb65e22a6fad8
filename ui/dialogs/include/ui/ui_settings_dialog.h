#pragma once
// The flat program-settings dialog: rows built in code, one under another,
// on a light grey scrolling page, over a white footer with a "Reset" link
// and the Cancel and Apply accent buttons. As built it has one section, the
// user-interface language and whether the update check may run; a derived
// dialog adds rows, applies and resets its own values through three hooks.

#include <wx/dialog.h>

#include <utility>
#include <vector>

#include "platform_ui/kit_gdi.h"
#include "platform_ui/owner_draw_button.h"
#include "ui/dialog_layout.h"
#include "ui/localized_text_bindings.h"

class wxCheckBox;
class wxChoice;
class wxPanel;
class wxRadioButton;
class wxScrollBar;
class wxStaticText;
class wxTextCtrl;
class CUiAccentButton;

namespace vt_ui {

enum UiSettingsDialogId : int {
    kIdUiSetLanguage = 1730,
    kIdUiSetUpdates = 1731,
    kIdUiSetReset = 1732,
};

/// The dialog's colours (0x00BBGGRR).
namespace ui_settings_palette {
inline constexpr COLORREF kPage = 0xF5F5F5, kText = 0x1A1A1A, kHint = 0x8A8A8A, kSection = 0x6A6A6A,
                          kComboLabel = 0x5A5A5A, kEditBorder = 0xCFCFCF, kSeparator = 0xE4E4E4,
                          kFooterLine = 0xE2E2E2, kLink = 0xAB6B2C, kLinkPressed = 0x804F1F,
                          kLinkDisabled = 0x8A8A8A;
}

/// The dialog's geometry, without the toolkit; `dpi` is the screen's
/// vertical resolution and s(n) = MulDiv(n, dpi, 96).
namespace ui_settings_layout {
int Scale(int n, int dpi);
/// Top of the footer for a client height.
int FooterTop(int clientHeight, int controlHeight, int dpi);
/// Width of the rows' area.
int ContentWidth(int clientWidth, int left, int scrollBarWidth, int dpi);
/// The footer's three buttons for their text widths.
struct Footer {
    Rect reset, cancel, apply;
};
Footer FooterButtons(int clientWidth, int clientHeight, int footerTop, int controlHeight, int resetText,
                     int cancelText, int applyText, int dpi);
/// A scroll position held to 0..max(0, content - view).
int ClampScroll(int position, int contentHeight, int viewHeight);
/// Lines per wheel notch: the system's setting, 3 when it is 0 or above 20.
int WheelLines(int systemLines);
}  // namespace ui_settings_layout

/// The footer's "Reset" link.
class CUiResetLink : public platform_ui::COwnerDrawButton {
public:
    void DrawItem(platform_ui::DRAWITEMSTRUCT& dis) override;
};

class CUiSettingsDlg : public wxDialog {
public:
    /// The dialog over `parent`; the rows are built by `Create` (so that a
    /// derived dialog's hooks take part).
    explicit CUiSettingsDlg(wxWindow* parent);
    ~CUiSettingsDlg() override;

    /// Builds the rows, the footer and the scroll bar; call once before
    /// showing.
    bool Create();

    /// Reset: the derived dialog's values, then the update check is ticked
    /// (the language stays).
    void OnReset();
    /// Apply: the derived dialog's values, the update check, the language
    /// when its choice changed (the main window re-applies its texts), then
    /// the settings record is saved and the dialog closes.
    void OnOK();

    /// Scrolls the rows to `position` (held to the content).
    void ScrollTo(int position);
    /// A wheel turn of `rotation` (120 a notch) with `systemLines` per notch.
    void OnWheel(int rotation, int systemLines);

    int ScrollPos() const { return m_scrollPos; }
    int ContentHeight() const { return m_contentHeight; }
    int ViewHeight() const { return m_viewHeight; }
    int FooterTop() const { return m_footerTop; }
    int OpenLanguageIndex() const { return m_openLanguageIndex; }
    wxChoice* LanguageCombo() const { return m_languageCombo; }
    wxCheckBox* UpdatesCheck() const { return m_updatesCheck; }
    wxScrollBar* ScrollBar() const { return m_scrollBar; }
    wxPanel* Page() const { return m_page; }
    const std::vector<wxWindow*>& Controls() const { return m_controls; }
    const std::vector<int>& Separators() const { return m_separators; }
    const std::vector<wxStaticText*>& SectionLabels() const { return m_sectionLabels; }

protected:
    virtual void BuildExtraRows() {}
    virtual void ApplyExtraValues() {}
    virtual void ResetExtraValues() {}

    // The row builders; each places its controls at the layout cursor and
    // moves it down.
    wxStaticText* AddSection(const wchar_t* key);
    wxCheckBox* AddCheckBox(int id, const wchar_t* key);
    wxRadioButton* AddRadio(int id, const wchar_t* key, bool startsGroup);
    wxChoice* AddCombo(int id, const wchar_t* labelKey, int labelWidth);
    wxTextCtrl* AddCheckedEdit(int checkId, int editId, const wchar_t* key, int editWidth, wxCheckBox** check);
    wxStaticText* AddHint(const wchar_t* key);
    void AddSeparator();
    void AddSpace(int n);

    int S(int n) const;

    LocalizedTextBindings m_texts;
    int m_y = 0;
    int m_left = 0;
    int m_contentWidth = 0;
    int m_indent = 0;

private:
    template <typename Button>
    Button* AddButtonRow(int id, const wchar_t* key, long style);
    int WrappedHeight(const wxString& text, int width, const wxFont& font);
    int ButtonRowHeight(const wxString& text, int width);
    void LayoutFooter();
    void PaintPage(wxDC& dc);
    void PaintFooter(wxDC& dc);
    void OnScroll(wxScrollEvent& event);

    std::vector<wxWindow*> m_controls;
    std::vector<int> m_separators;
    std::vector<wxStaticText*> m_sectionLabels;
    std::vector<wxStaticText*> m_comboLabels;
    std::vector<std::pair<wxTextCtrl*, Rect>> m_editFrames;
    wxChoice* m_languageCombo = nullptr;
    wxCheckBox* m_updatesCheck = nullptr;
    int m_openLanguageIndex = 0;
    CUiResetLink* m_resetButton = nullptr;
    CUiAccentButton* m_cancelButton = nullptr;
    CUiAccentButton* m_applyButton = nullptr;
    wxPanel* m_page = nullptr;
    wxScrollBar* m_scrollBar = nullptr;
    int m_footerTop = 0;
    int m_scrollPos = 0;
    int m_contentHeight = 0;
    int m_viewHeight = 0;
    int m_wheelRest = 0;
    bool m_created = false;
};

}  // namespace vt_ui
