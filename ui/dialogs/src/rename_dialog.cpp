/*
 * Edits the text put before and after the names of converted files, and the letter case of those
 * names. The constructor takes the current values from g_settings under SaveMutex(), builds the
 * controls and fills them; the check boxes switch their fields on and off through OnCheck. OnOK
 * reads the controls again, refuses text that cannot be part of a file name, and stores the lot
 * under the same mutex.
 */
#include "ui/rename_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <mutex>

#include "dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_ui/prompter.h"
#include "ui/option_tables.h"
#include "ui/ui_text.h"

namespace vt_ui {

using namespace dialog_detail;

// The length 2 is needed: without it the wide string would end at the null character and only the
// slash would be looked for. Thus "a/b" fails, while an empty text passes.
bool IsFileNamePart(const std::wstring& text) { return text.find_first_of(std::wstring(L"/\0", 2)) == std::wstring::npos; }

CRenameDialog::CRenameDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    int renameCase = 0;
    {
        // Takes what the dialog needs in one go and releases the mutex before any control is
        // created.
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        m_usePrefix = g_settings.usePrefix;
        m_useSuffix = g_settings.useSuffix;
        m_prefixText = FieldText(g_settings.prefix);
        m_suffixText = FieldText(g_settings.suffix);
        renameCase = g_settings.renameCase;
    }
    m_texts.BindLabel(this, L"IDC_STATIC_RENAME");
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    const int editWidth = ConvertDialogToPixels(wxSize(110, 0)).x;
    m_prefixBox = new wxCheckBox(this, kIdRenamePrefixCheck, wxEmptyString);
    m_suffixBox = new wxCheckBox(this, kIdRenameSuffixCheck, wxEmptyString);
    m_prefixEdit = new wxTextCtrl(this, kIdRenamePrefix, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1));
    m_suffixEdit = new wxTextCtrl(this, kIdRenameSuffix, wxEmptyString, wxDefaultPosition, wxSize(editWidth, -1));
    // The settings record keeps 259 characters of each.
    m_prefixEdit->SetMaxLength(kMaxAffixLength);
    m_suffixEdit->SetMaxLength(kMaxAffixLength);
    m_case = new wxChoice(this, kIdRenameCase);
    auto* caseLabel = new wxStaticText(this, kIdRenameCaseLabel, wxEmptyString);
    m_texts.BindLabel(m_prefixBox, L"IDC_CHECK_PREFIX");
    m_texts.BindLabel(m_suffixBox, L"IDC_CHECK_SUFFIX");
    m_texts.BindLabel(caseLabel, L"IDC_STATIC_CASE");
    // The items follow the order of RenameCaseKeys, so the selected index is the number stored as
    // renameCase.
    m_texts.BindCombo(m_case, {RenameCaseKeys().begin(), RenameCaseKeys().end()});

    auto* fields = new wxFlexGridSizer(2, gap * 2, gap * 2);
    fields->AddGrowableCol(1);
    fields->Add(m_prefixBox, 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_prefixEdit, 1, wxEXPAND);
    fields->Add(m_suffixBox, 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_suffixEdit, 1, wxEXPAND);
    fields->Add(caseLabel, 0, wxALIGN_CENTRE_VERTICAL);
    fields->Add(m_case, 1, wxEXPAND);
    wxSizer* buttons = OkCancelRow(this, m_texts, gap * 2);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(fields, 0, wxEXPAND | wxALL, gap * 3);
    all->Add(buttons, 0, wxEXPAND | wxALL, gap * 3);
    SetSizer(all);

    // Comes after BindCombo, as the item to select must exist by then.
    SelectItem(m_case, renameCase);
    m_prefixBox->SetValue(m_usePrefix != 0);
    m_suffixBox->SetValue(m_useSuffix != 0);
    // ChangeValue sends no text event. A stored text is shown even if its check box is off, so it
    // is still there when the user switches it on again.
    m_prefixEdit->ChangeValue(wxString(m_prefixText));
    m_suffixEdit->ChangeValue(wxString(m_suffixText));
    m_prefixEdit->Enable(m_usePrefix != 0);
    m_suffixEdit->Enable(m_useSuffix != 0);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    m_prefixBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheck(); });
    m_suffixBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheck(); });
    Fit();
    CentreOnParent();
}

// Takes over both boxes whichever one was clicked. Switching one off only disables its field; the
// text stays in it.
void CRenameDialog::OnCheck() {
    m_usePrefix = m_prefixBox->GetValue() ? 1 : 0;
    m_useSuffix = m_suffixBox->GetValue() ? 1 : 0;
    m_prefixEdit->Enable(m_usePrefix != 0);
    m_suffixEdit->Enable(m_useSuffix != 0);
}

// Runs in three steps: read the controls, check both texts, store. A text that fails the check
// ends the method before the settings are touched, and the dialog stays open.
void CRenameDialog::OnOK() {
    m_usePrefix = m_prefixBox->GetValue() ? 1 : 0;
    m_useSuffix = m_suffixBox->GetValue() ? 1 : 0;
    // substr leaves a shorter text whole and accepts an empty one.
    m_prefixText = m_prefixEdit->GetValue().ToStdWstring().substr(0, kMaxAffixLength);
    m_suffixText = m_suffixEdit->GetValue().ToStdWstring().substr(0, kMaxAffixLength);
    // Both go into the names of written files: a separator would send a
    // file into another folder.
    for (wxTextCtrl* edit : {m_prefixEdit, m_suffixEdit}) {
        const std::wstring text = edit == m_prefixEdit ? m_prefixText : m_suffixText;
        // Both texts are checked even if a box is off, because both are stored. The prefix comes
        // first, so if both are bad only the prefix is reported this time.
        if (IsFileNamePart(text)) continue;
        platform_ui::ShowMessageBox(this,
                                    UiText(L"RENAME_BAD_NAME", L"A file name cannot contain the character \"/\"."),
                                    UiText(L"APP_NAME", L"Vellumtide"), platform_ui::BoxKind::Warning);
        // A disabled field cannot take the focus. It belongs to a box that is off, and the user
        // has to tick that before correcting the text.
        if (edit->IsEnabled()) {
            edit->SetFocus();
            edit->SelectAll();
        }
        return;
    }
    {
        // The five values change together under the mutex. They go into g_settings in memory; this
        // method does not call Save().
        std::lock_guard lock(CFrameworkSettings::SaveMutex());
        CConverterSettings& s = g_settings;
        CopyToField(s.suffix, m_suffixText);
        CopyToField(s.prefix, m_prefixText);
        s.renameCase = m_case->GetSelection();
        s.usePrefix = m_usePrefix;
        s.useSuffix = m_useSuffix;
    }
    EndModal(wxID_OK);
}

}  // namespace vt_ui
