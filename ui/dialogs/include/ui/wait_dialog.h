#pragma once
// The wait window of the folder scan: a small modeless tool window over the
// main window with the animation "wait.gif" from the program's folder and a
// Cancel button. It is made once, hidden, and shown and hidden again for
// every scan; Cancel (or Esc) hands over to the main window, which stops
// the scans and hides it.

#include <wx/dialog.h>

#include <filesystem>
#include <functional>

#include "ui/localized_text_bindings.h"

class wxAnimationCtrl;
class wxButton;

namespace vt_ui {

inline constexpr int kIdWaitPicture = 1117;

class CWaitDlg : public wxDialog {
public:
    /// Builds the hidden window with the animation of `animation` (when it
    /// loads); `onCancel` runs for Cancel and Esc.
    CWaitDlg(wxWindow* parent, std::function<void()> onCancel,
             const std::filesystem::path& animation = AnimationPath());

    /// Shows the window centred over its parent.
    void ShowWaiting();
    /// Cancel: the handler given at construction (the window is not destroyed).
    void OnCancel();
    /// Sets the Cancel text again from the current language.
    void ApplyTexts() { m_texts.Apply(); }

    /// "wait.gif" in the program's folder.
    static std::filesystem::path AnimationPath();

    /// True when the animation was loaded and plays.
    bool HasAnimation() const { return m_hasAnimation; }
    wxAnimationCtrl* Animation() const { return m_picture; }

private:
    std::function<void()> m_onCancel;
    wxAnimationCtrl* m_picture = nullptr;
    wxButton* m_cancel = nullptr;
    bool m_hasAnimation = false;
    LocalizedTextBindings m_texts;
};

}  // namespace vt_ui
