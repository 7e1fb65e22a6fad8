#include "body_charset.h"

#include "platform/strings.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace tallowgate::detail {
namespace {

constexpr std::size_t kHeadScanBytes = 8192;

bool IsCharsetNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// Position and length of the charset value in the HTML head; npos when none.
std::pair<std::size_t, std::size_t> FindDeclaredCharset(std::string_view html) {
    const std::string head = platform::AsciiLower(html.substr(0, kHeadScanBytes));
    std::size_t pos = 0;
    while ((pos = head.find("charset", pos)) != std::string::npos) {
        std::size_t p = pos + 7;
        pos = p;
        // Only inside a meta tag: the nearest "<" before it opens "<meta".
        const std::size_t lt = head.rfind('<', p);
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

// Converts with iconv, giving U+FFFD for every byte that cannot be read.
// False when the charset is unknown to the system.
bool ConvertToUtf8(std::string_view bytes, const std::string& charset, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return false;
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    std::string in(bytes);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[4096];
    while (true) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, inLeft > 0 ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (err == E2BIG) continue;
        if (err == EILSEQ || err == EINVAL) {
            out += "\xEF\xBF\xBD";
            ++inPtr;
            --inLeft;
            if (inLeft == 0) break;
            continue;
        }
        break;
    }
    // Flush any shift state.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    iconv_close(cd);
    return true;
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
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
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
    std::string out;
    const std::string declared = isHtml ? DeclaredHtmlCharset(body) : std::string();
    const bool declaredWorks = !declared.empty() && declared != "utf-8" && declared != "utf8" &&
                               ConvertToUtf8(body, declared, out);
    if (!declaredWorks) ConvertToUtf8(body, "WINDOWS-1252", out);
    if (isHtml) {
        const auto [pos, len] = FindDeclaredCharset(out);
        if (pos != std::string::npos) out.replace(pos, len, "utf-8");
    }
    return out;
}

}  // namespace tallowgate::detail
