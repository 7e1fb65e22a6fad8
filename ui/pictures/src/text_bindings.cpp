/*
 * Ties windows and lists to text keys so that their wording can be refreshed in place. Binding
 * sets the text at once and remembers the key; Apply looks the keys up again and rewrites the
 * bound controls that still exist.
 */
#include "ui/text_bindings.h"

#include <wx/ctrlsub.h>

#include <algorithm>

#include "ui/ui_text.h"

namespace vt_ui {

void SetTextByKey(wxWindow* control, const wchar_t* key) {
    if (control != nullptr) control->SetLabel(wxString(KeyText(key)));
}

// Looks at direct children and no deeper, unlike wxWindow::FindWindow.
wxWindow* ChildById(const wxWindow* parent, int id) {
    if (parent == nullptr) return nullptr;
    for (wxWindow* child : parent->GetChildren())
        if (child->GetId() == id) return child;
    return nullptr;
}

// The key pointer is stored, not the characters, so it must outlive the binding, as a string
// literal does. Binding a window again replaces its key.
void LocalizedTextBindings::BindLabel(wxWindow* window, const wchar_t* key) {
    if (window == nullptr) return;
    SetTextByKey(window, key);
    auto it = std::find_if(m_labels.begin(), m_labels.end(), [&](const LabelBinding& b) { return b.window.get() == window; });
    if (it != m_labels.end())
        it->key = key;
    else
        m_labels.push_back({window, key});
}

void LocalizedTextBindings::BindCombo(wxWindow* combo, std::vector<const wchar_t*> keys) {
    if (combo == nullptr || dynamic_cast<wxItemContainer*>(combo) == nullptr) return;
    auto it = std::find_if(m_combos.begin(), m_combos.end(), [&](const ComboBinding& b) { return b.combo.get() == combo; });
    if (it != m_combos.end()) {
        it->keys = std::move(keys);
        Refill(*it);
        return;
    }
    m_combos.push_back({combo, std::move(keys)});
    Refill(m_combos.back());
}

void LocalizedTextBindings::Refill(const ComboBinding& binding) {
    auto* items = dynamic_cast<wxItemContainer*>(binding.combo.get());
    if (items == nullptr) return;
    // Clear drops the selection, so it is kept by index, as the texts may change. Index 2 with a
    // new list of two keys leaves nothing selected.
    const int selected = items->GetSelection();
    items->Clear();
    for (const wchar_t* key : binding.keys) items->Append(wxString(KeyText(key)));
    if (selected >= 0 && selected < static_cast<int>(items->GetCount())) items->SetSelection(selected);
}

void LocalizedTextBindings::Apply() {
    for (const LabelBinding& b : m_labels)
        if (b.window) SetTextByKey(b.window.get(), b.key);
    // A destroyed combo yields null in Refill, which then returns.
    for (const ComboBinding& b : m_combos) Refill(b);
}

}  // namespace vt_ui
