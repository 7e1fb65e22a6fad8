/*
 * Builds label and button rows for dialogs, keeps a spin button and its number field in step, and
 * converts line ends between two forms. Texts with a key are bound through the
 * LocalizedTextBindings that the caller passes in.
 */
#include "dialog_helpers.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "ui/field_checks.h"
#include "ui/localized_text_bindings.h"

namespace vt_ui::dialog_detail {

wxStaticText* BoundLabel(wxWindow* parent, int id, const wchar_t* key, LocalizedTextBindings& texts) {
    auto* label = new wxStaticText(parent, id, wxEmptyString);
    if (key != nullptr) texts.BindLabel(label, key);
    return label;
}

wxSizer* OkCancelRow(wxWindow* dialog, LocalizedTextBindings& texts, int gap) {
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    auto* cancel = new wxButton(dialog, wxID_CANCEL, wxEmptyString);
    texts.BindLabel(cancel, L"IDCANCEL");
    ok->SetDefault();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    row->Add(ok, 0, wxRIGHT, gap);
    row->Add(cancel);
    return row;
}

// Needs low <= high for the clamp, and both controls must outlive the handlers, which hold plain
// pointers. With a range of 1 to 100, typing 250 leaves the field alone but puts the spin button
// at 100, so a step down writes 99.
void AttachSpinBuddy(wxSpinButton* spin, wxTextCtrl* buddy, int low, int high) {
    spin->SetRange(low, high);
    if (const auto typed = ParseIntegerText(buddy->GetValue().ToStdWstring()))
        spin->SetValue(static_cast<int>(std::clamp<long long>(*typed, low, high)));
    buddy->Bind(wxEVT_TEXT, [spin, buddy, low, high](wxCommandEvent& event) {
        event.Skip();
        // Text that is not an integer leaves the spin position unchanged. The clamp runs in long
        // long, so a huge number is limited before the cast to int.
        if (const auto typed = ParseIntegerText(buddy->GetValue().ToStdWstring()))
            spin->SetValue(static_cast<int>(std::clamp<long long>(*typed, low, high)));
    });
    auto step = [spin, buddy](wxSpinEvent& event) {
        event.Skip();
        const wxString now = wxString::Format("%d", spin->GetValue());
        // One step can raise more than one of the spin events bound below; the comparison keeps
        // the repeats from raising further text changes.
        if (buddy->GetValue() != now) buddy->SetValue(now);
    };
    spin->Bind(wxEVT_SPIN_UP, step);
    spin->Bind(wxEVT_SPIN_DOWN, step);
    spin->Bind(wxEVT_SPIN, step);
}

std::wstring ToFieldLines(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out.push_back(L'\n');
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A lone "\n", a lone "\r" and a "\r\n" pair each become one "\r\n", so text already in that form
// passes unchanged.
std::wstring FromFieldLines(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n') {
            out += L"\r\n";
        } else if (text[i] == L'\r') {
            out += L"\r\n";
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace vt_ui::dialog_detail
