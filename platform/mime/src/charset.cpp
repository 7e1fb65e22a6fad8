/*
 * Converts text in a named or numbered charset to UTF-8. CodePageFromName maps a label to a code
 * page number, and ConvertCodePageToUtf8 picks the way for that number: a plain copy, the UTF-16
 * and single-byte paths written out here, or iconv. CharsetTextToUtf8 joins the two for text whose
 * label may be wrong or missing; it reports no failure but falls back to UTF-8 if the bytes have
 * that shape, and else to Windows-1252. No state is kept between calls.
 */
#include "platform_mime/charset.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "platform/strings.h"

namespace platform::mime {
namespace {

struct NamedCodePage {
    const char* name;
    int codePage;
};

// Searched in order for an exact match of the lower-cased name.
constexpr NamedCodePage kCharsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},         {"utf-7", 65000},        {"utf7", 65000},
    {"us-ascii", 20127},     {"ascii", 20127},        {"ansi_x3.4-1968", 20127}, {"iso-8859-1", 28591},
    {"latin1", 28591},       {"iso-8859-2", 28592},   {"iso-8859-3", 28593},   {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},   {"iso-8859-6", 28596},   {"iso-8859-7", 28597},   {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},   {"iso-8859-13", 28603},  {"iso-8859-15", 28605},  {"windows-1250", 1250},
    {"windows-1251", 1251},  {"windows-1252", 1252},  {"windows-1253", 1253},  {"windows-1254", 1254},
    {"windows-1255", 1255},  {"windows-1256", 1256},  {"windows-1257", 1257},  {"windows-1258", 1258},
    {"koi8-r", 20866},       {"koi8-u", 21866},       {"koi8-ru", 21866},      {"ibm866", 866},
    {"cp866", 866},          {"dos-866", 866},        {"x-mac-cyrillic", 10007}, {"macintosh", 10000},
    {"gb2312", 936},         {"gbk", 936},            {"gb18030", 54936},      {"big5", 950},
    {"shift_jis", 932},      {"shift-jis", 932},      {"sjis", 932},           {"euc-jp", 20932},
    {"iso-2022-jp", 50220},  {"euc-kr", 51949},       {"ks_c_5601-1987", 949}, {"utf-16", 1200},
    {"utf-16le", 1200},      {"unicode", 1200},       {"utf-16be", 1201},
};

// Windows-1252 0x80..0x9F; the unassigned bytes keep their C1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Pairs the bytes into 16-bit units; the division drops an odd last byte. A byte order mark gets
// no special treatment and is passed on as a character.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::wstring wide;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. It goes into a single
                // element, which needs a 32-bit wchar_t.
                wide.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(u));  // a lone surrogate becomes U+FFFD below
    }
    return platform::WideToUtf8(wide);
}

