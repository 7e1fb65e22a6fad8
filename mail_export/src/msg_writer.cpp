/*
 * Writes one message as an Outlook .msg file, a compound file in which the root, each recipient
 * and each chosen attachment have a storage with a property table and value streams. WriteMsgFile
 * checks the target, lets BuildMsgBytes build the file in memory and only then replaces the
 * target, so a failed build leaves an existing file as it was. The property functions collect
 * table entries and streams in a MsgPropertySet, which is then written into its storage. Failure
 * is reported as false with a text, and the counts gather in MsgWriteStats along the way.
 */
#include "mail_export/msg_writer.h"

#include "body_charset.h"
#include "compound_file.h"
#include "mail_export/eml_address.h"
#include "mail_export/header_encoding.h"
#include "mail_engine/records.h"
#include "platform/replace_file.h"
#include "platform/strings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotCreateFile = "cannot create the .msg file";
constexpr const char* kCannotCreateNamedProperties = "cannot create the named-property storage";
constexpr const char* kCannotCreateRecipient = "cannot create a recipient storage";
constexpr const char* kCannotCreateAttachment = "cannot create an attachment storage";
constexpr const char* kCannotCommit = "cannot commit the .msg file";
constexpr const char* kCannotWrite = "cannot write the .msg file";
constexpr const char* kNoOptions = "cannot write the .msg file: no write options given";

// {00020D0B-0000-0000-C000-000000000046} in its stored byte order.
constexpr std::array<std::uint8_t, 16> kMessageClassId = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of property 0x0E07, combined in MessageFlags.
constexpr std::uint32_t kFlagRead = 0x1;
constexpr std::uint32_t kFlagUnmodified = 0x2;
constexpr std::uint32_t kFlagSubmit = 0x4;
constexpr std::uint32_t kFlagUnsent = 0x8;
constexpr std::uint32_t kFlagHasAttachments = 0x10;

// Writes the lowest byte first whatever the byte order of the machine: 6 becomes 06 00 00 00.
void AppendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A fixed-size value sits in the table entry itself, so no stream is added. The upper half of the
// value field stays zero.
void AddInt32(MsgPropertySet& set, std::uint16_t id, std::uint32_t value) {
    AppendPropertyEntry(set.entries, id, kMsgTypeInt32, value, 0);
}

// Zero stands for an unknown time and leaves the property out. Other values are split into two
// 32-bit halves, low half first.
void AddFileTime(MsgPropertySet& set, std::uint16_t id, std::uint64_t value) {
    if (value == 0) return;
    AppendPropertyEntry(set.entries, id, kMsgTypeFileTime, static_cast<std::uint32_t>(value),
                        static_cast<std::uint32_t>(value >> 32));
}

// Kinds 2 and 3 stay and anything else becomes 1, so a recipient of unknown kind is still listed.
// BuildDisplayList and RecipientProperties share this rule, which keeps the lists and the
// recipient storages in step.
int NormalKind(int kind) { return kind == 2 || kind == 3 ? kind : 1; }

// Returns a reference to one of its arguments, so both must outlive the result. Do not keep the
// result of a call that was given a temporary.
const std::string& FirstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// The address type that belongs to the address written (the SMTP address,
// else the plain one): an SMTP address is never declared as an Exchange one,
// also when an Exchange entry stores it as its plain address.
std::string TypeOfWrittenAddress(const std::string& smtpAddress, const std::string& plainAddress,
                                 const std::string& storedType) {
    if (!smtpAddress.empty()) return "SMTP";
    // An Exchange type is overridden only when the plain address does not look like an X.500 one
    // and passes as SMTP. Other stored types are returned unchanged, also an empty one, which
    // AddString then leaves out.
    if (platform::AsciiLower(TrimHeaderSpace(storedType)) == "ex" && !LooksLikeX500Address(plainAddress) &&
        IsPlausibleSmtpAddress(StripSmtpPrefix(plainAddress))) {
        return "SMTP";
    }
    return storedType;
}

// index counts from zero and the name from one, so index 0 gives "attachment_001.bin".
std::string AttachmentName(const XfaAttachment& a, std::uint32_t index) {
    if (!a.fileName.empty()) return a.fileName;
    char buf[32];
    std::snprintf(buf, sizeof buf, "attachment_%03u.bin", index + 1);
    return buf;
}

// Keeps the dot: "a.tar.gz" gives ".gz". A name without a dot or with a final dot gives an empty
// string, so property 0x3703 is not written.
std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

