#pragma once
// The record with which a window re-applies language texts to its labels
// and combo boxes after a language change. Keys are not copied: they point
// to the program's constant key strings. At most one binding exists per
// window in each list; bindings of windows that are gone are skipped.

#include <wx/window.h>
#include <wx/weakref.h>

#include <type_traits>
#include <vector>

class LocalizedTextBindings {
public:
    struct LabelBinding {
        wxWeakRef<wxWindow> window;
        const wchar_t* key = nullptr;
    };
    struct ComboBinding {
        wxWeakRef<wxWindow> combo;
        std::vector<const wchar_t*> keys;
    };

    /// Sets the window's text to the key's text now and records the
    /// binding (replacing the key of an existing one). Null is ignored.
    void BindLabel(wxWindow* window, const wchar_t* key);

    /// Records the key list of a choice or combo box (replacing an earlier
    /// list) and refills it as `Apply` does. Null is ignored.
    void BindCombo(wxWindow* combo, std::vector<const wchar_t*> keys);

    /// Every live label gets its key's text; every live combo is refilled
    /// with its keys' texts and keeps its selection when that still exists.
    void Apply();

    std::vector<LabelBinding> labels;
    std::vector<ComboBinding> combos;
};
