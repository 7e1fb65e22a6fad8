/*
 * Builds and runs a settings dialog whose rows scroll on a panel above a fixed footer with reset,
 * cancel and apply buttons. Create lays the rows out from top to bottom: each Add helper places
 * its controls at m_y and then moves m_y down by the height it used. m_y, the edit frames and the
 * separators are kept in unscrolled page coordinates, so drawing and placing subtract m_scrollPos.
 * ScrollTo moves the child windows listed in m_controls and repaints what the page draws itself.
 * The update choice goes into g_settings only in OnOK, under the settings mutex.
 */
#include "ui/ui_settings_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_ui/kit_gdi.h"
#include "platform_ui/native_calls.h"
#include "ui/flat_controls.h"
#include "ui/flat_drawing.h"
#include "ui/language_choice.h"

namespace vt_ui {

using namespace platform_ui;
using namespace ui_settings_palette;
using dialog_detail::KeyText;

namespace ui_settings_layout {

// Turns a length given for 96 dpi into pixels, rounded to the nearest: 20 at 144 dpi gives 30. A
// dpi of zero or less counts as 96, so lengths stay usable without a known resolution.
int Scale(int n, int dpi) { return MulDiv(n, dpi > 0 ? dpi : 96, 96); }

// The footer holds one control plus 4 units, with 12 units of space above and below. At 96 dpi a
// height of 600 and a control of 24 give 600 - 24 - 4 - 24 = 548. If that leaves less than 60 for
// the rows, the footer becomes 60 high instead, and a window of 60 or less gets no footer band at
// all.
int FooterTop(int clientHeight, int controlHeight, int dpi) {
    const auto s = [dpi](int n) { return Scale(n, dpi); };
    int top = clientHeight - 2 * s(12) - s(4) - controlHeight;
    if (top < s(60)) top = clientHeight > s(60) ? clientHeight - s(60) : clientHeight;
    return top;
}

// Space for the scroll bar is kept free even when the bar is hidden. With a client width of 400, a
// margin of 20 and a bar of 16 the rows get 344. When less than 120 units would remain, the bar's
// share is given back to the rows: a width of 170 gives 130, not 114. The result is at least 40
// units.
int ContentWidth(int clientWidth, int left, int scrollBarWidth, int dpi) {
    int width = clientWidth - 2 * left - scrollBarWidth;
    if (width < Scale(120, dpi)) width = clientWidth - 2 * left;
    return std::max(width, Scale(40, dpi));
}

// Places the buttons from right to left: apply sits 20 units from the right edge, cancel 10 units
// before it, and reset starts at the left margin. At 96 dpi, with a width of 480 and texts of 50
// and 40, apply is 88 wide at x 372 and cancel 68 wide at x 294.
Footer FooterButtons(int clientWidth, int clientHeight, int footerTop, int controlHeight, int resetText,
                     int cancelText, int applyText, int dpi) {
    const auto s = [dpi](int n) { return Scale(n, dpi); };
    const int height = controlHeight + s(4);
    // Centres the buttons in the footer. A footer from 548 to 600 and a height of 28 give 560; in
    // a footer lower than the buttons they start at its top edge and do not rise into the rows.
    const int top = std::max(footerTop, footerTop + (clientHeight - footerTop - height) / 2);
    Footer f;
    const int applyWidth = std::max(applyText, s(72)) + s(16);
    f.apply = {clientWidth - s(20) - applyWidth, top, applyWidth, height};
    const int cancelWidth = std::max(cancelText, s(64)) + s(4);
    f.cancel = {f.apply.x - s(10) - cancelWidth, top, cancelWidth, height};
    int resetWidth = std::max(resetText + 2 * s(2), s(40));
    // Reset gets no more than the gap left of cancel, so a long translation is cut short and does
    // not run under it. With cancel at 294 the limit is 264. The floor of 16 keeps the width
    // positive in a very narrow window.
    resetWidth = std::max(std::min(resetWidth, f.cancel.x - s(10) - s(20)), s(16));
    f.reset = {s(20), top, resetWidth, height};
    return f;
}

// Content of 900 in a view of 500 allows positions 0 to 400. Content shorter than the view would
// make the upper bound negative, which std::clamp does not accept, so it is raised to 0 and the
// page stays at the top.
int ClampScroll(int position, int contentHeight, int viewHeight) {
    return std::clamp(position, 0, std::max(0, contentHeight - viewHeight));
}

// A system value of 0 would make the wheel do nothing and a very large one would jump over rows,
// so both are replaced by 3 lines.
int WheelLines(int systemLines) { return systemLines == 0 || systemLines > 20 ? 3 : systemLines; }

}  // namespace ui_settings_layout

namespace {

int TextWidthIn(wxWindow* window, const wxFont& font) { return MeasureTextWidth(window, &font, 0, 0); }

// Upper case by the Unicode tables, whatever the process's locale.
wxString UpperCase(const wxString& text) {
    using ToUpper = unsigned (*)(unsigned);
    // Looked up once and kept for later calls. Without the function, towupper does the work and
    // follows the C locale. Either way one character gives one character, so the length of the
    // text stays the same.
    static const ToUpper toUpper = NativeCall<ToUpper>("g_unichar_toupper");
    std::wstring out = text.ToStdWstring();
    for (wchar_t& c : out)
        c = toUpper != nullptr ? static_cast<wchar_t>(toUpper(static_cast<unsigned>(c)))
                               : static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return wxString(out);
}

}  // namespace

// Draws the reset button as a text link. The background is filled first because the text is drawn
// transparently over it. Disabled wins over pressed when the colour is chosen.
void CUiResetLink::DrawItem(DRAWITEMSTRUCT& dis) {
    wxDC& dc = *dis.dc;
    FillSolidRect(dc, dis.rcItem, flat_palette::kWhite);
    const bool disabled = (dis.itemState & ODS_DISABLED) != 0;
    const bool pressed = (dis.itemState & ODS_SELECTED) != 0;
    dc.SetFont(GetBodyFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(disabled ? kLinkDisabled : pressed ? kLinkPressed : kLink));
    // The text gets its own copy of the rectangle, so the focus frame below still starts from the
    // full item area.
    wxRect area = dis.rcItem;
    DrawKitText(dc, GetLabel().ToStdWstring(), area, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, Deflated(dis.rcItem, 1));
}

// Makes the bare window only. Title, rows and footer come from Create, which has to run before the
// dialog is shown.
CUiSettingsDlg::CUiSettingsDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {}

CUiSettingsDlg::~CUiSettingsDlg() = default;

int CUiSettingsDlg::S(int n) const { return ui_settings_layout::Scale(n, GetUiFonts().dpi); }

// Builds everything once; a further call returns true and adds nothing. The order matters: the
// metrics and m_page must exist before the first row, the rows before m_contentHeight, and that
// before the scroll bar gets its range.
bool CUiSettingsDlg::Create() {
    if (m_created) return true;
    m_created = true;
    m_texts.BindLabel(this, L"UI_SET_TITLE");
    SetClientSize(ConvertDialogToPixels(wxSize(320, 352)));
    SetBackgroundColour(ToWxColour(kPage));
    const wxSize client = GetClientSize();
    const int controlHeight = GetControlHeight();
    m_footerTop = ui_settings_layout::FooterTop(client.y, controlHeight, GetUiFonts().dpi);
    m_viewHeight = m_footerTop;
    m_left = S(20);
    const int scrollBarWidth = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    m_contentWidth = ui_settings_layout::ContentWidth(client.x, m_left, scrollBarWidth, GetUiFonts().dpi);
    // Top margin of the first row. AddSection compares m_y with this same S(18) to tell whether it
    // is at the top, so the two must change together.
    m_y = S(18);

    // The rows live on a page above the footer, which clips them as they scroll.
    m_page = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x, m_viewHeight), wxBORDER_NONE);
    // wxAutoBufferedPaintDC requires this background style. It also stops the toolkit from erasing
    // the page before PaintPage fills it, which would flicker.
    m_page->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_page->SetBackgroundColour(ToWxColour(kPage));
    m_page->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(m_page);
        PaintPage(dc);
    });
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        PaintFooter(dc);
    });
    // One handler serves both windows, so the wheel scrolls the rows with the pointer over the
    // page or over the footer.
    auto wheel = [this](wxMouseEvent& event) { OnWheel(event.GetWheelRotation(), event.GetLinesPerAction()); };
    m_page->Bind(wxEVT_MOUSEWHEEL, wheel);
    Bind(wxEVT_MOUSEWHEEL, wheel);

    // Rows added here stand above the general section, since m_y only moves down.
    BuildExtraRows();
    AddSeparator();
    AddSection(L"UI_SET_GENERAL");
    m_languageCombo = AddCombo(kIdUiSetLanguage, L"STATIC_LANGUAGE", 96);
    const LanguageChoices languages = ReadLanguageChoices();
    for (const std::wstring& name : languages.names) m_languageCombo->Append(wxString(name));
    // Kept so that OnOK can hand over both the language that was selected on opening and the one
    // chosen now.
    m_openLanguageIndex = languages.openIndex;
    dialog_detail::SelectItem(m_languageCombo, m_openLanguageIndex);
    m_updatesCheck = AddCheckBox(kIdUiSetUpdates, L"UI_SET_UPDATES");
    {
        // The box shows the opposite of the stored flag: disableUpdates 0 means ticked. OnOK turns
        // it round again when it writes.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        m_updatesCheck->SetValue(g_settings.disableUpdates == 0);
    }
    // Ends the layout with a bottom margin equal to the top one. A row added after this point
    // would not count in the scroll range.
    m_contentHeight = m_y + S(18);

    // The three footer buttons are children of the dialog, not of m_page, and are not in
    // m_controls, so they stay put while the rows scroll. The 10 by 10 size is temporary until
    // LayoutFooter runs.
    m_resetButton = new CUiResetLink;
    m_resetButton->Create(this, kIdUiSetReset, wxString(), wxDefaultPosition, wxSize(10, 10));
    m_resetButton->SetFont(GetBodyFont());
    m_texts.BindLabel(m_resetButton, L"UI_SET_RESET");
    m_resetButton->SetCursor(wxCursor(wxCURSOR_HAND));
    m_cancelButton = new CUiAccentButton;
    m_cancelButton->Create(this, wxID_CANCEL, L"IDCANCEL", &m_texts, false);
    m_applyButton = new CUiAccentButton;
    m_applyButton->Create(this, wxID_OK, L"UI_SET_APPLY", &m_texts, true);
    // Can only run once all three buttons exist with their labels, because their widths come from
    // the label texts.
    LayoutFooter();

    m_scrollBar = new wxScrollBar(this, wxID_ANY, wxPoint(client.x - scrollBarWidth, 0),
                                  wxSize(scrollBarWidth, m_viewHeight), wxSB_VERTICAL);
    // Thumb and page are one view high and the range is the content height. With a view of 500 and
    // content of 718 the last position is 218, the same limit that ClampScroll sets.
    m_scrollBar->SetScrollbar(m_scrollPos, std::max(1, m_viewHeight), m_contentHeight, std::max(1, m_viewHeight));
    m_scrollBar->Show(m_viewHeight < m_contentHeight);
    m_scrollBar->Bind(wxEVT_SCROLL_LINEUP, &CUiSettingsDlg::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_LINEDOWN, &CUiSettingsDlg::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_PAGEUP, &CUiSettingsDlg::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_PAGEDOWN, &CUiSettingsDlg::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_THUMBTRACK, &CUiSettingsDlg::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CUiSettingsDlg::OnScroll, this);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, kIdUiSetReset);
    // Esc is the dialog's Cancel, as for any dialog (the footer's buttons
    // are drawn by the program, so the toolkit does not find them).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Esc together with Ctrl or Alt is passed on. Every other key must be skipped as well, or
        // the focused control would not receive it.
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasModifiers()) EndModal(wxID_CANCEL);
        else event.Skip();
    });
    CentreOnParent();
    return true;
}

