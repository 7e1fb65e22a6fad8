#pragma once
// Writing a message read from an archive as the text of an Internet message
// (RFC 5322 header and MIME body, UTF-8, CR LF line ends).

#include "mail_export/eml_address.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

struct PstMessage;

struct EmlBuildOptions {
    bool mboxMode = false;               ///< write the two mail-client status headers first
    bool inlineAttachmentsOnly = false;  ///< write only the inline pictures of the HTML body
    std::string placeholderDomain = ExchangePlaceholderDomain;  ///< domain of a made-up Message-ID
};

struct EmlBuildStats {
    bool fromTransportHeaders = false;  ///< the message had stored transport headers
    bool messageIdSynthesized = false;  ///< the Message-ID was made up
    std::uint32_t attachments = 0;      ///< attachment parts written
    std::uint32_t bytes = 0;            ///< length of the finished text
};

/// One stored transport header: its trimmed lower-case name and its line as
/// stored, continuation lines joined back with CR LF.
struct TransportHeader {
    std::string name;
    std::string line;
};

/// Builds the whole EML text of `message` into `eml` (cleared first) and
/// fills `stats` (zeroed first). Always true with `error` empty; only a
/// failed allocation ends it, as an exception. Writes one "eml_build" line
/// to the engine log. Building the same message twice gives the same bytes.
bool BuildEml(const PstMessage& message, const EmlBuildOptions& options, std::string& eml, EmlBuildStats& stats,
              std::string& error);

/// The stored transport-header text cut into headers; empty lines, lines
/// without ":" and continuation lines before any header are dropped.
std::vector<TransportHeader> ParseTransportHeaders(std::string_view text);

/// The delivery time, else the submit time, else the creation time.
std::uint64_t EffectiveMessageTime(const PstMessage& message);

/// The 64-bit value the boundaries and a made-up Message-ID derive from:
/// the subject, then "folder/ordinal/delivery/submit".
std::uint64_t EmlMessageHash(const PstMessage& message);

}  // namespace tallowgate
