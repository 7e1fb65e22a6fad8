/*
 * Edits the canvas size, its colour and whether the canvas is used. The constructor copies the
 * four values from `g_settings` into members, and the controls are filled from these. Presets and
 * the colour chooser change the members and redisplay them; typed sizes stay in the edit fields
 * until OnOK reads and checks them. Only OnOK writes to the record, so leaving the dialog another
 * way drops the changes.
 */
#include "ui/canvas_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_ui/choosers.h"
#include "ui/color_swatch.h"
#include "ui/field_checks.h"
#include "ui/option_tables.h"

namespace vt_ui {

using namespace dialog_detail;

namespace {
// Limits in pixels shared by the spin buttons, WriteSizes and the check in OnOK; change them here
// so that all three stay in step.
constexpr int kCanvasMin = 1;
constexpr int kCanvasMax = 10000;
}  // namespace

CCanvasDlg::CCanvasDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        m_canvasWidth = g_settings.canvasWidth;
        m_canvasHeight = g_settings.canvasHeight;
        m_canvasColor = g_settings.canvasColor;
        m_canvasUse = g_settings.canvasUse;
    }
    m_texts.BindLabel(this, L"CANV_SIZE");
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto label = [&](int id, const wchar_t* key) { return BoundLabel(this, id, key, m_texts); };
    const int editWidth = ConvertDialogToPixels(wxSize(40, 0)).x;
    m_useBox = new wxCheckBox(this, kIdCanvasUse, wxEmptyString);
    m_texts.BindLabel(m_useBox, L"USE_CANVAS");
    m_widthEdit = new wxTextCtrl(this, kIdCanvasWidth, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1));
    m_widthSpin = new wxSpinButton(this, kIdCanvasWidthSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    m_heightEdit = new wxTextCtrl(this, kIdCanvasHeight, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1));
    m_heightSpin = new wxSpinButton(this, kIdCanvasHeightSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    m_presets = new wxChoice(this, kIdCanvasPresets);
    m_swatch = new CColorSwatch(this, kIdCanvasSwatch);

    auto sized = [&](wxTextCtrl* edit, wxSpinButton* spin) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(edit, 0, wxALIGN_CENTRE_VERTICAL);
        row->Add(spin, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, gap / 2);
        return row;
    };
    auto* fields = new wxFlexGridSizer(2, gap * 2, gap * 2);
    fields->Add(label(kIdCanvasWidthLabel, L"NEW_CANV_W"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(sized(m_widthEdit, m_widthSpin));
    fields->Add(label(kIdCanvasHeightLabel, L"NEW_CANV_H"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(sized(m_heightEdit, m_heightSpin));
    // Fills the label column of this row, so that the presets land under the size fields in the
    // second column.
    fields->AddSpacer(0);
    fields->Add(m_presets, 0, wxEXPAND);
    fields->Add(label(kIdCanvasColorLabel, L"BACK_COLOR"), 0, wxALIGN_TOP);
    fields->Add(m_swatch);

    wxSizer* buttons = OkCancelRow(this, m_texts, gap * 2);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(m_useBox, 0, wxALL, gap * 3);
    all->Add(fields, 0, wxEXPAND | wxLEFT | wxRIGHT, gap * 3);
    all->Add(buttons, 0, wxEXPAND | wxALL, gap * 3);
    SetSizer(all);

    // The prompt takes position 0, which shifts each preset by one; OnPreset subtracts it again.
    m_presets->Append(KeyText(L"PICK_SIZE"));
    for (const CanvasPreset& preset : CanvasPresets()) m_presets->Append(wxString(CanvasPresetText(preset)));
    m_presets->SetSelection(0);
    WriteSizes();
    AttachSpinBuddy(m_widthSpin, m_widthEdit, kCanvasMin, kCanvasMax);
    AttachSpinBuddy(m_heightSpin, m_heightEdit, kCanvasMin, kCanvasMax);
    m_useBox->SetValue(m_canvasUse != 0);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    // The swatch is no real button: CColorSwatch sends a button event with its own id, and as a
    // command event it travels up to the dialog.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSwatch(); }, kIdCanvasSwatch);
    m_useBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseCanvas(); });
    m_presets->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPreset(); });
    // Sets the first enabled state and draws the swatch. It reads the check box, so the box must
    // already hold the stored value.
    OnUseCanvas();
    Fit();
    CentreOnParent();
}

