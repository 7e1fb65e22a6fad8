/*
 * Rewrites the text of an .eml that a parser refused, either keeping what can be kept (repair) or
 * cutting the header down to essential fields (strip). Unusable multipart boundaries are replaced
 * across the whole text first, since a parameter and its delimiter lines must change together. The
 * text is then split into lines and walked in two phases: header fields are repaired or dropped up
 * to the first empty line, and after it only MIME part fields are touched. Both entry points
 * return false when the result equals the input.
 */
#include "mail_export/eml_repair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mail_export/address_repair.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/header_parameters.h"
#include "platform/gcc_warnings.h"

namespace tallowgate {
namespace {

// Hostile input could name many different bad boundaries; each one is
// compared at every delimiter line, so only the first ones are replaced.
constexpr std::size_t kMaxBadBoundaries = 64;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A field name may hold printable ASCII without spaces. RewriteEmlText drops header fields that
// fail this.
bool NameIsPrintable(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E) return false;
    }
    return true;
}

// Expects the name in lower case already, as do IsMsgIdHeader and IsEssentialHeader.
bool IsAddressHeader(const std::string& n) {
    return n == "from" || n == "to" || n == "cc" || n == "bcc" || n == "reply-to" || n == "sender";
}

bool IsMsgIdHeader(const std::string& n) {
    return n == "message-id" || n == "in-reply-to" || n == "references" || n == "content-id";
}

bool IsTrimByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Quotes, backslashes, control bytes and non-ASCII bytes spoil a boundary; a tab does not. The
// unsigned cast keeps bytes from 0x80 up from comparing as negative numbers.
bool IsBadBoundaryByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == '"' || c == '\'' || c == '\\' || ((b < 0x20 || b > 0x7E) && c != '\t');
}

// "boundary=" at `i`, in any case.
bool BoundaryParamAt(const std::string& text, std::size_t i) {
    static constexpr char kName[] = "boundary=";
    // The subtraction cannot wrap as long as `i` is at most the text's size, which the caller's
    // loop ensures.
    if (text.size() - i < 9) return false;
    for (std::size_t k = 0; k < 9; ++k) {
        char c = text[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[k]) return false;
    }
    return true;
}

// Boundary parameter values, read where "boundary=" ends, at positions that
// only grow. An unquoted value runs to the first semicolon or line end and
// is trimmed; every value that starts on the same stretch shares one scan of
// it, so a line with many "boundary=" texts costs one pass, not one each.
class BoundaryValues {
public:
    explicit BoundaryValues(const std::string& text) : m_text(text) {}

    struct Value {
        std::size_t begin = 0, end = 0;  // the value's bytes
        bool unusable = false;
    };

    // The value at `v` (the byte after the equals sign); false when it is
    // quoted and no closing quote follows.
    bool At(std::size_t v, Value& out) {
        const std::string& t = m_text;
        if (v < t.size() && t[v] == '"') {
            const std::size_t close = v + 1 < t.size() ? t.find('"', v + 1) : std::string::npos;
            // Reports failure without touching `out`, so the caller must not read it then.
            if (close == std::string::npos) return false;
            out = {v + 1, close, false};
            for (std::size_t k = v + 1; k < close && !out.unusable; ++k) out.unusable = IsBadBoundaryByte(t[k]);
            return true;
        }
        // The last scan holds for each start inside its stretch, as the terminator, the trimmed
        // end and the last bad byte are the same for all of them. A position outside needs a new
        // scan.
        if (!m_scanned || v < m_start || v > m_end) Scan(v);
        // `v` may lie in the white space that was trimmed off; taking the larger position gives an
        // empty value instead of an end before its begin.
        const std::size_t end = std::max(m_trimEnd, v);
        std::size_t begin = v;
        while (begin < end && IsTrimByte(t[begin])) ++begin;
        // One remembered position is enough: if the last bad byte of the stretch lies before
        // `begin`, the value holds none.
        out = {begin, end, m_lastBad != std::string::npos && m_lastBad >= begin && m_lastBad < end};
        return true;
    }

private:
    // Measures the stretch from `v`. For "boundary=a'b ;" with v at 9, m_end is 13 (the
    // semicolon), m_trimEnd is 12 and m_lastBad is 10 (the apostrophe).
    void Scan(std::size_t v) {
        const std::string& t = m_text;
        m_scanned = true;
        m_start = v;
        m_end = v;
        m_lastBad = std::string::npos;
        while (m_end < t.size() && t[m_end] != ';' && t[m_end] != '\r' && t[m_end] != '\n') ++m_end;
        m_trimEnd = m_end;
        while (m_trimEnd > v && IsTrimByte(t[m_trimEnd - 1])) --m_trimEnd;
        // Goes backwards so that the first hit is the last bad byte, the one At needs for later
        // starts.
        for (std::size_t k = m_trimEnd; k > v; --k) {
            if (IsBadBoundaryByte(t[k - 1])) {
                m_lastBad = k - 1;
                break;
            }
        }
    }

