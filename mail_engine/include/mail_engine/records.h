#pragma once
// The plain records that carry what the engine reads from an archive to
// the rest of the program: a folder, a message-list entry, a fully read
// message, a recipient row and an attachment. Text fields are UTF-8 byte
// strings; folder names and paths are wide because the window shows them.
// Times are FILETIME values (100-ns ticks since 1601-01-01 UTC).

#include <cstdint>
#include <string>
#include <vector>

namespace tallowgate {

/// Damage flags of list entries (`PstMessageInfo::flags`) and messages
/// (`PstMessage::damageFlags`).
namespace damage {
/// An attachment has a file name but no readable data size (or size 0).
inline constexpr std::uint32_t kAttachmentNameOnly = 0x0008;
/// The library had to fill data blocks with zeros while the message was read.
inline constexpr std::uint32_t kZeroFilled = 0x0010;
/// The list entry has no subject, sender, display To, size or time.
inline constexpr std::uint32_t kNoProperties = 0x0020;
/// The library judged the whole archive file damaged when it was opened.
inline constexpr std::uint32_t kArchiveCorrupted = 0x0080;
/// A folder table was damaged: set on the entries of a folder whose
/// sub-folder table (or one of its sub-folders) could not be read.
inline constexpr std::uint32_t kFolderTable = 0x0100;
/// A table had rows but none of them was usable (set with kRecipients).
inline constexpr std::uint32_t kTableRows = 0x0200;
/// Both bodies are gone although the message should have had text.
inline constexpr std::uint32_t kBodyLost = 0x0400;
/// An attachment could not be opened or came back incomplete.
inline constexpr std::uint32_t kAttachmentIncomplete = 0x0800;
/// The recipient table could not be read.
inline constexpr std::uint32_t kRecipients = 0x1000;
/// The entry was found by the recovery scan.
inline constexpr std::uint32_t kRecovered = 0x2000;
}  // namespace damage

/// Library item types of the two kinds of mail item, and of a folder.
inline constexpr std::uint8_t kItemTypeMailA = 11;
inline constexpr std::uint8_t kItemTypeMailB = 12;
inline constexpr std::uint8_t kItemTypeFolder = 14;

inline bool IsMailItemType(std::uint8_t type) { return type == kItemTypeMailA || type == kItemTypeMailB; }

/// Where a list entry's item lives: a folder's sub-message, an item of the
/// recovery scan, or an orphan item.
enum SourceKind : std::uint8_t { kSourceFolder = 0, kSourceRecovered = 1, kSourceOrphan = 2 };

/// One folder of the open archive (an element of the folder list).
struct PstFolderInfo {
    std::int32_t index = -1;          ///< its own position in the folder list
    std::int32_t parent = -1;         ///< parent folder index; -1 for the top folder
    std::wstring name;                ///< display name
    std::wstring path;                ///< names from the top folder down, joined by "\"
    std::int32_t messageCount = -1;   ///< message items of the folder; -1 while not counted
    bool selected = true;             ///< the folder's check box (export selection)
    std::int32_t ordinal = 0;         ///< position among the parent's sub-folders
    bool synthetic = false;           ///< exists only in the archive object
    std::uint32_t nodeId = 0;         ///< library node identifier; 0 when unknown
    std::int32_t unreadableMessages = 0;
    std::int32_t unreadableSubfolders = 0;
    bool inLostAndFound = false;
    bool fullyLoaded = false;         ///< every message is in the archive's message list
    std::int32_t loadedCount = 0;     ///< start of the next page
    std::vector<std::int32_t> messageIndices;  ///< positions in the archive's message list
    /// Damage met while walking the folder (kFolderTable: its sub-folder
    /// table, or a sub-folder in it, could not be read); its list entries
    /// carry it.
    std::uint32_t damageFlags = 0;
    /// Reached through the parent's item tree because the parent's
    /// sub-folder table failed: `ordinal` is a position among the parent's
    /// sub-items, not among its sub-folders.
    bool viaItemTree = false;
};

/// One entry of a message list: enough for a list row and to find the
/// message again.
struct PstMessageInfo {
    std::int32_t folderIndex = -1;
    std::int32_t ordinal = -1;        ///< sub-message index, or index among recovered/orphan items
    std::uint8_t sourceKind = kSourceFolder;
    std::uint8_t itemType = 0;
    std::string subject;              ///< 0x0037, prefix marker removed
    std::string senderName;           ///< 0x0C1A
    std::string senderAddress;        ///< 0x0C1F
    std::string displayTo;            ///< 0x0E04
    std::uint32_t size = 0;           ///< 0x0E08
    std::uint64_t time = 0;           ///< 0x0E06, else 0x0039 (FILETIME)
    std::int32_t attachmentCount = -1;  ///< -1 when not counted
    bool hasAttachments = false;      ///< bit 0x10 of 0x0E07
    bool synthetic = false;
    std::uint32_t nodeId = 0;
    std::uint32_t parentNodeId = 0;
    std::uint32_t flags = 0;          ///< damage flags known at list time
};

/// One row of a message's recipient table.
struct PstRecipient {
    std::string displayName;   ///< 0x3001
    std::string addressType;   ///< 0x3002
    std::string emailAddress;  ///< 0x3003
    std::string smtpAddress;   ///< 0x39FE
    std::int32_t recipientType = 1;  ///< 0x0C15: 1 To, 2 Cc, 3 Bcc
};

/// One attachment with its data.
struct XfaAttachment {
    std::string fileName;   ///< 0x3707
    std::string mimeType;   ///< 0x370E
    std::string contentId;  ///< 0x3712
    bool isInline = false;  ///< true when contentId is not empty
    std::string data;       ///< the data bytes
};

/// One fully read message.
struct PstMessage {
    std::string transportHeaders;             ///< 0x007D
    std::string subject;                      ///< 0x0037, prefix marker removed
    std::string messageClass;                 ///< 0x001A
    std::string senderName;                   ///< 0x0C1A
    std::string senderAddressType;            ///< 0x0C1E
    std::string senderAddress;                ///< 0x0C1F
    std::string senderSmtpAddress;            ///< 0x5D01
    std::string sentRepresentingName;         ///< 0x0042
    std::string sentRepresentingAddressType;  ///< 0x0064
    std::string sentRepresentingAddress;      ///< 0x0065
    std::string sentRepresentingSmtpAddress;  ///< 0x5D02
    std::string displayTo;                    ///< 0x0E04
    std::string displayCc;                    ///< 0x0E03
    std::string displayBcc;                   ///< 0x0E02
    std::string internetMessageId;            ///< 0x1035
    std::string inReplyTo;                    ///< 0x1042
    std::string references;                   ///< 0x1039
    std::string conversationTopic;            ///< 0x0070
    std::uint64_t submitTime = 0;             ///< 0x0039
    std::uint64_t deliveryTime = 0;           ///< 0x0E06
    std::uint64_t creationTime = 0;           ///< 0x3007
    std::uint32_t messageFlags = 0;           ///< 0x0E07
    bool hasMessageFlags = false;             ///< 0x0E07 could be read
    std::string htmlBody;                     ///< trailing zero bytes removed
    std::string plainBody;                    ///< trailing zero bytes removed
    std::vector<PstRecipient> recipients;     ///< in row order
    std::vector<XfaAttachment> attachments;   ///< in attachment order
    std::int32_t folderIndex = -1;
    std::int32_t ordinal = -1;
    std::uint32_t damageFlags = 0;
    bool synthetic = false;
};

/// The subject without its prefix marker: a subject of at least two bytes
/// whose first byte is 0x01 loses its first two bytes.
std::string StripSubjectPrefix(const std::string& subject);

}  // namespace tallowgate
