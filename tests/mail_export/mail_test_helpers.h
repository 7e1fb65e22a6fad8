#pragma once
// Readers used by the mail-export tests to check written text independently
// of the writer: base64, header unfolding and encoded-word decoding.

#include <string>
#include <string_view>
#include <vector>

namespace mail_test {

/// Standard base64 decoding; characters outside the alphabet are skipped.
std::string DecodeBase64(std::string_view text);

/// Lines of a CR LF text (without their CR LF); a lone LF never splits.
std::vector<std::string> SplitCrlfLines(std::string_view text);

/// A folded header value with every CR LF removed (the fold's blank stays).
std::string Unfold(std::string_view folded);

/// Unfolds and decodes "=?UTF-8?B?...?=" words; blanks between two encoded
/// words vanish, as a mail reader treats them.
std::string DecodeHeaderValue(std::string_view folded);

/// A JSON string literal (quotes, backslashes and control bytes escaped).
std::string JsonString(std::string_view s);

/// Standard base64 on one line.
std::string Base64OneLine(std::string_view bytes);

/// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace mail_test
