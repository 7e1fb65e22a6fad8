/*
 * Reads messages, recipients, bodies and attachments out of an open archive through libpff. The
 * methods that serve one message, and WalkFolderMessages for a whole folder, follow one path:
 * check that reading is allowed, take the busy scope and the mutex, then open and read items
 * inside Guarded. ReadMessageRecord and ReadItemAttachments do the work for both routes, with
 * inner guards around body and attachment data so that a fault there keeps what was already read.
 * Once the shared faulted flag is set, items are dropped without release and further reads are
 * refused. Damage is collected as bits in the message and does not fail the read.
 */
#include "archive_guarded.h"
#include "archive_internal.h"
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/guard.h"
#include "mail_engine/partial.h"

#include "platform/strings.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <set>

namespace tallowgate {

using detail::Api;
using detail::ItemRef;
using detail::LibError;
using detail::ReleaseItem;

namespace {

// Counts the records read by all archives in the process; only the first 20 get a log line.
std::atomic<std::uint32_t> g_readLogCount{0};
// One-shot switch: exchange returns the old value, so only the first caller sees false and logs.
std::atomic<bool> g_noAttachmentApiLogged{false};

// Strings larger than this are damage, never an allocation.
constexpr std::size_t kMaxPropertySize = 64u << 20;

using SizeFn = int (*)(LibpffItem*, std::size_t*, LibpffError**);
using ReadFn = int (*)(LibpffItem*, std::uint8_t*, std::size_t, LibpffError**);

// The two bodies, read inside the fault guard: only plain data lives in
// the callback; the strings belong to the caller and are sized before each
// read, with the size checked against the archive's own size.
struct BodyContext {
    LibpffItem* item;
    // Upper limit in bytes for each body, checked before the string is sized.
    std::uint64_t maxSize;
    std::string html;
    std::string plain;
    // Shared by both bodies and set when either is over the limit or cannot be allocated.
    // ReadMessageRecord then counts a message without any body as lost.
    bool tooLarge;
};

// Asks for the size, sizes the string, then reads into it. The string stays empty when there is no
// body, when it is too large or when the read fails. After a fault in the read it keeps its full
// size, with zeros where nothing was written, so callers pass it through TrimZeros.
void ReadOneBody(LibpffItem* item, SizeFn sizeFn, ReadFn readFn, std::uint64_t maxSize, std::string& out,
                 bool& tooLarge) {
    LibpffError* error = nullptr;
    std::size_t size = 0;
    if (sizeFn(item, &size, &error) == 1 && size > 0) {
        if (size > maxSize) {
            tooLarge = true;
        } else {
            bool allocated = true;
            // An allocation failure ends here, so a failed HTML body does not stop the plain one
            // from being tried.
            try {
                out.assign(size, '\0');
            } catch (...) {
                allocated = false;
                tooLarge = true;
            }
            // A failed read would otherwise leave a string of zeros that looks like a body.
            if (allocated && readFn(item, reinterpret_cast<std::uint8_t*>(out.data()), size, &error) != 1) out.clear();
        }
    }
    FreeLibpffError(error);
}

// Reads HTML first, so a fault there leaves the plain body unread.
void GuardedReadBodies(void* context) {
    auto* c = static_cast<BodyContext*>(context);
    const LibpffApi& api = Api();
    ReadOneBody(c->item, api.message_get_html_body_size, api.message_get_html_body, c->maxSize, c->html, c->tooLarge);
    ReadOneBody(c->item, api.message_get_plain_text_body_size, api.message_get_plain_text_body, c->maxSize, c->plain,
                c->tooLarge);
}

struct AttachmentReadContext {
    LibpffItem* attachment;
    std::uint8_t* buffer;
    std::uint64_t size;
    // Bytes received so far. The context lives with the caller, so this count can still be read
    // after a fault.
    std::uint64_t done;
    bool stopped;
};

// Repeats the read because one call may return fewer bytes than asked for. With a size of 10000
// and a first result of 8192, the second call writes at offset 8192 and asks for 1808.
void GuardedReadAttachmentData(void* context) {
    auto* c = static_cast<AttachmentReadContext*>(context);
    const LibpffApi& api = Api();
    while (c->done < c->size) {
        LibpffError* error = nullptr;
        const ssize_t n = api.attachment_data_read_buffer(c->attachment, c->buffer + c->done,
                                                          static_cast<std::size_t>(c->size - c->done), &error);
        FreeLibpffError(error);
        // Zero counts as the end as well as a negative result; without that, a stream that stops
        // early would loop forever.
        if (n <= 0) {
            c->stopped = true;
            break;
        }
        c->done += static_cast<std::uint64_t>(n);
    }
}

// Reads one UTF-8 string by asking for its size and then its bytes. With record set, the value
// comes from record set number set; otherwise it comes from the message and set is ignored. Each
// failure gives an empty string, so callers cannot tell a missing value from an unreadable one.
std::string ReadString(LibpffItem* item, int set, std::uint32_t type, bool record) {
    const LibpffApi& api = Api();
    LibError e;
    std::size_t size = 0;
    const int rc = record ? api.item_get_entry_value_utf8_string_size(item, set, type, &size, 0, &e)
                          : api.message_get_entry_value_utf8_string_size(item, type, &size, &e);
    // The size includes the closing zero, so a record string of size 1 holds no text.
    if (rc != 1 || size == 0 || (record && size <= 1) || size > kMaxPropertySize) return std::string();
    std::string value;
    try {
        value.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return std::string();
    }
    auto* buffer = reinterpret_cast<std::uint8_t*>(value.data());
    const int read = record ? api.item_get_entry_value_utf8_string(item, set, type, buffer, size, 0, &e)
                            : api.message_get_entry_value_utf8_string(item, type, buffer, size, &e);
    if (read != 1) return std::string();
    // The buffer was sized with room for the closing zero, which must not stay in the returned
    // text.
    detail::TrimZeros(value);
    return value;
}

}  // namespace

// Also used on attachment items, for their names and types.
std::string GetMessageString(LibpffItem* item, std::uint32_t type) {
    if (item == nullptr) return std::string();
    return ReadString(item, 0, type, false);
}

std::string GetItemRecordString(LibpffItem* item, int set, std::uint32_t type) {
    const LibpffApi& api = Api();
    // The library may lack these entry points, so both pointers are tested before ReadString calls
    // them.
    if (item == nullptr || !api.item_get_entry_value_utf8_string_size || !api.item_get_entry_value_utf8_string) {
        return std::string();
    }
    return ReadString(item, set, type, true);
}

// Like GetItemRecordString, but the bytes are returned untrimmed, because zeros at the end belong
// to binary data.
std::string GetItemRecordBinary(LibpffItem* item, int set, std::uint32_t type) {
    const LibpffApi& api = Api();
    if (item == nullptr || !api.item_get_entry_value_binary_data_size || !api.item_get_entry_value_binary_data) {
        return std::string();
    }
    LibError e;
    std::size_t size = 0;
    if (api.item_get_entry_value_binary_data_size(item, set, type, &size, 0, &e) != 1 || size == 0 ||
        size > kMaxPropertySize) {
        return std::string();
    }
    std::string value(size, '\0');
    if (api.item_get_entry_value_binary_data(item, set, type, reinterpret_cast<std::uint8_t*>(value.data()), size, 0,
                                             &e) != 1) {
        return std::string();
    }
    return value;
}

// Returns 0 when the time is absent or unreadable. WalkFolderMessages relies on this to fall back
// to another time.
std::uint64_t GetItemFileTime(LibpffItem* item, std::uint32_t type) {
    const LibpffApi& api = Api();
    if (item == nullptr || api.item_get_entry_value_filetime == nullptr) return 0;
    LibError e;
    std::uint64_t value = 0;
    if (api.item_get_entry_value_filetime(item, 0, type, &value, 0, &e) != 1) return 0;
    return value;
}

// Returns 0 when the identifier cannot be had, so callers must treat 0 as unknown.
std::uint32_t GetItemIdentifier(LibpffItem* item) {
    const LibpffApi& api = Api();
    if (item == nullptr || api.item_get_identifier == nullptr) return 0;
    LibError e;
    std::uint32_t id = 0;
    return api.item_get_identifier(item, &id, &e) == 1 ? id : 0;
}

std::uint32_t GetItemParentIdentifier(LibpffItem* item) {
    const LibpffApi& api = Api();
    if (item == nullptr || api.item_get_parent_identifier == nullptr) return 0;
    LibError e;
    std::uint32_t id = 0;
    return api.item_get_parent_identifier(item, &id, &e) == 1 ? id : 0;
}

// Appends the usable recipients to out and returns the number of table rows, not the number kept.
// The difference matters: ReadMessageRecord takes rows above 0 with an empty list as damage, while
// 0 means no readable recipients table or an empty one.
int ReadRecipients(LibpffItem* item, std::vector<PstRecipient>& out, bool dedupe) {
    const LibpffApi& api = Api();
    if (!api.HasRecipients()) return 0;
    LibpffItem* table = nullptr;
    {
        LibError e;
        if (api.message_get_recipients(item, &table, &e) != 1 || table == nullptr) return 0;
    }
    // Owns the table from here on, so each return below releases it.
    ItemRef tableRef(table);
    int rows = 0;
    {
        LibError e;
        if (api.item_get_number_of_record_sets(table, &rows, &e) != 1 || rows <= 0) return 0;
    }
    std::set<std::string> keys;
    for (int i = 0; i < rows; ++i) {
        PstRecipient r;
        r.displayName = GetItemRecordString(table, i, 0x3001);
        r.addressType = GetItemRecordString(table, i, 0x3002);
        r.emailAddress = GetItemRecordString(table, i, 0x3003);
        r.smtpAddress = GetItemRecordString(table, i, 0x39FE);
        LibError e;
        std::uint32_t type = 0;
        if (api.item_get_entry_value_32bit(table, i, 0x0C15, &type, 0, &e) == 1) r.recipientType = static_cast<int>(type);
        // A row with only an address type names nobody and is left out.
        if (r.displayName.empty() && r.emailAddress.empty() && r.smtpAddress.empty()) continue;
        if (dedupe) {
            // The recipient type opens the key, so the same person listed under two types is kept
            // twice. Zero bytes separate the parts; without them "ab" with "c" and "a" with "bc"
            // would give the same key. Text is compared without ASCII case.
            std::string key = std::to_string(r.recipientType);
            for (const std::string* part : {&r.addressType, &r.emailAddress, &r.smtpAddress, &r.displayName}) {
                key += '\0';
                key += platform::AsciiLower(*part);
            }
            key += '\0';
            // Added as raw bytes, so rows with equal text but different binary values stay
            // separate.
            key += GetItemRecordBinary(table, i, 0x0FF9);
            if (!keys.insert(key).second) continue;
        }
        out.push_back(std::move(r));
    }
    return rows;
}

// Reads one message into a fresh PstMessage. Once the item has been opened the result is true,
// even if reading it faulted or ran out of memory; the caller must look at damageFlags to learn
// what is missing.
bool PstArchive::ReadMessage(const PstMessageInfo& info, PstMessage& message, std::string& error) {
    error.clear();
    message = PstMessage();
    message.folderIndex = info.folderIndex;
    message.ordinal = info.ordinal;
    // Starts from the flags already known for this entry; later steps only add bits.
    message.damageFlags = info.flags;
    message.synthetic = info.synthetic;
    if (!CanReadEntries(false, error)) return false;
    detail::BusyScope busyScope(busy);
    std::lock_guard lock(mutex);
    // Declared outside the guarded call so that it outlives a fault and can be emptied before its
    // destructor runs.
    ItemRef itemRef;
    // Tells a fault while opening, which is an error, from one while reading, which leaves a
    // partial message.
    bool found = false;
    bool ok = true;
    try {
        ok = Guarded("message_read", [&] {
            found = OpenEntryItems(info, itemRef, error);
            if (found) ReadMessageRecord(itemRef.item, message);
        });
    } catch (const std::bad_alloc&) {
        // Fields stored before memory ran out are kept.
        message.damageFlags |= damage::kBodyLost;
    }
    // Must come before itemRef leaves scope, or the item would be released into a faulted library.
    DropIfFaulted(itemRef);
    if (!ok) {
        if (!found) {
            error = detail::kFaultedText;
            return false;
        }
        MarkFaultedRead(message);
    }
    return found;
}

// Adds the damage bits that follow from a read cut short. Attachments are marked only if the
// message flags were read and have bit 0x10: 0x11 qualifies, 0x01 does not. It only sets bits, so
// running it both in ReadMessageRecord and in ReadMessage does no harm.
void PstArchive::MarkFaultedRead(PstMessage& message) {
    if (message.htmlBody.empty() && message.plainBody.empty()) message.damageFlags |= damage::kBodyLost;
    if (message.hasMessageFlags && (message.messageFlags & 0x10) != 0) {
        message.damageFlags |= damage::kAttachmentIncomplete;
    }
}

// Fills the message in place and adds to the damageFlags the caller has set. ReadMessage and
// ReadFolderMessages both call it with the mutex held and inside Guarded. Strings and times come
// first, so they survive a fault in the bodies, recipients or attachments that follow.
void PstArchive::ReadMessageRecord(LibpffItem* item, PstMessage& message) {
    const LibpffApi& api = Api();
    // The library counts zero-filled blocks for the whole file, so this message's share is the
    // difference between the counts before and after reading it: 7 before and 9 after means two
    // gaps were filled here.
    bool counting = false;
    std::uint32_t zeroBefore = 0;
    if (api.file_get_number_of_zero_filled_blocks != nullptr && file != nullptr) {
        LibError e;
        if (api.file_get_number_of_zero_filled_blocks(file, &zeroBefore, &e) != 1) zeroBefore = 0;
        counting = true;
    }
    // Paired by position with types below: entry 1 is the subject and 0x0037. A new field needs an
    // entry at the same place in both arrays.
    std::string* const strings[] = {&message.transportHeaders,
                                    &message.subject,
                                    &message.messageClass,
                                    &message.senderName,
                                    &message.senderAddressType,
                                    &message.senderAddress,
                                    &message.senderSmtpAddress,
                                    &message.sentRepresentingName,
                                    &message.sentRepresentingAddressType,
                                    &message.sentRepresentingAddress,
                                    &message.sentRepresentingSmtpAddress,
                                    &message.displayTo,
                                    &message.displayCc,
                                    &message.displayBcc,
                                    &message.internetMessageId,
                                    &message.inReplyTo,
                                    &message.references,
                                    &message.conversationTopic};
    const std::uint32_t types[] = {0x007D, 0x0037, 0x001A, 0x0C1A, 0x0C1E, 0x0C1F, 0x5D01, 0x0042, 0x0064,
                                   0x0065, 0x5D02, 0x0E04, 0x0E03, 0x0E02, 0x1035, 0x1042, 0x1039, 0x0070};
    // The bound comes from types alone, so strings must not be shorter.
    for (std::size_t i = 0; i < std::size(types); ++i) *strings[i] = GetMessageString(item, types[i]);
    message.subject = StripSubjectPrefix(message.subject);
    message.submitTime = GetItemFileTime(item, 0x0039);
    message.deliveryTime = GetItemFileTime(item, 0x0E06);
    message.creationTime = GetItemFileTime(item, 0x3007);
    {
        LibError e;
        std::uint32_t flags = 0;
        // hasMessageFlags keeps flags that are truly 0 apart from flags that could not be read.
        if (api.item_get_entry_value_32bit(item, 0, 0x0E07, &flags, 0, &e) == 1) {
            message.messageFlags = flags;
            message.hasMessageFlags = true;
        }
    }
    // The bodies have a guard of their own, so a fault in them returns here with the strings and
    // times intact and with whatever body text had arrived.
    BodyContext bodies{item, MaxStringSize(), std::string(), std::string(), false};
    std::uint32_t code = 0;
    const bool bodiesOk = RunGuarded(GuardedReadBodies, &bodies, &code);
    detail::TrimZeros(bodies.html);
    detail::TrimZeros(bodies.plain);
    message.htmlBody = std::move(bodies.html);
    message.plainBody = std::move(bodies.plain);
    int rows = 0;
    if (!bodiesOk) {
        // The library state may be broken: nothing more is asked of it.
        NoteFault("message_body", code);
        MarkFaultedRead(message);
    } else {
        rows = ReadRecipients(item, message.recipients, dedupeAndMarkPartial);
        // Rows exist but none could be used, which differs from a message sent to nobody.
        if (rows > 0 && message.recipients.empty()) message.damageFlags |= damage::kTableRows | damage::kRecipients;
        if (api.HasAttachments()) {
            ReadItemAttachments(
                item, [&message](const XfaAttachment& a) { message.attachments.push_back(a); }, &message.damageFlags);
        } else if (!g_noAttachmentApiLogged.exchange(true)) {
            LogEvent("dnmw_source", "libpff has no attachment API - messages exported without attachments");
        }
    }
    // An absent body is not damage in itself, since a message may really be empty. It counts as
    // lost when the size recorded in the message exceeds its attachments by more than 4096 bytes.
    // With 15000 bytes of attachments, a size of 20000 is above 19096 and marks the body lost,
    // while 19000 does not.
    if (message.htmlBody.empty() && message.plainBody.empty()) {
        std::uint64_t sum = 0;
        for (const auto& a : message.attachments) sum += a.data.size();
        std::uint32_t size = 0;
        if (bodiesOk) {
            LibError e;
            if (api.item_get_entry_value_32bit(item, 0, 0x0E08, &size, 0, &e) != 1) size = 0;
        }
        if (message.synthetic || static_cast<std::uint64_t>(size) > sum + 4096 || !bodiesOk || bodies.tooLarge) {
            message.damageFlags |= damage::kBodyLost;
        }
    }
    if (counting && bodiesOk) {
        LibError e;
        // Starting from the earlier count makes a failed query look like no change.
        std::uint32_t zeroAfter = zeroBefore;
        if (api.file_get_number_of_zero_filled_blocks(file, &zeroAfter, &e) != 1) zeroAfter = zeroBefore;
        if (zeroAfter > zeroBefore) {
            message.damageFlags |= damage::kZeroFilled;
            // The count does not say where the gap lies, so the attachments of this message are
            // marked as well.
            if (!message.attachments.empty()) message.damageFlags |= damage::kAttachmentIncomplete;
        }
    }
    // Must follow every step that adds damage bits, because the banner text is built from the
    // flags as they stand now.
    if (dedupeAndMarkPartial) MarkPartialMessage(message);
    if (g_readLogCount.fetch_add(1) < 20) {
        char text[320];
        // Logs sizes, counts and presence, not message content. The three date digits are submit,
        // delivery and creation time, so dates=110 means only the creation time is absent.
        std::snprintf(text, sizeof text,
                      "folder=%d msg=%d hdr=%zu subj=%zu html=%zu text=%zu recip_rows=%d recip_kept=%zu att=%zu "
                      "flags=%s dates=%d%d%d",
                      message.folderIndex, message.ordinal, message.transportHeaders.size(), message.subject.size(),
                      message.htmlBody.size(), message.plainBody.size(), rows, message.recipients.size(),
                      message.attachments.size(), message.hasMessageFlags ? "y" : "n", message.submitTime != 0,
                      message.deliveryTime != 0, message.creationTime != 0);
        LogEvent("dnmw_source", text);
    }
}

// Goes through the attachments one by one; a bad one sets damage bits and the next is still tried.
// The attachment functions are used without a pointer test, so callers check HasAttachments first.
// damageFlags may be null when the caller does not want the bits.
void PstArchive::ReadItemAttachments(LibpffItem* item, const AttachmentSink& sink, std::uint32_t* damageFlags) {
    const LibpffApi& api = Api();
    auto raise = [damageFlags](std::uint32_t bits) {
        if (damageFlags != nullptr) *damageFlags |= bits;
    };
    int count = 0;
    {
        LibError e;
        if (api.message_get_number_of_attachments(item, &count, &e) != 1 || count <= 0) return;
    }
    // Tested before each round, so no attachment is requested after a fault.
    for (int i = 0; i < count && !faulted.load(); ++i) {
        LibpffItem* attachment = nullptr;
        {
            LibError e;
            if (api.message_get_attachment(item, i, &attachment, &e) != 1 || attachment == nullptr) {
                raise(damage::kAttachmentIncomplete);
                continue;
            }
        }
        ItemRef attachmentRef(attachment);
        if (api.attachment_get_type != nullptr) {
            int kind = 0;
            {
                LibError e;
                // An unknown kind is handled as ordinary data.
                if (api.attachment_get_type(attachment, &kind, &e) != 1) kind = 0;
            }
            if (kind == 'i') {
                // An attached message: its "data" is the library's internal
                // property block, never a file for the user. It becomes a
                // mail file of its own, whatever embeddedMessagesAsEml says,
                // so that nothing attached is lost; one that cannot be
                // converted marks the message.
                XfaAttachment converted;
                if (EmbeddedMessageToEml(attachment, converted, damageFlags)) {
                    if (sink) sink(converted);
                } else {
                    raise(damage::kAttachmentIncomplete);
                }
                if (faulted.load()) attachmentRef.item = nullptr;  // not handed back to a library that faulted
                continue;
            }
        }
        std::uint64_t size = 0;
        {
            LibError e;
            if (api.attachment_get_data_size(attachment, &size, &e) != 1 || size == 0) {
                // No data but a file name means the attachment survives by name only. With
                // neither, it is skipped without a mark.
                if (!GetMessageString(attachment, 0x3707).empty()) raise(damage::kAttachmentNameOnly);
                continue;
            }
        }
        // Attachment data is stored whole in the file: a larger size is damage.
        if (size > fileSize) {
            raise(damage::kAttachmentIncomplete);
            continue;
        }
        std::string data;
        // A size within the file size can still be more than memory allows; only this attachment
        // is given up.
        try {
            data.assign(static_cast<std::size_t>(size), '\0');
        } catch (const std::bad_alloc&) {
            raise(damage::kAttachmentIncomplete);
            continue;
        }
        // The string is zero-filled beforehand, so bytes that never arrive stay zero.
        AttachmentReadContext context{attachment, reinterpret_cast<std::uint8_t*>(data.data()), size, 0, false};
        std::uint32_t code = 0;
        if (!RunGuarded(GuardedReadAttachmentData, &context, &code)) {
            NoteFault("attachment_read", code);
            attachmentRef.item = nullptr;  // not handed back to a library that faulted
        }
        // Nothing arrived, so no file of pure zeros is passed on.
        if (context.done == 0) {
            raise(damage::kAttachmentNameOnly | damage::kAttachmentIncomplete);
            continue;
        }
        // A short read keeps its full length: with 8192 of 10000 bytes read, the last 1808 are
        // zeros and both bits are set.
        if (context.done < size) raise(damage::kZeroFilled | damage::kAttachmentIncomplete);
        // The name and type would need more library calls, so after a fault the data is not
        // delivered.
        if (faulted.load()) continue;
        XfaAttachment a;
        a.fileName = GetMessageString(attachment, 0x3707);
        a.mimeType = GetMessageString(attachment, 0x370E);
        a.contentId = GetMessageString(attachment, 0x3712);
        // Having a content id is the only test for an inline attachment.
        a.isInline = !a.contentId.empty();
        a.data = std::move(data);
        if (sink) sink(a);
    }
}

// Emptying the reference gives up ownership without a release. The cached folder goes too, as it
// came from the same library.
void PstArchive::DropIfFaulted(ItemRef& item) {
    if (!faulted.load()) return;
    // Items are not handed back to a library that faulted.
    item.item = nullptr;
    ForgetCachedFolder();
}

// Gate for the reading methods, used before they take the mutex. After a fault it refuses new
// reads with the fault text.
bool PstArchive::CanReadEntries(bool needAttachments, std::string& error) const {
    if (!isOpen) {
        error = "Archive is not open.";
        return false;
    }
    if (needAttachments && !Api().HasAttachments()) {
        error = "This libpff build does not support reading attachments.";
        return false;
    }
    if (faulted.load()) {
        error = detail::kFaultedText;
        return false;
    }
    return true;
}

// Finds the message by its source kind and its position within that source. The folder pointer is
// borrowed and not released here; only the message item is handed to the caller's reference. Each
// failure sets error.
bool PstArchive::OpenEntryItems(const PstMessageInfo& info, ItemRef& item, std::string& error) {
    LibpffItem* folder = nullptr;
    if (!UseFolderItem(info.folderIndex, folder)) {
        error = "Folder item unavailable.";
        return false;
    }
    if (!GetChildItem(folder, info.sourceKind, info.ordinal, item.item)) {
        error = "Message not found in folder.";
        return false;
    }
    return true;
}

// Reads only the two bodies and reports no damage bits. After a fault the outputs hold whatever
// had been read. It takes no lock itself.
void PstArchive::ReadPreviewBodies(LibpffItem* item, std::string& html, std::string& plain) {
    BodyContext bodies{item, MaxStringSize(), std::string(), std::string(), false};
    std::uint32_t code = 0;
    if (!RunGuarded(GuardedReadBodies, &bodies, &code)) NoteFault("message_body", code);
    detail::TrimZeros(bodies.html);
    detail::TrimZeros(bodies.plain);
    html = std::move(bodies.html);
    plain = std::move(bodies.plain);
}

// Delivers one message's attachments to the sink, which runs while the mutex is held. Damage is
// not reported, and a fault after the message was opened still returns true with what was
// delivered so far.
bool PstArchive::ReadAttachments(const PstMessageInfo& info, const AttachmentSink& sink, std::string& error) {
    error.clear();
    if (!CanReadEntries(true, error)) return false;
    detail::BusyScope busyScope(busy);
    std::lock_guard lock(mutex);
    ItemRef itemRef;
    bool found = false;
    try {
        const bool ok = Guarded("attachment_read", [&] {
            found = OpenEntryItems(info, itemRef, error);
            if (found) ReadItemAttachments(itemRef.item, sink, nullptr);
        });
        DropIfFaulted(itemRef);
        if (!ok && !found) error = detail::kFaultedText;
    } catch (const std::exception& ex) {
        error = std::string("Reading attachments failed: ") + ex.what();
        return false;
    }
    return found;
}

// Calls visit for each mail item of a folder, with the mutex held, until visit returns false or
// the library faults. The result is true once the folder was opened, even if the walk ended early.
// The item is released after each visit, so visit must not keep the pointer.
bool PstArchive::WalkFolderMessages(int folderIndex, bool needAttachments, std::string& error,
                                    const std::function<bool(LibpffItem*, const PstMessageInfo&)>& visit) {
    error.clear();
    if (!isOpen || folderIndex < 0 || folderIndex >= static_cast<int>(folders.size())) {
        error = "Invalid folder index.";
        return false;
    }
    if (!CanReadEntries(needAttachments, error)) return false;
    detail::BusyScope busyScope(busy);
    std::lock_guard lock(mutex);
    LibpffItem* folderItem = nullptr;
    bool opened = false;
    bool ok = true;
    try {
        ok = Guarded(needAttachments ? "attachment_read" : "message_read", [&] {
            opened = UseFolderItem(folderIndex, folderItem);
            if (!opened) return;
            const PstFolderInfo& folder = folders[static_cast<std::size_t>(folderIndex)];
            // Positions are listed before any item is opened. A synthetic folder takes them from
            // its message index, each with its own source kind; another folder with 3 messages
            // gets ordinals 0, 1 and 2 from kSourceFolder.
            std::vector<std::pair<std::uint8_t, int>> positions;
            if (folder.synthetic) {
                for (int index : folder.messageIndices) {
                    if (index < 0 || index >= static_cast<int>(messages.size())) continue;
                    const auto& m = messages[static_cast<std::size_t>(index)];
                    positions.emplace_back(m.sourceKind, m.ordinal);
                }
            } else {
                // A negative messageCount means the number is not known, so it is counted now.
                const int total =
                    folder.messageCount >= 0 ? folder.messageCount : CountFolderMessages(folderItem, folderIndex);
                for (int i = 0; i < total; ++i) positions.emplace_back(kSourceFolder, i);
            }
            for (const auto& [kind, ordinal] : positions) {
                if (faulted.load()) break;
                LibpffItem* item = nullptr;
                // An item that cannot be opened is passed over and the walk goes on.
                if (!GetChildItem(folderItem, kind, ordinal, item)) continue;
                ItemRef itemRef(item);
                std::uint8_t type = 0;
                {
                    LibError e;
                    // Items that are not mail are skipped but keep their ordinal, so visited
                    // ordinals can have gaps.
                    if (Api().item_get_type(item, &type, &e) != 1 || !IsMailItemType(type)) continue;
                }
                PstMessageInfo info;
                info.folderIndex = folderIndex;
                info.ordinal = ordinal;
                info.sourceKind = kind;
                info.itemType = type;
                info.subject = StripSubjectPrefix(GetMessageString(item, 0x0037));
                info.time = GetItemFileTime(item, 0x0E06);
                // Takes the value ReadMessageRecord stores as submit time when there is no
                // delivery time.
                if (info.time == 0) info.time = GetItemFileTime(item, 0x0039);
                const bool goOn = visit(item, info);
                // Checked before goOn, because the item must be dropped while itemRef is still in
                // scope.
                if (faulted.load()) {
                    DropIfFaulted(itemRef);
                    break;
                }
                if (!goOn) break;
            }
        });
    } catch (const std::exception& ex) {
        error = std::string("Reading the folder failed: ") + ex.what();
        return false;
    }
    // Covers a fault that left the guarded call before the check inside the loop was reached.
    if (faulted.load()) ForgetCachedFolder();
    if (!ok && !opened) {
        error = detail::kFaultedText;
        return false;
    }
    if (!opened) {
        error = "Folder item unavailable.";
        return false;
    }
    return true;
}

// A missing chooser means every message is extracted. Stop ends the walk; an action other than
// Extract skips just that message.
bool PstArchive::ExtractFolderAttachments(int folderIndex, const MessageChooser& chooser, const AttachmentSink& sink,
                                          std::string& error) {
    return WalkFolderMessages(
        folderIndex, true, error,
        [&](LibpffItem* item, const PstMessageInfo& info) {
            const XfaMsgAction action = chooser ? chooser(info) : XfaMsgAction::Extract;
            if (action == XfaMsgAction::Stop) return false;
            if (action == XfaMsgAction::Extract) ReadItemAttachments(item, sink, nullptr);
            return true;
        });
}

// Reads each chosen message in full and passes it to the consumer, whose false result ends the
// walk.
bool PstArchive::ReadFolderMessages(int folderIndex, const MessageChooser& chooser, const MessageConsumer& consumer,
                                    std::string& error) {
    // The index is checked here too, since WalkFolderMessages rejects a bad one only later.
    const bool synthetic = folderIndex >= 0 && folderIndex < static_cast<int>(folders.size()) &&
                           folders[static_cast<std::size_t>(folderIndex)].synthetic;
    return WalkFolderMessages(
        folderIndex, false, error,
        [&](LibpffItem* item, const PstMessageInfo& info) {
            const XfaMsgAction action = chooser ? chooser(info) : XfaMsgAction::Extract;
            if (action == XfaMsgAction::Stop) return false;
            // Without a consumer nothing is read, but the chooser still sees each message.
            if (action != XfaMsgAction::Extract || !consumer) return true;
            // A new message each time; the consumer's reference ends with its call.
            PstMessage message;
            message.folderIndex = info.folderIndex;
            message.ordinal = info.ordinal;
            message.damageFlags = archiveFlags;
            message.synthetic = synthetic;
            ReadMessageRecord(item, message);
            return consumer(info, message);
        });
}

}  // namespace tallowgate