// Measures apply in the bold font and the other two in the body font, then lets FooterButtons do
// the arithmetic.
void CUiSettingsDlg::LayoutFooter() {
    const wxSize client = GetClientSize();
    const auto f = ui_settings_layout::FooterButtons(
        client.x, client.y, m_footerTop, GetControlHeight(), TextWidthIn(m_resetButton, GetBodyFont()),
        TextWidthIn(m_cancelButton, GetBodyFont()), TextWidthIn(m_applyButton, GetBodyBoldFont()), GetUiFonts().dpi);
    m_resetButton->SetSize(f.reset.x, f.reset.y, f.reset.w, f.reset.h);
    m_cancelButton->SetSize(f.cancel.x, f.cancel.y, f.cancel.w, f.cancel.h);
    m_applyButton->SetSize(f.apply.x, f.apply.y, f.apply.w, f.apply.h);
}

// DT_CALCRECT makes the call measure without drawing: the text is broken at the rectangle's width
// and the height comes back. A width of zero or less is raised to 1 to keep the rectangle valid.
int CUiSettingsDlg::WrappedHeight(const wxString& text, int width, const wxFont& font) {
    wxClientDC dc(this);
    dc.SetFont(font);
    wxRect r(0, 0, std::max(1, width), 0);
    return DrawKitText(dc, text.ToStdWstring(), r, DT_CALCRECT | DT_WORDBREAK | DT_LEFT);
}

