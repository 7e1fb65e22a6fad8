#pragma once
// printf-style formatting with the Windows meaning of the conversions:
// in a wide format "%s" and "%c" take wide text, "%hs"/"%S" take narrow
// (UTF-8) text, "%ls"/"%ws" wide text, and "%I64d" a 64-bit number.
// Narrow text is decoded as UTF-8, so the result never depends on the C
// locale. "%n" is never honoured; it is written out as text.
//
// Only program code passes formats here: a text from a language file or
// from outside is passed as an argument, never as the format.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

/// Formats into a string of any length.
std::wstring FormatWin(const wchar_t* format, ...);
std::wstring VFormatWin(const wchar_t* format, std::va_list args);

/// Formats into buf (capacity counts the terminator), cutting the text at
/// capacity - 1 characters without an error. Returns the characters written.
std::size_t FormatWinTo(wchar_t* buf, std::size_t capacity, const wchar_t* format, ...);
std::size_t VFormatWinTo(wchar_t* buf, std::size_t capacity, const wchar_t* format, std::va_list args);

}  // namespace platform
