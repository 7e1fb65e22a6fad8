/*
 * Finds and rewrites picture links in HTML without building a tree. File links are matched in src
 * and background attributes by bare file name in lower case, while cid links are matched anywhere
 * in the text by exact id. The rewriting functions copy the untouched stretches of the input to a
 * new string and put the replacement between them, so all offsets refer to the unchanged input.
 */
#include "mail_engine/picture_links.h"

#include <algorithm>

#include "platform/strings.h"

namespace tallowgate {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Quotes, round and angle brackets and white space end an id, so links in attributes and in CSS
// url() are both cut correctly.
bool EndsCidLink(char c) {
    return c == '"' || c == '\'' || c == '(' || c == ')' || c == '<' || c == '>' || IsSpace(c);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file name an attribute value names by itself, or empty when it names
// anything else (an address with a scheme, a path, a query).
std::string BareFileName(std::string_view raw) {
    const std::size_t first = raw.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) return {};
    raw = raw.substr(first, raw.find_last_not_of(" \t\r\n\f") - first + 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only this entity is decoded. The loop adds the fifth step of the skip.
        if (raw.compare(i, 5, "&amp;") == 0) {
            value += '&';
            i += 4;
        } else {
            value += raw[i];
        }
    }
    // Runs before percent decoding, so an encoded "#" may be part of a name: "50%23.png" gives
    // "50#.png".
    if (value.find_first_of(":/\\?#") != std::string::npos) return {};
    std::string name;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it
        // stays as it is.
        if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            name += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        } else {
            name += value[i];
        }
    }
    // Decoding can bring in a separator: "a%2Fb.png" passes the first check and is refused here.
    // The explicit length 3 keeps the zero byte in the searched set.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return {};
    return name;
}

// Calls visit(begin, end) with the span of the value of every src and
// background attribute of every tag, in order. Comments are skipped.
template <typename Visit>
void ForEachPictureAttribute(const std::string& html, Visit&& visit) {
    const std::size_t n = html.size();
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            // An unclosed comment hides the rest of the text, so the scan ends.
            if (end == std::string::npos) return;
            i = end + 3;
            continue;
        }
        std::size_t p = i + 1;
        // Closing tags and a lone "<" are not tags with attributes; the search resumes right after
        // the sign.
        if (p >= n || !IsAsciiLetter(html[p])) {
            i = p;
            continue;
        }
        while (p < n && !IsSpace(html[p]) && html[p] != '>' && html[p] != '/') ++p;
        while (p < n) {
            while (p < n && (IsSpace(html[p]) || html[p] == '/')) ++p;
            if (p >= n || html[p] == '>') break;
            const std::size_t nameStart = p;
            while (p < n && !IsSpace(html[p]) && html[p] != '=' && html[p] != '>' && html[p] != '/') ++p;
            const std::string name = platform::AsciiLower(std::string_view(html).substr(nameStart, p - nameStart));
            std::size_t q = p;
            while (q < n && IsSpace(html[q])) ++q;
            // An attribute without a value; the next name starts at q.
            if (q >= n || html[q] != '=') {
                p = q;
                continue;
            }
            ++q;
            while (q < n && IsSpace(html[q])) ++q;
            std::size_t begin = q;
            std::size_t end = q;
            if (q < n && (html[q] == '"' || html[q] == '\'')) {
                begin = q + 1;
                // Only the same kind of quote closes the value. If it is missing, the scan ends
                // without a visit for this attribute.
                end = html.find(html[q], begin);
                if (end == std::string::npos) return;
                p = end + 1;
            } else {
                while (end < n && !IsSpace(html[end]) && html[end] != '>') ++end;
                p = end;
            }
            if (name == "src" || name == "background") visit(begin, end);
        }
        i = p;
    }
}