    // Held by reference: the text must outlive this object and stay unchanged while At is in use,
    // because the cached positions point into it.
    const std::string& m_text;
    bool m_scanned = false;
    std::size_t m_start = 0, m_end = 0, m_trimEnd = 0;
    std::size_t m_lastBad = std::string::npos;  // last unusable byte before m_trimEnd
};

// Index of the collected value equal to text[begin, end), or -1.
int FindValue(const std::vector<std::string>& values, const std::string& text, std::size_t begin, std::size_t end) {
    const std::string_view v(text.data() + begin, end - begin);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] == v) return static_cast<int>(k);
    return -1;
}

// Puts replacement k in place of bad[k] where it is a boundary parameter's
// value (after "boundary=", quoted or not) or the boundary of a delimiter
// line ("--value" at a line start, followed by "--", white space or the
// line end), in one pass over the text. Body text that merely contains the
// same bytes stays as it was.
void ReplaceBoundaryUses(std::string& text, const std::vector<std::string>& bad,
                         const std::vector<std::string>& replacement) {
    std::string out;
    out.reserve(text.size());
    // Reads positions in the old text while the new one grows in `out`; `text` is replaced only
    // after the loop.
    BoundaryValues values(text);
    std::size_t i = 0;
    while (i < text.size()) {
        if ((i == 0 || text[i - 1] == '\n') && text.compare(i, 2, "--") == 0) {
            // A delimiter stays on its line: only values without a line break can match.
            std::size_t lineEnd = text.find_first_of("\r\n", i);
            if (lineEnd == std::string::npos) lineEnd = text.size();
            bool replaced = false;
            for (std::size_t k = 0; k < bad.size() && !replaced; ++k) {
                const std::string& from = bad[k];
                if (i + 2 + from.size() > lineEnd || text.compare(i + 2, from.size(), from) != 0) continue;
                const std::size_t after = i + 2 + from.size();
                // Without this check a boundary would also match as the start of a longer one: for
                // "a'b", the line "--a'bc" must stay, while "--a'b" and the closing "--a'b--"
                // match.
                const bool delimiterEnd = after >= text.size() || text[after] == '\r' || text[after] == '\n' ||
                                          IsBlankOrTab(text[after]) ||
                                          (text[after] == '-' && after + 1 < text.size() && text[after + 1] == '-');
                if (!delimiterEnd) continue;
                out += "--" + replacement[k];
                // Goes on right after the old value, so a closing "--" and trailing blanks are
                // copied by the steps that follow.
                i = after;
                replaced = true;
            }
            if (replaced) continue;
        }
        if (BoundaryParamAt(text, i)) {
            BoundaryValues::Value v;
            if (values.At(i + 9, v) && v.unusable && v.begin < v.end) {
                const int k = FindValue(bad, text, v.begin, v.end);
                // A bad value beyond the limit of kMaxBadBoundaries is not in the list. It then
                // stays unchanged here and on its delimiter lines, so the two still agree.
                if (k >= 0) {
                    // Copies the parameter name with any opening quote or leading blanks. The
                    // closing quote sits at v.end and is copied in the next round.
                    out.append(text, i, v.begin - i);
                    out += replacement[static_cast<std::size_t>(k)];
                    i = v.end;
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

// Splits at line feeds and remembers each line's own ending, so that text plus ending, joined
// again, give the input back. A lone carriage return stays in the text, and a final line break
// adds no extra line.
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

// Reads one field with its continuation lines and joins them by single spaces: "Subject: a"
// followed by a tab and "b" gives the value "a b" and lines = 2. When it returns false, `field`
// has not been changed.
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
        // A line of blanks alone still continues the field; only an empty line or one starting
        // with another character ends it.
        if (t.empty() || !IsBlankOrTab(t[0])) break;
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        field.value += " " + TrimWhitespace(t);
        VT_STRING_WARNINGS_ON
        ++field.lines;
    }
    return true;
}

// Accepts one or more ids in angle brackets with optional white space between them. "<a@b> <c@d>"
// passes; "a@b", "<a>", "<>" and a value of white space alone fail.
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
        // Exactly one "@" per id: "<a@b@c>" is refused just like "<ab>".
        if (ats != 1) return false;
        ++ids;
        i = close + 1;
    }
}

// Names the fields that survive a strip. They still go through the checks in RewriteEmlText, which
// may drop them.
bool IsEssentialHeader(const std::string& n) {
    static const char* kNames[] = {"from", "to", "cc", "subject", "date", "mime-version",
                                   "content-type", "content-disposition", "content-transfer-encoding"};
    for (const char* k : kNames)
        if (n == k) return true;
    return false;
}

void ReplaceBadBoundaries(std::string& text) {
    // Only the search runs on the lower-case copy; values are read from `text` at the same
    // offsets, so the conversion must keep the length.
    const std::string lower = ToLowerAscii(text);
    BoundaryValues values(text);
    std::vector<std::string> bad;
    std::size_t from = 0;
    while (bad.size() < kMaxBadBoundaries) {
        const std::size_t at = lower.find("boundary=", from);
        if (at == std::string::npos) break;
        from = at + 9;
        BoundaryValues::Value v;
        // An opening quote that is never closed ends the collection. Values found up to here are
        // still replaced.
        if (!values.At(at + 9, v)) break;
        if (v.begin == v.end || !v.unusable) continue;
        // Each value is stored once, because its index also selects its replacement.
        if (FindValue(bad, text, v.begin, v.end) < 0) bad.emplace_back(text, v.begin, v.end - v.begin);
    }
    if (bad.empty()) return;
    std::vector<std::string> replacement;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        char buffer[64];
        // The index keeps replacements apart even for values of equal length: two bad values of 5
        // bytes get the endings 0_5 and 1_5. The result has only letters, digits and an
        // underscore, so it works with or without quotes.
        std::snprintf(buffer, sizeof buffer, "QuorvaneBoundary%u_%u", static_cast<unsigned>(i),
                      static_cast<unsigned>(bad[i].size()));
        replacement.emplace_back(buffer);
    }
    ReplaceBoundaryUses(text, bad, replacement);
}

