/*
 * Lets the user edit the free-rotation values of the settings record: angle, interpolation,
 * overflow and keep-size. The constructor builds the controls and copies the angle and the
 * keep-size flag from `g_settings`; OnOK checks the angle and writes the values back. Both hold
 * the record's mutex for the copying alone, so no control is touched in the constructor's locked
 * block.
 */
#include "ui/angle_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "ui/field_checks.h"
#include "ui/flat_drawing.h"
#include "ui/option_art.h"
#include "ui/option_tables.h"

namespace vt_ui {

using namespace dialog_detail;

CAngleDlg::CAngleDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    SetIcon(DrawGlyphIcon(flat_glyph::kOpposedArrows));
    m_texts.BindLabel(this, L"ROTATE");
    // Four dialog units in pixels, so the spacing grows with the dialog's font.
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto label = [&](int id, const wchar_t* key) { return BoundLabel(this, id, key, m_texts); };
    m_angleEdit = new wxTextCtrl(this, kIdAngleAngle);
    m_interpolation = new wxChoice(this, kIdAngleInterpolation);
    m_overflow = new wxChoice(this, kIdAngleOverflow);
    m_keepSizeBox = new wxCheckBox(this, kIdAngleKeepSize, wxEmptyString);
    m_texts.BindLabel(m_keepSizeBox, L"IDC_CHECK_KEEP_SIZE");

    auto* fields = new wxFlexGridSizer(2, gap * 2, gap * 2);
    fields->AddGrowableCol(1);
    fields->Add(label(kIdAngleAngleLabel, L"IDC_STATIC_ANGLE"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_angleEdit, 1, wxEXPAND);
    fields->Add(label(kIdAngleInterpolationLabel, L"IDC_STATIC_INTERPOLATION"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_interpolation, 1, wxEXPAND);
    fields->Add(label(kIdAngleOverflowLabel, L"IDC_STATIC_OWER_METHOD"), 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_overflow, 1, wxEXPAND);

    wxSizer* buttons = OkCancelRow(this, m_texts, gap * 2);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(fields, 0, wxEXPAND | wxALL, gap * 3);
    all->Add(m_keepSizeBox, 0, wxLEFT | wxRIGHT, gap * 3);
    all->Add(buttons, 0, wxEXPAND | wxALL, gap * 3);
    SetSizer(all);

    // The list follows the row order of the table, and OnOK hands the selected position to
    // FreeInterpolationValue, so the two must agree on that order.
    std::vector<const wchar_t*> interpolationKeys;
    for (const FreeInterpolationRow& row : FreeInterpolationRows()) interpolationKeys.push_back(row.key);
    m_texts.BindCombo(m_interpolation, interpolationKeys);
    m_texts.BindCombo(m_overflow, {OverflowKeys().begin(), OverflowKeys().end()});
    // A selection needs existing items, so this comes after both BindCombo calls.
    m_interpolation->SetSelection(0);
    m_overflow->SetSelection(0);
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        m_angle = g_settings.freeAngle;
        m_keepSize = g_settings.freeKeepSize;
    }
    m_angleEdit->ChangeValue(wxString(FormatNumberText(m_angle)));
    m_keepSizeBox->SetValue(m_keepSize != 0);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    SetMinSize(ConvertDialogToPixels(wxSize(200, 0)));
    Fit();
    CentreOnParent();
}

// A refused angle leaves the dialog open and the record untouched, because the check comes before
// the lock and the first write.
void CAngleDlg::OnOK() {
    FieldReader fields(this);
    if (!fields.Number(kIdAngleAngle, 0.0, 360.0, m_angle)) return;
    m_keepSize = m_keepSizeBox->GetValue() ? 1 : 0;
    {
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        CConverterSettings& s = g_settings;
        // The record keeps whole degrees: 45.7 is stored as 45. The check above held the angle to
        // 0..360, which fits 16 bits.
        s.freeAngle = static_cast<std::uint16_t>(std::trunc(m_angle));
        s.freeKeepSize = m_keepSize;
        s.freeInterpolation = FreeInterpolationValue(m_interpolation->GetSelection());
        // One choice feeds two fields: the fill mode takes the list position itself, the overflow
        // field the value mapped from it.
        s.freeFillMode = m_overflow->GetSelection();
        s.freeOverflow = FreeOverflowValue(m_overflow->GetSelection());
    }
    EndModal(wxID_OK);
}

}  // namespace vt_ui
