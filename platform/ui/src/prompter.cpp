/*
 * Shows message boxes and yes/no questions, or passes them to installed hooks so that no dialog
 * opens. Hooks are kept in function-local statics, built on first use, and setting an empty one
 * brings the real dialogs back.
 */
#include "platform_ui/prompter.h"
#include "dialog_hooks.h"

#include <wx/msgdlg.h>

#include <mutex>

namespace platform_ui {
namespace {
std::function<void(const std::wstring&, const std::wstring&, BoxKind)>& Hook() {
    static std::function<void(const std::wstring&, const std::wstring&, BoxKind)> hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(std::function<void(const std::wstring&, const std::wstring&, BoxKind)> hook) {
    Hook() = std::move(hook);
}

void ShowMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, BoxKind kind) {
    // The hook replaces the dialog entirely and does not receive the parent window.
    if (Hook()) {
        Hook()(text, title, kind);
        return;
    }
    long style = wxOK;
    // A kind other than Warning or Error gets the information icon.
    style |= kind == BoxKind::Warning ? wxICON_WARNING : kind == BoxKind::Error ? wxICON_ERROR : wxICON_INFORMATION;
    wxMessageDialog box(parent, wxString(text), wxString(title), style);
    box.ShowModal();
}

}  // namespace platform_ui

namespace platform_ui {

DialogHooks& DialogHooksInUse() {
    static DialogHooks hooks;
    return hooks;
}

void SetDialogHooks(DialogHooks hooks) { DialogHooksInUse() = std::move(hooks); }

bool AskYesNo(wxWindow* parent, const std::wstring& text, const std::wstring& title) {
    // The hook sees just the text, and its answer is returned as it is.
    if (DialogHooksInUse().yesNo) return DialogHooksInUse().yesNo(text);
    wxMessageDialog box(parent, wxString(text), wxString(title), wxYES_NO | wxICON_QUESTION);
    // Any result other than Yes counts as no.
    return box.ShowModal() == wxID_YES;
}

}  // namespace platform_ui
