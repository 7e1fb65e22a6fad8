#pragma once
// The MIME entities of a written message: text parts, attachment parts,
// multipart levels with boundaries derived from the message hash, base64
// with line wrapping, and the MIME type of a file name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

struct XfaAttachment;

/// One MIME entity under construction; an empty field is not written.
struct EmlPart {
    std::string contentType;       ///< Content-Type value, parameters included
    std::string transferEncoding;  ///< "7bit" or "base64"; empty for a multipart
    std::string disposition;       ///< Content-Disposition value (attachments only)
    std::string contentId;         ///< without angle brackets (inline pictures only)
    std::string body;              ///< encoded body, written after the entity's header
};

/// A text/plain or text/html part ("; charset=utf-8"): 7bit when the text is
/// printable ASCII in lines of at most 990 bytes, else base64. A body that is
/// not UTF-8 is converted first so that the label holds.
EmlPart BuildTextPart(std::string_view text, std::string_view mediaType);

/// One attachment, base64, named "attachment<n>.bin" (index + 1) when the
/// stored name is empty; `index` counts the attachments written before it.
/// The stored type is used when it is a well-formed "type/subtype", else the
/// extension's. An attached message (message/rfc822) goes unencoded when it
/// is 7bit text with CR LF lines; otherwise it is sent as octet-stream.
EmlPart BuildAttachmentPart(const XfaAttachment& attachment, std::size_t index);

/// The MIME type for a file name's extension; "application/octet-stream"
/// when it is unknown or missing.
std::string MimeTypeFromExtension(std::string_view fileName);

/// multipart/<subtype> holding the children serialised, with a boundary that
/// none of them contains; `typeParameter` (may be empty) becomes "type=".
EmlPart BuildMultipart(std::string_view subtype, const std::vector<EmlPart>& children, std::uint64_t hash,
                       int index, std::string_view typeParameter);

/// "----=_DNMW_" and 16 hex digits from the hash, the level and an attempt
/// number, the first that no child's body or content type contains.
std::string MakeBoundary(std::uint64_t hash, int index, const std::vector<EmlPart>& children);

/// 16 lower-case hexadecimal digits.
std::string FormatHex64(std::uint64_t value);

/// The entity's header lines, the empty line and its body.
std::string SerializePart(const EmlPart& part);

/// Base64 in lines of 76 characters, each ending in CR LF; empty for no bytes.
std::string EncodeBase64Wrapped(std::string_view bytes);

/// Every CR LF, lone CR and lone LF made CR LF.
std::string NormalizeLineEnds(std::string_view text);

/// Appends CR LF unless the text already ends with it.
void EnsureTrailingCrlf(std::string& text);

}  // namespace tallowgate
