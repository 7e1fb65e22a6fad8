/*
 * Turns mail bodies and attachments into MIME parts, joins parts into multiparts and writes a part
 * out as header lines plus body. BuildTextPart and BuildAttachmentPart choose a content type and
 * transfer encoding and fill an EmlPart. BuildMultipart serializes finished parts between
 * delimiter lines and returns another EmlPart, so multiparts can nest. Children must be complete
 * before they are joined, because the boundary is searched for in their final text. No state is
 * kept between calls.
 */
#include "mail_export/mime_parts.h"

#include "body_charset.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/header_encoding.h"
#include "mail_engine/records.h"
#include "mail_engine/text_hash.h"
#include "platform/strings.h"

#include <cstdio>

namespace tallowgate {
namespace {

// Counted without CR LF, which leaves a small margin under the 998 bytes that mail allows on a
// line.
constexpr std::size_t kMaxSevenBitLine = 990;
// A multiple of 4, so a full line holds 19 whole base64 groups, or 57 input bytes.
constexpr std::size_t kBase64LineChars = 76;
constexpr int kBoundaryAttempts = 16;
// Hyphen and underscore are outside the standard base64 alphabet, so a base64 body cannot contain
// a boundary.
constexpr const char* kBoundaryPrefix = "----=_DNMW_";

// Decides between 7bit and base64 for text. NUL, other control bytes outside 0x09 to 0x0D and
// bytes from 0x80 up fail. CR is not counted and LF restarts the count, so a line of 990 bytes
// plus CR LF passes and one of 991 fails. Empty text passes.
bool FitsSevenBit(std::string_view text) {
    std::size_t line = 0;
    for (unsigned char c : text) {
        if (!((c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7F))) return false;
        if (c == '\n') {
            line = 0;
        } else if (c != '\r') {
            if (++line > kMaxSevenBitLine) return false;
        }
    }
    return true;
}

// Accepts printable ASCII except the space and the separators MIME reserves. The slash is one of
// those, so IsMediaType has to exempt it by position.
bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// "type/subtype" made of MIME token characters only.
bool IsMediaType(std::string_view type) {
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        // Only the first slash is exempt: "a/b/c" fails on its second one, as "text/plain; x" does
        // on the semicolon.
        if (i != slash && !IsTokenChar(type[i])) return false;
    }
    return true;
}

// Whether a message/rfc822 attachment can travel as it is: 7bit text with
// CR LF line ends, no NUL and no line over 998 bytes.
bool IsSevenBitMessageText(std::string_view data) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == 0 || c >= 0x80) return false;
        // A CR counts only as half of a pair. Skipping its LF here means that the next branch
        // meets bare LFs alone.
        if (c == '\r') {
            if (i + 1 >= data.size() || data[i + 1] != '\n') return false;
            ++i;
            line = 0;
        } else if (c == '\n') {
            return false;
        } else if (++line > 998) {
            return false;
        }
    }
    return true;
}

}  // namespace

// CR LF, a lone CR and a lone LF each become one CR LF, so mixed input comes out uniform and a
// second run changes nothing. "a\r\n\nb" keeps its two line ends.
std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Steps over the LF of a pair, which would otherwise be written as a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

void EnsureTrailingCrlf(std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
}

// Encodes first and cuts afterwards, so padding can occur only at the very end. 60 bytes give 80
// characters: a line of 76 and one of 4, each closed by CR LF. Empty input gives an empty body.
std::string EncodeBase64Wrapped(std::string_view bytes) {
    const std::string flat = EncodeBase64(std::string(bytes));
    std::string out;
    out.reserve(flat.size() + (flat.size() / kBase64LineChars + 1) * 2);
    for (std::size_t pos = 0; pos < flat.size(); pos += kBase64LineChars) {
        out.append(flat, pos, kBase64LineChars);
        out += "\r\n";
    }
    return out;
}

EmlPart BuildTextPart(std::string_view text, std::string_view mediaType) {
    // The order matters: the text is converted to UTF-8, then its line ends are made uniform, and
    // only that result is measured and encoded. The HTML case needs mediaType to be exactly
    // "text/html" in lower case.
    const std::string normalized = NormalizeLineEnds(detail::BodyToUtf8(text, mediaType == "text/html"));
    EmlPart part;
    part.contentType = std::string(mediaType) + "; charset=utf-8";
    if (FitsSevenBit(normalized)) {
        part.transferEncoding = "7bit";
        part.body = normalized;
        if (!part.body.empty()) EnsureTrailingCrlf(part.body);
    } else {
        // The base64 covers the CR LF form of the text, which is the line end MIME prescribes for
        // text types.
        part.transferEncoding = "base64";
        part.body = EncodeBase64Wrapped(normalized);
    }
    return part;
}

std::string MimeTypeFromExtension(std::string_view fileName) {
    struct Entry {
        const char* extension;
        const char* type;
    };
    static constexpr Entry kTypes[] = {
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"csv", "text/csv"},
        {"xml", "text/xml"},
        {"zip", "application/zip"},
        {"rar", "application/vnd.rar"},
        {"7z", "application/x-7z-compressed"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"eml", "message/rfc822"},
        {"msg", "application/vnd.ms-outlook"},
    };
    // The text after the last dot decides, in any case: "Report.PDF" is looked up as "pdf". A name
    // without a dot, with a final dot or with an unlisted extension gets the general binary type.
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string extension = platform::AsciiLower(fileName.substr(dot + 1));
        for (const Entry& e : kTypes) {
            if (extension == e.extension) return e.type;
        }
    }
    return "application/octet-stream";
}

