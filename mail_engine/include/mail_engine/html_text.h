#pragma once
// Plain text from the HTML pages the program writes itself (previews and
// rendered messages): tags dropped, line and block breaks kept, character
// references decoded, UTF-8 passed through byte for byte.

#include <string>

namespace tallowgate {

/// Converts `html` to text. Line breaks (<br>, any case, with or without
/// "/" or attributes) always give a line feed; the start and end of a block
/// (p, div, tr, li, hr, h1-h6, table, ul, ol, pre, blockquote) give one
/// unless the text already ends a line. The contents of head, title, style
/// and script are dropped; a head left open ends at "<body". A "<" that
/// does not open a tag stays text.
/// Never throws for malformed input.
std::string HtmlToPlainText(const std::string& html);

/// Reads the HTML file, converts it and writes the text file (no byte-order
/// mark, line feeds). `error` is cleared first and receives "Cannot read
/// HTML for text export." or "Cannot write text file." on failure. The text
/// is written whole or not at all; a target that is not a regular file is
/// refused.
bool WriteHtmlAsText(const std::wstring& htmlPath, const std::wstring& textPath, std::string* error);

}  // namespace tallowgate
