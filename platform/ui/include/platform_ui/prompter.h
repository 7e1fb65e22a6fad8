#pragma once
// Message boxes behind one interface, so that tests can answer them.

#include <functional>
#include <string>

class wxWindow;

namespace platform_ui {

enum class BoxKind { Info, Warning, Error };

/// Shows a message box with an OK button over `parent` (may be null).
void ShowMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, BoxKind kind);

/// Replaces the boxes with `hook` (tests); an empty hook restores them.
void SetMessageBoxHook(std::function<void(const std::wstring& text, const std::wstring& title, BoxKind kind)> hook);

}  // namespace platform_ui

#include <optional>
#include <utility>

namespace platform_ui {

/// A chosen file path and the chosen filter (from 1).
struct SaveChoice {
    std::wstring path;
    int filterIndex = 1;
};

/// The save dialog (overwrite prompt on) with `defaultName` proposed as it
/// stands; `filter` is "text|patterns|text|patterns...", patterns matched
/// without regard to case. The typed name comes back unchanged with the
/// filter chosen when the dialog ended; nothing when cancelled.
std::optional<SaveChoice> AskSavePath(wxWindow* parent, const std::wstring& title, const std::wstring& defaultName,
                                      const std::wstring& filter);

/// The open dialog for one existing file, `filter` as above; nothing when
/// cancelled.
std::optional<std::wstring> AskOpenPath(wxWindow* parent, const std::wstring& title, const std::wstring& filter);

/// "*.pst" as a pattern that matches "*.PST", "*.Pst" and the like.
std::wstring CaseInsensitivePattern(const std::wstring& pattern);

/// The folder picker; nothing when cancelled.
std::optional<std::wstring> PickFolder(wxWindow* parent, const std::wstring& title);

/// A yes/no question; true for yes.
bool AskYesNo(wxWindow* parent, const std::wstring& text, const std::wstring& title);

/// Replaces the dialogs (tests); empty functions restore them.
struct DialogHooks {
    std::function<std::optional<SaveChoice>(const std::wstring& defaultName)> savePath;
    std::function<std::optional<std::wstring>()> openPath;
    std::function<std::optional<std::wstring>()> pickFolder;
    std::function<bool(const std::wstring& text)> yesNo;
};
void SetDialogHooks(DialogHooks hooks);

}  // namespace platform_ui
