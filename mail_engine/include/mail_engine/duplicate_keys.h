#pragma once
// Duplicate messages in a collected message list: a text key per message
// from the parts the caller selects (normalised subject, sender address,
// body hash, recipients, time, attachment names), groups of equal keys, and
// in each group one message kept and the others marked as duplicates. The
// body hash is also what the message collection stores for each message.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallowgate {

/// A flat summary of one mail item, as the message collection makes it.
struct CollectedPstMessage {
    std::wstring folderPath;         ///< names from the mail root down, joined by "\"; empty in the root
    std::int32_t messageIndex = 0;   ///< position among all sub-items of its folder (every type counts)
    std::int32_t sequence = 0;       ///< running number in the collection, in walk order
    std::string subject;             ///< 0x0037 without its prefix marker
    std::string senderAddress;       ///< 0x0C1F
    std::string recipientsKey;       ///< display-To names, trimmed, lower-cased, sorted, joined by ";"
    std::string attachmentNamesKey;  ///< attachment file names, lower-cased, sorted, joined by "|"
    std::uint64_t bodyHash = 0;      ///< HashMessageBody of the HTML body and the plain body
    std::uint64_t time = 0;          ///< FILETIME of delivery, else of submission, else 0
    std::int64_t size = 0;           ///< 0x0E08, 0 when unreadable
    std::string displaySubject;      ///< a second copy of subject
    std::string senderKey;           ///< senderAddress, else the sender name
    std::string isoDate;             ///< FormatIsoDate(time)
};

/// Which parts make the key, and which message of a group is kept.
struct DuplicateKeyOptions {
    bool subject = false;
    bool sender = false;
    bool bodyHash = false;
    bool recipients = false;
    bool date = false;
    bool attachments = false;
    bool stripPrefixes = false;  ///< "Re:", "Fw:" and "Fwd:" prefixes leave the subject
    int keep = 0;                ///< 1 the oldest, 2 the newest, any other value the first in list order
};

/// Per message: 0 not in a duplicate group, 1 kept, 2 duplicate.
inline constexpr std::uint32_t kDuplicateNone = 0;
inline constexpr std::uint32_t kDuplicateKept = 1;
inline constexpr std::uint32_t kDuplicateMarked = 2;

struct DuplicateResult {
    std::vector<std::uint32_t> marks;     ///< one per message
    std::vector<std::uint64_t> groupIds;  ///< one per message: HashText64 of the key, 0 outside groups
    int total = 0;
    int groups = 0;
    int keepers = 0;
    int duplicates = 0;
};

/// The standard 32-bit FNV-1a of a key's bytes, the hash of the groups map.
struct DuplicateKeyHash {
    std::size_t operator()(const std::string& key) const noexcept;
};

/// Key -> indices of the messages with that key, in list order.
using DuplicateGroups = std::unordered_map<std::string, std::vector<unsigned>, DuplicateKeyHash>;

/// Groups the messages and marks one keeper and its duplicates in every
/// group whose key holds at least one informative part.
DuplicateResult FindDuplicates(const std::vector<CollectedPstMessage>& messages, const DuplicateKeyOptions& options);

/// The messages grouped by their keys.
DuplicateGroups GroupByDuplicateKey(const std::vector<CollectedPstMessage>& messages,
                                    const DuplicateKeyOptions& options);

/// The key of one message: "S=", "F=", "B=", "R=", "D=" and "A=" parts for
/// the selected options, in that order, each ended by the byte 0x1F; empty
/// when nothing is selected.
std::string BuildDuplicateKey(const CollectedPstMessage& message, const DuplicateKeyOptions& options);

/// The 64-bit hash of a message's text: the plain body, or the HTML body
/// with its tags removed when the plain body is empty, normalised.
std::uint64_t HashMessageBody(const std::string& html, const std::string& plain);

/// The subject trimmed, without reply and forward prefixes when asked,
/// normalised (NormalizeText).
std::string NormalizeSubject(const std::string& subject, bool stripPrefixes);

/// ASCII letters lower-cased, every run of white space (blank, tab, LF, VT,
/// FF, CR) one blank, none at either end.
std::string NormalizeText(const std::string& text);

/// Removes one leading "re", "fw" or "fwd" prefix (any case, an optional
/// "[n]" counter, blanks before the colon) with its colon; true when it did.
bool StripReplyPrefix(std::string& text);

/// The text without leading and trailing blanks, tabs, CR and LF. (The mail
/// reader's TrimWhitespace also removes VT and FF; subjects keep those.)
std::string TrimKeyWhitespace(const std::string& text);

}  // namespace tallowgate