std::string IconvName(int codePage) {
    switch (codePage) {
    case 20127: return "ASCII";
    case 65000: return "UTF-7";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10007: return "MAC-CYRILLIC";
    case 10000: return "MACINTOSH";
    case 936: return "CP936";
    case 54936: return "GB18030";
    case 950: return "BIG5";
    case 932: return "CP932";
    case 20932: return "EUC-JP";
    case 50220: case 50221: case 50222: return "ISO-2022-JP";
    case 51949: return "EUC-KR";
    case 949: return "CP949";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: break;
    }
    // 28592 becomes ISO-8859-2. Parts 13 and 15 lie outside this range and have their own cases
    // above. Other numbers are passed on as they are, 1251 as CP1251, and iconv_open decides
    // whether it knows them.
    if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// iconv with one U+FFFD for every byte it refuses and for a cut-off tail.
bool IconvToUtf8(int codePage, std::string_view bytes, std::string& utf8) {
    const std::string from = IconvName(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // utf8 is still untouched here, so the caller can try another reading of the same bytes.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out;
    out.reserve(bytes.size() * 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // The output is appended before the result is looked at, because iconv may have written
        // characters before it stopped. E2BIG only means that buffer is full; in and inLeft
        // already point at the rest, so the loop simply goes on.
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out.append("\xEF\xBF\xBD");
        if (errno == EILSEQ) {
            // Steps over one byte and puts the descriptor back into its initial state. In a
            // charset with shift states, such as ISO-2022-JP, the text that follows is therefore
            // read as ASCII until its next escape sequence.
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            break;  // EINVAL: incomplete sequence at the end
        }
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // flush shift state
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    iconv_close(cd);
    utf8 = std::move(out);
    return true;
}

std::string Trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

// Returns 0 for a label it cannot place, which callers test for. The table is tried before the
// digits, so a listed name wins over the number it contains.
int CodePageFromName(std::string_view raw) {
    std::string name = Trimmed(raw);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Cutting at the star drops a language suffix together with a closing quote behind it:
    // "utf-8*en" in quotes keeps only its opening quote, which the next step removes.
    if (auto star = name.find('*'); star != std::string::npos) name.erase(star);
    if (!name.empty() && name.front() == '"') name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    if (name.empty()) return 0;
    for (const auto& row : kCharsets)
        if (name == row.name) return row.codePage;
    std::string digits;
    for (char c : name)
        if (c >= '0' && c <= '9') digits.push_back(c);
    // The limit of five digits also keeps std::stoi within the range of int.
    if (digits.empty() || digits.size() > 5) return 0;
    // A number counts only behind one of these prefixes: "x-cp1251" gives 1251, while an unlisted
    // "koi8-x" has the digit 8 but returns 0.
    const bool numbered = name.rfind("cp", 0) == 0 || name.rfind("x-cp", 0) == 0 || name.rfind("windows", 0) == 0 ||
                          name.rfind("ibm", 0) == 0 || name.rfind("ms", 0) == 0;
    if (!numbered) return 0;
    const int value = std::stoi(digits);
    return value < 1 ? 0 : value;
}

// On false, utf8 is left as it was. Empty input succeeds for any positive number, because it is
// answered before iconv is asked whether it knows the charset.
bool ConvertCodePageToUtf8(int codePage, std::string_view bytes, std::string& utf8) {
    if (codePage <= 0) return false;
    if (bytes.empty()) {
        utf8.clear();
        return true;
    }
    switch (codePage) {
    case 65001:
        // The bytes are copied without a check; CharsetTextToUtf8 tests their shape itself and
        // does not come here for UTF-8.
        utf8.assign(bytes);
        return true;
    case 1200:
        utf8 = Utf16ToUtf8(bytes, false);
        return true;
    case 1201:
        utf8 = Utf16ToUtf8(bytes, true);
        return true;
    case 1252:
    case 28591: {
        std::wstring wide;
        wide.reserve(bytes.size());
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            // A Latin-1 byte equals its code point, and Windows-1252 differs only in 0x80..0x9F.
            // Byte 0x93 becomes kCp1252High[0x13] = 0x201C under 1252 but stays 0x93 under 28591.
            wide.push_back(static_cast<wchar_t>(codePage == 1252 && b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b));
        }
        utf8 = platform::WideToUtf8(wide);
        return true;
    }
    default:
        return IconvToUtf8(codePage, bytes, utf8);
    }
}

// Looks only at the bit patterns of lead and continuation bytes, not at the code points they
// spell. Empty and plain ASCII text pass.
bool IsStructurallyUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (b < 0x80) extra = 0;
        else if ((b & 0xE0) == 0xC0) extra = 1;
        else if ((b & 0xF0) == 0xE0) extra = 2;
        else if ((b & 0xF8) == 0xF0) extra = 3;
        else return false;
        // The sequence is cut off by the end of the text; returning here also keeps the loop below
        // within bounds.
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string CharsetTextToUtf8(std::string_view bytes, std::string_view charset) {
    int cp = CodePageFromName(charset);
    // Unknown labels and ASCII join the UTF-8 path, so 8-bit text under such a label still gets
    // the shape test.
    if (cp == 0 || cp == 20127) cp = 65001;
    std::string out;
    if (cp == 65001) {
        if (IsStructurallyUtf8(bytes)) return std::string(bytes);
        // The result can be ignored because 1252 does not fail. "caf" followed by 0xE9 ends up
        // here: 0xE9 announces two more bytes that are not there, so it is read as a Windows-1252
        // e with an acute accent.
        ConvertCodePageToUtf8(1252, bytes, out);
        return out;
    }
    // False means that iconv could not open the charset. Bytes it merely refuses become U+FFFD and
    // still count as success.
    if (ConvertCodePageToUtf8(cp, bytes, out)) return out;
    if (IsStructurallyUtf8(bytes)) return std::string(bytes);
    ConvertCodePageToUtf8(1252, bytes, out);
    return out;
}

}  // namespace platform::mime