// Shows the member sizes in the fields. ChangeValue sends no text event, so no handler takes this
// for typing. A stored size outside 1..10000, such as 0, still appears in its edit field but is
// not passed to the spin button.
void CCanvasDlg::WriteSizes() {
    m_widthEdit->ChangeValue(std::to_string(m_canvasWidth));
    m_heightEdit->ChangeValue(std::to_string(m_canvasHeight));
    if (m_canvasWidth >= kCanvasMin && m_canvasWidth <= kCanvasMax) m_widthSpin->SetValue(m_canvasWidth);
    if (m_canvasHeight >= kCanvasMin && m_canvasHeight <= kCanvasMax) m_heightSpin->SetValue(m_canvasHeight);
}

void CCanvasDlg::ShowSwatch() {
    m_swatch->SetBitmap(CreateColorSwatchBitmap(kSwatchSize, kSwatchSize, m_canvasColor));
}

// Takes the box state into the member and enables or disables the size, preset and colour controls
// with it; the check box itself is not in the list, so it can be ticked again.
void CCanvasDlg::OnUseCanvas() {
    m_canvasUse = m_useBox->GetValue() ? 1 : 0;
    for (int id : {kIdCanvasWidthLabel, kIdCanvasHeightLabel, kIdCanvasColorLabel, kIdCanvasWidth, kIdCanvasHeight,
                   kIdCanvasWidthSpin, kIdCanvasHeightSpin, kIdCanvasPresets, kIdCanvasSwatch})
        if (wxWindow* w = FindWindow(id)) w->Enable(m_canvasUse != 0);
    ShowSwatch();
}

void CCanvasDlg::OnPreset() {
    m_canvasUse = m_useBox->GetValue() ? 1 : 0;
    const int index = m_presets->GetSelection();
    // Position 0 is the prompt and -1 means no selection; neither changes the sizes. Position 1
    // picks element 0 of the presets.
    if (index >= 1 && index <= static_cast<int>(CanvasPresets().size())) {
        const CanvasPreset& preset = CanvasPresets()[static_cast<std::size_t>(index - 1)];
        m_canvasWidth = preset.width;
        m_canvasHeight = preset.height;
        WriteSizes();
    }
    ShowSwatch();
    // Back to the prompt, so the same preset can be picked again after the sizes were edited by
    // hand. Setting the selection from code sends no choice event, so this handler is not
    // re-entered.
    m_presets->SetSelection(0);
}

void CCanvasDlg::OnSwatch() {
    const auto chosen = platform_ui::AskColour(this, platform_ui::ToWxColour(m_canvasColor));
    // No colour came back, so the current one stays.
    if (!chosen) return;
    m_canvasColor = platform_ui::FromWxColour(*chosen);
    ShowSwatch();
}

void CCanvasDlg::OnOK() {
    FieldReader fields(this);
    long long width = 0, height = 0;
    // Both sizes go into locals first, so a refused height does not leave a new width in the
    // members. A refused width ends the test before the height is read. This runs whether or not
    // the canvas box is ticked.
    if (!fields.Integer(kIdCanvasWidth, kCanvasMin, kCanvasMax, width) ||
        !fields.Integer(kIdCanvasHeight, kCanvasMin, kCanvasMax, height))
        return;
    m_canvasWidth = static_cast<int>(width);
    m_canvasHeight = static_cast<int>(height);
    m_canvasUse = m_useBox->GetValue() ? 1 : 0;
    {
        // Taken after the checks, and released before EndModal, so the lock covers the four writes
        // alone.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        CConverterSettings& s = g_settings;
        s.canvasColor = m_canvasColor;
        s.canvasHeight = m_canvasHeight;
        s.canvasWidth = m_canvasWidth;
        s.canvasUse = m_canvasUse;
    }
    EndModal(wxID_OK);
}

}  // namespace vt_ui