// Takes 24 units off the width before wrapping, as the label shares the row with its box or radio
// mark. Two lines of 16 pixels give 32 + 6 = 38 at 96 dpi; a short label gets the normal control
// height.
int CUiSettingsDlg::ButtonRowHeight(const wxString& text, int width) {
    return std::max(WrappedHeight(text, width - S(24), GetBodyFont()) + S(6), GetControlHeight());
}

// Starts a new group of rows: it adds the caption and sets the indent back to 0, so an indent set
// for earlier rows does not carry over.
wxStaticText* CUiSettingsDlg::AddSection(const wchar_t* key) {
    const int lineHeight = GetLineHeight();
    // The first caption on the page gets no extra line above it; any row or space added before
    // makes m_y larger than the top margin.
    if (m_y > S(18)) m_y += lineHeight;
    auto* caption = new wxStaticText(m_page, wxID_ANY, wxEmptyString, wxPoint(m_left, m_y - m_scrollPos),
                                     wxSize(m_contentWidth, lineHeight), wxST_NO_AUTORESIZE);
    caption->SetFont(GetHeadingFont());
    caption->SetForegroundColour(ToWxColour(kSection));
    m_texts.BindLabel(caption, key);
    // ScrollTo moves just the windows in m_controls. A control on the page that is not added here
    // would stand still while its neighbours scroll.
    m_controls.push_back(caption);
    m_sectionLabels.push_back(caption);
    m_y += lineHeight + lineHeight / 2;
    m_indent = 0;
    // Section captions show in upper case.
    for (wxStaticText* label : m_sectionLabels) {
        const wxString upper = UpperCase(label->GetLabel());
        // The loop also meets the captions of earlier sections; those already in upper case are
        // left alone.
        if (upper != label->GetLabel()) label->SetLabel(upper);
    }
    return caption;
}

