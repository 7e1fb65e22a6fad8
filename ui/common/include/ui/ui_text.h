#pragma once
// Language texts of the window.

#include <string>

namespace vt_ui {

/// The text of a language key; `english` when the language manager has no
/// text of its own for it (it gives the key back).
std::wstring UiText(const wchar_t* key, const wchar_t* english);

}  // namespace vt_ui