// Starts from the stored flags, or from read when there are none. Submit and unsent are cleared
// because a message marked unsent opens as a draft. The attachment bit follows what is written,
// not what was stored: 0x19 without attachments becomes 0x03.
std::uint32_t MessageFlags(const PstMessage& m, bool hasAttachments) {
    std::uint32_t flags = m.hasMessageFlags ? m.messageFlags : kFlagRead;
    flags &= ~(kFlagSubmit | kFlagUnsent);
    flags |= kFlagUnmodified;
    if (hasAttachments) {
        flags |= kFlagHasAttachments;
    } else {
        flags &= ~kFlagHasAttachments;
    }
    return flags;
}

// hasAttachments must describe the attachments chosen for the file, not those in the message.
// Empty strings and zero times add no property, so no check is needed here.
MsgPropertySet RootProperties(const PstMessage& m, const MsgWriteOptions& options, bool hasAttachments) {
    MsgPropertySet set;
    set.AddString(0x001A, m.messageClass.empty() ? std::string("IPM.Note") : m.messageClass);
    set.AddString(0x0037, m.subject);
    set.AddString(0x0070, m.conversationTopic);
    set.AddString(0x0C1A, m.senderName);
    // Type and address have to follow the same preference, SMTP first and then the plain address.
    // Otherwise an address would be declared under the wrong type. The same holds for 0x0064 and
    // 0x0065 below.
    set.AddString(0x0C1E, TypeOfWrittenAddress(m.senderSmtpAddress, m.senderAddress, m.senderAddressType));
    set.AddString(0x0C1F, FirstNonEmpty(m.senderSmtpAddress, m.senderAddress));
    set.AddString(0x0042, m.sentRepresentingName);
    set.AddString(0x0064, TypeOfWrittenAddress(m.sentRepresentingSmtpAddress, m.sentRepresentingAddress,
                                                   m.sentRepresentingAddressType));
    set.AddString(0x0065, FirstNonEmpty(m.sentRepresentingSmtpAddress, m.sentRepresentingAddress));
    set.AddString(0x1035, m.internetMessageId);
    set.AddString(0x1042, m.inReplyTo);
    set.AddString(0x1039, m.references);
    set.AddString(0x007D, m.transportHeaders);
    // With recipients present the display lists are built from them and so agree with the
    // recipient storages. The stored lists serve only when there are none.
    const bool none = m.recipients.empty();
    set.AddString(0x0E04, none ? m.displayTo : BuildDisplayList(m.recipients, 1));
    set.AddString(0x0E03, none ? m.displayCc : BuildDisplayList(m.recipients, 2));
    set.AddString(0x0E02, none ? m.displayBcc : BuildDisplayList(m.recipients, 3));
    set.AddString(0x1000, detail::BodyToUtf8(m.plainBody, false));
    // Images are stripped after the conversion, so the tag search works on UTF-8 whatever charset
    // the body came in.
    std::string html = detail::BodyToUtf8(m.htmlBody, true);
    if (options.keepInlineImages == 0) html = StripHtmlImages(html);
    set.AddBinary(0x1013, html);
    // 65001 is the code page number of UTF-8. It has to match the HTML above, which is stored as
    // raw bytes and not as UTF-16.
    AddInt32(set, 0x3FDE, 65001);
    AddFileTime(set, 0x0039, m.submitTime);
    AddFileTime(set, 0x0E06, m.deliveryTime);
    AddFileTime(set, 0x3007, m.creationTime);
    AddInt32(set, 0x0E07, MessageFlags(m, hasAttachments));
    AddInt32(set, 0x340D, 0x00040000);
    return set;
}

