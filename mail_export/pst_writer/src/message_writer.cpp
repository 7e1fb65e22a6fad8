/*
 * Turns one manifest message into a PST message node. WriteMessage builds the attachments first,
 * then the message's own property list, then the recipient and attachment tables, and gathers all
 * of it in one NodeContent that AddContentNode writes at the very end. Size and flags are computed
 * from what was gathered before them, so the order of these steps matters. Small attachment files
 * are loaded while the node is built; larger ones are passed on by path.
 */
#include "message_writer.h"

#include "messaging.h"

#include <chrono>
#include <cstring>
#include <fstream>

namespace pstwriter {

namespace {

constexpr std::uint32_t kAttachByValue = 1;
constexpr std::uint32_t kNoRenderingPosition = 0xFFFFFFFF;
constexpr std::uint32_t kMailUser = 6;
constexpr std::uint32_t kAttachObject = 7;
constexpr std::uint32_t kUtf8CodePage = 65001;

// Builds a display line such as "Ann; Bob" from the recipients of one kind, in manifest order; one
// without a name is shown by the address. No match gives an empty string.
std::string JoinNames(const ManifestMessage& m, RecipientKind kind) {
    std::string out;
    for (const ManifestRecipient& r : m.recipients) {
        if (r.kind != kind) continue;
        if (!out.empty()) out += "; ";
        out += r.name.empty() ? r.email : r.name;
    }
    return out;
}

bool IsSmtp(const std::string& address) { return address.find('@') != std::string::npos; }

// The address type the address itself shows: an internet address, an
// Exchange (X.500) address, or none known.
const char* AddressTypeOf(const std::string& address) {
    if (IsSmtp(address)) return "SMTP";
    if (!address.empty() && address[0] == '/') return "EX";
    return nullptr;
}

// Loads exactly size bytes, the size recorded when the manifest was read. A file that has shrunk
// since then throws IoError; one that has grown gives just its first size bytes.
Bytes ReadSmallFile(const std::filesystem::path& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    Bytes data(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) {
        throw IoError("cannot read " + path.string() + ": " + (in ? std::string("the file got shorter") : std::strerror(errno)));
    }
    return data;
}

// The address properties of one party: the name, the address and its type.
void AddAddress(std::vector<Property>& p, std::uint16_t nameId, std::uint16_t typeId, std::uint16_t addressId,
                std::uint16_t smtpId, const std::string& name, const std::string& email) {
    p.push_back(StringProp(nameId, name));
    if (email.empty()) return;
    // An address of unknown type is still stored, just without a type property. The SMTP property
    // is added for internet addresses alone, so an Exchange address gets the name, type and
    // address.
    if (const char* type = AddressTypeOf(email)) p.push_back(StringProp(typeId, type));
    p.push_back(StringProp(addressId, email));
    if (IsSmtp(email)) p.push_back(StringProp(smtpId, email));
}

NodeContent RecipientTable(const ManifestMessage& m, const std::vector<std::uint32_t>& columns, SubnodeIds& ids) {
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < m.recipients.size(); ++i) {
        const ManifestRecipient& r = m.recipients[i];
        std::vector<Property> p = {Int32Prop(prop::kRecipientType, static_cast<std::uint32_t>(r.kind)),
                                   BoolProp(prop::kResponsibility, false), Int32Prop(prop::kObjectType, kMailUser),
                                   Int32Prop(prop::kDisplayType, 0), BoolProp(prop::kSendRichInfo, false)};
        const std::string& shown = r.name.empty() ? r.email : r.name;
        p.push_back(StringProp(prop::kDisplayName, shown));
        if (!r.email.empty()) {
            if (const char* type = AddressTypeOf(r.email)) p.push_back(StringProp(prop::kAddressType, type));
            p.push_back(StringProp(prop::kEmailAddress, r.email));
            if (IsSmtp(r.email)) p.push_back(StringProp(prop::kSmtpAddress, r.email));
        }
        rows.push_back(RowFromProperties(static_cast<std::uint32_t>(i), p, columns));
    }
    return BuildTableContext(columns, rows, ids);
}

}  // namespace

std::uint64_t FileTimeNow() {
    using namespace std::chrono;
    // Microseconds times 10 are FILETIME's 100-nanosecond units, and the constant is the span from
    // 1601 to 1970. One second after the Unix epoch gives 10000000 + 116444736000000000.
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<std::uint64_t>(since) * 10u + 116444736000000000ull;
}

