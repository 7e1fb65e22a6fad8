#pragma once
// Text conversions between UTF-8, UTF-16LE byte buffers and wide strings.
// Nothing here throws for malformed input: invalid sequences become U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// UTF-8 to wide text; invalid or truncated sequences give U+FFFD each.
std::wstring Utf8ToWide(std::string_view utf8);

/// Wide text to UTF-8; surrogates and values above U+10FFFF give U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

/// UTF-16LE bytes to wide text, stopping at the first NUL code unit.
/// An odd trailing byte is ignored; unpaired surrogates give U+FFFD.
std::wstring Utf16LeToWide(const std::uint8_t* data, std::size_t size);

/// UTF-16 bytes (little- or big-endian) to wide text, NUL units included.
/// An odd trailing byte is ignored; unpaired surrogates give U+FFFD.
std::wstring Utf16ToWide(std::string_view bytes, bool bigEndian);

/// Wide text to UTF-16LE bytes, with a terminating NUL unit when asked.
std::vector<std::uint8_t> WideToUtf16Le(std::wstring_view wide, bool withTerminator);

/// `bytes` with every byte for which `keep` is false written as "%XX"
/// (upper-case hex digits).
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char));

/// ASCII-only lower-casing (mail code and keys never fold other letters).
std::string AsciiLower(std::string_view s);
std::wstring AsciiLower(std::wstring_view s);

}  // namespace platform
