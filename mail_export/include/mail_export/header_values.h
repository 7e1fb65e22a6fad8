#pragma once
// Reading header values of written mail back: address headers into
// EmlAddress entries (undoing the placeholder domain of non-SMTP
// addresses), encoded words in any of the named charsets, RFC 5322 dates
// into FILETIME counts, and the date of an mbox separator line.

#include <cstdint>
#include <string>
#include <vector>

#include "mail_export/eml_address.h"

namespace tallowgate {

struct EncodedWordParts {
    std::string charset;
    char encoding = 0;  ///< 'B', 'b', 'Q' or 'q'
    std::string text;
    std::size_t end = 0;  ///< just after the closing "?="
};

/// The entries of an address header; those with neither name nor address
/// are left out.
std::vector<EmlAddress> ParseAddressList(const std::string& value);

/// The mailbox texts of an address header: split at "," and ";" outside
/// quotes, comments and angle brackets; a group's name is dropped.
std::vector<std::string> SplitMailboxTexts(const std::string& value);

/// One mailbox text.
EmlAddress ParseMailbox(const std::string& text);

/// The text inside one pair of double quotes with its backslash escapes
/// resolved; other texts unchanged.
std::string UnquoteString(const std::string& text);

/// The text with its encoded words decoded to UTF-8; unchanged when a B
/// word is not valid base64.
std::string DecodeEncodedWords(const std::string& text);

/// Whether an encoded word starts at `position`.
bool ParseEncodedWord(const std::string& text, std::size_t position, EncodedWordParts& parts);

/// The two payload decoders.
bool DecodeBase64Strict(const std::string& text, std::string& bytes);
std::string DecodeQ(const std::string& text);

/// Windows code page of a charset name, or 0.
int CharsetNameToCodePage(const std::string& name);

/// `bytes` in the code page as UTF-8; false for code page 0 or one the
/// system cannot convert.
bool ConvertToUtf8(int codePage, const std::string& bytes, std::string& text);

/// A Date value as a FILETIME (100 ns since 1601, UTC); false (and `time`
/// unchanged) when it is no date.
bool ParseEmlDate(const std::string& text, std::uint64_t& time);

std::vector<std::string> TokenizeDateText(const std::string& text);
int MonthFromName(const std::string& token);
int ZoneOffsetMinutes(const std::string& token);
bool IsAllDigits(const std::string& text);

/// "Thu Jan  1 00:00:00 1970" for a FILETIME (zero taken as 1970), UTC.
std::string FormatMboxDate(std::uint64_t time);

}  // namespace tallowgate