// Keeps the order of first appearance.
void AddOnce(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::string PictureNameKey(std::string_view name) { return platform::AsciiLower(name); }

// Returns keys in the form of PictureNameKey, each once, so they fit the lookup in
// RewritePictureFileLinks.
std::vector<std::string> PictureFileNames(const std::string& html) {
    std::vector<std::string> names;
    ForEachPictureAttribute(html, [&](std::size_t begin, std::size_t end) {
        std::string name = BareFileName(std::string_view(html).substr(begin, end - begin));
        if (!name.empty()) AddOnce(names, PictureNameKey(name));
    });
    return names;
}

// Searches the raw text for lower-case "cid:" and returns each id as written, once. An empty id is
// left out.
std::vector<std::string> CidLinkIds(const std::string& html) {
    std::vector<std::string> ids;
    for (std::size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 4)) {
        std::size_t end = at + 4;
        while (end < html.size() && !EndsCidLink(html[end])) ++end;
        if (end > at + 4) AddOnce(ids, html.substr(at + 4, end - at - 4));
    }
    return ids;
}

// The map must be keyed by PictureNameKey. For a value spanning 10 to 15, the text before 10 is
// copied, the replacement follows and copying resumes at 15, so the quotes remain. Replacements go
// in unescaped.
std::string RewritePictureFileLinks(const std::string& html, const PictureLinkMap& links) {
    if (links.empty()) return html;
    std::string out;
    std::size_t copied = 0;
    ForEachPictureAttribute(html, [&](std::size_t begin, std::size_t end) {
        const std::string name = BareFileName(std::string_view(html).substr(begin, end - begin));
        if (name.empty()) return;
        const auto it = links.find(PictureNameKey(name));
        if (it == links.end()) return;
        out.append(html, copied, begin - copied);
        out += it->second;
        copied = end;
    });
    out.append(html, copied, std::string::npos);
    return out;
}

std::string DropBaseElements(const std::string& html) {
    // Used for searching only; its offsets are applied to html, so both must have the same length.
    const std::string lower = platform::AsciiLower(html);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = lower.find("<base"); at != std::string::npos; at = lower.find("<base", at + 5)) {
        // This match lies inside a tag already dropped, for example in a quoted value.
        if (at < copied) continue;
        // Keeps longer names such as basefont from matching.
        const char next = at + 5 < lower.size() ? lower[at + 5] : '>';
        if (!IsSpace(next) && next != '>' && next != '/') continue;
        // The tag ends at the first ">" outside quotes.
        std::size_t end = at + 5;
        char quote = 0;
        for (; end < html.size(); ++end) {
            if (quote != 0) {
                if (html[end] == quote) quote = 0;
            } else if (html[end] == '"' || html[end] == '\'') {
                quote = html[end];
            } else if (html[end] == '>') {
                break;
            }
        }
        // A tag that never closes is left in place with all that follows.
        if (end >= html.size()) break;
        out.append(html, copied, at - copied);
        copied = end + 1;
    }
    // A dropped tag would have moved copied past 0, so nothing was found.
    if (copied == 0) return html;
    out.append(html, copied, std::string::npos);
    return out;
}

// Ids are compared exactly, case included, as CidLinkIds returns them.
std::string RewriteCidLinks(const std::string& html, const PictureLinkMap& links) {
    if (links.empty()) return html;
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = html.find("cid:", pos);
        if (at == std::string::npos) break;
        std::size_t end = at + 4;
        while (end < html.size() && !EndsCidLink(html[end])) ++end;
        const auto it = links.find(html.substr(at + 4, end - at - 4));
        // An unknown id stays: the text through "cid:" is copied now and the id goes out with the
        // next stretch.
        if (it == links.end()) {
            out.append(html, pos, at + 4 - pos);
            pos = at + 4;
            continue;
        }
        out.append(html, pos, at - pos);
        out += it->second;
        pos = end;
    }
    out.append(html, pos, std::string::npos);
    return out;
}

}  // namespace tallowgate