// index is also the number in the storage name, so property 0x3000 and the storage order agree.
MsgPropertySet RecipientProperties(const PstRecipient& r, std::uint32_t index) {
    MsgPropertySet set;
    AddInt32(set, 0x3000, index);
    AddInt32(set, 0x0C15, static_cast<std::uint32_t>(NormalKind(r.recipientType)));
    AddInt32(set, 0x0FFE, 6);
    AddInt32(set, 0x3900, 0);
    AddInt32(set, 0x5FFD, 1);
    // The SMTP address the archive holds for the recipient (its SMTP
    // property, an SMTP email address, or a display name that is itself an
    // address) is the one written, declared as SMTP.
    const std::string smtp =
        ChooseSmtpAddress(MakeEmlAddress(r.displayName, r.addressType, r.emailAddress, r.smtpAddress));
    // email and name refer to smtp, to fields of r or to each other, all of which live until the
    // return. A recipient without a display name is shown by address.
    const std::string& email = FirstNonEmpty(smtp, r.emailAddress);
    const std::string& name = FirstNonEmpty(r.displayName, email);
    // A chosen SMTP address forces the type. Otherwise the stored type is kept, and an empty one
    // becomes SMTP so that the entry ID and search key have a type.
    std::string type = smtp.empty() ? r.addressType : std::string("SMTP");
    if (type.empty()) type = "SMTP";
    set.AddString(0x3001, name);
    set.AddString(0x3002, type);
    set.AddString(0x3003, email);
    set.AddString(0x39FE, smtp);
    // Both values repeat the name, type and address written as strings above, so a change to one
    // of those has to reach these as well.
    set.AddBinary(0x0FFF, MakeOneOffEntryId(name, type, email));
    set.AddBinary(0x300B, MakeSearchKey(type, email));
    return set;
}

// index counts within the chosen attachments, so the numbering has no gaps when some were left
// out.
MsgPropertySet AttachmentProperties(const XfaAttachment& a, std::uint32_t index) {
    MsgPropertySet set;
    AddInt32(set, 0x3705, 1);
    AddInt32(set, 0x0E21, index);
    AddInt32(set, 0x0E20, static_cast<std::uint32_t>(a.data.size()));
    AddInt32(set, 0x370B, 0xFFFFFFFF);
    const std::string name = AttachmentName(a, index);
    set.AddString(0x3707, name);
    set.AddString(0x3704, name);
    set.AddString(0x3703, Extension(name));
    set.AddString(0x370E, a.mimeType);
    set.AddString(0x3712, a.contentId);
    // Set only with a content ID, the name by which HTML can refer to an attachment.
    if (!a.contentId.empty()) AddInt32(set, 0x3714, 4);
    set.AddBinary(0x3701, a.data);
    return set;
}

// The number is eight upper-case hex digits: index 10 gives a name ending in "#0000000A".
std::string StorageName(const char* prefix, std::uint32_t index) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%08X", prefix, index);
    return buf;
}

// A target the file may take: its folder exists and takes new files, and
// the target is nothing but a regular file (or a link, which is replaced)
// when it exists. A folder that takes no files is found here, so that it
// is reported as a file that cannot be created, not as a failed write.
bool TargetUsable(const fs::path& target) {
    std::error_code ec;
    // A bare file name has no parent path and means the current folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (target.filename().empty() || !fs::is_directory(folder, ec)) return false;
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still passes. A missing
    // target is the normal case for a new file, while any other error refuses it.
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return false;
    }
    // Creating a file is the test of whether the folder takes one. mkstemp needs the six X at the
    // end and overwrites them with the name it picked, so the cleanup below removes the right
    // file.
    std::string probe = (folder / ".vellumtide-msg-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Builds the whole compound file in memory; false with `error` set.
bool BuildMsgBytes(const PstMessage& message, const MsgWriteOptions& options, MsgWriteStats& stats,
                   std::string& bytes, std::string& error) {
    detail::CompoundFileBuilder file;
    if (!file.Root() || !file.SetClassId(kMessageClassId)) {
        error = kCannotCreateFile;
        return false;
    }
    // Any non-zero flag counts as set, so that the attachments chosen and
    // the picture tags kept in the HTML always agree.
    std::vector<const XfaAttachment*> chosen;
    // The list holds pointers into message.attachments and copies no data. Inline attachments are
    // dropped under the same test by which RootProperties strips the image tags.
    if (options.skipAttachments == 0) {
        for (const XfaAttachment& a : message.attachments) {
            if (options.keepInlineImages != 0 || !a.isInline) chosen.push_back(&a);
        }
    }

    // The root header is 32 bytes: 8 zero bytes, the next recipient and attachment numbers, the
    // two counts, then 8 zero bytes. Storages are numbered from zero, so the next number equals
    // the count: two recipients use 0 and 1 and the next is 2.
    std::string header(8, '\0');
    AppendU32(header, static_cast<std::uint32_t>(message.recipients.size()));
    AppendU32(header, static_cast<std::uint32_t>(chosen.size()));
    AppendU32(header, static_cast<std::uint32_t>(message.recipients.size()));
    AppendU32(header, static_cast<std::uint32_t>(chosen.size()));
    header.append(8, '\0');
    if (!detail::WritePropertyStorage(file.Root(), RootProperties(message, options, !chosen.empty()), header,
                                      error)) {
        return false;
    }

    {
        detail::ChildStorage names(file.Root(), "__nameid_version1.0");
        if (!names.get()) {
            error = kCannotCreateNamedProperties;
            return false;
        }
        // The format expects this storage and its three streams even when a message has no named
        // properties, so they are written empty.
        for (const wchar_t* stream : {L"__substg1.0_00020102", L"__substg1.0_00030102", L"__substg1.0_00040102"}) {
            if (!detail::WriteStorageStream(names.get(), stream, {}, error)) return false;
        }
        // A failed Close sets no text here. WriteMsgFile replaces an empty error with its general
        // one.
        if (!names.Close()) return false;
    }

    // Recipient and attachment tables have a header of just 8 bytes, without the counts the root
    // carries.
    const std::string smallHeader(8, '\0');
    for (std::uint32_t i = 0; i < message.recipients.size(); ++i) {
        detail::ChildStorage storage(file.Root(), StorageName("__recip_version1.0_#", i));
        if (!storage.get()) {
            error = kCannotCreateRecipient;
            return false;
        }
        if (!detail::WritePropertyStorage(storage.get(), RecipientProperties(message.recipients[i], i), smallHeader,
                                          error) ||
            !storage.Close()) {
            return false;
        }
        // Counted after the storage has closed. A later failure leaves the count as it stands, so
        // it tells how far the build got.
        ++stats.recipientsWritten;
    }
    for (std::uint32_t i = 0; i < chosen.size(); ++i) {
        detail::ChildStorage storage(file.Root(), StorageName("__attach_version1.0_#", i));
        if (!storage.get()) {
            error = kCannotCreateAttachment;
            return false;
        }
        if (!detail::WritePropertyStorage(storage.get(), AttachmentProperties(*chosen[i], i), smallHeader, error) ||
            !storage.Close()) {
            return false;
        }
        ++stats.attachmentsWritten;
    }
    if (!file.Finish(bytes)) {
        error = kCannotCommit;
        return false;
    }
    return true;
}

}  // namespace

