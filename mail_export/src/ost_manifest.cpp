// The manifest of the OST-to-PST conversion: message objects with their
// attachment files, written as compact JSON in a fixed key order.

#include "mail_export/ost_to_pst.h"

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/records.h"
#include "mail_export/html_page.h"
#include "mail_export/message_collection.h"
#include "ost_library.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <vector>

namespace tallowgate {

namespace {

// What one message gives the manifest, read inside the fault guard.
struct MessageData {
    // Starts with StripSubjectPrefix applied to the raw property, so the manifest holds the
    // subject without the library's prefix.
    std::string subject;
    // Already UTF-8, and without image tags when images are off. While this holds text, plain
    // stays empty.
    std::string html;
    // Filled only when html ended up empty, so a message gives the manifest one body at most.
    std::string plain;
    std::string fromName;
    std::string fromEmail;
    // Semicolon-separated names. WriteRecipients turns to them only when recipients is empty.
    std::string displayTo;
    std::vector<PstRecipient> recipients;
    // Zero means that neither date property gave a value.
    std::uint64_t time = 0;
    bool read = true;
};

// One attachment as ReadAttachment leaves it. The other fields count only when usable is true; it
// is set last, so a fault halfway through leaves the attachment out.
struct AttachmentData {
    bool usable = false;
    std::string data;
    std::string name;
    std::string contentId;
    std::string mime;
};

// Returns the HTML or plain body as stored bytes, without code page conversion. Any failure gives
// an empty string: a call the library does not offer, a missing body, a size of 1 GiB or more, or
// a failed read. Zero bytes at the end are cut, so a body of nothing but zeros also counts as
// missing.
std::string ReadBody(LibpffItem* item, bool html) {
    const LibpffApi& api = GetLibpffApi();
    auto sizeOf = html ? api.message_get_html_body_size : api.message_get_plain_text_body_size;
    auto read = html ? api.message_get_html_body : api.message_get_plain_text_body;
    std::size_t size = 0;
    LibpffError* e = nullptr;
    std::string body;
    if (sizeOf != nullptr && read != nullptr && sizeOf(item, &size, &e) == 1 && size > 0 && size < (1u << 30)) {
        body.assign(size, '\0');
        FreeLibpffError(e);
        if (read(item, reinterpret_cast<std::uint8_t*>(body.data()), size, &e) != 1) body.clear();
    }
    FreeLibpffError(e);
    while (!body.empty() && body.back() == '\0') body.pop_back();
    return body;
}

// True only when the library returned the property. Callers must not rely on value after false, as
// they cannot tell a missing property from a failed read.
bool Read32(LibpffItem* item, std::uint32_t type, std::uint32_t& value) {
    const LibpffApi& api = GetLibpffApi();
    if (api.item_get_entry_value_32bit == nullptr) return false;
    LibpffError* e = nullptr;
    const bool ok = api.item_get_entry_value_32bit(item, 0, type, &value, 0, &e) == 1;
    FreeLibpffError(e);
    return ok;
}

// The body's code page: the internet code page, else the message's own.
std::uint32_t CodePageOf(LibpffItem* item) {
    std::uint32_t cp = 0;
    if (Read32(item, 0x3FDE, cp) && cp != 0) return cp;
    if (Read32(item, 0x3FFD, cp) && cp != 0) return cp;
    return 0;
}

// Fills d step by step inside the caller's guard, so a fault leaves the fields read so far and
// defaults in the rest.
void ReadMessageData(LibpffItem* item, bool includeImages, MessageData& d) {
    d.subject = StripSubjectPrefix(GetMessageString(item, 0x0037));
    d.fromName = GetMessageString(item, 0x0C1A);
    d.fromEmail = GetMessageString(item, 0x0C1F);
    d.displayTo = GetMessageString(item, 0x0E04);
    const std::uint32_t codePage = CodePageOf(item);
    // Bodies in a legacy code page become UTF-8 here: the manifest is UTF-8.
    // A converted HTML document then declares UTF-8 as well.
    const std::string html = ReadBody(item, true);
    // The comparison below tells whether conversion changed any byte. HTML that comes back
    // identical keeps its own charset declaration; only converted text gets a new one.
    d.html = BodyToUtf8(html, codePage);
    if (d.html != html) d.html = DeclareUtf8(std::move(d.html));
    // This must come before the check for an empty body: HTML that was nothing but an image tag
    // can become empty here, and the plain text body is then read instead.
    if (!includeImages) d.html = StripImgTags(d.html);
    if (d.html.empty()) d.plain = BodyToUtf8(ReadBody(item, false), codePage);
    // Property 0x0E06 has priority, and 0x0039 is asked only when the first gives zero.
    d.time = GetItemFileTime(item, 0x0E06);
    if (d.time == 0) d.time = GetItemFileTime(item, 0x0039);
    std::uint32_t flags = 0;
    // A message without the flags property counts as read. Otherwise bit 0 decides: flags 0x11
    // gives read, 0x10 gives unread.
    d.read = !Read32(item, 0x0E07, flags) || (flags & 1) != 0;
    ReadRecipients(item, d.recipients, false);
}

// Cuts spaces and tabs at both ends. For "\t Ann " the first kept index is 2 and the last is 4, so
// substr takes 4 - 2 + 1 = 3 characters. Text of blanks alone returns early, because npos would
// break that sum.
std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string Quoted(const std::string& text) {
    std::string out(1, '"');
    out += EscapeJson(text);
    out += '"';
    return out;
}

// The recipients array. The recipient table gives names, addresses and
// To/Cc/Bcc; a message whose table gives nothing falls back to the pieces
// of its display-To text.
void WriteRecipients(const MessageData& d, std::ostream& out) {
    out << "\"recipients\":[";
    bool first = true;
    // Puts the comma before each entry but the first, so both sources of recipients below can
    // share it.
    auto write = [&](const std::string& name, const std::string& email, const char* type) {
        out << (first ? "" : ",") << "{\"name\":" << Quoted(name) << ",\"email\":" << Quoted(email)
            << ",\"type\":\"" << type << "\"}";
        first = false;
    };
    for (const PstRecipient& r : d.recipients) {
        // Type 2 is cc and 3 is bcc; any other value, also an unknown one, becomes "to". The SMTP
        // address wins over the other address, and it also stands in for a missing display name.
        const char* type = r.recipientType == 2 ? "cc" : (r.recipientType == 3 ? "bcc" : "to");
        const std::string& email = r.smtpAddress.empty() ? r.emailAddress : r.smtpAddress;
        write(r.displayName.empty() ? email : r.displayName, email, type);
    }
    if (d.recipients.empty()) {
        std::size_t start = 0;
        // "<=" lets start equal the size, where substr still returns an empty piece. With "Ann;
        // Bob;" (9 characters) the pieces are "Ann", "Bob" and an empty one at 9, which is
        // dropped; start then becomes 10 and the loop ends. The last piece has no semicolon, so
        // min turns npos into the size.
        while (start <= d.displayTo.size()) {
            const std::size_t end = std::min(d.displayTo.find(';', start), d.displayTo.size());
            const std::string piece = Trim(d.displayTo.substr(start, end - start));
            if (!piece.empty()) write(piece, "", "to");
            start = end + 1;
        }
    }
    out << "]";
}

// Runs inside the caller's guard. Each early return leaves a.usable false, which makes the caller
// skip the attachment. When the type cannot be read, the attachment is treated as file data.
void ReadAttachment(LibpffItem* attachment, std::uint64_t sourceSize, int index, AttachmentData& a) {
    const LibpffApi& api = GetLibpffApi();
    std::uint64_t size = 0;
    LibpffError* e = nullptr;
    // Only file data goes into the manifest: a reference has no file of its
    // own. An attached message's "data" would be the library's internal
    // bytes: it goes as the mail file the engine makes of it everywhere else.
    if (api.attachment_get_type != nullptr) {
        int type = 0;
        const bool typed = api.attachment_get_type(attachment, &type, &e) == 1;
        FreeLibpffError(e);
        // The engine reports a fault here through its own flag instead of through our guard, so it
        // has to be passed on, or the walk would continue on a broken library. The return applies
        // on failure too: the raw bytes are no substitute for the mail file.
        if (typed && type == 'i') {
            XfaAttachment message;
            bool faulted = false;
            if (PstArchive::AttachedMessageToEml(attachment, sourceSize, message, faulted)) {
                a.data = std::move(message.data);
                a.name = std::move(message.fileName);
                a.mime = std::move(message.mimeType);
                a.usable = true;
            }
            if (faulted) ost::MarkFaulted();
            return;
        }
        if (typed && type != 'd') return;
    }
    const bool sized = api.attachment_get_data_size(attachment, &size, &e) == 1;
    FreeLibpffError(e);
    // A size beyond the source file's comes from damage: nothing to read.
    if (!sized || size == 0 || size > sourceSize) return;
    // The size may be as large as the whole source. When memory does not suffice, this one
    // attachment is dropped and the message goes on.
    try {
        a.data.assign(static_cast<std::size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return;
    }
    std::size_t done = 0;
    // The library may deliver less per call than asked. An end or an error stops the loop, and
    // what arrived is kept: with 1000 bytes declared and reads of 600 and then 0, the data shrinks
    // to 600.
    while (done < a.data.size()) {
        const ssize_t n = api.attachment_data_read_buffer(attachment, reinterpret_cast<std::uint8_t*>(a.data.data()) + done,
                                                          a.data.size() - done, &e);
        FreeLibpffError(e);
        if (n < 1) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == 0) return;
    a.data.resize(done);
    a.name = GetMessageString(attachment, 0x3707);
    if (a.name.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "attachment_%03d.bin", index + 1);
        a.name = fallback;
    }
    a.contentId = GetMessageString(attachment, 0x3712);
    a.mime = GetMessageString(attachment, 0x370E);
    a.usable = true;
}

// Upper bound for attachment sizes, kept per thread like the fault flag. The starting value is the
// largest 64-bit number, which means no bound until SetSourceSize is called.
thread_local std::uint64_t t_sourceSize = ~std::uint64_t{0};

}  // namespace

namespace ost {
void SetSourceSize(std::uint64_t size) { t_sourceSize = size; }
}  // namespace ost

std::string EscapeJson(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (b < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", b);
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string StripImgTags(const std::string& html) { return RemoveImgTags(html); }

// Saves each attachment as a file in attFolder and lists it by path. Each one is read in a guarded
// step of its own; after a fault the loop stops, but the array is still closed.
void WriteManifestAttachments(LibpffItem* item, const std::wstring& attFolder, int messageNumber, bool includeImages,
                              std::ostream& out) {
    out << "\"attachments\":[";
    const LibpffApi& api = GetLibpffApi();
    int count = 0;
    if (api.HasAttachments()) {
        ost::Safe("manifest_attachments", [&] {
            LibpffError* e = nullptr;
            if (api.message_get_number_of_attachments(item, &count, &e) != 1) count = 0;
            FreeLibpffError(e);
        });
    }
    bool first = true;
    for (int k = 0; k < count && !ost::Faulted(); ++k) {
        AttachmentData a;
        ost::Safe("manifest_attachments", [&] {
            LibpffItem* attachment = nullptr;
            LibpffError* e = nullptr;
            const bool opened = api.message_get_attachment(item, k, &attachment, &e) == 1 && attachment != nullptr;
            FreeLibpffError(e);
            if (!opened) return;
            ost::Item owner(attachment);
            ReadAttachment(attachment, t_sourceSize, k, a);
        });
        // With images off, an attachment with a content id is taken for an inline one and left
        // out, whatever its type.
        if (!a.usable || (!includeImages && !a.contentId.empty())) continue;
        char file[32];
        // The message number keeps names apart within one attFolder: the first attachment of
        // message 12 becomes m00012_a001.bin. Attachments skipped above leave gaps in the numbers.
        std::snprintf(file, sizeof file, "m%05d_a%03d.bin", messageNumber, k + 1);
        const std::wstring path = attFolder + Utf8ToWide(file);
        // Only a file that was written and can be opened is listed, so the writer is not sent to a
        // missing path.
        if (!WriteFileBytes(path, a.data) || !CanReadFile(path)) continue;
        out << (first ? "" : ",") << "{\"path\":" << Quoted(WideToUtf8(path)) << ",\"name\":" << Quoted(a.name);
        if (!a.contentId.empty()) out << ",\"cid\":" << Quoted(a.contentId);
        if (!a.mime.empty()) out << ",\"mime\":" << Quoted(a.mime);
        out << "}";
        first = false;
    }
    out << "]";
}

// Writes one complete JSON object, even after a fault: the fields not read keep their defaults,
// and the caller discards the manifest once it sees Faulted().
void WriteManifestMessage(LibpffItem* item, const std::wstring& attFolder, int messageNumber, bool includeImages,
                          std::ostream& out) {
    MessageData d;
    ost::Safe("manifest_message", [&] { ReadMessageData(item, includeImages, d); });
    out << "{\"subject\":" << Quoted(d.subject);
    if (!d.html.empty()) {
        out << ",\"bodyHtml\":" << Quoted(d.html);
    } else if (!d.plain.empty()) {
        out << ",\"bodyPlain\":" << Quoted(d.plain);
    }
    out << ",\"from\":{\"name\":" << Quoted(d.fromName) << ",\"email\":" << Quoted(d.fromEmail) << "},";
    WriteRecipients(d, out);
    const std::string date = FormatIsoDate(d.time);
    if (!date.empty()) out << ",\"date\":\"" << date << "\"";
    // The comma at the end is fixed because the attachments array follows even when it is empty.
    out << ",\"read\":" << (d.read ? "true" : "false") << ",";
    WriteManifestAttachments(item, attFolder, messageNumber, includeImages, out);
    out << "}";
}

}  // namespace tallowgate
