/*
 * Converts text between UTF-8 or UTF-16 bytes and wide strings that hold one code point per
 * element, and adds percent-encoding and ASCII lower-casing. Malformed sequences and surrogates
 * without a partner do not stop a conversion: they become U+FFFD and the work goes on with what
 * follows. Utf16LeToWide only finds the end of the text and leaves the decoding to Utf16ToWide,
 * while WideToUtf8 hands its elements one by one to AppendUtf8. The functions share no mutable
 * state, so calls need no order.
 */
#include "platform/strings.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    // Where wchar_t is signed, a negative element arrives here as a huge char32_t, so the same
    // test catches it and the output stays valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::wstring Utf8ToWide(std::string_view in) {
    std::wstring out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so
        // neither counts as a lead byte. The masks keep the payload bits: for E2 82 AC, cp goes
        // from 0x2 to 0x82 to 0x20AC.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        // The second byte's range excludes overlong forms, surrogates and
        // values above U+10FFFF, so each invalid prefix is replaced on its own.
        unsigned char lo2 = 0x80, hi2 = 0xBF;
        if (b0 == 0xE0) lo2 = 0xA0;
        else if (b0 == 0xED) hi2 = 0x9F;
        else if (b0 == 0xF0) lo2 = 0x90;
        else if (b0 == 0xF4) hi2 = 0x8F;
        int taken = 1;
        for (; taken < len && i + taken < n; ++taken) {
            const auto b = static_cast<unsigned char>(in[i + taken]);
            const unsigned char lo = taken == 1 ? lo2 : 0x80, hi = taken == 1 ? hi2 : 0xBF;
            if (b < lo || b > hi) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Only the accepted bytes are skipped, so the byte that broke the sequence is read again
        // as a possible start: E2 82 41 gives one U+FFFD and then "A". `taken` is at least 1, so
        // the outer loop moves on.
        if (taken < len) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            i += taken;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view in) {
    std::string out;
    out.reserve(in.size());
    for (wchar_t wc : in) AppendUtf8(out, static_cast<char32_t>(wc));
    return out;
}

std::wstring Utf16ToWide(std::string_view bytes, bool bigEndian) {
    std::wstring out;
    // The division drops an odd last byte without a replacement character.
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate with no low
        // one after it falls through to the replacement below, and the next unit is then decoded
        // on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::wstring Utf16LeToWide(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return std::wstring();
    // Stops at the first zero unit or at `size`, whichever comes first, so the data needs no
    // terminator.
    std::size_t units = 0;
    while (units < size / 2 && (data[2 * units] | data[2 * units + 1]) != 0) ++units;
    return Utf16ToWide(std::string_view(reinterpret_cast<const char*>(data), 2 * units), false);
}

std::vector<std::uint8_t> WideToUtf16Le(std::wstring_view wide, bool withTerminator) {
    std::vector<std::uint8_t> out;
    out.reserve((wide.size() + 1) * 2);
    auto put = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
    };
    for (wchar_t wc : wide) {
        char32_t cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp >= 0x10000) {
            // The reverse of the pairing in Utf16ToWide: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and whose low ten bits give DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    if (withTerminator) put(0);
    return out;
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    // The unsigned type keeps `c >> 4` within 0 to 15 for bytes above 0x7F; 0xE9 becomes "%E9".
    for (unsigned char c : bytes) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the locale has no
// influence.
std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::wstring AsciiLower(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

}  // namespace platform
