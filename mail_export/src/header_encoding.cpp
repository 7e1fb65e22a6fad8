/*
 * Prepares text for mail headers: encoded words for free text, quoted or RFC 2231 forms for
 * parameters, and folding for whole lines. Encoding comes first and folding last, since
 * FormatHeaderLine breaks a value at its blanks and the encoders leave blanks where a break does
 * no harm. Two limits apply to folding: a preferred column, which a long word may pass, and a hard
 * limit at which words other than encoded words are cut. Cuts fall between UTF-8 characters as
 * long as the text is well formed.
 */
#include "mail_export/header_encoding.h"

#include "mail_export/charset_decoding.h"
#include "platform/strings.h"

namespace tallowgate {
namespace {

// 36 bytes become 48 base64 characters without padding. With the 12 characters of "=?UTF-8?B?" and
// "?=" that makes 60, below the 75 that RFC 2047 allows for an encoded word.
constexpr std::size_t kEncodedWordTextBytes = 36;
// A parameter longer than this is cut into RFC 2231 sections: whole, it
// could not be folded without breaking inside its value.
constexpr std::size_t kMaxWholeParameter = 900;

bool IsHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True for control characters, tab included, and for bytes outside ASCII, none of which a plain
// quoted value should carry. The bytes are read as unsigned, or those from 0x80 up could compare
// as negative.
bool NeedsExtendedValue(std::string_view value) {
    for (unsigned char c : value) {
        if (c < 0x20 || c >= 0x7F) return true;
    }
    return false;
}

// Judges by the lead byte alone: 0xC3 gives 2 and 0xE2 gives 3. A stray continuation byte counts
// as 1, so a scan over broken text still moves forward.
std::size_t SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The characters that may stand unescaped in an extended value. The star, the apostrophe and the
// percent sign are left out because RFC 2231 gives them a meaning of their own there.
bool IsAttrChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '&': case '+': case '-': case '.':
        case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool IsEncodedWord(std::string_view word) {
    return word.size() > 4 && word.substr(0, 2) == "=?" && word.substr(word.size() - 2) == "?=";
}

// name*0*=UTF-8''...; name*1*=... (or name*N="..." for printable ASCII),
// each section holding whole UTF-8 characters.
std::string FormatParameterSections(const std::string& name, std::string_view value, bool extended) {
    std::string out;
    std::size_t pos = 0;
    for (unsigned section = 0; pos < value.size(); ++section) {
        // Each section, with the fold's blank and its ";", fits in 78 columns.
        const std::size_t prefix = name.size() + 4 + std::to_string(section).size() + (section == 0 ? 7 : 0);
        // A very long name still leaves 16 columns per section, at the price of passing the
        // preferred width.
        const std::size_t budget = prefix + 16 < kHeaderFoldColumn - 2 ? kHeaderFoldColumn - 2 - prefix : 16;
        std::size_t end = pos;
        std::size_t size = 0;
        while (end < value.size()) {
            std::size_t len = SequenceLength(static_cast<unsigned char>(value[end]));
            if (end + len > value.size()) len = value.size() - end;
            std::size_t cost = 0;
            for (std::size_t k = end; k < end + len; ++k) {
                const auto c = static_cast<unsigned char>(value[k]);
                // Counts the size after encoding: three characters for a percent escape, two for a
                // quote or backslash that needs a backslash before it.
                cost += extended ? (IsAttrChar(c) ? 1 : 3) : (c == '"' || c == '\\' ? 2 : 1);
            }
            // The first character is taken even if it exceeds the budget, so each section makes
            // progress and the outer loop ends.
            if (size > 0 && size + cost > budget) break;
            size += cost;
            end += len;
        }
        const std::string_view piece = value.substr(pos, end - pos);
        if (section > 0) out += "; ";
        out += name;
        out += '*';
        out += std::to_string(section);
        if (extended) {
            out += section == 0 ? "*=UTF-8''" : "*=";
            out += PercentEncodeAttrChars(piece);
        } else {
            out += '=';
            out += QuoteString(piece);
        }
        pos = end;
    }
    return out;
}

}  // namespace

// Keeps a value from starting a header line of its own. Each CR and each LF becomes one blank, so
// a CR LF pair gives two and the length stays the same.
std::string ReplaceLineBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

std::string TrimHeaderSpace(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsHeaderSpace(text[b])) ++b;
    while (e > b && IsHeaderSpace(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

bool NeedsEncodedWords(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) return true;
    }
    // Plain ASCII that happens to contain these marks is encoded too, or a reader might try to
    // decode it.
    return text.find("=?") != std::string_view::npos || text.find("?=") != std::string_view::npos;
}

// Returns a position in the text, not a length. It equals start if the first character is larger
// than the budget or cut off by the end of the text. For "a" followed by a two-byte character, a
// budget of 2 gives 1.
std::size_t Utf8CutPoint(std::string_view text, std::size_t start, std::size_t budget) {
    std::size_t pos = start;
    while (pos < text.size()) {
        const std::size_t len = SequenceLength(static_cast<unsigned char>(text[pos]));
        if (pos + len > text.size() || pos + len - start > budget) break;
        pos += len;
    }
    return pos;
}

std::string EncodeBase64Unwrapped(std::string_view bytes) {
    return EncodeBase64(std::string(bytes));
}

std::string EncodeHeaderText(std::string_view text) {
    if (text.empty()) return {};
    const std::string clean = ReplaceLineBreaks(text);
    if (!NeedsEncodedWords(clean)) return clean;
    std::string out;
    out.reserve(clean.size() * 2 + 16);
    std::size_t start = 0;
    while (start < clean.size()) {
        std::size_t end = Utf8CutPoint(clean, start, kEncodedWordTextBytes);
        // No progress only at a broken sequence that runs past the end.
        if (end == start) end = std::min(clean.size(), start + kEncodedWordTextBytes);
        // Readers drop the blank between two neighbouring encoded words, so it adds nothing to the
        // text but gives FormatHeaderLine a place to fold.
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?";
        out += EncodeBase64(clean.substr(start, end - start));
        out += "?=";
        start = end;
    }
    return out;
}

std::string PercentEncodeAttrChars(std::string_view bytes) { return platform::PercentEncode(bytes, IsAttrChar); }

std::string QuoteString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Chooses between one whole parameter and numbered sections by the encoded length, not the raw
// one. 300 non-ASCII bytes become 900 characters of escapes, so together with any name they are
// already cut into sections.
std::string FormatMimeParameter(std::string_view name, std::string_view value) {
    const std::string cleanName = TrimHeaderSpace(ReplaceLineBreaks(name));
    const std::string cleanValue = ReplaceLineBreaks(value);
    const bool extended = NeedsExtendedValue(cleanValue);
    std::string whole = extended ? cleanName + "*=UTF-8''" + PercentEncodeAttrChars(cleanValue)
                                 : cleanName + "=" + QuoteString(cleanValue);
    if (whole.size() <= kMaxWholeParameter) return whole;
    return FormatParameterSections(cleanName, cleanValue, extended);
}

// Each token keeps the blanks before its word, so that folding can give them back. "a  b" yields
// "a" with no blanks and "b" with two; blanks at the end of the value are dropped.
std::vector<HeaderToken> TokenizeHeaderValue(std::string_view value) {
    std::vector<HeaderToken> tokens;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t wordStart = value.find_first_not_of(" \t", pos);
        if (wordStart == std::string_view::npos) break;
        std::size_t wordEnd = value.find_first_of(" \t", wordStart);
        if (wordEnd == std::string_view::npos) wordEnd = value.size();
        tokens.push_back({std::string(value.substr(pos, wordStart - pos)),
                          std::string(value.substr(wordStart, wordEnd - wordStart))});
        pos = wordEnd;
    }
    return tokens;
}

