/*
 * Keeps window labels and combo lists in the current language. Binding stores the translation key
 * with the window and fills in the text at once; Apply looks up all keys again, so it is the call
 * to make after a language change.
 */
#include "ui/localized_text_bindings.h"

#include <wx/ctrlsub.h>

#include "foundation/locale_manager.h"

namespace {

wxString KeyText(const wchar_t* key) { return wxString(GetLocaleManager()->GetTextString(key)); }

void Refill(const LocalizedTextBindings::ComboBinding& binding) {
    auto* items = dynamic_cast<wxItemContainer*>(binding.combo.get());
    if (items == nullptr) return;
    // Clearing loses the selection, so it is kept by index. Index 2 is dropped if the new list has
    // only two items.
    const int selection = items->GetSelection();
    items->Clear();
    for (const wchar_t* key : binding.keys) items->Append(KeyText(key));
    if (selection >= 0 && selection < static_cast<int>(items->GetCount())) items->SetSelection(selection);
}

}  // namespace

void LocalizedTextBindings::BindLabel(wxWindow* window, const wchar_t* key) {
    if (window == nullptr || key == nullptr) return;
    window->SetLabel(KeyText(key));
    for (LabelBinding& b : labels) {
        if (b.window.get() == window) {
            b.key = key;
            return;
        }
    }
    labels.push_back({window, key});
}

void LocalizedTextBindings::BindCombo(wxWindow* combo, std::vector<const wchar_t*> keys) {
    if (combo == nullptr) return;
    for (ComboBinding& b : combos) {
        if (b.combo.get() == combo) {
            // Binding again replaces the keys instead of adding a second entry. Only pointers are
            // stored, so the key strings must outlive the binding.
            b.keys = std::move(keys);
            Refill(b);
            return;
        }
    }
    combos.push_back({combo, std::move(keys)});
    Refill(combos.back());
}

void LocalizedTextBindings::Apply() {
    for (const LabelBinding& b : labels)
        if (b.window) b.window->SetLabel(KeyText(b.key));
    for (const ComboBinding& b : combos)
        if (b.combo) Refill(b);
}
