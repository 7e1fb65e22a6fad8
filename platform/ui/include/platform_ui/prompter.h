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