void AppendFoldedWord(std::string& line, std::size_t& column, std::string_view word) {
    // An encoded word is written whole even past the limit, because one cut in two could no longer
    // be decoded.
    if (IsEncodedWord(word) || column + word.size() <= kHeaderMaxLine) {
        line += word;
        column += word.size();
        return;
    }
    std::size_t pos = 0;
    while (pos < word.size()) {
        // One column is held back from the hard limit. A budget of 0 means that the line is full,
        // and the word goes on after a fold.
        const std::size_t budget = column + 1 < kHeaderMaxLine ? kHeaderMaxLine - 1 - column : 0;
        std::size_t cut = budget > 0 ? Utf8CutPoint(word, pos, budget) : pos;
        if (cut == pos && budget > 0 && column <= 1) {
            // A broken sequence at the end of the word fits nowhere better:
            // write its bytes rather than fold for ever.
            cut = word.size();
        }
        if (cut == pos) {
            line += "\r\n ";
            column = 1;
            continue;
        }
        line.append(word.substr(pos, cut - pos));
        column += cut - pos;
        pos = cut;
        if (pos < word.size()) {
            line += "\r\n ";
            column = 1;
        }
    }
}

// Writes the name, a colon and the value, without a final line end. Folds already in the value are
// turned into blanks and made afresh; a value of blanks only gives just the name and the colon.
std::string FormatHeaderLine(std::string_view name, std::string_view value) {
    std::string line = TrimHeaderSpace(ReplaceLineBreaks(name));
    line += ':';
    std::size_t column = line.size();
    const std::vector<HeaderToken> tokens = TokenizeHeaderValue(ReplaceLineBreaks(value));
    line.reserve(line.size() + value.size() + value.size() / 32 + 8);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const HeaderToken& token = tokens[i];
        const std::string_view separator = token.space.empty() ? std::string_view(" ") : token.space;
        const std::size_t wordSize = token.word.size();
        // With a fold column of 78, a 10-character word after one blank at column 70 would end at
        // 81, so it moves to a new line. A first word too long for a line of its own stays beside
        // the name, since folding would not make it fit.
        bool fold = column + separator.size() + wordSize > kHeaderFoldColumn &&
                    (i != 0 || wordSize + 1 <= kHeaderFoldColumn) && column > 1;
        // A run of blanks that alone would pass the hard limit is folded away.
        if (!fold && column + separator.size() >= kHeaderMaxLine) fold = true;
        if (fold) {
            // The fold keeps the blanks it is made at, so that unfolding
            // gives the value back; a run too long for a fresh line becomes
            // one blank.
            line += "\r\n";
            if (!token.space.empty() && token.space.size() + std::min(wordSize, std::size_t{1}) < kHeaderMaxLine) {
                line += token.space;
                column = token.space.size();
            } else {
                line += ' ';
                column = 1;
            }
        } else {
            line += separator;
            column += separator.size();
        }
        AppendFoldedWord(line, column, token.word);
    }
    return line;
}

}  // namespace tallowgate
