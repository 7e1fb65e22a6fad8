#pragma once
// Language texts bound to a window's labels and lists, so that a language
// change can put them in again: each label keeps its key, each list the
// keys of its items in order.

#include <type_traits>  // the toolkit's weak reference needs it first

#include <wx/window.h>
#include <wx/weakref.h>

#include <vector>

namespace vt_ui {

class LocalizedTextBindings {
public:
    /// Sets the window's text to the key's text now and keeps the binding
    /// (a window bound before gets its key replaced).
    void BindLabel(wxWindow* window, const wchar_t* key);

    /// Keeps the item keys of a list (a choice or combo box; a window bound
    /// before gets its keys replaced) and fills it as `Apply` does.
    void BindCombo(wxWindow* combo, std::vector<const wchar_t*> keys);

    /// Puts the texts in again: every label whose window still exists gets
    /// its key's text; every list keeps its selected index, is refilled
    /// from its keys and gets the index back when it is still in range.
    void Apply();

    std::size_t LabelCount() const { return m_labels.size(); }
    std::size_t ComboCount() const { return m_combos.size(); }

private:
    struct LabelBinding {
        wxWeakRef<wxWindow> window;
        const wchar_t* key;
    };
    struct ComboBinding {
        wxWeakRef<wxWindow> combo;
        std::vector<const wchar_t*> keys;
    };
    static void Refill(const ComboBinding& binding);

    std::vector<LabelBinding> m_labels;
    std::vector<ComboBinding> m_combos;
};

/// Sets a control's text to the key's text; nothing for a null control.
void SetTextByKey(wxWindow* control, const wchar_t* key);

/// The direct child of `parent` with that id, or null.
wxWindow* ChildById(const wxWindow* parent, int id);

}  // namespace vt_ui
