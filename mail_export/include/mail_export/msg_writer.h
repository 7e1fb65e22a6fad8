#pragma once
// Writing a message read from an archive as an Outlook message file: a
// compound file with a property stream and one stream per variable-size
// property at the top, an empty named-property storage, and one storage per
// recipient and per attachment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

struct PstMessage;
struct PstRecipient;

struct MsgWriteOptions {
    std::uint8_t keepInlineImages = 1;  ///< 0: drop picture tags from the HTML and the inline attachments
    std::uint8_t skipAttachments = 0;   ///< non-zero: write no attachment at all
};

struct MsgWriteStats {
    std::uint64_t fileSize = 0;
    std::uint32_t recipientsWritten = 0;
    std::uint32_t attachmentsWritten = 0;
};

/// One value stream of a property storage.
struct MsgStream {
    std::wstring name;
    std::string data;
};

/// The content of one property storage while it is built: the 16-byte
/// property entries in the order they were added, and their value streams.
struct MsgPropertySet {
    std::string entries;
    std::vector<MsgStream> streams;

    /// A Unicode string property (UTF-8 in) and its stream; nothing when empty.
    void AddString(std::uint16_t id, std::string_view text);
    /// A binary property and its stream; nothing when empty.
    void AddBinary(std::uint16_t id, std::string_view bytes);
};

inline constexpr std::uint16_t kMsgTypeInt32 = 0x0003;
inline constexpr std::uint16_t kMsgTypeFileTime = 0x0040;
inline constexpr std::uint16_t kMsgTypeString = 0x001F;
inline constexpr std::uint16_t kMsgTypeBinary = 0x0102;

/// Appends one 16-byte property entry (flags 6: readable and writable).
void AppendPropertyEntry(std::string& entries, std::uint16_t id, std::uint16_t type, std::uint32_t valueLow,
                         std::uint32_t valueHigh);

/// "__substg1.0_IIIITTTT" with the id and type in upper-case hex.
std::wstring MakeSubstgName(std::uint16_t id, std::uint16_t type);

/// UTF-16LE bytes of a UTF-8 text, without a terminator.
std::string Utf8ToUtf16Bytes(std::string_view text);

/// The display names of one recipient kind (any kind but 2 and 3 counts as
/// 1), each falling back to the SMTP and then the plain address, joined by "; ".
std::string BuildDisplayList(const std::vector<PstRecipient>& recipients, int kind);

/// The one-off entry identifier of an address (Unicode form).
std::string MakeOneOffEntryId(std::string_view displayName, std::string_view addressType,
                              std::string_view emailAddress);

/// "TYPE:ADDRESS" in upper case with one NUL byte ("SMTP" when no type).
std::string MakeSearchKey(std::string_view addressType, std::string_view emailAddress);

/// The HTML without its picture tags.
std::string StripHtmlImages(std::string_view html);

/// Writes `message` to `path`. The file is built completely and then put in
/// place in one step, so a failure leaves neither a partial file nor a lost
/// earlier file at `path`. False with an English text in `error` (when given)
/// on failure; `stats` (when given) is zeroed first and keeps the counts
/// reached. `options` is required.
bool WriteMsgFile(const PstMessage& message, const std::wstring& path, const MsgWriteOptions* options,
                  MsgWriteStats* stats, std::string* error);

}  // namespace tallowgate