// Appends one 16-byte entry: type, id, flags and an 8-byte value field, low bytes first. Id 0x0037
// with type 0x001F starts with 1F 00 37 00. For strings and binary data the value field holds the
// length and the data goes into a stream.
void AppendPropertyEntry(std::string& entries, std::uint16_t id, std::uint16_t type, std::uint32_t valueLow,
                         std::uint32_t valueHigh) {
    entries += static_cast<char>(type & 0xFF);
    entries += static_cast<char>(type >> 8);
    entries += static_cast<char>(id & 0xFF);
    entries += static_cast<char>(id >> 8);
    AppendU32(entries, 6);
    AppendU32(entries, valueLow);
    AppendU32(entries, valueHigh);
}

// Readers find a value's stream by this name, so id and type must equal those of the table entry.
// Here the id comes first: 0x0037 and 0x001F give "__substg1.0_0037001F".
std::wstring MakeSubstgName(std::uint16_t id, std::uint16_t type) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"__substg1.0_%04X%04X", static_cast<unsigned>(id), static_cast<unsigned>(type));
    return buf;
}

// The result is raw bytes in a std::string and holds zero bytes even for plain ASCII, so its
// length must come from size().
std::string Utf8ToUtf16Bytes(std::string_view text) {
    const std::vector<std::uint8_t> bytes = platform::WideToUtf16Le(platform::Utf8ToWide(text), false);
    return std::string(bytes.begin(), bytes.end());
}

// The entry counts a two-byte terminator that the stream does not hold: "Hi" has 4 bytes in the
// stream and 6 in the entry. Empty text adds neither, so an entry never lacks its stream.
void MsgPropertySet::AddString(std::uint16_t id, std::string_view text) {
    if (text.empty()) return;
    std::string data = Utf8ToUtf16Bytes(text);
    AppendPropertyEntry(entries, id, kMsgTypeString, static_cast<std::uint32_t>(data.size() + 2), 0);
    streams.push_back({MakeSubstgName(id, kMsgTypeString), std::move(data)});
}

void MsgPropertySet::AddBinary(std::uint16_t id, std::string_view bytes) {
    if (bytes.empty()) return;
    // Binary data has no terminator, so the length is the exact size of the stream.
    AppendPropertyEntry(entries, id, kMsgTypeBinary, static_cast<std::uint32_t>(bytes.size()), 0);
    streams.push_back({MakeSubstgName(id, kMsgTypeBinary), std::string(bytes)});
}