// Shared by check boxes and radio buttons. The control is first made with a default height,
// because the height depends on the label and the label arrives with BindLabel; then it is
// measured and resized, and m_y moves on by the real height.
template <typename Button>
Button* CUiSettingsDlg::AddButtonRow(int id, const wchar_t* key, long style) {
    const int x0 = m_left + S(m_indent);
    const int width = m_contentWidth - S(m_indent);
    auto* button = new Button(m_page, id, wxEmptyString, wxPoint(x0, m_y - m_scrollPos), wxSize(width, -1), style);
    button->SetFont(GetBodyFont());
    button->SetForegroundColour(ToWxColour(kText));
    m_texts.BindLabel(button, key);
    const int height = ButtonRowHeight(button->GetLabel(), width);
    button->SetSize(x0, m_y - m_scrollPos, width, height);
    m_controls.push_back(button);
    m_y += height + GetLineHeight() / 4;
    return button;
}

wxCheckBox* CUiSettingsDlg::AddCheckBox(int id, const wchar_t* key) { return AddButtonRow<wxCheckBox>(id, key, 0); }

// A radio button with startsGroup opens a new group, and those created after it without the flag
// belong to it. The calls must therefore follow the order of the groups.
wxRadioButton* CUiSettingsDlg::AddRadio(int id, const wchar_t* key, bool startsGroup) {
    return AddButtonRow<wxRadioButton>(id, key, startsGroup ? wxRB_GROUP : 0);
}

