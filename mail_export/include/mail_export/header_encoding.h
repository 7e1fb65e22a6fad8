#pragma once
// Header material for written mail: RFC 2047 encoded words, RFC 2231 MIME
// parameters and header lines folded at blanks. All text is UTF-8; nothing
// here keeps state or throws for malformed input.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

/// Preferred and hard line widths of a header line, in bytes without CR LF.
inline constexpr std::size_t kHeaderFoldColumn = 78;
inline constexpr std::size_t kHeaderMaxLine = 998;

/// One piece of a header value: the blanks and tabs in front of a word, and
/// the word (never empty).
struct HeaderToken {
    std::string space;
    std::string word;
};

/// Whether the text holds control bytes, 0x7F, 8-bit bytes, "=?" or "?=".
bool NeedsEncodedWords(std::string_view text);

/// Unstructured header text (Subject, Thread-Topic, display names): the
/// text itself with line breaks made blanks, or "=?UTF-8?B?...?=" words of
/// at most 36 bytes of text each, cut between whole UTF-8 characters.
std::string EncodeHeaderText(std::string_view text);

/// End of the longest run of whole UTF-8 sequences from `start` that fits in
/// `budget` bytes; `start` when the first sequence does not fit.
std::size_t Utf8CutPoint(std::string_view text, std::size_t start, std::size_t budget);

/// Standard base64 with padding, no line breaks.
std::string EncodeBase64Unwrapped(std::string_view bytes);

/// One MIME parameter: name="value" for printable ASCII, name*=UTF-8''%XX...
/// otherwise. A parameter too long to stay whole on one header line is
/// written as numbered sections (name*0*=...; name*1*=...) so that folding
/// never cuts inside its value.
std::string FormatMimeParameter(std::string_view name, std::string_view value);

/// RFC 2231 attribute characters kept, every other byte as %XX (upper case).
std::string PercentEncodeAttrChars(std::string_view bytes);

/// The text in double quotes, with backslashes before '"' and '\'.
std::string QuoteString(std::string_view text);

/// "Name: value" folded at blanks to 78 columns, never past 998 bytes a line,
/// without the final CR LF.
std::string FormatHeaderLine(std::string_view name, std::string_view value);

/// Appends one word to a header line under construction; `column` is the
/// current line length and is updated. Encoded words are never split; other
/// words too long for the line are cut at UTF-8 character boundaries.
void AppendFoldedWord(std::string& line, std::size_t& column, std::string_view word);

/// The value cut into (blanks, word) pairs; trailing blanks give no token.
std::vector<HeaderToken> TokenizeHeaderValue(std::string_view value);

/// Every CR and LF made a blank.
std::string ReplaceLineBreaks(std::string_view text);

/// Without blanks, tabs, CR and LF at both ends.
std::string TrimHeaderSpace(std::string_view text);

}  // namespace tallowgate