// Shows the name, else the SMTP address, else the plain one. A recipient with none of them is
// passed over before the separator is added, so no empty item appears.
std::string BuildDisplayList(const std::vector<PstRecipient>& recipients, int kind) {
    std::string out;
    for (const PstRecipient& r : recipients) {
        if (NormalKind(r.recipientType) != kind) continue;
        const std::string& shown = FirstNonEmpty(r.displayName, FirstNonEmpty(r.smtpAddress, r.emailAddress));
        if (shown.empty()) continue;
        if (!out.empty()) out += "; ";
        out += shown;
    }
    return out;
}

// Packs name, type and address into an entry ID that needs no address book: 4 zero bytes, the
// provider ID, 4 more fixed bytes, then the three strings in this order.
std::string MakeOneOffEntryId(std::string_view displayName, std::string_view addressType,
                              std::string_view emailAddress) {
    static constexpr unsigned char kProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                    0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    std::string id(4, '\0');
    id.append(reinterpret_cast<const char*>(kProvider), sizeof kProvider);
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise give an empty string.
    id += std::string("\x00\x00\x00\x80", 4);
    for (std::string_view part : {displayName, addressType, emailAddress}) {
        id += Utf8ToUtf16Bytes(part);
        // Two zero bytes end each string, also an empty one, so a reader can tell where the next
        // begins.
        id.append(2, '\0');
    }
    return id;
}

// Builds "TYPE:ADDRESS" in upper case with a final zero byte, so addresses that differ only in
// ASCII case get the same key: "ex" and "/o=Org" give "EX:/O=ORG". Bytes outside a to z are left
// alone.
std::string MakeSearchKey(std::string_view addressType, std::string_view emailAddress) {
    std::string key(addressType.empty() ? std::string_view("SMTP") : addressType);
    key += ':';
    key += emailAddress;
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    key += '\0';
    return key;
}

// Copies the text between tags and the tags themselves, leaving out image tags: "<p>a<img
// src=x>b</p>" becomes "<p>ab</p>".
std::string StripHtmlImages(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) {
            out.append(html.substr(pos));
            break;
        }
        out.append(html.substr(pos, lt - pos));
        std::size_t p = lt + 1;
        while (p < html.size() && (html[p] == ' ' || html[p] == '\t')) ++p;
        // p never passes the end of the text, so the subtraction cannot wrap, and the length test
        // keeps a cut-off tag from being read as a picture.
        const bool picture = html.size() - p >= 3 && platform::AsciiLower(html.substr(p, 3)) == "img";
        const std::size_t gt = html.find('>', lt + 1);
        // A tag that is never closed runs to the end of the text. An image tag is dropped with
        // what follows it, anything else is kept as it stands.
        if (gt == std::string_view::npos) {
            if (!picture) out.append(html.substr(lt));
            break;
        }
        if (!picture) out.append(html.substr(lt, gt + 1 - lt));
        pos = gt + 1;
    }
    return out;
}

// stats and error may be null, in which case locals take their place. Both are reset first, so
// results of an earlier call do not show through.
bool WriteMsgFile(const PstMessage& message, const std::wstring& path, const MsgWriteOptions* options,
                  MsgWriteStats* stats, std::string* error) {
    MsgWriteStats localStats;
    MsgWriteStats& s = stats ? *stats : localStats;
    s = MsgWriteStats{};
    std::string localError;
    std::string& e = error ? *error : localError;
    e.clear();
    if (!options) {
        e = kNoOptions;
        return false;
    }
    const fs::path target(platform::WideToUtf8(path));
    // Checked before the build, so an unusable target is reported without the work of encoding the
    // message.
    if (!TargetUsable(target)) {
        e = kCannotCreateFile;
        return false;
    }
    std::string bytes;
    bool built = false;
    try {
        built = BuildMsgBytes(message, *options, s, bytes, e);
    } catch (const std::exception&) {
        // Only a failed allocation gets here; nothing has touched the disk.
        e.clear();
    }
    if (!built) {
        // Covers the failures that leave no text: an exception during the build or a storage that
        // did not close.
        if (e.empty()) e = kCannotWrite;
        return false;
    }
    if (!platform::WriteFileReplacing(target, bytes)) {
        e = kCannotWrite;
        return false;
    }
    // Set only after the file is in place, so a failed call leaves it at its default.
    s.fileSize = bytes.size();
    return true;
}

}  // namespace tallowgate
