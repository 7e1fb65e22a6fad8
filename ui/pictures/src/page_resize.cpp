/*
 * Edits the size that pictures are converted to, either as two sides with units or as one target
 * file size. The members hold the values: UpdateData(true) reads the controls into them and
 * UpdateData(false) writes them back, and most handlers read, change and write in that order.
 * Choosing KB in either unit list switches the page to target size mode, choosing another unit
 * switches it back. The preview picture's size, needed to convert between percent and pixels,
 * comes from the host.
 */
#include "ui/page_resize.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cwctype>
#include <string>

#include "platform_ui/prompter.h"
#include "ui/control_ids.h"
#include "ui/option_page_host.h"
#include "ui/option_page_rules.h"
#include "ui/page_art.h"
#include "ui/text_bindings.h"
#include "ui/ui_text.h"

using namespace vt_ui;

namespace {

// One bound for both edits in any unit; the largest target size preset, 5120 KB, fits below it.
constexpr std::uint32_t kMaxSide = 10000;

// The cast is unchecked: the id must belong to a check box.
wxCheckBox* Check(wxWindow* page, int id) { return static_cast<wxCheckBox*>(ChildById(page, id)); }

// An unsigned number with blanks around it, as the data exchange reads it.
bool ParseUnsigned(const std::wstring& text, std::uint64_t& value) {
    // Blanks are cut at both ends only: " 640 " gives 640, while "6 40", "-5" and an empty text
    // fail. After a failure the value is not to be used.
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == L' ' || text[i] == L'\t')) ++i;
    while (end > i && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    if (i == end) return false;
    value = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - L'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFu) return false;
    }
    return true;
}

}  // namespace

CPageResize::CPageResize(wxWindow* parent, OptionPageHost* host) : wxPanel(parent, wxID_ANY), m_host(host) {
    SetSize(560, 190);
    new wxStaticText(this, kIdWidthLabel, "New Width", wxPoint(10, 14), wxSize(110, 20));
    m_widthEdit = new wxTextCtrl(this, kIdWidthEdit, "", wxPoint(125, 8), wxSize(80, 30));
    m_widthUnitCombo = new wxChoice(this, kIdWidthUnit, wxPoint(210, 8), wxSize(90, 30));
    new wxStaticText(this, kIdHeightLabel, "New Height", wxPoint(10, 50), wxSize(110, 20));
    m_heightEdit = new wxTextCtrl(this, kIdHeightEdit, "", wxPoint(125, 44), wxSize(80, 30));
    m_heightUnitCombo = new wxChoice(this, kIdHeightUnit, wxPoint(210, 44), wxSize(90, 30));
    m_presetCombo = new wxChoice(this, kIdSizePresets, wxPoint(310, 8), wxSize(240, 30));
    m_canvasButton = new wxButton(this, kIdCanvasSize, "Use Canvas Resize", wxPoint(310, 44), wxSize(240, 32));
    m_canvasButton->SetBitmap(PageIcon(165, 16));
    m_canvasButton->SetBitmapMargins(5, 5);
    new wxCheckBox(this, kIdKeepAspect, "Maintain original aspect ratio", wxPoint(10, 84), wxSize(270, 22));
    new wxCheckBox(this, kIdSwitchSides, "Switch width and height", wxPoint(290, 84), wxSize(260, 22));
    new wxCheckBox(this, kIdSmartCrop, "Smart cropping", wxPoint(10, 110), wxSize(270, 22));
    new wxCheckBox(this, kIdDoNotEnlarge, "Do not enlarge", wxPoint(290, 110), wxSize(260, 22));
    new wxCheckBox(this, kIdHeightPriority, "Predefined height", wxPoint(10, 136), wxSize(270, 22));

    m_widthEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateData(true); });
    m_heightEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateData(true); });
    m_presetCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPresetChosen(); });
    m_widthUnitCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUnitChanged(true); });
    m_heightUnitCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUnitChanged(false); });
    // Keep-aspect and smart crop change other controls and have handlers of their own; the
    // remaining three boxes are just read into their members.
    Check(this, kIdKeepAspect)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnKeepAspectClicked(); });
    Check(this, kIdSmartCrop)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSmartCropClicked(); });
    Check(this, kIdSwitchSides)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateData(true); });
    Check(this, kIdHeightPriority)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateData(true); });
    Check(this, kIdDoNotEnlarge)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateData(true); });
    m_canvasButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCanvasSize(); });
    // Puts the members' starting values into the edits and boxes.
    UpdateData(false);
}

