#pragma once
// Charset names, Windows code-page numbers and conversion of text in a code
// page to UTF-8. The conversions never fail on bad bytes: what a code page
// does not define becomes U+FFFD.

#include <string>
#include <string_view>

namespace platform::mime {

/// Code page of a charset name from the table of names mail uses (utf-8,
/// iso-8859-N, windows-125N, koi8-r, shift_jis, gb2312, big5, euc-kr, ...),
/// or of a numbered name ("cp1251", "x-cp50220", "windows-874", "ibm850",
/// "ms932"); 0 when the name is unknown. Case, blanks around the name, one
/// pair of double quotes and an RFC 2231 language suffix ("*en") are ignored.
int CodePageFromName(std::string_view name);

/// Converts `bytes` in `codePage` to UTF-8 into `utf8`. False (and `utf8`
/// untouched) when the code page is 0 or the system has no converter for
/// it. 65001 copies the bytes as they are; 1200/1201 are UTF-16 LE/BE;
/// 1252 uses the Windows table (its five unassigned bytes map to C1
/// controls, as Windows does). Undefined or truncated input becomes U+FFFD.
bool ConvertCodePageToUtf8(int codePage, std::string_view bytes, std::string& utf8);

/// The structural UTF-8 test: lead bytes and continuation counts only
/// (overlong forms and surrogates are not examined). True for empty text.
bool IsStructurallyUtf8(std::string_view text);

/// Text in the named charset as UTF-8. An empty or unknown charset means
/// UTF-8; text so labelled that is not UTF-8 is read as code page 1252.
std::string CharsetTextToUtf8(std::string_view bytes, std::string_view charset);

}  // namespace platform::mime
