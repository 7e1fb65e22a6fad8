#include "mail_export/eml_repair.h"

#include <cstdio>
#include <cstring>

#include "mail_export/address_repair.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/header_parameters.h"
#include "platform/gcc_warnings.h"

namespace tallowgate {
namespace {

// Hostile input could name many different bad boundaries; each one costs a
// pass over the text, so only the first ones are replaced.
constexpr std::size_t kMaxBadBoundaries = 64;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsUnusableBoundary(const std::string& v) {
    for (char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '\\') return true;
        if ((b < 0x20 || b > 0x7E) && c != '\t') return true;
    }
    return false;
}

bool NameIsPrintable(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E) return false;
    }
    return true;
}

bool IsAddressHeader(const std::string& n) {
    return n == "from" || n == "to" || n == "cc" || n == "bcc" || n == "reply-to" || n == "sender";
}

bool IsMsgIdHeader(const std::string& n) {
    return n == "message-id" || n == "in-reply-to" || n == "references" || n == "content-id";
}

// Replaces `from` by `to` where it is a boundary parameter's value (after
// "boundary=" with or without a quote) or the boundary of a delimiter line
// ("--value" at a line start, followed by "--", white space or the line end).
// Body text that merely contains the same bytes stays as it was.
void ReplaceBoundaryUses(std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    const std::string lower = ToLowerAscii(text);
    std::size_t i = 0;
    while (i < text.size()) {
        const bool lineStart = i == 0 || text[i - 1] == '\n';
        if (lineStart && text.compare(i, 2, "--") == 0 && text.compare(i + 2, from.size(), from) == 0) {
            const std::size_t after = i + 2 + from.size();
            const bool delimiterEnd = after >= text.size() || text[after] == '\r' || text[after] == '\n' ||
                                      IsBlankOrTab(text[after]) ||
                                      (text[after] == '-' && after + 1 < text.size() && text[after + 1] == '-');
            if (delimiterEnd) {
                out += "--" + to;
                i = after;
                continue;
            }
        }
        if (lower.compare(i, 9, "boundary=") == 0) {
            std::size_t v = i + 9;
            const bool quoted = v < text.size() && text[v] == '"';
            if (quoted) ++v;
            if (text.compare(v, from.size(), from) == 0) {
                const std::size_t after = v + from.size();
                const bool ends = quoted ? (after < text.size() && text[after] == '"')
                                         : (after >= text.size() || text[after] == ';' || text[after] == '\r' ||
                                            text[after] == '\n' || IsBlankOrTab(text[after]));
                if (ends) {
                    out.append(text, i, v - i);
                    out += to;
                    i = after;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    text = std::move(out);
}

}  // namespace

std::vector<TextLine> SplitLines(const std::string& text) {
    std::vector<TextLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            lines.push_back({text.substr(pos), ""});
            break;
        }
        TextLine line{text.substr(pos, lf - pos), "\n"};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.eol = "\r\n";
        }
        lines.push_back(std::move(line));
        pos = lf + 1;
    }
    return lines;
}

bool ReadHeaderField(const std::vector<TextLine>& lines, std::size_t index, HeaderField& field) {
    if (index >= lines.size()) return false;
    const std::string& first = lines[index].text;
    if (first.empty() || IsBlankOrTab(first[0])) return false;
    const std::size_t colon = first.find(':');
    if (colon == std::string::npos) return false;
    field.name = TrimWhitespace(first.substr(0, colon));
    field.value = TrimWhitespace(first.substr(colon + 1));
    field.lines = 1;
    for (std::size_t k = index + 1; k < lines.size(); ++k) {
        const std::string& t = lines[k].text;
        if (t.empty() || !IsBlankOrTab(t[0])) break;
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        field.value += " " + TrimWhitespace(t);
        VT_STRING_WARNINGS_ON
        ++field.lines;
    }
    return true;
}

bool IsValidMsgIdList(const std::string& value) {
    std::size_t i = 0;
    int ids = 0;
    while (true) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n' ||
                                    value[i] == '\v' || value[i] == '\f'))
            ++i;
        if (i >= value.size()) return ids > 0;
        if (value[i] != '<') return false;
        const std::size_t close = value.find('>', i + 1);
        if (close == std::string::npos || close == i + 1) return false;
        int ats = 0;
        for (std::size_t k = i + 1; k < close; ++k) {
            const char c = value[k];
            if (c == '@') ++ats;
            else if (!IsAlnum(c) && std::strchr("!#$%&'*+-./=?^_`{|}~", c) == nullptr) return false;
        }
        if (ats != 1) return false;
        ++ids;
        i = close + 1;
    }
}

