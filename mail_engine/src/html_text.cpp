#include "mail_engine/html_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/replace_file.h"
#include "platform/strings.h"

namespace tallowgate {

namespace {

namespace fs = std::filesystem;

constexpr char kCannotRead[] = "Cannot read HTML for text export.";
constexpr char kCannotWrite[] = "Cannot write text file.";
constexpr std::size_t kMaxReferenceBytes = 12;

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 17> kBlockTags = {"p",  "div", "tr", "li", "hr",    "h1",   "h2",  "h3", "h4",
                                                         "h5", "h6",  "table", "ul", "ol", "pre", "blockquote", "dl"};
constexpr std::array<std::string_view, 4> kHiddenTags = {"head", "title", "style", "script"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Position of `lowerNeedle` in `s`, starting at `pos` and before `limit`,
// ignoring ASCII case.
std::size_t FindNoCase(const std::string& s, std::string_view lowerNeedle, std::size_t pos,
                       std::size_t limit = std::string::npos) {
    if (lowerNeedle.size() > s.size()) return std::string::npos;
    for (std::size_t i = pos; i < limit && i + lowerNeedle.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < lowerNeedle.size() && Lower(s[i + k]) == lowerNeedle[k]) ++k;
        if (k == lowerNeedle.size()) return i;
    }
    return std::string::npos;
}

// Finds the ">" that ends a tag. Quoted attribute values may hold ">".
// Each search costs at most the length of the tag it finds, except once per
// document: when a quote runs to the end, quotes are no longer trusted and
// later tags end at their first ">". The conversion stays linear on input
// full of stray "<" and quotes.
class TagEndFinder {
public:
    explicit TagEndFinder(const std::string& html) : m_html(html), m_lastGt(html.rfind('>')) {}

    // The ">" of the tag opened at `lt`; npos when the tag never ends.
    std::size_t Find(std::size_t lt) {
        if (m_lastGt == std::string::npos || lt > m_lastGt) return std::string::npos;
        if (m_quotesTrusted) {
            char quote = 0;
            for (std::size_t i = lt + 1; i < m_html.size(); ++i) {
                const char c = m_html[i];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    return i;
                }
            }
            m_quotesTrusted = false;  // a quote ran to the end
        }
        return m_html.find('>', lt + 1);
    }

private:
    const std::string& m_html;
    const std::size_t m_lastGt;
    bool m_quotesTrusted = true;
};

void EndLine(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += '\n';
}

struct NamedEntity {
    std::string_view name;
    char32_t code;
};

constexpr NamedEntity kEntities[] = {
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
    {"nbsp", U' '},      {"copy", U'\u00A9'}, {"reg", U'\u00AE'},  {"trade", U'\u2122'}, {"hellip", U'\u2026'},
    {"ndash", U'\u2013'}, {"mdash", U'\u2014'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'}, {"ldquo", U'\u201C'},
    {"rdquo", U'\u201D'}, {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'}, {"euro", U'\u20AC'}, {"bull", U'\u2022'},
    {"middot", U'\u00B7'}, {"deg", U'\u00B0'},  {"times", U'\u00D7'},
};

void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    out += platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
}

// Decodes the character reference at `amp` into `out`; returns the bytes it
// used, or 0 when the text there is not a reference we know.
std::size_t DecodeReference(const std::string& html, std::size_t amp, std::string& out) {
    // References are short: look for the ";" only a few bytes ahead.
    const std::size_t window = std::min(html.size() - amp - 1, kMaxReferenceBytes);
    const std::size_t found = std::string_view(html.data() + amp + 1, window).find(';');
    if (found == std::string_view::npos || found == 0) return 0;
    const std::size_t semi = amp + 1 + found;
    const std::string_view body(html.data() + amp + 1, semi - amp - 1);
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return 0;
        char32_t value = 0;
        for (char c : digits) {
            unsigned digit = 0;
            if (IsDigit(static_cast<unsigned char>(c))) {
                digit = static_cast<unsigned>(c - '0');
            } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
                digit = static_cast<unsigned>(Lower(c) - 'a' + 10);
            } else {
                return 0;
            }
            value = value * (hex ? 16 : 10) + digit;
        }
        AppendCodePoint(out, value);
        return semi - amp + 1;
    }
    for (const NamedEntity& e : kEntities) {
        if (e.name == body) {
            AppendCodePoint(out, e.code);
            return semi - amp + 1;
        }
    }
    return 0;
}

}  // namespace

std::string HtmlToPlainText(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    const std::size_t n = html.size();
    std::size_t i = 0;
    TagEndFinder tagEnd(html);
    std::size_t nextBody = 0;  // the next "<body" at or after a head; npos when there is none
    while (i < n) {
        const char c = html[i];
        if (c == '&') {
            if (const std::size_t used = DecodeReference(html, i, out); used != 0) {
                i += used;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c != '<') {
            out += c;
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(html[i + 1]) : 0;
        const std::size_t gt = (IsAlpha(next) || next == '/' || next == '!' || next == '?') ? tagEnd.Find(i)
                                                                                              : std::string::npos;
        if (gt == std::string::npos) {  // a "<" that opens no tag is text
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool closing = html[j] == '/';
        if (closing) ++j;
        std::string name;
        while (j < gt && IsAlnum(static_cast<unsigned char>(html[j]))) name += Lower(html[j++]);
        const bool selfClosing = html[gt - 1] == '/';
        i = gt + 1;

        if (name == "br") {
            out += '\n';
        } else if (Contains(kBlockTags, name)) {
            EndLine(out);
        } else if (!closing && !selfClosing && Contains(kHiddenTags, name)) {
            std::size_t limit = std::string::npos;
            if (name == "head") {
                // A head left open ends where the body starts.
                if (nextBody != std::string::npos && nextBody < i) nextBody = FindNoCase(html, "<body", i);
                limit = nextBody;
            }
            const std::size_t end = FindNoCase(html, "</" + name, i, limit);
            if (end == std::string::npos && limit != std::string::npos) {
                i = limit;
                continue;
            }
            const std::size_t endGt = end == std::string::npos ? std::string::npos : html.find('>', end);
            i = endGt == std::string::npos ? n : endGt + 1;
        }
    }
    return out;
}

bool WriteHtmlAsText(const std::wstring& htmlPath, const std::wstring& textPath, std::string* error) {
    error->clear();
    std::string html;
    {
        std::ifstream in(fs::path(platform::WideToUtf8(htmlPath)), std::ios::binary);
        if (!in.is_open()) {
            *error = kCannotRead;
            return false;
        }
        html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            *error = kCannotRead;
            return false;
        }
    }
    const std::string text = HtmlToPlainText(html);

    if (!platform::WriteFileReplacing(fs::path(platform::WideToUtf8(textPath)), text)) {
        *error = kCannotWrite;
        return false;
    }
    return true;
}

}  // namespace tallowgate
