/*
 * Decodes the encodings used in mail bodies and headers: base64, quoted-printable, percent escapes
 * and encoded words. The lenient decoders skip or keep what they cannot read, while
 * DecodeBase64Strict returns false. For header text, DecodeWords scans for "=?", lets
 * FindEncodedWord check the word's form and DecodeWord turn it into UTF-8, and copies the rest
 * through. The entry points at the end differ in how they have malformed words and bad base64
 * treated.
 */
#include "platform_mime/codec.h"

#include "platform_mime/charset.h"

namespace platform::mime {
namespace {

// Gives -1 for bytes outside the alphabet. '=' is one of them, so both base64 decoders test for
// padding before they call this.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// An underscore stands for a space here, which is not so in quoted-printable bodies; a real
// underscore arrives as =5F. A "=" without two hex digits after it is kept.
std::string DecodeQPayload(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// What DecodeWords does with a "=?" that does not begin a well-formed word. A word that is well
// formed but has an unknown charset is copied raw in either mode.
enum class BadWord { Keep, Throw };

// Carries a strict base64 failure out of DecodeWord and DecodeWords to
// DecodeEncodedWordsStrictBase64, which catches it. It is thrown only when strictBase64 is set.
struct BadBase64 {};

// Decodes one word to UTF-8; false when its charset cannot be converted.
bool DecodeWord(const EncodedWord& word, bool strictBase64, std::string& utf8) {
    std::string bytes;
    if (word.encoding == 'B' || word.encoding == 'b') {
        if (!strictBase64) bytes = DecodeBase64Lenient(word.payload);
        else if (!DecodeBase64Strict(word.payload, bytes)) throw BadBase64{};
    } else {
        bytes = DecodeQPayload(word.payload);
    }
    const int cp = CodePageFromName(word.charset);
    if (cp == 0) return false;
    if (cp == 65001 || cp == 20127) {
        // Going through CharsetTextToUtf8 means that 8-bit bytes wrongly labelled UTF-8 or ASCII
        // are read as Windows-1252.
        utf8 = CharsetTextToUtf8(bytes, "utf-8");
        return true;
    }
    return ConvertCodePageToUtf8(cp, bytes, utf8);
}

std::string DecodeWords(std::string_view text, BadWord onBadWord, bool strictBase64) {
    if (text.find("=?") == std::string_view::npos) return std::string(text);
    std::string out;
    // Blanks are held back until the next item is known, since those between two decoded words
    // must vanish: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", but a plain b after the first word
    // gives "a b".
    std::string pendingBlank;
    bool lastWasWord = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            pendingBlank.push_back(c);
            ++i;
            continue;
        }
        if (c == '=' && i + 1 < text.size() && text[i + 1] == '?') {
            EncodedWord word;
            if (!FindEncodedWord(text, i, word)) {
                // With Keep, control drops to the plain-character path below, which copies the "="
                // and resumes at the "?".
                if (onBadWord == BadWord::Throw) throw CodecError("Bad Q codec format.");
            } else {
                std::string decoded;
                if (DecodeWord(word, strictBase64, decoded)) {
                    if (!lastWasWord) out += pendingBlank;
                    pendingBlank.clear();
                    out += decoded;
                    lastWasWord = true;
                } else {
                    // The undecoded word counts as plain text, so the blanks on both sides of it
                    // stay.
                    out += pendingBlank;
                    pendingBlank.clear();
                    out.append(text.substr(i, word.end - i));
                    lastWasWord = false;
                }
                i = word.end;
                continue;
            }
        }
        out += pendingBlank;
        pendingBlank.clear();
        out.push_back(c);
        lastWasWord = false;
        ++i;
    }
    out += pendingBlank;
    return out;
}

}  // namespace

// Skips bytes outside the alphabet, line breaks included, and stops at the first "=", so anything
// after padding is ignored.
std::string DecodeBase64Lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned int acc = 0;
    int count = 0;
    for (char ch : text) {
        if (ch == '=') break;
        const int v = Base64Value(static_cast<unsigned char>(ch));
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned int>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>((acc >> 16) & 0xFF));
            out.push_back(static_cast<char>((acc >> 8) & 0xFF));
            out.push_back(static_cast<char>(acc & 0xFF));
            acc = 0;
            count = 0;
        }
    }
    // Two leftover letters hold one byte and three hold two; a single one is dropped. "TQ" gives
    // 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, the letter M.
    if (count == 2) {
        out.push_back(static_cast<char>((acc >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(static_cast<char>((acc >> 10) & 0xFF));
        out.push_back(static_cast<char>((acc >> 2) & 0xFF));
    }
    return out;
}

std::string DecodeQuotedPrintableLenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        // A "=" at a line end is a soft break and disappears with it: CRLF takes two steps, a bare
        // CR or LF one. "a=", CRLF, "b" gives "ab".
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ++i;
            ++i;
            continue;
        }
        if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back('=');
    }
    return out;
}

// word is written only on success, and word.end is then the index just past the closing "?=".
bool FindEncodedWord(std::string_view text, std::size_t pos, EncodedWord& word) {
    if (pos + 4 > text.size() || text.compare(pos, 2, "=?") != 0) return false;
    const std::size_t q1 = text.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2) return false;
    if (q1 + 2 >= text.size() || text[q1 + 2] != '?') return false;
    const char enc = text[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return false;
    // The search starts at the payload, not at the "?" before it. In =?utf-8?Q?=41?= that "?" and
    // the first "=" would otherwise pass for the end mark.
    const std::size_t close = text.find("?=", q1 + 3);
    if (close == std::string_view::npos) return false;
    const std::string_view charset = text.substr(pos + 2, q1 - pos - 2);
    const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
    for (char c : charset)
        if (IsBlank(c)) return false;
    for (char c : payload)
        if (IsBlank(c) || c == '?') return false;
    word.charset.assign(charset);
    word.encoding = enc;
    word.payload = payload;
    word.end = close + 2;
    return true;
}

bool DecodeBase64Strict(std::string_view text, std::string& bytes) {
    std::string out;
    unsigned int acc = 0;
    int bits = 0, pads = 0;
    std::size_t letters = 0;
    for (char ch : text) {
        if (ch == '=') {
            ++pads;
            continue;
        }
        if (pads > 0) return false;
        const int v = Base64Value(static_cast<unsigned char>(ch));
        if (v < 0) return false;
        ++letters;
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        // bits counts the bits not yet written out. For "TWE=" it goes 6, 12, 4, 10, 2, emitting
        // "M" and then "a"; the last two bits are discarded.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // One letter beyond a group of four cannot hold a byte. Missing padding is accepted, and bytes
    // is left alone on failure.
    if (pads > 2 || letters % 4 == 1) return false;
    bytes = std::move(out);
    return true;
}

// Returns raw bytes without charset conversion. A "%" lacking two hex digits stays, as in "100%",
// and "+" is not turned into a space.
std::string DecodePercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Throws CodecError for a malformed word, but base64 inside a well-formed one is still decoded
// leniently.
std::string QCodec::CheckDecode(std::string_view text) const { return DecodeWords(text, BadWord::Throw, false); }

std::string DecodeEncodedWordsLenient(std::string_view text) { return DecodeWords(text, BadWord::Keep, false); }

std::string DecodeEncodedWordsStrictBase64(std::string_view text) {
    try {
        return DecodeWords(text, BadWord::Keep, true);
    } catch (const BadBase64&) {
        // One bad base64 word gives up the whole text, so the caller gets it raw and not partly
        // decoded.
        return std::string(text);
    }
}

}  // namespace platform::mime