bool IsEssentialHeader(const std::string& n) {
    static const char* kNames[] = {"from", "to", "cc", "subject", "date", "mime-version",
                                   "content-type", "content-disposition", "content-transfer-encoding"};
    for (const char* k : kNames)
        if (n == k) return true;
    return false;
}

void ReplaceBadBoundaries(std::string& text) {
    const std::string lower = ToLowerAscii(text);
    std::vector<std::string> bad;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = lower.find("boundary=", from);
        if (at == std::string::npos) break;
        const std::size_t v = at + 9;
        from = v;
        std::string value;
        if (v < text.size() && text[v] == '"') {
            const std::size_t close = v + 1 < text.size() ? text.find('"', v + 1) : std::string::npos;
            if (close == std::string::npos) break;
            value = text.substr(v + 1, close - v - 1);
        } else {
            std::size_t end = v;
            while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n') ++end;
            value = TrimWhitespace(text.substr(v, end - v));
        }
        if (value.empty() || !IsUnusableBoundary(value)) continue;
        bool seen = false;
        for (const auto& b : bad) seen = seen || b == value;
        if (!seen) bad.push_back(value);
        if (bad.size() >= kMaxBadBoundaries) break;
    }
    for (std::size_t i = 0; i < bad.size(); ++i) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "QuorvaneBoundary%u_%u", static_cast<unsigned>(i),
                      static_cast<unsigned>(bad[i].size()));
        ReplaceBoundaryUses(text, bad[i], buffer);
    }
}

std::string RewriteEmlText(const std::string& input, bool strip) {
    std::string text = input;
    ReplaceBadBoundaries(text);
    const std::vector<TextLine> lines = SplitLines(text);
    const std::string eol = (!lines.empty() && !lines[0].eol.empty()) ? lines[0].eol : "\r\n";
    std::string header, body, fallbackFrom;
    bool inHeader = true, fromSeen = false;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (inHeader) {
            if (lines[i].text.empty()) {
                inHeader = false;
                ++i;
                continue;
            }
            HeaderField field;
            if (!ReadHeaderField(lines, i, field) || !NameIsPrintable(field.name)) {
                ++i;
                continue;
            }
            i += static_cast<std::size_t>(field.lines);
            const std::string lname = ToLowerAscii(field.name);
            if (field.value.empty() || (strip && !IsEssentialHeader(lname))) continue;
            if (IsMsgIdHeader(lname) && !IsValidMsgIdList(field.value)) continue;
            if (IsAddressHeader(lname)) {
                bool found = false;
                const std::string repaired = RepairAddressList(field.value, found);
                if (repaired.empty()) continue;
                if (lname == "from") fromSeen = true;
                if ((lname == "sender" || lname == "reply-to") && found && fallbackFrom.empty()) fallbackFrom = repaired;
                header += field.name + ": " + repaired + eol;
                continue;
            }
            if (lname == "content-type" || lname == "content-disposition") {
                header += RebuildParameterizedHeader(field.name, field.value, strip) + eol;
                continue;
            }
            std::string value = field.value;
            if (!IsAllAscii(value)) value = EnsureUtf8(value);
            header += field.name + ": " + value + eol;
            continue;
        }
        const std::string& t = lines[i].text;
        if (StartsWithNoCase(t, "content-type:") || StartsWithNoCase(t, "content-disposition:")) {
            HeaderField field;
            if (ReadHeaderField(lines, i, field) && NameIsPrintable(field.name)) {
                body += RebuildParameterizedHeader(field.name, field.value, strip) + eol;
                i += static_cast<std::size_t>(field.lines);
                continue;
            }
        } else if (StartsWithNoCase(t, "content-id:")) {
            HeaderField field;
            if (ReadHeaderField(lines, i, field) && !IsValidMsgIdList(field.value)) {
                i += static_cast<std::size_t>(field.lines);
                continue;
            }
        }
        body += t + lines[i].eol;
        ++i;
    }
    if (!fromSeen) {
        const std::string value = !fallbackFrom.empty() ? fallbackFrom : std::string("<") + UnknownSenderAddress + ">";
        header.insert(0, "From: " + value + eol);
    }
    return header + eol + body;
}

bool RepairEmlText(const std::string& text, std::string& out) {
    if (text.empty()) return false;
    out = RewriteEmlText(text, false);
    return out != text;
}

bool StripEmlText(const std::string& text, std::string& out) {
    if (text.empty()) return false;
    out = RewriteEmlText(text, true);
    return out != text;
}

}  // namespace tallowgate