bool CPageResize::ReadSide(wxTextCtrl* edit, std::uint32_t& value) {
    std::uint64_t v = 0;
    // On either failure the member behind `value` keeps its last good number.
    if (!ParseUnsigned(edit->GetValue().ToStdWstring(), v)) {
        platform_ui::ShowMessageBox(this, L"Please enter a positive integer.", UiText(L"APP_NAME", L"Vellumtide"),
                                    platform_ui::BoxKind::Warning);
        return false;
    }
    if (v > kMaxSide) {
        platform_ui::ShowMessageBox(this, L"Please enter an integer between 0 and 10000.",
                                    UiText(L"APP_NAME", L"Vellumtide"), platform_ui::BoxKind::Warning);
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool CPageResize::UpdateData(bool saveAndValidate) {
    struct Box {
        int id;
        int* value;
    };
    // One table for both directions, so a box added here is read and written alike.
    const Box boxes[] = {{kIdKeepAspect, &m_keepAspect},       {kIdSmartCrop, &m_smartCrop},
                         {kIdSwitchSides, &m_switchSides},     {kIdDoNotEnlarge, &m_doNotEnlarge},
                         {kIdHeightPriority, &m_heightPriority}};
    if (!saveAndValidate) {
        WriteSides();
        for (const Box& b : boxes) Check(this, b.id)->SetValue(*b.value != 0);
        return true;
    }
    // In the controls' order: a side that is not a number within bounds ends
    // the reading there, as the data exchange does.
    if (!ReadSide(m_widthEdit, m_width) || !ReadSide(m_heightEdit, m_height)) return false;
    // Reached only when both sides were good; otherwise the box members keep their old values. If
    // just the height fails, the new width has already been stored.
    for (const Box& b : boxes) *b.value = Check(this, b.id)->GetValue() ? 1 : 0;
    return true;
}

void CPageResize::WriteSides() {
    // The program's own writes raise no change event.
    m_widthEdit->ChangeValue(std::to_string(m_width));
    // SetValue on the width would raise a text event, and its UpdateData(true) would read the old
    // height text over the new m_height before this line wrote it.
    m_heightEdit->ChangeValue(std::to_string(m_height));
}

bool CPageResize::IsTargetSizeMode() const {
    // One list at KB is enough, since the other may not have been switched yet.
    return m_widthUnitCombo->GetSelection() == kUnitKB || m_heightUnitCombo->GetSelection() == kUnitKB;
}

void CPageResize::SetTargetSizeMode(bool on) {
    // The check skips a list that has no KB entry. Switching the mode off selects no unit;
    // OnUnitChanged has done that before it calls this.
    if (on && m_widthUnitCombo->GetCount() > kUnitKB) m_widthUnitCombo->SetSelection(kUnitKB);
    if (on && m_heightUnitCombo->GetCount() > kUnitKB) m_heightUnitCombo->SetSelection(kUnitKB);
    // A target size is one number, kept in m_width and typed into the width edit, so the height
    // controls go and the shape options are disabled.
    for (int id : {kIdHeightEdit, kIdHeightUnit, kIdHeightLabel}) ChildById(this, id)->Show(!on);
    for (int id : {kIdKeepAspect, kIdSmartCrop, kIdSwitchSides, kIdDoNotEnlarge, kIdHeightPriority, kIdCanvasSize})
        ChildById(this, id)->Enable(!on);
    SetTextByKey(ChildById(this, kIdWidthLabel), on ? L"TARGET_FILE_SIZE" : L"IDC_STATIC_WIDTH");
    if (!on) {
        FillSizePresets();
        return;
    }
    FillTargetSizePresets();
    // A target of 0 KB makes no sense, so 100 is offered instead.
    if (m_width == 0) {
        m_width = 100;
        m_widthEdit->ChangeValue("100");
    }
}

void CPageResize::FillSizePresets() {
    m_presetCombo->Clear();
    m_presetCombo->Append(wxString(KeyText(L"PICK_SIZE")));
    // The order must match SizePreset: 0 is the prompt, 1 the screen size, 2 the original size,
    // and the fixed presets follow from 3.
    const wxSize desktop = wxGetDisplaySize();
    m_presetCombo->Append(
        wxString(FillText(KeyText(L"SCREEN_SIZE"), {std::to_wstring(desktop.x), std::to_wstring(desktop.y)})));
    m_presetCombo->Append(wxString(KeyText(L"IDC_CHECK_KEEP_SIZE")));
    for (const wchar_t* text : FixedSizePresetTexts()) m_presetCombo->Append(wxString(text));
    m_presetCombo->SetSelection(0);
}

void CPageResize::FillTargetSizePresets() {
    m_presetCombo->Clear();
    // The prompt takes index 0, which is why TargetSizePreset counts from 1.
    m_presetCombo->Append(wxString(KeyText(L"PICK_TARGET_SIZE")));
    for (const wchar_t* text : TargetSizePresetTexts()) m_presetCombo->Append(wxString(text));
    m_presetCombo->SetSelection(0);
}

void CPageResize::OnPresetChosen() {
    // The typed values and ticks are read first because UpdateData(false) below writes the whole
    // page back. If a side cannot be read, its last good number returns to the edit.
    UpdateData(true);
    const int index = m_presetCombo->GetSelection();
    if (IsTargetSizeMode()) {
        if (auto kb = TargetSizePreset(index)) m_width = *kb;
    } else {
        const wxSize desktop = wxGetDisplaySize();
        // Index 4 sets 640 x 480 and both units to pixels. The prompt gives no preset and changes
        // no side.
        if (auto p = SizePreset(index, static_cast<unsigned>(desktop.x), static_cast<unsigned>(desktop.y))) {
            m_width = p->width;
            m_height = p->height;
            m_widthUnitCombo->SetSelection(p->unit);
            m_heightUnitCombo->SetSelection(p->unit);
            // Selecting from code raises no event, so the remembered units must follow by hand.
            // Otherwise, after a pixel preset on a page that remembered percent, choosing percent
            // would look like no change and 640 pixels would turn into 640 percent.
            m_prevWidthUnit = m_prevHeightUnit = p->unit;
        }
    }
    UpdateData(false);
    // The list always shows its prompt.
    m_presetCombo->SetSelection(0);
}

void CPageResize::OnUnitChanged(bool widthSide) {
    wxChoice* combo = widthSide ? m_widthUnitCombo : m_heightUnitCombo;
    wxChoice* other = widthSide ? m_heightUnitCombo : m_widthUnitCombo;
    int& remembered = widthSide ? m_prevWidthUnit : m_prevHeightUnit;
    int& otherRemembered = widthSide ? m_prevHeightUnit : m_prevWidthUnit;
    const int n = combo->GetSelection();
    const int p = remembered;
    // Choosing the same unit again must not convert the number a second time.
    if (n == p) return;
    remembered = n;
    if (n == kUnitKB) {
        // KB holds for both sides, so the other side's remembered unit changes with it.
        otherRemembered = kUnitKB;
        SetTargetSizeMode(true);
        return;
    }
    if (p == kUnitKB) {
        // Leaving KB sets both lists to the new unit. A file size cannot be converted into a side,
        // so the sides start afresh: the preview picture's size for pixels, 100 by 100 otherwise.
        if (n >= 0 && n < static_cast<int>(other->GetCount())) other->SetSelection(n);
        otherRemembered = n;
        if (n == kUnitPixels) {
            m_width = static_cast<std::uint32_t>(m_host->GetPreviewImageWidth());
            m_height = static_cast<std::uint32_t>(m_host->GetPreviewImageHeight());
        } else {
            m_width = m_height = 100;
        }
        WriteSides();
        SetTargetSizeMode(false);
        return;
    }
    // Between percent and pixels: the side keeps its size on the preview picture.
    const int inPixels = widthSide ? m_host->GetWidthInPixels() : m_host->GetHeightInPixels();
    // With no pixel size to go by, the number stays and only its unit changes.
    if (inPixels != 0) {
        std::uint32_t& side = widthSide ? m_width : m_height;
        const int preview = widthSide ? m_host->GetPreviewImageWidth() : m_host->GetPreviewImageHeight();
        // On a preview 800 wide, 50 percent becomes 400 when pixels are chosen. The result must
        // also go into the edit, since the call at the end reads the edits back into the members.
        side = ConvertedSide(side, n == kUnitPixels, preview);
        (widthSide ? m_widthEdit : m_heightEdit)->ChangeValue(std::to_string(side));
    }
    // The new unit may allow or forbid smart cropping, so the shape rules run again.
    OnSmartCropClicked();
}

void CPageResize::ApplyShapeRules() {
    const ShapeState s = ShapeRules(m_widthUnitCombo->GetSelection(), m_heightUnitCombo->GetSelection(),
                                    m_keepAspect, m_smartCrop, m_doNotEnlarge);
    // Changes the members and what is enabled, not the ticks; the caller has to follow with
    // UpdateData(false). With pixels on both sides and smart crop ticked, m_keepAspect becomes 0
    // and its box is disabled.
    m_keepAspect = s.keepAspect;
    m_smartCrop = s.smartCrop;
    m_doNotEnlarge = s.doNotEnlarge;
    ChildById(this, kIdSmartCrop)->Enable(s.smartCropEnabled);
    ChildById(this, kIdDoNotEnlarge)->Enable(s.doNotEnlargeEnabled);
    m_canvasButton->Enable(s.canvasEnabled);
    ChildById(this, kIdKeepAspect)->Enable(s.keepAspectEnabled);
    ChildById(this, kIdHeightPriority)->Enable(s.heightPriorityEnabled);
}

void CPageResize::OnSmartCropClicked() {
    // Read, apply, write: without the read the rules would work on the state before the click.
    UpdateData(true);
    ApplyShapeRules();
    UpdateData(false);
}

void CPageResize::OnKeepAspectClicked() {
    UpdateData(true);
    if (m_keepAspect == 0) {
        m_smartCrop = m_doNotEnlarge = 0;
        // OnSmartCropClicked begins by reading the boxes, so the two cleared flags must reach them
        // first, or the old ticks would come straight back.
        UpdateData(false);
    }
    OnSmartCropClicked();
    UpdateData(false);
}

void CPageResize::OnCanvasSize() {
    // The page keeps no canvas values of its own; the dialog and the reload both belong to the
    // host, which must not be null.
    m_host->RunCanvasDialog();
    // Whatever the dialog did, a changed canvas shows.
    m_host->ReloadPicture();
}
