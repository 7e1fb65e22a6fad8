#pragma once
// Language texts of the window.

#include <string>

namespace vt_ui {

/// The text of a language key; `english` when the language manager has no
/// text of its own for it (it gives the key back).
std::wstring UiText(const wchar_t* key, const wchar_t* english);

/// `text` with `number` in place of its first "%d", or after it and a
/// blank when it has none. Language texts are never used as formats: any
/// other '%' stays as it is.
std::wstring PutNumberInText(const std::wstring& text, int number);

}  // namespace vt_ui
