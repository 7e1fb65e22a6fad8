#pragma once
// The messaging layer's shapes: the column sets of the folder, recipient
// and attachment tables, the properties of the message store and of
// folders, entry ids, and the empty store a new seed holds.

#include "ltp.h"
#include "ndb_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pstwriter {

// Property ids the writer sets or reads.
namespace prop {
inline constexpr std::uint16_t kImportance = 0x0017;
inline constexpr std::uint16_t kMessageClass = 0x001A;
inline constexpr std::uint16_t kSensitivity = 0x0036;
inline constexpr std::uint16_t kSubject = 0x0037;
inline constexpr std::uint16_t kClientSubmitTime = 0x0039;
inline constexpr std::uint16_t kSentRepresentingName = 0x0042;
inline constexpr std::uint16_t kMessageToMe = 0x0057;
inline constexpr std::uint16_t kMessageCcMe = 0x0058;
inline constexpr std::uint16_t kSentRepresentingAddressType = 0x0064;
inline constexpr std::uint16_t kSentRepresentingEmail = 0x0065;
inline constexpr std::uint16_t kConversationTopic = 0x0070;
inline constexpr std::uint16_t kRecipientType = 0x0C15;
inline constexpr std::uint16_t kSenderName = 0x0C1A;
inline constexpr std::uint16_t kSenderAddressType = 0x0C1E;
inline constexpr std::uint16_t kSenderEmail = 0x0C1F;
inline constexpr std::uint16_t kDisplayBcc = 0x0E02;
inline constexpr std::uint16_t kDisplayCc = 0x0E03;
inline constexpr std::uint16_t kDisplayTo = 0x0E04;
inline constexpr std::uint16_t kDeliveryTime = 0x0E06;
inline constexpr std::uint16_t kMessageFlags = 0x0E07;
inline constexpr std::uint16_t kMessageSize = 0x0E08;
inline constexpr std::uint16_t kResponsibility = 0x0E0F;
inline constexpr std::uint16_t kMessageStatus = 0x0E17;
inline constexpr std::uint16_t kAttachSize = 0x0E20;
inline constexpr std::uint16_t kRecordKey = 0x0FF9;
inline constexpr std::uint16_t kObjectType = 0x0FFE;
inline constexpr std::uint16_t kBody = 0x1000;
inline constexpr std::uint16_t kHtml = 0x1013;
inline constexpr std::uint16_t kDisplayName = 0x3001;
inline constexpr std::uint16_t kAddressType = 0x3002;
inline constexpr std::uint16_t kEmailAddress = 0x3003;
inline constexpr std::uint16_t kCreationTime = 0x3007;
inline constexpr std::uint16_t kLastModificationTime = 0x3008;
inline constexpr std::uint16_t kSearchKey = 0x300B;
inline constexpr std::uint16_t kValidFolderMask = 0x35DF;
inline constexpr std::uint16_t kIpmSubtreeEntryId = 0x35E0;
inline constexpr std::uint16_t kIpmWastebasketEntryId = 0x35E3;
inline constexpr std::uint16_t kFinderEntryId = 0x35E7;
inline constexpr std::uint16_t kContentCount = 0x3602;
inline constexpr std::uint16_t kContentUnreadCount = 0x3603;
inline constexpr std::uint16_t kSubfolders = 0x360A;
inline constexpr std::uint16_t kContainerClass = 0x3613;
inline constexpr std::uint16_t kAttachDataBinary = 0x3701;
inline constexpr std::uint16_t kAttachExtension = 0x3703;
inline constexpr std::uint16_t kAttachFilename = 0x3704;
inline constexpr std::uint16_t kAttachMethod = 0x3705;
inline constexpr std::uint16_t kAttachLongFilename = 0x3707;
inline constexpr std::uint16_t kRenderingPosition = 0x370B;
inline constexpr std::uint16_t kAttachMimeTag = 0x370E;
inline constexpr std::uint16_t kAttachContentId = 0x3712;
inline constexpr std::uint16_t kDisplayType = 0x3900;
inline constexpr std::uint16_t kSmtpAddress = 0x39FE;
inline constexpr std::uint16_t kSendRichInfo = 0x3A40;
inline constexpr std::uint16_t kInternetCodepage = 0x3FDE;
inline constexpr std::uint16_t kMessageCodepage = 0x3FFD;
inline constexpr std::uint16_t kSenderSmtpAddress = 0x5D01;
inline constexpr std::uint16_t kSentRepresentingSmtpAddress = 0x5D02;
inline constexpr std::uint16_t kPstPassword = 0x67FF;
inline constexpr std::uint16_t kNameidBucketCount = 0x0001;
}  // namespace prop

/// Message flags: read, has attachments.
inline constexpr std::uint32_t kFlagRead = 0x01;
inline constexpr std::uint32_t kFlagHasAttachment = 0x10;

/// Column tags of the templates a new folder's tables copy.
std::vector<std::uint32_t> HierarchyColumns();
std::vector<std::uint32_t> ContentsColumns();
std::vector<std::uint32_t> AssocContentsColumns();
std::vector<std::uint32_t> SearchContentsColumns();
/// The recipient and attachment tables' template columns and the few more
/// the writer fills.
std::vector<std::uint32_t> RecipientColumns();
std::vector<std::uint32_t> AttachmentColumns();

// Property values.
Bytes Utf16(std::string_view utf8);
Property Int32Prop(std::uint16_t id, std::uint32_t v);
Property BoolProp(std::uint16_t id, bool v);
Property TimeProp(std::uint16_t id, std::uint64_t filetime);
Property StringProp(std::uint16_t id, std::string_view utf8);
Property BinaryProp(std::uint16_t id, Bytes v);

/// The 24-byte entry id of a node in the store with that record key.
Bytes EntryId(const Bytes& recordKey, std::uint32_t nid);

/// A folder's own properties.
std::vector<Property> FolderProperties(std::string_view name, std::uint32_t count, std::uint32_t unread,
                                       bool subfolders, std::string_view containerClass);

/// The cells of a table row taken from an object's properties: one per
/// column the object has a value for.
TableRow RowFromProperties(std::uint32_t rowId, const std::vector<Property>& props,
                           const std::vector<std::uint32_t>& columns);

/// Writes a node whose content is a property context or table.
void AddContentNode(NdbWriter& writer, std::uint32_t nid, std::uint32_t parent, const NodeContent& content);

/// Writes an empty store: the message store, the name map, the root folder
/// with the top of the personal folders, the search root, the spam search
/// folder and the deleted items folder, the table templates and the search
/// queues. `recordKey` is the store's 16-byte identity.
void WriteEmptyStore(NdbWriter& writer, const Bytes& recordKey, std::string_view displayName);

/// 16 bytes from the system's random source.
Bytes RandomKey();

}  // namespace pstwriter
