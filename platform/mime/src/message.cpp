/*
 * Turns the text of a mail message into headers, address lists and a tree of MIME parts, and
 * answers lookups on the result. Message::Parse drives a Parser: header lines are collected and
 * trimmed, the mail fields are taken from them, and the content fields then decide how the body is
 * read. A multipart body is cut at its boundary lines, and each piece goes through the same
 * header, field and body steps one level deeper. The order matters, because each step reads what
 * the one before it stored in the part. Input that breaks a rule ends the parse with a ParseError.
 */
#include "platform_mime/message.h"

#include <algorithm>
#include <map>

#include "platform/strings.h"
#include "platform_mime/charset.h"

namespace platform::mime {
namespace {

std::string Lower(std::string_view s) { return platform::AsciiLower(s); }

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (IsWsp(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (IsWsp(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// RFC 2045 token: printable ASCII except blank and tspecials.
bool IsTokenChar(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
    case '"': case '/': case '[': case ']': case '?': case '=':
        return false;
    default:
        return true;
    }
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// The text is a view into the scanned buffer, so a Line must not outlive that buffer.
struct Line {
    std::string_view text;  ///< without its line end
    std::size_t next;       ///< offset just after its line end
};

// The next line from `pos`; lines end at LF, a CR before it is dropped.
Line NextLine(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    // A last line without LF keeps a trailing CR; next becomes the buffer size, which ends the
    // callers' loops.
    if (lf == std::string_view::npos) return {text.substr(pos), text.size()};
    std::string_view line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return {line, lf + 1};
}

// The name is lower-cased and may still carry section marks such as "name*0*"; the value has its
// quotes and backslash escapes removed.
struct Parameter {
    std::string name;
    std::string value;
    bool extended = false;
};

// "primary; name=value; ..." with the rules of the rejection list.
void ParseParameterized(std::string_view value, bool contentType, std::string& primary,
                        std::vector<Parameter>& params) {
    std::size_t i = 0;
    const std::size_t semi = value.find(';');
    primary = Lower(TrimView(value.substr(0, semi)));
    if (contentType) {
        // The slash is not a token character, so "a/b/c" fails on its subtype and
        // InterpretMimeFields can rely on exactly one slash.
        const std::size_t slash = primary.find('/');
        if (slash == std::string::npos || !IsToken(std::string_view(primary).substr(0, slash)) ||
            !IsToken(std::string_view(primary).substr(slash + 1)))
            throw ParseError(Rejection::MediaTypeSyntax);
    } else if (!IsToken(primary)) {
        throw ParseError(Rejection::MediaTypeSyntax);
    }
    if (semi == std::string_view::npos) return;
    i = semi;
    const std::size_t n = value.size();
    // Each round starts with i on a semicolon: the first comes from semi, later ones are ensured
    // by the check that ends the round. That is why a round may step over one character without
    // looking at it.
    while (i < n) {
        ++i;  // the semicolon
        while (i < n && (IsWsp(value[i]) || value[i] == '\r' || value[i] == '\n')) ++i;
        if (i >= n) break;  // a trailing semicolon
        // An empty parameter, as in "a;;b=c", is skipped; i stays on the second semicolon for the
        // next round to step over.
        if (value[i] == ';') continue;
        const std::size_t nameStart = i;
        while (i < n && IsTokenChar(static_cast<unsigned char>(value[i]))) ++i;
        Parameter p;
        p.name = Lower(value.substr(nameStart, i - nameStart));
        while (i < n && IsWsp(value[i])) ++i;
        // Covers a missing name, a missing equals sign and a name with a blank inside: in "a b=c"
        // the name ends at "a" and the next character is "b".
        if (p.name.empty() || i >= n || value[i] != '=') throw ParseError(Rejection::AttributeName);
        ++i;
        while (i < n && IsWsp(value[i])) ++i;
        bool eightBit = false;
        if (i < n && value[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = value[i];
                // A backslash makes the next character literal. Since c is replaced here, an
                // escaped quote never reaches the closing test below.
                if (c == '\\' && i + 1 < n) {
                    c = value[++i];
                } else if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (static_cast<unsigned char>(c) >= 0x80) eightBit = true;
                p.value.push_back(c);
                ++i;
            }
            if (!closed) throw ParseError(Rejection::AttributeValue);
        } else {
            const std::size_t start = i;
            while (i < n && value[i] != ';' && !IsWsp(value[i])) ++i;
            p.value.assign(value.substr(start, i - start));
            // A boundary skips the token test at this point, so that a forbidden byte in it is
            // reported as BadBoundary; its own token test follows below.
            if (p.name != "boundary" && !IsToken(p.value)) throw ParseError(Rejection::AttributeValue);
        }
        if (p.name == "boundary") {
            if (p.value.empty()) throw ParseError(Rejection::BadBoundary);
            for (char c : p.value) {
                const auto b = static_cast<unsigned char>(c);
                if (c == '"' || c == '\'' || c == '\\' || (b < 0x20 && c != '\t') || b >= 0x7F)
                    throw ParseError(Rejection::BadBoundary);
            }
            // Here i is just past the value, so the character before it is a quote exactly when
            // the value was quoted; the loop above has refused quotes inside the boundary itself.
            // A boundary such as a=b is therefore accepted in quotes and refused without them.
            if (!IsToken(p.value) && value[i - 1] != '"') throw ParseError(Rejection::AttributeValue);
        } else if (eightBit) {
            // Raw bytes from 0x80 up are refused even inside quotes; non-ASCII text has to arrive
            // as percent escapes or encoded words.
            throw ParseError(Rejection::AttributeValue);
        }
        while (i < n && IsWsp(value[i])) ++i;
        if (i < n && value[i] != ';') throw ParseError(Rejection::AttributeValue);
        params.push_back(std::move(p));
    }
}

// Joins RFC 2231 sections ("name*0*=utf-8''a%20b; name*1=c") into plain
// UTF-8 values; other values get their encoded words decoded.
std::map<std::string, std::string> MergeParameters(const std::vector<Parameter>& params) {
    std::map<std::string, std::string> plain;
    // Base name, then section number. The ordered inner map joins sections by number even when
    // name*1 was sent before name*0; the bool marks a percent-encoded section.
    std::map<std::string, std::map<int, std::pair<std::string, bool>>> sections;
    for (const auto& p : params) {
        const std::size_t star = p.name.find('*');
        if (star == std::string::npos) {
            // Of two plain parameters with one name the first is kept, whereas a repeated section
            // number below replaces the earlier section.
            plain.emplace(p.name, p.value);
            continue;
        }
        const std::string base = p.name.substr(0, star);
        std::string rest = p.name.substr(star + 1);
        bool extended = false;
        if (!rest.empty() && rest.back() == '*') {
            extended = true;
            rest.pop_back();
        }
        int number = 0;
        // A bare "name*" is an extended value in one piece and is filed as section 0.
        if (rest.empty()) {
            extended = true;
        } else {
            for (char c : rest) {
                // The cap is tested before each multiplication, so number reaches at most 1000009
                // and cannot overflow. Reading stops at the first non-digit, which makes "name*x"
                // section 0.
                if (c < '0' || c > '9' || number > 100000) break;
                number = number * 10 + (c - '0');
            }
        }
        sections[base][number] = {p.value, extended};
    }
    std::map<std::string, std::string> out;
    for (auto& [name, value] : plain) out[name] = DecodeEncodedWordsLenient(value);
    // Runs after the plain values, so a sectioned value replaces a plain one of the same name.
    for (auto& [base, parts] : sections) {
        std::string charset, joined;
        bool first = true;
        for (auto& [number, part] : parts) {
            std::string v = part.first;
            if (part.second) {
                // Only the lowest-numbered section can carry the charset and language prefix. In
                // "utf-8''a%20b" the quotes are at 5 and 6, so 7 characters are erased and "a%20b"
                // remains.
                if (first) {
                    const std::size_t a1 = v.find('\'');
                    if (a1 != std::string::npos) {
                        charset = v.substr(0, a1);
                        const std::size_t a2 = v.find('\'', a1 + 1);
                        v.erase(0, (a2 == std::string::npos ? a1 : a2) + 1);
                    }
                }
                v = DecodePercentEscapes(v);
            }
            first = false;
            joined += v;
        }
        // The charset is applied after joining, because a multi-byte character may be split
        // between two sections. The example above the function ends as "a bc".
        out[base] = CharsetTextToUtf8(joined, charset);
    }
    return out;
}

// Expects a lower-case name. An unknown type gives None, which ReadBody stores as a plain leaf.
MediaType MediaTypeFromName(std::string_view name) {
    if (name == "text") return MediaType::Text;
    if (name == "image") return MediaType::Image;
    if (name == "audio") return MediaType::Audio;
    if (name == "video") return MediaType::Video;
    if (name == "application") return MediaType::Application;
    if (name == "multipart") return MediaType::Multipart;
    if (name == "message") return MediaType::Message;
    return MediaType::None;
}

}  // namespace

// Holds nothing but the line policy; results go into the MimePart passed in, so one parser serves
// the message and, by recursion, its nested parts.
class Parser {
public:
    Parser(LinePolicy policy) : m_policy(policy) {}

    // Reads the header block into `part`; returns the offset of the body.
    std::size_t ReadHeaders(std::string_view text, MimePart& part) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const Line line = NextLine(text, pos);
            // The numeric value of the policy is the longest header line allowed, counted without
            // its line end. Body lines are not measured.
            if (m_policy != LinePolicy::None && line.text.size() > static_cast<std::size_t>(m_policy))
                throw ParseError(Rejection::LinePolicyOverflow);
            // Only a truly empty line ends the block; a line of blanks counts as a continuation of
            // the field before it.
            if (line.text.empty()) return line.next;
            if (IsWsp(line.text.front())) {
                if (part.m_headers.empty()) throw ParseError(Rejection::HeaderLineWithoutColon);
                auto& value = part.m_headers.back().value;
                // The line end is already gone but the leading blank stays, so "a" continued by "
                // b" becomes "a b".
                value.append(line.text);
            } else {
                const std::size_t colon = line.text.find(':');
                if (colon == std::string_view::npos) throw ParseError(Rejection::HeaderLineWithoutColon);
                if (colon == 0) throw ParseError(Rejection::EmptyHeaderName);
                for (char c : line.text.substr(0, colon)) {
                    const auto b = static_cast<unsigned char>(c);
                    // The range leaves out 0x20, so a blank between the name and the colon is
                    // refused as well.
                    if (b < 0x21 || b > 0x7E) throw ParseError(Rejection::BadHeaderName);
                }
                part.m_headers.push_back({std::string(line.text.substr(0, colon)), std::string(line.text.substr(colon + 1))});
            }
            pos = line.next;
        }
        return text.size();
    }

    // Must run after the whole block is read, since continuation lines can still extend a value
    // until then. Line ends at the edges are trimmed first, so a lone CR within the text is an
    // error; tabs and bytes from 0x80 up pass.
    void FinishHeaders(MimePart& part) {
        for (auto& field : part.m_headers) {
            field.value = std::string(TrimView(field.value));
            for (char c : field.value) {
                const auto b = static_cast<unsigned char>(c);
                if ((b < 0x20 && c != '\t') || b == 0x7F) throw ParseError(Rejection::BadHeaderValue);
            }
        }
    }

    // Reads one nested part. The depth test comes before any work, which bounds the recursion
    // through ReadBody and SplitMultipart. The message itself is depth 0 and is driven by
    // Message::Parse, which has mail fields to read in between.
    void ReadEntity(std::string_view text, MimePart& part, int depth) {
        if (depth > kMaxNesting) throw ParseError(Rejection::NestingTooDeep);
        const std::size_t bodyStart = ReadHeaders(text, part);
        FinishHeaders(part);
        InterpretMimeFields(part);
        ReadBody(text.substr(bodyStart), part, depth);
    }

    // Text/plain is set first and stands when there is no Content-Type field. Of repeated
    // Content-Type or Content-Disposition fields the first one counts. The values must have passed
    // FinishHeaders, as they are used without further trimming.
    void InterpretMimeFields(MimePart& part) {
        part.m_contentType.type = MediaType::Text;
        part.m_contentType.typeName = "text";
        part.m_contentType.subtype = "plain";
        std::string typeName, dispositionName;
        std::map<std::string, std::string> ctParams, cdParams;
        bool haveType = false, haveDisposition = false;
        for (const auto& field : part.m_headers) {
            const std::string name = Lower(field.name);
            if (name == "content-type" && !haveType) {
                std::vector<Parameter> params;
                ParseParameterized(field.value, true, typeName, params);
                ctParams = MergeParameters(params);
                haveType = true;
            } else if (name == "content-disposition" && !haveDisposition) {
                std::vector<Parameter> params;
                ParseParameterized(field.value, false, dispositionName, params);
                cdParams = MergeParameters(params);
                haveDisposition = true;
            } else if (name == "content-transfer-encoding" && part.m_transferEncoding.empty()) {
                // Lower case is needed for the exact comparisons in ReadBody.
                part.m_transferEncoding = Lower(field.value);
            } else if (name == "content-id" && part.m_contentId.empty()) {
                part.m_contentId = field.value;
            }
        }
        if (haveType) {
            const std::size_t slash = typeName.find('/');
            auto& ct = part.m_contentType;
            ct.typeName = typeName.substr(0, slash);
            ct.subtype = typeName.substr(slash + 1);
            ct.type = MediaTypeFromName(ct.typeName);
            if (auto it = ctParams.find("charset"); it != ctParams.end()) ct.charset = it->second;
            if (auto it = ctParams.find("boundary"); it != ctParams.end()) ct.boundary = it->second;
            // With an empty boundary SplitMultipart would take a bare "--" line for a delimiter.
            if (ct.type == MediaType::Multipart && ct.boundary.empty()) throw ParseError(Rejection::MissingBoundary);
            if (auto it = ctParams.find("name"); it != ctParams.end()) part.m_name = it->second;
        }
        // Follows the Content-Type block so that a non-empty filename takes precedence over the
        // name parameter.
        if (haveDisposition) {
            // Any value other than inline, known or not, is treated as an attachment.
            part.m_disposition = dispositionName == "inline" ? Disposition::Inline : Disposition::Attachment;
            if (auto it = cdParams.find("filename"); it != cdParams.end() && !it->second.empty())
                part.m_name = it->second;
        }
    }

    // A multipart gets children and no content of its own, and its transfer encoding is not
    // applied. Other types, message included, become leaves; an encoding that is neither of the
    // two names leaves the body as it came.
    void ReadBody(std::string_view body, MimePart& part, int depth) {
        const auto& ct = part.m_contentType;
        if (ct.type == MediaType::Multipart) {
            SplitMultipart(body, ct.boundary, part, depth);
            return;
        }
        const std::string& cte = part.m_transferEncoding;
        if (cte == "base64") part.m_content = DecodeBase64Lenient(body);
        else if (cte == "quoted-printable") part.m_content = DecodeQuotedPrintableLenient(body);
        else part.m_content.assign(body);
    }

    // Walks the body line by line. Until the first delimiter partStart is npos, so text before it
    // makes no part; text after the closing delimiter is not looked at. Each child is parsed from
    // a view of its own range only, so an inner split cannot run past the outer delimiter.
    void SplitMultipart(std::string_view body, const std::string& boundary, MimePart& part, int depth) {
        const std::string open = "--" + boundary;
        std::size_t pos = 0;
        std::size_t partStart = std::string_view::npos;
        auto closePart = [&](std::size_t lineStart) {
            if (partStart == std::string_view::npos) return;
            std::size_t end = lineStart;
            // The line end before a delimiter belongs to the delimiter.
            if (end > partStart && body[end - 1] == '\n') --end;
            if (end > partStart && body[end - 1] == '\r') --end;
            if (end == partStart) return;  // two delimiters in a row make no part
            MimePart child;
            child.m_linePolicy = part.m_linePolicy;
            ReadEntity(body.substr(partStart, end - partStart), child, depth + 1);
            part.m_parts.push_back(std::move(child));
        };
        while (pos < body.size()) {
            const Line line = NextLine(body, pos);
            std::string_view t = line.text;
            while (!t.empty() && IsWsp(t.back())) t.remove_suffix(1);
            // A longer line that merely begins like the delimiter is content: with boundary "ab",
            // the line "--abc" leaves "c" and matches neither branch below.
            if (t.size() >= open.size() && t.substr(0, open.size()) == open) {
                const std::string_view rest = t.substr(open.size());
                if (rest.empty()) {
                    closePart(pos);
                    partStart = line.next;
                } else if (rest == "--") {
                    closePart(pos);
                    return;
                }
            }
            pos = line.next;
        }
        // No closing delimiter: the last part runs to the end.
        if (partStart != std::string_view::npos && partStart <= body.size()) closePart(body.size());
    }

private:
    LinePolicy m_policy;
};

// Compares names without regard to case and returns the first match. A missing field and an empty
// one both give an empty string.
std::string MimePart::HeaderValue(std::string_view name) const {
    const std::string want = Lower(name);
    for (const auto& f : m_headers)
        if (Lower(f.name) == want) return f.value;
    return {};
}

// The current time stands unless Parse finds a Date field.
Message::Message() : m_date(MessageDate::Now()) {}

void Message::Parse(std::string_view input, bool dotUnescape) {
    // Declared at function level because input becomes a view of it and is read until the end.
    std::string unescaped;
    if (dotUnescape) {
        unescaped.reserve(input.size());
        std::size_t pos = 0;
        while (pos < input.size()) {
            std::size_t lf = input.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
            std::string_view line = input.substr(pos, end - pos);
            // Removes one dot of a doubled pair at the line start: "..a" becomes ".a", while "."
            // and ".a" stay unchanged.
            if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
            unescaped.append(line);
            pos = end;
        }
        input = unescaped;
    }
    Parser parser(m_linePolicy);
    const std::size_t bodyStart = parser.ReadHeaders(input, *this);
    parser.FinishHeaders(*this);
    bool haveFrom = false, haveSubject = false, haveDate = false;
    for (const auto& field : m_headers) {
        const std::string name = Lower(field.name);
        MailboxList* target = nullptr;
        if (name == "from") {
            // Only the first From counts, while the other address fields add up over repeated
            // headers.
            if (haveFrom) continue;
            haveFrom = true;
            target = &m_from;
        } else if (name == "to") target = &m_to;
        else if (name == "cc") target = &m_cc;
        else if (name == "bcc") target = &m_bcc;
        else if (name == "reply-to") target = &m_replyTo;
        else if (name == "sender") target = &m_sender;
        if (target) {
            MailboxList list = ParseMailboxList(field.value);
            const std::size_t before = target->addresses.size();
            for (auto& a : list.addresses) target->addresses.push_back(std::move(a));
            for (auto& g : list.groups) {
                // Positions are relative to the list just parsed; with 2 addresses already in the
                // target, position 1 becomes 3.
                g.position += before;
                target->groups.push_back(std::move(g));
            }
        } else if (name == "subject" && !haveSubject) {
            haveSubject = true;
            m_subjectRaw.buffer = field.value;
            const std::size_t q = field.value.find("=?");
            // Takes the charset label of the first encoded word: in "=?utf-8?Q?a?=" q is 0 and q2
            // is 7, so the 5 characters from offset 2 are copied.
            if (q != std::string::npos) {
                const std::size_t q2 = field.value.find('?', q + 2);
                if (q2 != std::string::npos) m_subjectRaw.charset = field.value.substr(q + 2, q2 - q - 2);
            }
            m_subject = DecodeEncodedWordsLenient(CharsetTextToUtf8(field.value, "utf-8"));
        } else if (name == "date" && !haveDate) {
            haveDate = true;
            m_date = ParseDateText(field.value);
        }
    }
    // An author known by name alone is written as an empty named group
    // (RFC 6854 allows a group in From).
    const bool namedGroup = std::any_of(m_from.groups.begin(), m_from.groups.end(),
                                        [](const MailGroup& g) { return !g.name.empty(); });
    if (m_from.addresses.empty() && !namedGroup) throw ParseError(Rejection::NoAuthor);
    parser.InterpretMimeFields(*this);
    parser.ReadBody(input.substr(bodyStart), *this, 0);
}

// Counts direct children only; attachments inside a nested multipart are not included.
std::size_t Message::AttachmentsSize() const {
    std::size_t n = 0;
    for (const auto& p : m_parts)
        if (p.GetDisposition() == Disposition::Attachment) ++n;
    return n;
}

// The index starts at 1 and follows the counting of AttachmentsSize. Zero throws, while an index
// past the last attachment writes nothing and returns an empty string.
std::string Message::Attachment(std::size_t index, std::ostream& out) const {
    if (index == 0) throw std::out_of_range("Bad attachment index.");
    std::size_t n = 0;
    for (const auto& p : m_parts) {
        if (p.GetDisposition() != Disposition::Attachment) continue;
        if (++n == index) {
            out.write(p.Content().data(), static_cast<std::streamsize>(p.Content().size()));
            return p.Name();
        }
    }
    return {};
}

}  // namespace platform::mime
