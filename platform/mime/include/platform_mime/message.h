#pragma once
// A parsed mail message (RFC 5322 with MIME parts): header fields, address
// lists, subject, date with its zone, and the tree of parts with decoded
// contents. Parse() is strict about the header syntax listed in
// rejections.h and forgiving about bodies (bad transfer encodings decode as
// far as they go, LF-only line ends are taken).

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform_mime/codec.h"
#include "platform_mime/rejections.h"

namespace platform::mime {

/// Thrown by Message::Parse; what() is the rejection's text.
class ParseError : public std::runtime_error {
public:
    explicit ParseError(Rejection reason) : std::runtime_error(RejectionText(reason)), m_reason(reason) {}
    Rejection Reason() const { return m_reason; }

private:
    Rejection m_reason;
};

enum class MediaType { None, Text, Image, Audio, Video, Application, Multipart, Message };

struct ContentType {
    MediaType type = MediaType::None;
    std::string typeName;  ///< lower case, as written ("text", "x-foo")
    std::string subtype;   ///< lower case
    std::string charset;   ///< as written; empty when absent
    std::string boundary;
};

enum class Disposition { None, Inline, Attachment };

/// Header text with the charset its encoded words named (UTF-8 text).
struct HeaderText {
    std::string buffer;
    std::string charset;
};

struct Mailbox {
    HeaderText name;      ///< display name, encoded words decoded
    std::string address;  ///< addr-spec; empty for a group-less name
};

struct MailGroup {
    std::string name;
    std::vector<Mailbox> members;
    std::size_t position = 0;  ///< mailboxes of the list that come before the group
};

struct MailboxList {
    std::vector<Mailbox> addresses;
    std::vector<MailGroup> groups;
    /// No mailbox and no group.
    bool Empty() const { return addresses.empty() && groups.empty(); }
};

/// A point in time (seconds since 1970, UTC) with the zone offset its text
/// carried. `valid` false is "not a date".
struct MessageDate {
    bool valid = false;
    std::int64_t utcSeconds = 0;
    bool hasZone = false;
    int offsetMinutes = 0;

    static MessageDate NotADate() { return {}; }
    static MessageDate Now();
};

/// Parses an RFC 5322 date ("Tue, 5 Feb 2024 10:03:07 +0100", weekday and
/// seconds optional, two-digit years, zone names); not a date when it fails.
MessageDate ParseDateText(std::string_view text);

/// The date parser's steps: tokens without comments and commas; month 1-12
/// from its first three letters (0 when none); a numeric or named zone
/// (false when the token is neither); a non-empty run of digits.
std::vector<std::string> DateTokens(std::string_view text);
int MonthNumber(std::string_view token);
bool ZoneOffset(std::string_view token, int& minutes);
bool AllDigits(std::string_view text);

struct HeaderField {
    std::string name;   ///< as written
    std::string value;  ///< unfolded (fold white space kept), trimmed
};

/// One MIME entity: its header fields, type, disposition, content id,
/// decoded content and sub-parts.
class MimePart {
public:
    const std::vector<HeaderField>& Headers() const { return m_headers; }
    /// Value of the first field of that name (any case); empty when absent.
    std::string HeaderValue(std::string_view name) const;

    const ContentType& GetContentType() const { return m_contentType; }
    Disposition GetDisposition() const { return m_disposition; }
    /// The Content-ID value as written, angle brackets included.
    const std::string& ContentId() const { return m_contentId; }
    /// The transfer encoding, lower case ("base64", "7bit", ...).
    const std::string& TransferEncoding() const { return m_transferEncoding; }
    /// The body with its transfer encoding removed; no charset conversion.
    const std::string& Content() const { return m_content; }
    /// The file name: Content-Disposition's filename, else Content-Type's
    /// name, as UTF-8.
    const std::string& Name() const { return m_name; }
    const std::vector<MimePart>& Parts() const { return m_parts; }

    void SetLinePolicy(LinePolicy policy) { m_linePolicy = policy; }
    LinePolicy GetLinePolicy() const { return m_linePolicy; }

protected:
    friend class Parser;
    std::vector<HeaderField> m_headers;
    ContentType m_contentType;
    Disposition m_disposition = Disposition::None;
    std::string m_contentId;
    std::string m_transferEncoding;
    std::string m_content;
    std::string m_name;
    std::vector<MimePart> m_parts;
    LinePolicy m_linePolicy = LinePolicy::Mandatory;
};

/// A whole message. A new message's date is the current time.
class Message : public MimePart {
public:
    Message();

    /// Parses the text; throws ParseError for what rejections.h lists.
    /// `dotUnescape` turns leading ".." of lines into "." first.
    void Parse(std::string_view text, bool dotUnescape = false);

    const MailboxList& From() const { return m_from; }
    const MailboxList& To() const { return m_to; }
    const MailboxList& Cc() const { return m_cc; }
    const MailboxList& Bcc() const { return m_bcc; }
    const MailboxList& ReplyTo() const { return m_replyTo; }
    const MailboxList& Sender() const { return m_sender; }

    /// The subject with its encoded words decoded to UTF-8.
    const std::string& Subject() const { return m_subject; }
    /// The subject as written (unfolded).
    const HeaderText& SubjectRaw() const { return m_subjectRaw; }

    const MessageDate& DateTime() const { return m_date; }
    void SetDateTime(const MessageDate& date) { m_date = date; }

    /// Top-level parts whose disposition is attachment.
    std::size_t AttachmentsSize() const;
    /// Writes attachment `index` (from 1) to `out` and returns its name.
    /// Throws std::out_of_range for 0; nothing happens past the count.
    std::string Attachment(std::size_t index, std::ostream& out) const;

private:
    friend class Parser;
    MailboxList m_from, m_to, m_cc, m_bcc, m_replyTo, m_sender;
    std::string m_subject;
    HeaderText m_subjectRaw;
    MessageDate m_date;
};

/// Parses the value of an address field; throws ParseError
/// (AddressSyntax, NameSyntax, CommentSyntax) when it is malformed.
MailboxList ParseMailboxList(std::string_view value);

}  // namespace platform::mime
