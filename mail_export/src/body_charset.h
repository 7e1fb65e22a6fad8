#pragma once
// Message bodies as UTF-8. The archive hands over the HTML body in whatever
// code page the message was written in; the EML and MSG writers declare
// their bodies as UTF-8, so a body that is not is converted first.

#include <string>
#include <string_view>

namespace tallowgate::detail {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates
/// or values above U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);

/// The charset an HTML text declares in its head ("charset=..." in a meta
/// tag), or empty.
std::string DeclaredHtmlCharset(std::string_view html);

/// The body unchanged when it is UTF-8; otherwise converted from the charset
/// its HTML declares when the system knows it, else from Windows-1252. A converted HTML body's own
/// declaration is changed to "utf-8" so that it agrees with its bytes.
std::string BodyToUtf8(std::string_view body, bool isHtml);

}  // namespace tallowgate::detail
