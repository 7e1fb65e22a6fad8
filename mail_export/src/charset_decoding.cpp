/*
 * Maps charset names to code page numbers and converts mail text to UTF-8, along with base64,
 * encoded-word and string helpers. CharsetToUtf8 asks CodePageFromCharset for a number, and 65001
 * there stands for UTF-8, ASCII and unrecognised names alike, so such text is kept if it passes
 * the UTF-8 check and read as Windows-1252 if not. A failed conversion is not reported: the input
 * comes back unchanged.
 */
#include "mail_export/charset_decoding.h"

#include <cstring>

#include "platform/strings.h"
#include "platform_mime/charset.h"
#include "platform_mime/codec.h"

namespace tallowgate {
namespace {

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int LeadingNumber(const std::string& s, std::size_t from, bool& found) {
    found = false;
    long value = 0;
    for (std::size_t i = from; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        found = true;
        // Later digits are still consumed but no longer added, so the value stays at or below
        // 9999999 and fits an int.
        if (value < 1000000) value = value * 10 + (s[i] - '0');
    }
    return static_cast<int>(value);
}

}  // namespace

std::string DecodeBase64Lenient(const std::string& text) { return platform::mime::DecodeBase64Lenient(text); }

std::string EncodeBase64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 4D 61 6E, giving 19, 22,
        // 5, 46 and "TWFu". The unsigned casts keep bytes from 80 up from spreading sign bits over
        // their neighbours.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // The missing low bits are zero and "=" fills the group to four characters: "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string EncodeWordUtf8B(const std::string& utf8) { return "=?UTF-8?B?" + EncodeBase64(utf8) + "?="; }

std::string DecodeQuotedPrintable(const std::string& text) { return platform::mime::DecodeQuotedPrintableLenient(text); }

int CodePageFromCharset(const std::string& charset) {
    const std::string name = ToLowerAscii(TrimWhitespace(charset));
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") return 65001;
    if (name == "koi8-r") return 20866;
    if (name == "koi8-u") return 21866;
    if (name.rfind("windows-", 0) == 0 || name.rfind("cp", 0) == 0) {
        const std::size_t digit = name.find_first_of("0123456789");
        if (digit != std::string::npos) {
            bool found = false;
            const int n = LeadingNumber(name, digit, found);
            // windows-1252 gives 1252; cp99 is below the range and falls through to 65001.
            if (found && n >= 437 && n <= 65001) return n;
        }
    }
    if (name.rfind("iso-8859-", 0) == 0) {
        bool found = false;
        // Index 9 is just past "iso-8859-", so iso-8859-15 gives 28605.
        const int n = LeadingNumber(name, 9, found);
        if (found && n >= 1 && n <= 16) return 28590 + n;
    }
    // A name with one of these prefixes but no usable number ends here and does not reach the
    // table below.
    if (name.rfind("windows-", 0) == 0 || name.rfind("cp", 0) == 0 || name.rfind("iso-8859-", 0) == 0) return 65001;
    // Names of the wider table (Shift_JIS, GB2312, Big5, EUC-KR, ...) keep
    // their own code pages instead of being read as UTF-8.
    const int known = platform::mime::CodePageFromName(name);
    return known != 0 ? known : 65001;
}

std::string CodePageToUtf8(const std::string& text, int codePage) {
    if (text.empty()) return text;
    std::string out;
    // An empty result for non-empty text counts as failure, so the text is not lost.
    if (!platform::mime::ConvertCodePageToUtf8(codePage, text, out) || out.empty()) return text;
    return out;
}

std::string CharsetToUtf8(const std::string& text, const std::string& charset) {
    const int cp = CodePageFromCharset(charset);
    if (cp == 65001) {
        if (text.empty() || IsValidUtf8(text)) return text;
        return CodePageToUtf8(text, 1252);
    }
    return CodePageToUtf8(text, cp);
}

std::string EnsureUtf8(const std::string& text) { return CharsetToUtf8(text, "utf-8"); }

bool IsAllAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(const std::string& text) { return platform::mime::IsStructurallyUtf8(text); }

// An empty prefix matches any text; prefix must not be null, since strlen reads it. Only A to Z
// are folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string ToLowerAscii(std::string text) { return platform::AsciiLower(text); }

std::string TrimWhitespace(std::string text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsSpaceByte(text[b])) ++b;
    while (e > b && IsSpaceByte(text[e - 1])) --e;
    // For text that is all spaces b meets e, and the result is empty.
    return text.substr(b, e - b);
}

}  // namespace tallowgate
