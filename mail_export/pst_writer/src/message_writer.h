#pragma once
// One message of the manifest as a message node: its properties (subject,
// sender, display lines, times, flags, bodies), its recipient table, and
// its attachment table with one attachment object per file.

#include "ltp.h"
#include "manifest.h"
#include "ndb_writer.h"

#include <cstdint>
#include <vector>

namespace pstwriter {

/// The column sets the message's own tables take (from the store's
/// templates when it has them).
struct MessageTableColumns {
    std::vector<std::uint32_t> recipients;
    std::vector<std::uint32_t> attachments;
};

/// Writes the message as node `nid` below folder `parent`. `now` stands in
/// for the creation time of a message without a date. Returns the message's
/// properties, from which the folder's contents row is taken. Throws
/// IoError when an attachment file cannot be read.
std::vector<Property> WriteMessage(NdbWriter& writer, std::uint32_t nid, std::uint32_t parent, const ManifestMessage& m,
                                   const MessageTableColumns& columns, std::uint64_t now);

/// The current time as a FILETIME.
std::uint64_t FileTimeNow();

}  // namespace pstwriter
