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

#include <cstdint>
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

/// The result codes of the folder chooser's steps: success, a step that
/// failed or did not run, and the user's cancel.
inline constexpr std::uint32_t kStepDone = 0;
inline constexpr std::uint32_t kStepFailed = 0x80004005;
inline constexpr std::uint32_t kStepCancelled = 0x800704C7;

/// What the folder chooser gave: `result` 0 a folder (`path`, possibly
/// empty), 1 cancelled, 2 the chooser could not be made or shown, 3 the
/// chosen folder has no local path; `checkState` the check box's state (1
/// without one); and the codes of making, showing and taking the path.
struct FolderChoice {
    int result = 1;
    std::wstring path;
    int checkState = 1;
    std::uint32_t createCode = kStepDone;
    std::uint32_t showCode = kStepFailed;
    std::uint32_t pathCode = kStepFailed;
};

/// The folder chooser over `parent`: existing local folders only; `title`
/// when it is not empty; a ticked check box with `checkText` when that is
/// not empty.
FolderChoice ChooseFolder(wxWindow* parent, const std::wstring& title, const std::wstring& checkText);

/// A yes/no question; true for yes.
bool AskYesNo(wxWindow* parent, const std::wstring& text, const std::wstring& title);

/// Replaces the dialogs (tests); empty functions restore them.
struct DialogHooks {
    std::function<std::optional<SaveChoice>(const std::wstring& defaultName)> savePath;
    std::function<std::optional<std::wstring>()> openPath;
    /// The folder chooser answering with a folder, or nothing (cancelled).
    std::function<std::optional<std::wstring>()> pickFolder;
    /// The folder chooser answering with every detail (used before pickFolder).
    std::function<FolderChoice(const std::wstring& title, const std::wstring& checkText)> chooseFolder;
    std::function<bool(const std::wstring& text)> yesNo;
};
void SetDialogHooks(DialogHooks hooks);

}  // namespace platform_ui
