/*
 * Reads mail that breaks the format rules and turns it into an HTML page or fragment.
 * ParseTolerantMessage decodes the main headers, then hands the same text to WalkTolerantPart,
 * which descends through nested multipart bodies. The walk fills three results shared by all
 * levels: one HTML body, one plain body and the list of attachment names. Header values and
 * attachment names stay unescaped in TolerantMessage and are escaped when rendered, while bodyHtml
 * already holds finished markup.
 */
#include "mail_export/tolerant_page.h"

#include <cstring>

#include "mail_engine/mail_utils.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/eml_reader.h"
#include "mail_export/header_parameters.h"
#include "platform/gcc_warnings.h"

namespace tallowgate {
namespace {

constexpr const char* kRecoveryNote =
    "Recovered message: this email did not follow the mail format strictly, so it was read in a tolerant mode. "
    "Text and attachment names may be incomplete.";

// The length test turns the prefix comparison into a whole-name one: "TO" matches "To", but
// "Topic" does not.
bool SameName(const std::string& a, const char* b) { return a.size() == std::strlen(b) && StartsWithNoCase(a, b); }

// The first of several equal headers wins. An absent header and one with an empty value look the
// same to callers.
std::string FirstHeader(const HeaderList& headers, const char* name) {
    for (const auto& [n, v] : headers)
        if (SameName(n, name)) return v;
    return {};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// An empty value gives no row at all. The value is escaped here, so callers pass it unescaped; the
// label goes in as it is and must already be valid markup.
std::string TolerantHeaderRow(const char* label, const std::string& value) {
    if (value.empty()) return {};
    return std::string("<tr><td class=\"lbl\">") + label + "</td><td>" + EscapeHtmlText(value) + "</td></tr>";
}

// Either output may be null. Headers keep their order and duplicates. A line without a colon is
// dropped, and its continuation lines with it, because it leaves no current header to extend.
void SplitHeaderBlock(const std::string& text, HeaderList* headers, std::string* body) {
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    std::size_t sep = std::string::npos, skip = 0;
    // A text that begins with its empty line (a part without headers) has
    // an empty header block and all of the rest as its body.
    if (text.rfind("\r\n", 0) == 0) sep = 0, skip = 2;
    else if (text.rfind("\n", 0) == 0) sep = 0, skip = 1;
    else if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) sep = crlf, skip = 4;
    else if (lf != std::string::npos) sep = lf, skip = 2;
    // With no empty line found, the whole text is the header block and the body stays empty. For
    // "A: b\r\n\r\nHi" the separator is at 4 and 4 characters are skipped, so the body starts at
    // 8.
    const std::string block = sep == std::string::npos ? text : text.substr(0, sep);
    if (body) *body = sep == std::string::npos ? std::string() : text.substr(sep + skip);
    std::string name, value;
    bool current = false;
    // A value is complete only when the next header line or the end of the block is reached, so
    // this runs at both places. A line that begins with its colon has no name and is not stored.
    auto end = [&] {
        if (current && !name.empty() && headers) headers->emplace_back(name, TrimWhitespace(value));
        current = false;
    };
    std::size_t pos = 0;
    while (pos <= block.size()) {
        std::size_t nl = block.find('\n', pos);
        std::string line = block.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        // A line that starts with a blank continues the value above it: "Subject: a" followed by "
        // b" gives "a b".
        if (line[0] == ' ' || line[0] == '\t') {
            // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
            VT_STRING_WARNINGS_OFF
            if (current) value += " " + TrimWhitespace(line);
            VT_STRING_WARNINGS_ON
        } else {
            end();
            // Only the first colon separates, so "Subject: Re: x" keeps "Re: x" as its value.
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                name = TrimWhitespace(line.substr(0, colon));
                value = TrimWhitespace(line.substr(colon + 1));
                current = true;
            }
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    end();
}

// Without a semicolon the whole value is taken. "Text/HTML; charset=x" gives "text/html", and an
// empty header gives an empty type, which WalkTolerantPart reads as plain text.
std::string MediaTypeOf(const std::string& contentType) {
    return ToLowerAscii(TrimWhitespace(contentType.substr(0, contentType.find(';'))));
}

namespace {

// The text of a parameter as written (quotes removed), or empty; `extended`
// tells whether it was an RFC 2231 value.
std::string RawHeaderParameter(const std::string& value, const char* name, bool& extended) {
    // Names are searched in the lowered copy but values are cut from the original, because a
    // boundary must keep its case. This needs both strings to have the same length and positions.
    const std::string lower = ToLowerAscii(value);
    const std::string key = ToLowerAscii(name);
    std::size_t from = 0;
    while (true) {
        const std::size_t at = lower.find(key, from);
        if (at == std::string::npos) return {};
        // A rejected match resumes one character further on. Looking for "name" in "filename=a;
        // name=b", the match at 4 is refused and the one at 12 is used.
        from = at + 1;
        // Only a parameter's own name counts, not the same letters inside
        // another name or a quoted value. A blank before it counts like a
        // semicolon: damaged mail often lacks the one before its charset.
        if (at > 0 && lower[at - 1] != ';' && !IsBlank(lower[at - 1])) continue;
        std::size_t i = at + key.size();
        extended = false;
        // The forms name*, name*0 and name*0* all count as extended. The flag is reset for each
        // candidate, so a rejected one does not mark the next.
        if (i < lower.size() && lower[i] == '*') {
            extended = true;
            ++i;
            while (i < lower.size() && ((lower[i] >= '0' && lower[i] <= '9') || lower[i] == '*')) ++i;
        }
        while (i < lower.size() && IsBlank(lower[i])) ++i;
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        while (i < lower.size() && IsBlank(lower[i])) ++i;
        if (i < value.size() && value[i] == '"') {
            // A quote that is never closed takes the rest of the header as the value.
            const std::size_t close = value.find('"', i + 1);
            return value.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        }
        // An unquoted value ends at the semicolon and not at a blank, so name=my file.pdf; x=1
        // still gives "my file.pdf".
        const std::size_t semi = value.find(';', i);
        return TrimWhitespace(value.substr(i, semi == std::string::npos ? std::string::npos : semi - i));
    }
}

}  // namespace

std::string FindHeaderParameter(const std::string& value, const char* name) {
    bool extended = false;
    std::string v = RawHeaderParameter(value, name, extended);
    if (!extended) return DecodeTolerantHeader(v);
    std::string charset;
    // An extended value reads charset'language'text: utf-8'en'a%20b gives the charset utf-8 and
    // the text "a b". With a single quote mark the text starts right after it; with none the
    // charset stays empty and the whole value is decoded.
    const std::size_t a1 = v.find('\'');
    if (a1 != std::string::npos) {
        charset = v.substr(0, a1);
        const std::size_t a2 = v.find('\'', a1 + 1);
        v = v.substr((a2 == std::string::npos ? a1 : a2) + 1);
    }
    return CharsetToUtf8(PercentDecode(v), charset);
}

// The transfer encoding is undone first, because the charset describes the bytes beneath it. Any
// encoding other than the two named here leaves the body bytes as they are.
std::string DecodePartBody(const std::string& body, const std::string& transferEncoding, const std::string& charset) {
    const std::string cte = ToLowerAscii(TrimWhitespace(transferEncoding));
    std::string decoded = body;
    if (cte == "base64") decoded = DecodeBase64Lenient(body);
    else if (cte == "quoted-printable") decoded = DecodeQuotedPrintable(body);
    return CharsetToUtf8(decoded, charset);
}

std::string DecodeTolerantHeader(const std::string& raw) {
    const std::string value = EnsureUtf8(raw);
    std::string out;
    bool decodedAny = false;
    // `pos` marks the first character not yet copied and `scan` where to search next. A rejected
    // "=?" moves only `scan`, so its characters still reach the output later.
    std::size_t pos = 0, scan = 0;
    while (true) {
        const std::size_t at = value.find("=?", scan);
        if (at == std::string::npos) break;
        const std::size_t q1 = value.find('?', at + 2);
        // In "=?utf-8?P?a_b%21?=" q1 is 7, the letter is at 8 and the text starts at 10, which
        // decodes to "a b!". The size test keeps the read at q1 + 2 inside the string.
        if (q1 == std::string::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') {
            scan = at + 2;
            continue;
        }
        // The search starts after the third question mark, so a text that begins with '=' does not
        // end the word at once.
        const std::size_t close = value.find("?=", q1 + 3);
        if (close == std::string::npos) {
            scan = at + 2;
            continue;
        }
        const char letter = value[q1 + 1];
        if (letter != 'P' && letter != 'p') {
            scan = at + 2;
            continue;
        }
        out.append(value, pos, at - pos);
        std::string text = value.substr(q1 + 3, close - q1 - 3);
        for (char& c : text)
            if (c == '_') c = ' ';
        out += CharsetToUtf8(PercentDecode(text), value.substr(at + 2, q1 - at - 2));
        decodedAny = true;
        pos = scan = close + 2;
    }
    // Only a value without any P word goes to DecodeHeaderWords.
    if (!decodedAny) return DecodeHeaderWords(value);
    out.append(value, pos, std::string::npos);
    return out;
}

// Text before the first delimiter is dropped, and "--boundary--" ends the list. When that closing
// line is missing, the last part runs to the end of the body. An empty boundary gives no parts,
// since a bare "--" would split at every double hyphen.
std::vector<std::string> SplitMultipartBody(const std::string& body, const std::string& boundary) {
    std::vector<std::string> parts;
    if (boundary.empty()) return parts;
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        std::size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;
        // Only the delimiter line's own end is skipped: an empty line right
        // after it tells that the part has no headers.
        if (start < body.size() && body[start] == '\r') ++start;
        if (start < body.size() && body[start] == '\n') ++start;
        const std::size_t next = body.find(delimiter, start);
        std::size_t end = next == std::string::npos ? body.size() : next;
        while (end > start && (body[end - 1] == '\r' || body[end - 1] == '\n')) --end;
        // With boundary "b", the body "--b\nx\n--b--" gives start 4 and an end trimmed from 6 to
        // 5, so the part is "x". A part made only of line ends is left out.
        if (end > start) parts.push_back(body.substr(start, end - start));
        at = next;
    }
    return parts;
}

void WalkTolerantPart(const std::string& text, unsigned depth, TolerantMessage& message, std::string* html,
                      std::string* plain) {
    // The message itself is level 0 and anything below level 6 is ignored, which bounds the
    // recursion on deeply nested mail.
    if (depth > 6) return;
    HeaderList headers;
    std::string body;
    SplitHeaderBlock(text, &headers, &body);
    const std::string contentType = FirstHeader(headers, "Content-Type");
    const std::string disposition = FirstHeader(headers, "Content-Disposition");
    const std::string encoding = FirstHeader(headers, "Content-Transfer-Encoding");
    const std::string media = MediaTypeOf(contentType);
    if (media.rfind("multipart/", 0) == 0) {
        // The boundary is matched byte for byte against the delimiter lines,
        // so it is taken as written: made UTF-8, an 8-bit one would match none.
        bool extended = false;
        for (const auto& sub : SplitMultipartBody(body, RawHeaderParameter(contentType, "boundary", extended)))
            WalkTolerantPart(sub, depth + 1, message, html, plain);
        return;
    }
    // A name from either header makes the part an attachment, even when it is text or marked
    // inline, so a named text part never becomes the body.
    std::string name = FindHeaderParameter(disposition, "filename");
    if (name.empty()) name = FindHeaderParameter(contentType, "name");
    if (StartsWithNoCase(TrimWhitespace(disposition), "attachment") || !name.empty()) {
        message.attachmentNames.push_back(name.empty() ? std::string("(attachment)") : name);
        return;
    }
    const std::string charset = FindHeaderParameter(contentType, "charset");
    // The first part of each kind wins, but one that decodes to nothing leaves its place open for
    // the next.
    if (media == "text/html" && html->empty()) *html = DecodePartBody(body, encoding, charset);
    else if ((media == "text/plain" || media.empty()) && plain->empty()) *plain = DecodePartBody(body, encoding, charset);
}

bool ParseTolerantMessage(const std::string& text, TolerantMessage& message) {
    if (text.empty()) return false;
    HeaderList headers;
    std::string body;
    SplitHeaderBlock(text, &headers, &body);
    message.from = DecodeTolerantHeader(FirstHeader(headers, "From"));
    message.to = DecodeTolerantHeader(FirstHeader(headers, "To"));
    message.cc = DecodeTolerantHeader(FirstHeader(headers, "Cc"));
    message.subject = DecodeTolerantHeader(FirstHeader(headers, "Subject"));
    message.date = EnsureUtf8(FirstHeader(headers, "Date"));
    std::string html, plain;
    // The walk gets the whole text and not `body`, because it reads each part's own headers, and
    // the message counts as the outermost part.
    WalkTolerantPart(text, 0, message, &html, &plain);
    // HTML is preferred to plain text. The undecoded body is the last resort, for example when a
    // multipart header names no usable boundary.
    if (!html.empty()) message.bodyHtml = detail::ContainMailBody(html);
    else if (!plain.empty()) message.bodyHtml = detail::PlainTextBlock(EscapeHtmlText(plain));
    else message.bodyHtml = detail::PlainTextBlock(EscapeHtmlText(EnsureUtf8(body)));
    return true;
}

// bodyHtml goes in without escaping, so it must be markup prepared as ParseTolerantMessage does
// it.
std::string RenderTolerantFragment(const TolerantMessage& m) {
    std::string out = "<table class=\"hdr\">";
    out += TolerantHeaderRow("From", m.from) + TolerantHeaderRow("Date", m.date) + TolerantHeaderRow("To", m.to) +
           TolerantHeaderRow("Cc", m.cc) + TolerantHeaderRow("Subject", m.subject);
    out += "</table><div class=\"body\">" + m.bodyHtml + "</div>";
    if (!m.attachmentNames.empty()) {
        out += "<div class=\"att\"><strong>Attachments:</strong><ul>";
        for (const auto& n : m.attachmentNames) out += "<li>" + EscapeHtmlText(n) + "</li>";
        out += "</ul></div>";
    }
    out += std::string("<div class=\"att\"><em>") + EscapeHtmlText(kRecoveryNote) + "</em></div>";
    return out;
}

bool RenderEmlPageTolerant(const std::wstring& emlPath, const std::wstring& jobFolder, RenderedHtmlPage* page,
                           std::string* error) {
    std::string text;
    if (!ReadFileBytes(emlPath, text) || text.empty()) {
        if (error) *error = "Cannot read EML file.";
        return false;
    }
    TolerantMessage message;
    if (!ParseTolerantMessage(text, message)) {
        if (error) *error = "Nothing readable in the message.";
        return false;
    }
    return detail::WriteIndexHtml(jobFolder, detail::WrapHtmlPage(message.subject, RenderTolerantFragment(message)),
                                  page, error);
}

bool RenderEmlFragmentTolerant(const std::wstring& emlPath, std::string* html) {
    std::string text;
    if (!ReadFileBytes(emlPath, text) || text.empty()) return false;
    TolerantMessage message;
    // The result needs no check: parsing refuses only an empty text, which was ruled out above.
    ParseTolerantMessage(text, message);
    *html = RenderTolerantFragment(message);
    return true;
}

}  // namespace tallowgate
