/*
 * Turns one stored mail message into complete .eml text: headers, an empty line and a MIME body.
 * The body is built first, from the inside out, because the closing Content-Type header is taken
 * from the outermost part. Stored transport headers are then copied where there are any, and the
 * usual headers still missing are made from the message's own fields. A set of lower-case names
 * links these two steps, so that a stored header keeps its synthesized twin out. One hash of the
 * message serves both the multipart builder and a synthesized Message-ID.
 */
#include "mail_export/eml_writer.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/records.h"
#include "mail_engine/text_hash.h"
#include "mail_export/header_encoding.h"
#include "mail_export/mime_parts.h"
#include "platform/strings.h"

#include <cinttypes>
#include <cstdio>
#include <set>

namespace tallowgate {
namespace {

constexpr std::string_view kPartialPrefix = "[partial] ";

// These must stay in lower case, because they are compared byte for byte with the lowered names
// from ParseTransportHeaders. The MIME entries describe the body as it was once sent, while
// BuildEml writes a new one, so keeping them would give two conflicting sets. The two status lines
// are likewise written by BuildEml itself, in mbox mode.
constexpr const char* kSkippedTransportHeaders[] = {
    "mime-version",        "content-type",   "content-transfer-encoding", "content-disposition", "content-id",
    "content-description", "content-length", "x-mozilla-status",          "x-mozilla-status2",   "x-mozilla-keys",
};

bool IsSkippedTransportHeader(const std::string& name) {
    for (const char* skipped : kSkippedTransportHeaders) {
        if (name == skipped) return true;
    }
    return false;
}

// The content id without one pair of enclosing angle brackets.
std::string BareContentId(const std::string& trimmed) {
    // The size test comes first because front() and back() may not be called on an empty string.
    // "<a@b>" gives "a@b", while "<a@b" comes back unchanged.
    if (trimmed.size() >= 2 && trimmed.front() == '<' && trimmed.back() == '>') {
        return trimmed.substr(1, trimmed.size() - 2);
    }
    return trimmed;
}

struct AddressLists {
    std::vector<EmlAddress> to, cc, bcc;
};

// Type 3 goes to Bcc and type 2 to Cc. Every other value counts as To, so that a recipient with an
// unexpected type still shows up.
AddressLists CollectRecipients(const PstMessage& message) {
    AddressLists lists;
    for (const PstRecipient& r : message.recipients) {
        EmlAddress a = MakeEmlAddress(r.displayName, r.addressType, r.emailAddress, r.smtpAddress);
        if (a.displayName.empty() && a.address.empty()) continue;
        if (r.recipientType == 3) {
            lists.bcc.push_back(std::move(a));
        } else if (r.recipientType == 2) {
            lists.cc.push_back(std::move(a));
        } else {
            lists.to.push_back(std::move(a));
        }
    }
    // The display strings are a fallback for the case that no recipient gave a name or an address.
    // A single usable Cc entry already turns it off, so the result never mixes the two sources.
    if (lists.to.empty() && lists.cc.empty() && lists.bcc.empty()) {
        lists.to = SplitDisplayList(message.displayTo);
        lists.cc = SplitDisplayList(message.displayCc);
        lists.bcc = SplitDisplayList(message.displayBcc);
    }
    return lists;
}

// The sender wins if the message stores an address for it, and otherwise the represented sender if
// that has a name or an address. A sender "Ann" without an address thus gives way to a represented
// "Sales", but is still used when there is nobody represented.
EmlAddress SenderAddress(const PstMessage& m) {
    EmlAddress sender = MakeEmlAddress(m.senderName, m.senderAddressType, m.senderAddress, m.senderSmtpAddress);
    if (!m.senderAddress.empty() || !m.senderSmtpAddress.empty()) return sender;
    EmlAddress represented = MakeEmlAddress(m.sentRepresentingName, m.sentRepresentingAddressType,
                                            m.sentRepresentingAddress, m.sentRepresentingSmtpAddress);
    // A sender known by name alone still gives a From line.
    if (represented.displayName.empty() && represented.address.empty()) return sender;
    return represented;
}

// A stored header line whose value is empty (blanks and folds only).
bool HasEmptyValue(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos || line.find_first_not_of(" \t\r\n", colon + 1) == std::string::npos;
}

// The root's media type without parameters, for the "type" of a related part.
std::string BareContentType(const std::string& contentType) {
    return TrimHeaderSpace(std::string_view(contentType).substr(0, contentType.find(';')));
}

// Whether any line of a stored header is longer than a header line may be.
bool HasOverlongLine(const std::string& line) {
    std::size_t start = 0;
    // Lengths are counted between CR LF pairs, without the pair itself. For "ab\r\ncd" the pieces
    // run from 0 to 2 and from 4 to 6; then start becomes 8, past the size, and the loop ends.
    while (start <= line.size()) {
        std::size_t end = line.find("\r\n", start);
        if (end == std::string::npos) end = line.size();
        if (end - start > kHeaderMaxLine) return true;
        start = end + 2;
    }
    return false;
}

// The header with its folds (CR LF) removed; the blanks after them stay.
std::string Unfold(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Only a full CR LF pair is a fold here; a CR on its own is copied like any other byte.
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

void AppendLine(std::string& out, const std::string& line) {
    out += line;
    out += "\r\n";
}

}  // namespace

// Each entry pairs a lower-case name, for comparing, with the header's text as stored, for writing
// out. "Subject: a", followed by a line " b", gives the name "subject" and the line "Subject:
// a\r\n b", without a final line end.
std::vector<TransportHeader> ParseTransportHeaders(std::string_view text) {
    std::vector<TransportHeader> headers;
    // The line ends are made uniform first, since the loop below looks for CR LF alone.
    const std::string normalized = NormalizeLineEnds(text);
    std::size_t pos = 0;
    while (pos < normalized.size()) {
        std::size_t end = normalized.find("\r\n", pos);
        if (end == std::string::npos) end = normalized.size();
        const std::string_view line = std::string_view(normalized).substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) continue;
        // A line that starts with a blank continues the header before it and keeps that blank, so
        // the fold survives unchanged. Before the first header there is nothing to continue, and
        // the line is dropped.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!headers.empty()) {
                headers.back().line += "\r\n";
                headers.back().line += line;
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        // From here on each stored line has a colon, which BuildEml relies on when it splits an
        // overlong header into name and value.
        if (colon == std::string_view::npos) continue;
        headers.push_back({platform::AsciiLower(TrimHeaderSpace(line.substr(0, colon))), std::string(line)});
    }
    return headers;
}

// A time of 0 means that it is not set. The order is delivery, submission, creation, so the result
// is 0 only if all three are missing.
std::uint64_t EffectiveMessageTime(const PstMessage& message) {
    if (message.deliveryTime != 0) return message.deliveryTime;
    if (message.submitTime != 0) return message.submitTime;
    return message.creationTime;
}

// Built only from the subject, the folder index, the ordinal and two times, so exporting the same
// message again gives the same value. The longest tail, two 11-character integers, two 20-digit
// times and three slashes, takes 65 characters and fits the buffer.
std::uint64_t EmlMessageHash(const PstMessage& message) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "%d/%d/%" PRIu64 "/%" PRIu64, static_cast<int>(message.folderIndex),
                  static_cast<int>(message.ordinal), static_cast<std::uint64_t>(message.deliveryTime),
                  static_cast<std::uint64_t>(message.submitTime));
    return Fnv1a64(tail, HashText64(message.subject));
}

