/*
 * Turns message bodies into UTF-8 and finds the charset an HTML head declares. BodyToUtf8 returns
 * bytes that already pass the strict check, converts the rest by the declared charset, and runs
 * the same check on the result to decide whether Windows-1252 must be used instead. The
 * declaration is looked up twice, first in the source bytes and then in the converted text,
 * because conversion can move it.
 */
#include "body_charset.h"

#include "platform/strings.h"
#include "platform_mime/charset.h"

namespace tallowgate::detail {
namespace {

constexpr std::size_t kHeadScanBytes = 8192;

bool IsCharsetNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// Position and length of the charset value in the HTML head; npos when none.
std::pair<std::size_t, std::size_t> FindDeclaredCharset(std::string_view html) {
    // Lowercasing keeps the length, so offsets found here also index html.
    const std::string head = platform::AsciiLower(html.substr(0, kHeadScanBytes));
    std::size_t pos = 0;
    while ((pos = head.find("charset", pos)) != std::string::npos) {
        std::size_t p = pos + 7;
        pos = p;
        // Only inside a meta tag: the nearest "<" before it opens "<meta".
        const std::size_t lt = head.rfind('<', p);
        // A ">" between the start of the tag and the word means the tag has closed, so the match
        // is skipped; with no ">" find gives npos, which is not below p.
        if (lt == std::string::npos || head.compare(lt, 5, "<meta") != 0 || head.find('>', lt) < p) continue;
        while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
        if (p >= head.size() || head[p] != '=') continue;
        ++p;
        while (p < head.size() && (head[p] == ' ' || head[p] == '\t' || head[p] == '"' || head[p] == '\'')) ++p;
        std::size_t e = p;
        while (e < head.size() && IsCharsetNameChar(head[e])) ++e;
        if (e > p) return {p, e - p};
    }
    return {std::string_view::npos, 0};
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            // ED A0 80 would be the surrogate U+D800, so the second byte stops at 9F.
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Checked before any continuation byte is read, so a sequence cut off at the end fails
        // without reading past it.
        if (i + len > n) return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

std::string DeclaredHtmlCharset(std::string_view html) {
    const auto [pos, len] = FindDeclaredCharset(html);
    if (pos == std::string_view::npos) return {};
    return platform::AsciiLower(html.substr(pos, len));
}

std::string BodyToUtf8(std::string_view body, bool isHtml) {
    if (IsWellFormedUtf8(body)) return std::string(body);
    // An unknown or utf-8 declaration means Windows-1252, as for any mail text.
    std::string out = platform::mime::CharsetTextToUtf8(body, isHtml ? DeclaredHtmlCharset(body) : std::string());
    if (!IsWellFormedUtf8(out)) platform::mime::ConvertCodePageToUtf8(1252, body, out);
    if (isHtml) {
        // One byte E9 ahead of the tag has become C3 A9, so the value starts one byte later than
        // in body.
        const auto [pos, len] = FindDeclaredCharset(out);
        if (pos != std::string::npos) out.replace(pos, len, "utf-8");
    }
    return out;
}

}  // namespace tallowgate::detail