// Adds a drop-down list with an optional label to its left; with a null labelKey the list starts
// at the indent itself. The list is returned empty and the caller fills it.
wxChoice* CUiSettingsDlg::AddCombo(int id, const wchar_t* labelKey, int labelWidth) {
    const int x0 = m_left + S(m_indent);
    const int controlHeight = GetControlHeight();
    int comboX = x0;
    if (labelKey != nullptr) {
        auto* label = new wxStaticText(m_page, wxID_ANY, wxEmptyString, wxPoint(x0, m_y - m_scrollPos),
                                       wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        label->SetFont(GetBodyFont());
        label->SetForegroundColour(ToWxColour(kComboLabel));
        m_texts.BindLabel(label, labelKey);
        // The label gets its text width plus padding, at least labelWidth, but never more than
        // half the row, where the ellipsis style shortens it. At 96 dpi with a content width of
        // 344, a text of 60 and labelWidth 96, the label is 96 wide and the list starts at 20 + 96
        // + 8 = 124, leaving it 240.
        const int width = std::min(m_contentWidth / 2,
                                   std::max(TextWidthIn(label, GetBodyFont()) + 2 * S(4), S(labelWidth)));
        // Vertically centred on the combo box's line.
        const int textHeight = label->GetBestSize().y;
        label->SetSize(x0, m_y - m_scrollPos + std::max(0, (controlHeight - textHeight) / 2), width, textHeight);
        m_controls.push_back(label);
        m_comboLabels.push_back(label);
        comboX = x0 + width + S(8);
    }
    auto* combo = new wxChoice(m_page, id, wxPoint(comboX, m_y - m_scrollPos),
                               wxSize(std::max(1, m_left + m_contentWidth - comboX), controlHeight));
    combo->SetFont(GetBodyFont());
    m_controls.push_back(combo);
    m_y += controlHeight + GetLineHeight() / 2;
    return combo;
}

// Adds a check box followed by an edit field. The field has no border of its own: its frame is
// kept in m_editFrames and drawn by PaintPage. The check box is handed back through check, which
// may be null.
wxTextCtrl* CUiSettingsDlg::AddCheckedEdit(int checkId, int editId, const wchar_t* key, int editWidth,
                                           wxCheckBox** check) {
    const int x0 = m_left + S(m_indent);
    const int available = m_contentWidth - S(m_indent);
    const int lineHeight = GetLineHeight();
    const int controlHeight = GetControlHeight();
    auto* box = new wxCheckBox(m_page, checkId, wxEmptyString, wxPoint(x0, m_y - m_scrollPos));
    box->SetFont(GetBodyFont());
    box->SetForegroundColour(ToWxColour(kText));
    m_texts.BindLabel(box, key);
    const int frameWidth = S(editWidth);
    const int frameHeight = lineHeight + 2 * S(3);
    int checkWidth = std::max(TextWidthIn(box, GetBodyFont()) + S(17), S(40));
    // The edit frame keeps its width and the check box gives way. With 344 available and a frame
    // of 60 the box may take 276; a longer label wraps, and ButtonRowHeight makes the row taller.
    checkWidth = std::max(1, std::min(checkWidth, available - S(8) - frameWidth));
    const int rowHeight = ButtonRowHeight(box->GetLabel(), checkWidth);
    box->SetSize(x0, m_y - m_scrollPos, checkWidth, rowHeight);
    // The frame's y leaves out m_scrollPos because PaintPage subtracts it on each paint. The edit
    // control below is a real window, so its position subtracts it here.
    const Rect frame{x0 + checkWidth + S(8), m_y + (controlHeight - frameHeight) / 2, frameWidth, frameHeight};
    auto* edit = new wxTextCtrl(m_page, editId, wxEmptyString,
                                wxPoint(frame.x + S(8), frame.y + S(3) - m_scrollPos),
                                wxSize(std::max(1, frame.w - 2 * S(8)), lineHeight), wxBORDER_NONE);
    edit->SetFont(GetBodyFont());
    edit->SetBackgroundColour(*wxWHITE);
    edit->SetForegroundColour(ToWxColour(kText));
    m_controls.push_back(box);
    m_controls.push_back(edit);
    m_editFrames.emplace_back(edit, frame);
    m_y += std::max(rowHeight, controlHeight) + lineHeight / 4;
    if (check != nullptr) *check = box;
    return edit;
}

// Adds a small explanatory text, set 21 units further in than the row it belongs to.
wxStaticText* CUiSettingsDlg::AddHint(const wchar_t* key) {
    const int x = m_left + S(m_indent) + S(21);
    const int width = std::max(m_contentWidth - S(m_indent) - S(21), S(40));
    auto* hint = new wxStaticText(m_page, wxID_ANY, wxEmptyString, wxPoint(x, m_y - m_scrollPos));
    hint->SetFont(GetHintFont());
    hint->SetForegroundColour(ToWxColour(kHint));
    m_texts.BindLabel(hint, key);
    // Measured before Wrap, which puts line breaks into the label. SetSize comes after Wrap
    // because changing the label can resize the control.
    const int height = WrappedHeight(hint->GetLabel(), width, GetHintFont());
    hint->Wrap(width);
    hint->SetSize(x, m_y - m_scrollPos, width, height);
    m_controls.push_back(hint);
    m_y += height + S(2) + GetLineHeight() / 2;
    return hint;
}

// Keeps only the y of the line; PaintPage draws it. With a line height of 16 and m_y at 100 the
// line lies at 108 and the next row starts at 117.
void CUiSettingsDlg::AddSeparator() {
    m_y += GetLineHeight() / 2;
    m_separators.push_back(m_y);
    m_y += GetLineHeight() / 2 + 1;
}

void CUiSettingsDlg::AddSpace(int n) { m_y += S(n); }

// Draws what is not a window: background, edit frames and separators. Items wholly outside the
// view are skipped, while a frame partly above the top is still drawn.
void CUiSettingsDlg::PaintPage(wxDC& dc) {
    const wxSize size = m_page->GetClientSize();
    FillSolidRect(dc, wxRect(0, 0, size.x, size.y), kPage);
    for (const auto& [edit, frame] : m_editFrames) {
        const int y = frame.y - m_scrollPos;
        if (y + frame.h < 0 || y > m_viewHeight) continue;
        FillRounded(dc, wxRect(frame.x, y, frame.w, frame.h), flat_palette::kWhite, kEditBorder, S(3));
    }
    for (int line : m_separators) {
        const int y = line - m_scrollPos;
        if (y < 0 || y > m_viewHeight) continue;
        dc.SetPen(wxPen(ToWxColour(kSeparator)));
        dc.DrawLine(m_left, y, m_left + m_contentWidth, y);
    }
}

// The dividing line comes last, as both fills would otherwise cover it.
void CUiSettingsDlg::PaintFooter(wxDC& dc) {
    const wxSize client = GetClientSize();
    FillSolidRect(dc, wxRect(0, 0, client.x, m_footerTop), kPage);
    FillSolidRect(dc, wxRect(0, m_footerTop, client.x, client.y - m_footerTop), flat_palette::kWhite);
    dc.SetPen(wxPen(ToWxColour(kFooterLine)));
    dc.DrawLine(0, m_footerTop, client.x, m_footerTop);
}

// Moves the rows by the difference between old and new position, so each control must already
// stand where m_scrollPos says. Going from 0 to 50 gives a delta of -50, and the rows move up. The
// final refresh is needed for the painted frames and separators, which do not move with the
// windows.
void CUiSettingsDlg::ScrollTo(int position) {
    const int target = ui_settings_layout::ClampScroll(position, m_contentHeight, m_viewHeight);
    if (target == m_scrollPos) return;
    const int delta = m_scrollPos - target;
    for (wxWindow* control : m_controls) {
        const wxPoint p = control->GetPosition();
        control->Move(p.x, p.y + delta);
    }
    m_scrollPos = target;
    if (m_scrollBar != nullptr) m_scrollBar->SetThumbPosition(m_scrollPos);
    m_page->Refresh();
}

// Line and page steps start from m_scrollPos; only the thumb events use the position in the event.
// ScrollTo limits the result, so no step needs its own check at the ends.
void CUiSettingsDlg::OnScroll(wxScrollEvent& event) {
    const int lineStep = 2 * GetLineHeight();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLL_LINEUP) ScrollTo(m_scrollPos - lineStep);
    else if (type == wxEVT_SCROLL_LINEDOWN) ScrollTo(m_scrollPos + lineStep);
    else if (type == wxEVT_SCROLL_PAGEUP) ScrollTo(m_scrollPos - m_viewHeight);
    else if (type == wxEVT_SCROLL_PAGEDOWN) ScrollTo(m_scrollPos + m_viewHeight);
    else if (type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE) ScrollTo(event.GetPosition());
    else event.Skip();
}

