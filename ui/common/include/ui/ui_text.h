#pragma once
// Language texts of the window.

#include <string>
#include <vector>

namespace vt_ui {

/// The text of a language key; `english` when the language manager has no
/// text of its own for it (it gives the key back).
std::wstring UiText(const wchar_t* key, const wchar_t* english);

/// `text` with `number` in place of its first "%d", or after it and a
/// blank when it has none. Language texts are never used as formats: any
/// other '%' stays as it is.
std::wstring PutNumberInText(const std::wstring& text, int number);

/// The key's text as the language manager gives it: the current language's,
/// else the built-in English text, else the key itself.
std::wstring KeyText(const wchar_t* key);

/// Puts the values into a language text's "%d" and "%s" places in order;
/// the text itself is never used as a format, so a stray "%" in a language
/// file prints as it is.
std::wstring FillText(std::wstring text, const std::vector<std::wstring>& values);

}  // namespace vt_ui