std::string RewriteEmlText(const std::string& input, bool strip) {
    std::string text = input;
    ReplaceBadBoundaries(text);
    const std::vector<TextLine> lines = SplitLines(text);
    // Rewritten fields take the first line's ending, so that the header does not mix styles;
    // copied body lines keep their own.
    const std::string eol = (!lines.empty() && !lines[0].eol.empty()) ? lines[0].eol : "\r\n";
    std::string header, body, fallbackFrom;
    bool inHeader = true, fromSeen = false;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (inHeader) {
            // The separating empty line is not copied here; the return statement puts it back,
            // also for a text that had none.
            if (lines[i].text.empty()) {
                inHeader = false;
                ++i;
                continue;
            }
            HeaderField field;
            // Drops what is no proper field, one line at a time. An mbox line such as "From x Mon
            // 10:00" has a colon, but its name "From x Mon 10" contains spaces. Continuation lines
            // left behind start with a blank and are dropped in turn.
            if (!ReadHeaderField(lines, i, field) || !NameIsPrintable(field.name)) {
                ++i;
                continue;
            }
            // Advances before the checks, so that each `continue` below drops or finishes the
            // whole field with its continuation lines.
            i += static_cast<std::size_t>(field.lines);
            const std::string lname = ToLowerAscii(field.name);
            if (field.value.empty() || (strip && !IsEssentialHeader(lname))) continue;
            if (IsMsgIdHeader(lname) && !IsValidMsgIdList(field.value)) continue;
            if (IsAddressHeader(lname)) {
                bool found = false;
                const std::string repaired = RepairAddressList(field.value, found);
                if (repaired.empty()) continue;
                // Set only once the repair has given some text, so a From that cannot be used
                // counts as missing and gets replaced at the end.
                if (lname == "from") fromSeen = true;
                // The first Sender or Reply-To for which the repair reports `found` may stand in
                // for a missing From.
                if ((lname == "sender" || lname == "reply-to") && found && fallbackFrom.empty()) fallbackFrom = repaired;
                header += field.name + ": " + repaired + eol;
                continue;
            }
            if (lname == "content-type" || lname == "content-disposition") {
                header += RebuildParameterizedHeader(field.name, field.value, strip) + eol;
                continue;
            }
            std::string value = field.value;
            // Fields without a rule of their own keep their value; raw 8-bit text is passed
            // through EnsureUtf8, and plain ASCII is left alone.
            if (!IsAllAscii(value)) value = EnsureUtf8(value);
            header += field.name + ": " + value + eol;
            continue;
        }
        const std::string& t = lines[i].text;
        // The multipart structure is not followed, so a body line that starts with one of these
        // names is treated as a part field wherever it stands.
        if (StartsWithNoCase(t, "content-type:") || StartsWithNoCase(t, "content-disposition:")) {
            HeaderField field;
            if (ReadHeaderField(lines, i, field) && NameIsPrintable(field.name)) {
                body += RebuildParameterizedHeader(field.name, field.value, strip) + eol;
                i += static_cast<std::size_t>(field.lines);
                continue;
            }
        } else if (StartsWithNoCase(t, "content-id:")) {
            HeaderField field;
            // An invalid Content-ID is dropped with its continuation lines. A valid one falls
            // through and is copied line by line, folding included.
            if (ReadHeaderField(lines, i, field) && !IsValidMsgIdList(field.value)) {
                i += static_cast<std::size_t>(field.lines);
                continue;
            }
        }
        body += t + lines[i].eol;
        ++i;
    }
    if (!fromSeen) {
        // Under strip, Sender and Reply-To are dropped before they can fill fallbackFrom, so the
        // unknown-sender address is used there. FormatMailbox hides that address again.
        const std::string value = !fallbackFrom.empty() ? fallbackFrom : std::string("<") + UnknownSenderAddress + ">";
        header.insert(0, "From: " + value + eol);
    }
    return header + eol + body;
}

bool RepairEmlText(const std::string& text, std::string& out) {
    if (text.empty()) return false;
    out = RewriteEmlText(text, false);
    // Comparing with the input tells the caller whether another parse can give a different result.
    return out != text;
}

bool StripEmlText(const std::string& text, std::string& out) {
    if (text.empty()) return false;
    // Works on the text it is given, which ReadEmlMessage passes as read and not as repaired.
    out = RewriteEmlText(text, true);
    return out != text;
}

}  // namespace tallowgate
