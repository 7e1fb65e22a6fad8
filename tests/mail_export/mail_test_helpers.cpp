/*
 * Independent text helpers that let tests check mail output without relying on the code under
 * test. They decode and encode Base64, split and unfold header lines, quote JSON strings and check
 * UTF-8. Header decoding builds on two of the others: it unfolds the value first and then decodes
 * each encoded word. No state is shared, so the order of calls does not matter.
 */
#include "mail_test_helpers.h"

#include <cstdio>

namespace mail_test {

// Collects 6 bits per character and emits a byte whenever 8 are ready. Characters outside the
// alphabet, such as line breaks and "=", are skipped, and leftover bits are dropped: "TWE=" gives
// 18 bits, so "Ma" comes out and 2 bits are discarded.
std::string DecodeBase64(std::string_view text) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Older bits may still sit above the current byte in acc; the mask removes them.
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// A CRLF at the very end adds no empty line, so "a\r\n" gives one line, while an empty line in the
// middle is kept. A lone CR or LF does not split.
std::vector<std::string> SplitCrlfLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Removes just the CRLF pairs and keeps the blank that follows, so "a\r\n b" becomes "a b".
std::string Unfold(std::string_view folded) {
    std::string out;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] == '\r' && i + 1 < folded.size() && folded[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += folded[i];
    }
    return out;
}

// Walks through the words together with the blanks before them. Blanks between two encoded words
// only separate them and are dropped; all others belong to the text.
std::string DecodeHeaderValue(std::string_view folded) {
    const std::string text = Unfold(folded);
    std::string out;
    std::string pendingSpace;
    bool lastWasEncoded = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t wordStart = text.find_first_not_of(" \t", pos);
        const std::string space = text.substr(pos, (wordStart == std::string::npos ? text.size() : wordStart) - pos);
        if (wordStart == std::string::npos) {
            out += space;
            break;
        }
        std::size_t wordEnd = text.find_first_of(" \t", wordStart);
        if (wordEnd == std::string::npos) wordEnd = text.size();
        const std::string word = text.substr(wordStart, wordEnd - wordStart);
        // The prefix takes 10 characters and the suffix 2, so more than 12 means there is content
        // between them.
        const bool encoded = word.size() > 12 && word.rfind("=?UTF-8?B?", 0) == 0 && word.substr(word.size() - 2) == "?=";
        if (!(encoded && lastWasEncoded)) out += space;
        out += encoded ? DecodeBase64(word.substr(10, word.size() - 12)) : word;
        lastWasEncoded = encoded;
        pos = wordEnd;
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    // The bytes must be unsigned: as signed values, those of UTF-8 sequences would be negative and
    // wrongly escaped as control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each 3 bytes become 4 characters, without line breaks. A rest is padded: "Ma" gives "TWE=" and
// "M" gives "TQ==".
std::string Base64OneLine(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Reads the sequence length from the lead byte, then requires that many bytes with continuation
// marks. Empty input is valid.
bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A continuation byte in lead position has length 0 and is rejected. The length check must
        // precede the loop, which would otherwise read past the end of a cut sequence.
        if (len == 0 || i + len > bytes.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace mail_test
