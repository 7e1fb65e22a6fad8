#pragma once
// The rewriter for mail text that the strict parse rejects. Repair mode
// rebuilds the top-level header block from well-formed fields (addresses
// repaired, message ids checked, Content-Type and Content-Disposition
// rebuilt, 8-bit values made UTF-8), rebuilds the part headers in the body,
// replaces unusable boundaries and makes sure a From field exists. Strip
// mode does the same but keeps only the essential fields and, in the
// parameter fields, only the boundary and a clean charset.

#include <string>
#include <vector>

namespace tallowgate {

struct TextLine {
    std::string text;  ///< without its line end
    std::string eol;   ///< "\r\n", "\n", or empty for a last line without one
};

struct HeaderField {
    std::string name;   ///< trimmed, case as written
    std::string value;  ///< trimmed and unfolded
    int lines = 1;      ///< lines the field spans
};

/// False (out untouched) for an empty text; otherwise out is the repaired
/// text and the result tells whether it differs.
bool RepairEmlText(const std::string& text, std::string& out);

/// The same in strip mode.
bool StripEmlText(const std::string& text, std::string& out);

/// The rewriter; `strip` selects strip mode.
std::string RewriteEmlText(const std::string& text, bool strip);

/// Replaces boundary values that hold a quote, an apostrophe, a backslash, a
/// control or an 8-bit byte, in their parameters and delimiter lines only.
void ReplaceBadBoundaries(std::string& text);

/// Lines split at LF; a CR before the LF goes into the line end.
std::vector<TextLine> SplitLines(const std::string& text);

/// The field that begins at lines[index]; false when that line is empty,
/// begins with white space or has no colon.
bool ReadHeaderField(const std::vector<TextLine>& lines, std::size_t index, HeaderField& field);

/// One or more "<local@domain>" ids separated by white space, nothing else.
bool IsValidMsgIdList(const std::string& value);

/// True for the nine fields strip mode keeps (lower-case names).
bool IsEssentialHeader(const std::string& lowerName);

}  // namespace tallowgate
