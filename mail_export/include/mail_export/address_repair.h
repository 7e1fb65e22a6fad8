#pragma once
// Repair of address-header values for the mail rewriter: every item becomes
// "name <address>" or "<address>", names that are not plain text become one
// UTF-8 encoded word, and what is not a plain addr-spec moves into the name
// while the placeholder address takes its place.

#include <string>
#include <vector>

namespace tallowgate {

/// The placeholder addr-spec for a missing or unusable address; under the
/// top-level domain reserved for invalid names, so it reaches nobody.
inline constexpr const char* UnknownSenderAddress = "unknown.sender@unknown.invalid";

/// The repaired list; `found` becomes true when an item had a valid address
/// (it is never set to false). Empty when the value holds no item.
std::string RepairAddressList(const std::string& value, bool& found);

/// The trimmed, non-empty items of an address list, split at "," and ";"
/// outside double quotes and angle brackets.
std::vector<std::string> SplitAddressList(const std::string& value);

/// 1 to 320 bytes of letters, digits and "!#$%&'*+-./=?^_`{|}~" with exactly
/// one "@" that is neither first nor last.
bool IsValidAddrSpec(const std::string& address);

/// A display name made safe for a header: plain names unchanged, encoded
/// words kept, anything else one UTF-8 "B" word.
std::string NormalizeDisplayName(const std::string& name);

}  // namespace tallowgate
