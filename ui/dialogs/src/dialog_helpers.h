#pragma once
// Small helpers that the option dialogs share.

#include <wx/choice.h>
#include <wx/string.h>
#include <wx/window.h>

#include <algorithm>
#include <cwchar>
#include <string>

class LocalizedTextBindings;
class wxSizer;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;

#include "foundation/locale_manager.h"
#include "ui/ui_text.h"

namespace vt_ui::dialog_detail {

using vt_ui::KeyText;

/// Selects item `index` of a choice, or nothing when there is no such item.
inline void SelectItem(wxChoice* choice, int index) {
    choice->SetSelection(index >= 0 && index < static_cast<int>(choice->GetCount()) ? index : wxNOT_FOUND);
}

/// The child (at any depth) with that id, when it has that type.
template <typename T>
T* Find(wxWindow* dialog, int id) {
    return dynamic_cast<T*>(dialog->FindWindow(id));
}

/// A label of `parent` whose text is bound to `key`.
wxStaticText* BoundLabel(wxWindow* parent, int id, const wchar_t* key, LocalizedTextBindings& texts);

/// The dialogs' button row: OK (the default, its text fixed) and Cancel
/// (its text from "IDCANCEL") against the right edge, `gap` apart.
wxSizer* OkCancelRow(wxWindow* dialog, LocalizedTextBindings& texts, int gap);

/// Couples a spin button to its number field, as a spin button with an
/// integer buddy does: each step writes the new number into the field
/// (raising its change event), and a number typed into the field is where
/// the next step starts from (held to low..high).
void AttachSpinBuddy(wxSpinButton* spin, wxTextCtrl* buddy, int low, int high);

/// `text` into a fixed text field of the settings record, cut to fit
/// with its terminating zero.
template <std::size_t N>
void CopyToField(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::wmemcpy(field, text.data(), n);
    field[n] = 0;
}

/// A fixed text field of the settings record as a string (up to its zero).
template <std::size_t N>
std::wstring FieldText(const wchar_t (&field)[N]) {
    return std::wstring(field, std::find(field, field + N, L'\0'));
}

/// Line ends of the settings record ("\r\n") as a text field shows them
/// ("\n"), and back.
std::wstring ToFieldLines(const std::wstring& text);
std::wstring FromFieldLines(const std::wstring& text);

}  // namespace vt_ui::dialog_detail
