#pragma once
// Byte-string helpers shared by the mail-reading code: forgiving transfer
// decoders, charset names to code pages, conversion to UTF-8, encoded words
// and the ASCII-only trimming and case tests. None keeps state or throws.

#include <string>

namespace tallowgate {

/// Base64 that skips foreign bytes and stops at the first "=".
std::string DecodeBase64Lenient(const std::string& text);

/// Standard padded base64, no line breaks.
std::string EncodeBase64(const std::string& bytes);

/// "=?UTF-8?B?" + base64 of the text + "?=", one word however long.
std::string EncodeWordUtf8B(const std::string& utf8);

/// Quoted-printable with soft line breaks; invalid escapes are copied.
std::string DecodeQuotedPrintable(const std::string& text);

/// Windows code page of a MIME charset name; 65001 for an empty name and for
/// a name no table knows. East Asian and the other named charsets map to
/// their own code pages.
int CodePageFromCharset(const std::string& charset);

/// Text in the code page as UTF-8 (undefined bytes become U+FFFD); the text
/// unchanged when the code page cannot be converted.
std::string CodePageToUtf8(const std::string& text, int codePage);

/// Text in the named charset as UTF-8; UTF-8-named text that is not UTF-8 is
/// read as code page 1252.
std::string CharsetToUtf8(const std::string& text, const std::string& charset);

/// The text unchanged when it is UTF-8, else read as code page 1252.
std::string EnsureUtf8(const std::string& text);

/// No byte of 128 or above.
bool IsAllAscii(const std::string& text);

/// The structural UTF-8 test (lead bytes and continuation counts).
bool IsValidUtf8(const std::string& text);

/// Prefix test on lower-cased bytes.
bool StartsWithNoCase(const std::string& text, const char* prefix);

/// A to Z lower-cased, every other byte kept.
std::string ToLowerAscii(std::string text);

/// Leading and trailing blank, tab, LF, VT, FF and CR removed.
std::string TrimWhitespace(std::string text);

}  // namespace tallowgate