void CUiSettingsDlg::OnWheel(int rotation, int systemLines) {
    // Wheels that report parts of a notch add up until a whole one is there.
    m_wheelRest += rotation;
    // A whole notch is 120. Three reports of 40 scroll once, on the third; -150 gives one notch
    // down and leaves -30 for the next event. A positive rotation scrolls up, hence the
    // subtraction below.
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches != 0)
        ScrollTo(m_scrollPos - GetLineHeight() * notches * ui_settings_layout::WheelLines(systemLines));
}

// Changes the update box on screen only; its setting is stored if the user then applies. The
// chosen language is left as it is.
void CUiSettingsDlg::OnReset() {
    ResetExtraValues();
    m_updatesCheck->SetValue(true);
}

// Save comes last, so that the changes made before it are part of what is written. The lock covers
// just the assignment of the flag.
void CUiSettingsDlg::OnOK() {
    ApplyExtraValues();
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        g_settings.disableUpdates = m_updatesCheck->GetValue() ? 0 : 1;
    }
    // Without a selection the index is negative and the language is left alone.
    const int chosen = m_languageCombo->GetSelection();
    if (chosen >= 0)
        ApplyLanguageChoice(chosen, m_openLanguageIndex, m_languageCombo->GetString(chosen).ToStdWstring());
    g_settings.Save();
    EndModal(wxID_OK);
}

}  // namespace vt_ui