std::vector<Property> WriteMessage(NdbWriter& writer, std::uint32_t nid, std::uint32_t parent, const ManifestMessage& m,
                                   const MessageTableColumns& columns, std::uint64_t now) {
    SubnodeIds ids;
    NodeContent content;

    // Attachments first: their sizes go into the message's size and flags.
    std::vector<TableRow> attachmentRows;
    std::uint64_t attachedBytes = 0;
    for (std::size_t k = 0; k < m.attachments.size(); ++k) {
        const ManifestAttachment& a = m.attachments[k];
        // The node id doubles as the row id in the attachment table, which is how a row leads to
        // its attachment object. The index counts up from kFirstNidIndex + 1.
        const std::uint32_t attachNid = MakeNid(kNidTypeAttachment, kFirstNidIndex + 1 + static_cast<std::uint32_t>(k));
        std::vector<Property> p = {Int32Prop(prop::kAttachMethod, kAttachByValue),
                                   Int32Prop(prop::kRenderingPosition, kNoRenderingPosition),
                                   Int32Prop(prop::kObjectType, kAttachObject),
                                   Int32Prop(prop::kAttachSize, static_cast<std::uint32_t>(std::min<std::uint64_t>(a.size, 0xFFFFFFFF))),
                                   StringProp(prop::kAttachFilename, a.name), StringProp(prop::kAttachLongFilename, a.name),
                                   StringProp(prop::kDisplayName, a.name)};
        // The extension keeps its dot: "a.tar.gz" gives ".gz". A name without a dot or ending in
        // one gets no extension property.
        if (const std::size_t dot = a.name.rfind('.'); dot != std::string::npos && dot + 1 < a.name.size()) {
            p.push_back(StringProp(prop::kAttachExtension, a.name.substr(dot)));
        }
        if (!a.mimeType.empty()) p.push_back(StringProp(prop::kAttachMimeTag, a.mimeType));
        if (!a.contentId.empty()) p.push_back(StringProp(prop::kAttachContentId, a.contentId));
        Property data{MakeTag(prop::kAttachDataBinary, kPtBinary), {}};
        // Up to kMaxHeapItem the bytes are loaded now. A larger file goes along by path and size
        // with an empty value, so it is not held in memory here.
        if (a.size <= kMaxHeapItem) {
            data.value = ReadSmallFile(a.path, a.size);
        } else {
            data.valueFile = a.path;
            data.valueFileSize = a.size;
        }
        p.push_back(std::move(data));
        SubnodeIds attachIds;
        content.subnodes.emplace_back(attachNid, BuildPropertyContext(p, attachIds));
        attachmentRows.push_back(RowFromProperties(attachNid, p, columns.attachments));
        attachedBytes += a.size;
    }

    std::vector<Property> p = {StringProp(prop::kMessageClass, "IPM.Note"), Int32Prop(prop::kImportance, 1),
                               Int32Prop(prop::kSensitivity, 0), StringProp(prop::kSubject, m.subject),
                               StringProp(prop::kConversationTopic, m.subject), BoolProp(prop::kMessageToMe, false),
                               BoolProp(prop::kMessageCcMe, false), Int32Prop(prop::kMessageStatus, 0)};
    AddAddress(p, prop::kSenderName, prop::kSenderAddressType, prop::kSenderEmail, prop::kSenderSmtpAddress, m.fromName,
               m.fromEmail);
    AddAddress(p, prop::kSentRepresentingName, prop::kSentRepresentingAddressType, prop::kSentRepresentingEmail,
               prop::kSentRepresentingSmtpAddress, m.fromName, m.fromEmail);
    p.push_back(StringProp(prop::kDisplayTo, JoinNames(m, RecipientKind::kTo)));
    p.push_back(StringProp(prop::kDisplayCc, JoinNames(m, RecipientKind::kCc)));
    p.push_back(StringProp(prop::kDisplayBcc, JoinNames(m, RecipientKind::kBcc)));
    // A message without a date gets no submit or delivery time, but its creation and modification
    // times are still set, from now.
    if (m.date != 0) {
        p.push_back(TimeProp(prop::kClientSubmitTime, m.date));
        p.push_back(TimeProp(prop::kDeliveryTime, m.date));
    }
    p.push_back(TimeProp(prop::kCreationTime, m.date != 0 ? m.date : now));
    p.push_back(TimeProp(prop::kLastModificationTime, m.date != 0 ? m.date : now));
    // The key is 16 bytes: nid in 0 to 3, now in 4 to 11, zeros in the rest. Messages written with
    // the same now differ by their nid.
    Bytes searchKey(16, 0);
    Set32(&searchKey[0], nid);
    Set64(&searchKey[4], now);
    p.push_back(BinaryProp(prop::kSearchKey, std::move(searchKey)));
    // Texts are Unicode; the HTML body's bytes are UTF-8.
    p.push_back(Int32Prop(prop::kInternetCodepage, kUtf8CodePage));
    p.push_back(Int32Prop(prop::kMessageCodepage, kUtf8CodePage));
    if (m.bodyHtml) p.push_back(BinaryProp(prop::kHtml, Bytes(m.bodyHtml->begin(), m.bodyHtml->end())));
    if (m.bodyPlain) p.push_back(StringProp(prop::kBody, *m.bodyPlain));

    // Counts the attachment bytes plus the values gathered so far; flags and size are pushed
    // afterwards and do not count themselves. Strings count in their UTF-16 form. The stored total
    // is capped at 0x7FFFFFFF, the largest signed 32-bit number, so 3 GiB of attachments are
    // reported as 2147483647.
    std::uint64_t size = attachedBytes;
    for (const Property& q : p) size += q.value.size();
    p.push_back(Int32Prop(prop::kMessageFlags, (m.read ? kFlagRead : 0) | (m.attachments.empty() ? 0 : kFlagHasAttachment)));
    p.push_back(Int32Prop(prop::kMessageSize, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0x7FFFFFFF))));

    NodeContent pc = BuildPropertyContext(p, ids);
    content.blocks = std::move(pc.blocks);
    for (auto& s : pc.subnodes) content.subnodes.push_back(std::move(s));
    // A recipient table is written even with no recipients, while the attachment table exists just
    // when there are attachments, in step with kFlagHasAttachment.
    content.subnodes.emplace_back(kNidRecipientTable, RecipientTable(m, columns.recipients, ids));
    if (!m.attachments.empty()) {
        content.subnodes.emplace_back(kNidAttachmentTable, BuildTableContext(columns.attachments, attachmentRows, ids));
    }
    // This is the first use of writer: if loading a small attachment fails above, nothing of this
    // message has been handed to it.
    AddContentNode(writer, nid, parent, content);
    return p;
}

}  // namespace pstwriter