// The order of the steps matters: the body parts must be nested before the header is finished, and
// stored headers must be copied before any are synthesized. The output arguments are reset first,
// so a caller may reuse them from message to message.
bool BuildEml(const PstMessage& message, const EmlBuildOptions& options, std::string& eml, EmlBuildStats& stats,
              std::string& error) {
    eml.clear();
    error.clear();
    stats = EmlBuildStats{};

    const std::uint64_t hash = EmlMessageHash(message);
    const AddressLists recipients = CollectRecipients(message);
    const EmlAddress from = SenderAddress(message);
    const std::uint64_t date = EffectiveMessageTime(message);

    // Body: plain first, then HTML, in an alternative part when both exist.
    std::vector<EmlPart> bodies;
    // A message without any body still gets an empty text/plain part. The list is therefore never
    // empty, and the front() below is valid.
    if (!message.plainBody.empty() || message.htmlBody.empty()) {
        bodies.push_back(BuildTextPart(message.plainBody, "text/plain"));
    }
    if (!message.htmlBody.empty()) bodies.push_back(BuildTextPart(message.htmlBody, "text/html"));
    EmlPart root = bodies.size() == 2 ? BuildMultipart("alternative", bodies, hash, 1, "") : std::move(bodies.front());
    bodies.clear();

    // Attachments: inline pictures of the HTML body go into a related part,
    // everything else into a mixed part around it.
    std::vector<EmlPart> related;
    std::vector<EmlPart> mixed;
    for (const XfaAttachment& attachment : message.attachments) {
        const std::string contentId = TrimHeaderSpace(attachment.contentId);
        // A part counts as inline only if there is an HTML body that can refer to it and a content
        // id to refer by. An attachment marked inline but lacking either is treated as an ordinary
        // one, and is left out if only inline ones are wanted.
        const bool inlineRelated = attachment.isInline && !message.htmlBody.empty() && !contentId.empty();
        if (options.inlineAttachmentsOnly && !inlineRelated) continue;
        // The running count doubles as the part's index. It rises only for attachments that are
        // written, so skipped ones leave no gap in the numbers.
        EmlPart part = BuildAttachmentPart(attachment, stats.attachments);
        ++stats.attachments;
        if (inlineRelated) {
            part.contentId = BareContentId(contentId);
            related.push_back(std::move(part));
        } else {
            mixed.push_back(std::move(part));
        }
    }
    if (!related.empty()) {
        // The type has to be read before the next line moves the root away. "text/html;
        // charset=utf-8" gives "text/html".
        const std::string type = BareContentType(root.contentType);
        // The body goes in first, since readers of a related part take its first part as the root
        // unless told otherwise.
        related.insert(related.begin(), std::move(root));
        root = BuildMultipart("related", related, hash, 2, type);
        related.clear();
    }
    if (!mixed.empty()) {
        // The root may by now be a related part, which gives the nesting mixed, related,
        // alternative. Each level passes its own number, 3, 2 or 1, along with the shared hash.
        mixed.insert(mixed.begin(), std::move(root));
        root = BuildMultipart("mixed", mixed, hash, 3, "");
        mixed.clear();
    }

    std::string header;
    if (options.mboxMode) {
        char status[40];
        // Bit 0x1 of the message flags gives "0001". If it is clear, or the message has no flags,
        // the line says "0000".
        std::snprintf(status, sizeof status, "X-Mozilla-Status: %04X",
                      (message.hasMessageFlags && (message.messageFlags & 0x1)) ? 1u : 0u);
        AppendLine(header, status);
        AppendLine(header, "X-Mozilla-Status2: 00000000");
    }

    // Asked only when a header is about to be synthesized. Repeated stored headers, such as
    // several Received lines, are therefore all kept.
    std::set<std::string> written;
    if (!message.transportHeaders.empty()) {
        stats.fromTransportHeaders = true;
        // If the subject carries the partial marker, it replaces the stored Subject, which would
        // otherwise hide the marker from the reader.
        const bool partialSubject = std::string_view(message.subject).substr(0, kPartialPrefix.size()) == kPartialPrefix;
        const bool senderKnown = !from.displayName.empty() || !from.address.empty();
        for (const TransportHeader& h : ParseTransportHeaders(message.transportHeaders)) {
            if (IsSkippedTransportHeader(h.name)) continue;
            // An empty stored From gives way to the one built from the sender.
            if (h.name == "from" && senderKnown && HasEmptyValue(h.line)) continue;
            // Recorded only after the skips above, so that a dropped empty From can still be
            // synthesized below.
            written.insert(h.name);
            if (h.name == "subject" && partialSubject) {
                AppendLine(header, FormatHeaderLine("Subject", EncodeHeaderText(message.subject)));
            } else if (HasOverlongLine(h.line)) {
                // Folded again; a header already folded is unfolded first,
                // so that none of its lines passes the limit either.
                const std::string unfolded = Unfold(h.line);
                const std::size_t colon = unfolded.find(':');
                AppendLine(header, FormatHeaderLine(std::string_view(unfolded).substr(0, colon),
                                                    TrimHeaderSpace(std::string_view(unfolded).substr(colon + 1))));
            } else {
                AppendLine(header, h.line);
            }
        }
    }

    // Adds a header unless a stored one of that name was copied, whatever the case of its letters.
    // It does not record the name itself, so each name should be passed only once.
    auto synthesize = [&](const char* name, const std::string& value) {
        if (written.count(platform::AsciiLower(name)) != 0) return;
        AppendLine(header, FormatHeaderLine(name, value));
    };
    // A time that is no calendar date gives no Date header rather than an
    // empty one.
    const std::string dateText = date != 0 ? FormatEmlDate(date) : std::string();
    if (!dateText.empty()) synthesize("Date", dateText);
    if (!from.displayName.empty() || !from.address.empty()) synthesize("From", FormatAddress(from));
    if (!recipients.to.empty()) synthesize("To", FormatAddressList(recipients.to));
    if (!recipients.cc.empty()) synthesize("Cc", FormatAddressList(recipients.cc));
    if (!recipients.bcc.empty()) synthesize("Bcc", FormatAddressList(recipients.bcc));
    if (!message.subject.empty()) synthesize("Subject", EncodeHeaderText(message.subject));
    // Tested here as well as in the lambda, so that the statistics do not report a synthesized id
    // when the stored one is kept.
    if (written.count("message-id") == 0) {
        std::string id = TrimHeaderSpace(message.internetMessageId);
        if (id.empty()) {
            const std::string domain =
                options.placeholderDomain.empty() ? std::string(ExchangePlaceholderDomain) : options.placeholderDomain;
            id = "<dnmw-" + FormatHex64(hash) + "@" + domain + ">";
            stats.messageIdSynthesized = true;
        } else if (id.front() != '<') {
            // An id stored bare, such as "a@b", is written as "<a@b>", the form the header
            // requires.
            id = "<" + id + ">";
        }
        synthesize("Message-ID", id);
    }
    const std::string inReplyTo = TrimHeaderSpace(message.inReplyTo);
    if (!inReplyTo.empty()) synthesize("In-Reply-To", inReplyTo);
    const std::string references = TrimHeaderSpace(message.references);
    if (!references.empty()) synthesize("References", references);
    if (!message.conversationTopic.empty()) synthesize("Thread-Topic", EncodeHeaderText(message.conversationTopic));

    // The outermost part has no header block of its own, so its type and encoding become those of
    // the message.
    AppendLine(header, "MIME-Version: 1.0");
    AppendLine(header, FormatHeaderLine("Content-Type", root.contentType));
    if (!root.transferEncoding.empty()) {
        AppendLine(header, FormatHeaderLine("Content-Transfer-Encoding", root.transferEncoding));
    }

    header.reserve(header.size() + 2 + root.body.size());
    // This empty line ends the header block; without it the body's first lines would be read as
    // headers.
    header += "\r\n";
    header += root.body;
    eml = std::move(header);
    stats.bytes = static_cast<std::uint32_t>(eml.size());

    char logLine[200];
    // Path A means that stored transport headers were used, path B that the header was built from
    // the message fields alone.
    std::snprintf(logLine, sizeof logLine, "f=%d m=%d path=%c rcpt=%zu att=%zu bytes=%zu synthid=%d",
                  static_cast<int>(message.folderIndex), static_cast<int>(message.ordinal),
                  stats.fromTransportHeaders ? 'A' : 'B', message.recipients.size(),
                  static_cast<std::size_t>(stats.attachments), eml.size(), stats.messageIdSynthesized ? 1 : 0);
    LogEvent("eml_build", logLine);
    return true;
}

}  // namespace tallowgate
