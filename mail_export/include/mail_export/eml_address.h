#pragma once
// Addresses and dates for written mail: the best address a sender or
// recipient offers, safe display names, non-SMTP (Exchange X.500) addresses
// kept as a quoted local part under a placeholder domain, and the Date value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallowgate {

/// The domain under which non-SMTP addresses are written; under the
/// top-level domain reserved for invalid names, so it reaches nobody.
inline constexpr const char* ExchangePlaceholderDomain = "dunmarrow.invalid";

struct EmlAddress {
    std::string displayName;  ///< trimmed; may be empty
    std::string address;      ///< the chosen address; may be empty
    bool nonSmtp = false;     ///< the address does not look like an SMTP address
};

/// From the display name, address type, email address and SMTP address that
/// an archive stores for a sender or a recipient.
EmlAddress MakeEmlAddress(std::string_view name, std::string_view addressType, std::string_view emailAddress,
                          std::string_view smtpAddress);

/// Non-empty, an "@" that is neither first nor last, no blank.
bool IsPlausibleSmtpAddress(std::string_view text);

/// The trimmed text without a leading "smtp:" (any case).
std::string StripSmtpPrefix(std::string_view text);

/// A display list ("A; B") as name-only entries.
std::vector<EmlAddress> SplitDisplayList(std::string_view text);

/// Whether the text is an addr-spec that a header holds as it stands:
/// dot-atom "@" host name, ASCII only.
bool IsPlainAddrSpec(std::string_view text);

/// The SMTP address of an entry: its chosen address when that is an SMTP
/// one, else its display name when the name is itself an address; empty
/// when it has none.
std::string ChooseSmtpAddress(const EmlAddress& address);

/// Whether the text looks like an Exchange distinguished name.
bool LooksLikeX500Address(std::string_view text);

/// One address as an address header holds it: "Name <addr>" or "<addr>";
/// without an address, "<name>" when the name is an address, else the name
/// as an empty group ("\"Name\": ;"). Empty when the entry has neither.
std::string FormatAddress(const EmlAddress& address);

/// The non-empty formatted entries joined by ", ".
std::string FormatAddressList(const std::vector<EmlAddress>& addresses);

/// "Mon, 5 Feb 2024 10:03:07 +0000" for a FILETIME (100 ns since 1601, UTC);
/// empty for zero or a time that is no calendar date.
std::string FormatEmlDate(std::uint64_t fileTime);

}  // namespace tallowgate