// The name is settled before the type, because a missing or malformed type is looked up by the
// name's extension. index counts from zero, so an unnamed attachment at index 1 becomes
// "attachment2.bin".
EmlPart BuildAttachmentPart(const XfaAttachment& attachment, std::size_t index) {
    std::string name = attachment.fileName;
    if (TrimHeaderSpace(name).empty()) name = "attachment" + std::to_string(index + 1) + ".bin";
    // A stored type is used only when it is a well-formed "type/subtype":
    // anything else (a bare word, a value with parameters) would make the
    // header say something the archive never meant.
    std::string type = TrimHeaderSpace(attachment.mimeType);
    if (!IsMediaType(type)) type = MimeTypeFromExtension(name);
    EmlPart part;
    // An attached message may only travel unencoded; one that cannot is sent
    // as plain bytes so that readers do not take its base64 for a message.
    bool rawMessage = false;
    // Tested after the fallback, so a type derived from an ".eml" name is held to the same rule as
    // a stored one.
    if (platform::AsciiLower(type) == "message/rfc822") {
        rawMessage = IsSevenBitMessageText(attachment.data);
        if (!rawMessage) type = "application/octet-stream";
    }
    part.contentType = type + "; " + FormatMimeParameter("name", name);
    part.disposition = (attachment.isInline ? "inline; " : "attachment; ") + FormatMimeParameter("filename", name);
    if (rawMessage) {
        part.transferEncoding = "7bit";
        part.body = attachment.data;
        // The CR LF before the next delimiter belongs to the delimiter: keep
        // the message's own last line end.
        if (part.body.size() >= 2 && part.body.compare(part.body.size() - 2, 2, "\r\n") == 0) part.body += "\r\n";
    } else {
        part.transferEncoding = "base64";
        part.body = EncodeBase64Wrapped(attachment.data);
    }
    return part;
}

// Pads to 16 digits, which with the final NUL fill the buffer exactly: 255 gives
// "00000000000000ff".
std::string FormatHex64(std::uint64_t value) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
    return buf;
}

// Derives the boundary from hash, index and attempt instead of a random source, so the same input
// gives the same file. A candidate found in a child is dropped and the next attempt number changes
// the hashed text.
std::string MakeBoundary(std::uint64_t hash, int index, const std::vector<EmlPart>& children) {
    for (int attempt = 0; attempt < kBoundaryAttempts; ++attempt) {
        const std::string text = std::to_string(index) + ":" + std::to_string(attempt);
        std::string candidate = kBoundaryPrefix + FormatHex64(Fnv1a64(text, hash));
        bool collides = false;
        for (const EmlPart& child : children) {
            // The content type is searched too, because a nested multipart carries its own
            // boundary there.
            if (child.body.find(candidate) != std::string::npos ||
                child.contentType.find(candidate) != std::string::npos) {
                collides = true;
                break;
            }
        }
        if (!collides) return candidate;
    }
    return kBoundaryPrefix + FormatHex64(Fnv1a64("fallback", hash)) + "_x";
}

// Leaves transferEncoding empty, so SerializePart writes no such header and readers assume 7bit.
// typeParameter is added only when it is not empty.
EmlPart BuildMultipart(std::string_view subtype, const std::vector<EmlPart>& children, std::uint64_t hash,
                       int index, std::string_view typeParameter) {
    const std::string boundary = MakeBoundary(hash, index, children);
    EmlPart part;
    part.contentType = "multipart/" + std::string(subtype) + "; boundary=\"" + boundary + "\"";
    if (!typeParameter.empty()) part.contentType += "; type=\"" + std::string(typeParameter) + "\"";
    std::size_t size = 64;
    for (const EmlPart& child : children) size += child.body.size() + boundary.size() + 256;
    part.body.reserve(size);
    // Text before the first delimiter is skipped by MIME readers. Its CR LF puts that delimiter at
    // the start of a line.
    part.body = "This is a multi-part message in MIME format.\r\n";
    for (const EmlPart& child : children) {
        part.body += "--";
        part.body += boundary;
        part.body += "\r\n";
        part.body += SerializePart(child);
        // A delimiter is recognized only at the start of a line, so the child's text has to end
        // with CR LF first.
        EnsureTrailingCrlf(part.body);
    }
    // The two hyphens after the boundary mark the end of the multipart.
    part.body += "--";
    part.body += boundary;
    part.body += "--\r\n";
    return part;
}

// Content-Type is written in any case, the other headers only when their field is set. contentId
// is held without angle brackets, which are added here.
std::string SerializePart(const EmlPart& part) {
    std::string out;
    out.reserve(part.body.size() + part.contentType.size() + part.disposition.size() + 128);
    out += FormatHeaderLine("Content-Type", part.contentType);
    out += "\r\n";
    if (!part.transferEncoding.empty()) {
        out += FormatHeaderLine("Content-Transfer-Encoding", part.transferEncoding);
        out += "\r\n";
    }
    if (!part.disposition.empty()) {
        out += FormatHeaderLine("Content-Disposition", part.disposition);
        out += "\r\n";
    }
    if (!part.contentId.empty()) {
        out += FormatHeaderLine("Content-ID", "<" + part.contentId + ">");
        out += "\r\n";
    }
    // The blank line ends the headers and is needed even when the body is empty.
    out += "\r\n";
    out += part.body;
    return out;
}

}  // namespace tallowgate
