/*
 * Splits address headers into mailboxes, decodes their display names, and converts mail dates to
 * and from counts of 100-nanosecond ticks since 1601. ParseAddressList cuts a header value with
 * SplitMailboxTexts, hands each piece to ParseMailbox and drops those that yield neither a name
 * nor an address. Splitting and mailbox parsing are done by hand here, while encoded words,
 * Base64, charsets and date text go to platform::mime through thin wrappers. Nothing is remembered
 * from one call to the next.
 */
#include "mail_export/header_values.h"

#include <cstdio>
#include <ctime>

#include "mail_export/charset_decoding.h"
#include "platform_mime/charset.h"
#include "platform_mime/codec.h"
#include "platform_mime/message.h"
#include "platform/gcc_warnings.h"

namespace tallowgate {
namespace {

// Seconds from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds.
constexpr std::int64_t kUnixEpochAsFileTimeSeconds = 11644473600LL;

}  // namespace

// Cuts only at commas and semicolons outside quotes, comments and angle brackets, so a, "b, c"; d
// gives three pieces with the quoted comma intact. Quotes and comments stay in the pieces for
// ParseMailbox to interpret. Pieces are trimmed and empty ones dropped.
std::vector<std::string> SplitMailboxTexts(const std::string& value) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    int comment = 0, angle = 0;
    auto keep = [&] {
        std::string piece = TrimWhitespace(current);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted || comment > 0) {
            current.push_back(c);
            // A backslash takes the next character along, so an escaped quote or parenthesis
            // cannot end the quoted string or change the comment depth.
            if (c == '\\' && i + 1 < value.size()) {
                current.push_back(value[++i]);
            } else if (quoted && c == '"') {
                quoted = false;
            } else if (comment > 0 && c == '(') {
                ++comment;
            } else if (comment > 0 && c == ')') {
                --comment;
            }
            continue;
        }
        if (c == '"') quoted = true;
        else if (c == '(') comment = 1;
        else if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if ((c == ',' || c == ';') && angle == 0) {
            keep();
            continue;
        } else if (c == ':' && angle == 0) {
            // In "Team: a, b;" the colon discards "Team" and the semicolon ends b, leaving a and
            // b. Inside angle brackets a colon is kept, because ParseMailbox needs it to find the
            // end of a route.
            current.clear();  // a group's name
            continue;
        }
        current.push_back(c);
    }
    // The last mailbox usually has no separator after it, so it is stored here.
    keep();
    return pieces;
}

// Text without a quote at both ends comes back unchanged. Otherwise the outer quotes go and each
// escape shrinks to the character it protects.
std::string UnquoteString(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // The bound stops an escape from reaching the closing quote: a lone backslash right before
        // it is kept as a plain character.
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

// Works in two passes: the first separates comments from the rest, the second looks for an opening
// angle bracket outside quotes. Without one, the whole text is an address if it holds '@' or looks
// like an X.500 address, and a display name otherwise.
EmlAddress ParseMailbox(const std::string& text) {
    // Comments out (collected), quoted strings kept as written.
    std::string rest, comment;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            rest.push_back(c);
            for (++i; i < text.size(); ++i) {
                rest.push_back(text[i]);
                if (text[i] == '\\' && i + 1 < text.size()) rest.push_back(text[++i]);
                else if (text[i] == '"') break;
            }
        } else if (c == '(') {
            int depth = 1;
            for (++i; i < text.size() && depth > 0; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    comment.push_back(text[++i]);
                    continue;
                }
                if (text[i] == '(') ++depth;
                // The outermost closing parenthesis ends the loop before it is collected, while
                // inner ones are kept: "(a (b))" yields "a (b)".
                if (text[i] == ')' && --depth == 0) break;
                comment.push_back(text[i]);
            }
        } else {
            rest.push_back(c);
        }
    }
    std::size_t lt = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '"' && (i == 0 || rest[i - 1] != '\\')) quoted = !quoted;
        if (rest[i] == '<' && !quoted) {
            lt = i;
            break;
        }
    }
    EmlAddress result;
    std::string display, address;
    if (lt != std::string::npos) {
        display = TrimWhitespace(rest.substr(0, lt));
        const std::size_t gt = rest.rfind('>');
        // Without a closing bracket after the opening one, everything to the end of the text is
        // taken as the address.
        address = TrimWhitespace(gt != std::string::npos && gt > lt ? rest.substr(lt + 1, gt - lt - 1) : rest.substr(lt + 1));
    } else {
        const std::string whole = TrimWhitespace(rest);
        if (whole.find('@') != std::string::npos || LooksLikeX500Address(whole)) address = whole;
        else display = whole;
    }
    // A leading '@' marks a source route such as "@relay:box"; only what follows the colon is the
    // mailbox.
    if (!address.empty() && address[0] == '@') {
        const std::size_t colon = address.find(':');
        if (colon != std::string::npos) address = TrimWhitespace(address.substr(colon + 1));
    }
    // A quoted part followed by exactly the placeholder domain, in any letter case, wraps an
    // address that is not SMTP. The quoted text becomes the address and the domain is dropped.
    if (!address.empty() && address[0] == '"') {
        // Starts behind the opening quote and steps over escapes in pairs, which may carry it past
        // the end; the size check below covers an unclosed quote.
        std::size_t close = 1;
        while (close < address.size() && address[close] != '"') close += address[close] == '\\' ? 2 : 1;
        if (close < address.size()) {
            const std::string after = ToLowerAscii(TrimWhitespace(address.substr(close + 1)));
            // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
            VT_STRING_WARNINGS_OFF
            const std::string placeholder = std::string("@") + ToLowerAscii(ExchangePlaceholderDomain);
            VT_STRING_WARNINGS_ON
            if (after == placeholder) {
                address = UnquoteString(address.substr(0, close + 1));
                result.nonSmtp = true;
            }
        }
    }
    // A comment serves as the name only when nothing else does, as in the old form "box (Ann)".
    if (display.empty() && !comment.empty()) display = TrimWhitespace(comment);
    // Unquoting comes before decoding, so quotes that decoding itself produces stay in the name.
    result.displayName = DecodeEncodedWords(UnquoteString(TrimWhitespace(display)));
    result.address = address;
    if (!result.nonSmtp) result.nonSmtp = LooksLikeX500Address(address);
    return result;
}

std::vector<EmlAddress> ParseAddressList(const std::string& value) {
    std::vector<EmlAddress> out;
    for (const auto& piece : SplitMailboxTexts(value)) {
        EmlAddress a = ParseMailbox(piece);
        if (!a.displayName.empty() || !a.address.empty()) out.push_back(std::move(a));
    }
    return out;
}

// When no encoded word is found, parts keeps its earlier values.
bool ParseEncodedWord(const std::string& text, std::size_t position, EncodedWordParts& parts) {
    platform::mime::EncodedWord word;
    if (!platform::mime::FindEncodedWord(text, position, word)) return false;
    parts.charset = word.charset;
    parts.encoding = word.encoding;
    parts.text.assign(word.payload);
    parts.end = word.end;
    return true;
}

std::string DecodeEncodedWords(const std::string& text) { return platform::mime::DecodeEncodedWordsStrictBase64(text); }

bool DecodeBase64Strict(const std::string& text, std::string& bytes) {
    return platform::mime::DecodeBase64Strict(text, bytes);
}

std::string DecodeQ(const std::string& text) { return platform::mime::DecodeQPayload(text); }

int CharsetNameToCodePage(const std::string& name) { return platform::mime::CodePageFromName(name); }

bool ConvertToUtf8(int codePage, const std::string& bytes, std::string& text) {
    return platform::mime::ConvertCodePageToUtf8(codePage, bytes, text);
}

std::vector<std::string> TokenizeDateText(const std::string& text) { return platform::mime::DateTokens(text); }

int MonthFromName(const std::string& token) { return platform::mime::MonthNumber(token); }

// An unknown zone counts as UTC, so callers cannot tell it from a real offset of zero.
int ZoneOffsetMinutes(const std::string& token) {
    int minutes = 0;
    return platform::mime::ZoneOffset(token, minutes) ? minutes : 0;
}

bool IsAllDigits(const std::string& text) { return platform::mime::AllDigits(text); }

// Leaves time untouched on failure. Midnight of 1970-01-01 UTC gives 11644473600 * 10000000 =
// 116444736000000000 ticks.
bool ParseEmlDate(const std::string& text, std::uint64_t& time) {
    const auto date = platform::mime::ParseDateText(text);
    if (!date.valid) return false;
    const std::int64_t seconds = date.utcSeconds + kUnixEpochAsFileTimeSeconds;
    // Dates before 1601 would wrap to huge values in the unsigned result.
    if (seconds < 0) return false;
    time = static_cast<std::uint64_t>(seconds) * 10000000ULL;
    return true;
}

// Formats in UTC and drops fractions of a second. Zero stands for a missing date and prints as
// "Thu Jan  1 00:00:00 1970"; the day is padded with a space to two places.
std::string FormatMboxDate(std::uint64_t time) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (time == 0) time = 116444736000000000ULL;
    // The cast to signed comes before the subtraction, so times before 1970 become negative
    // seconds instead of wrapping.
    const std::time_t seconds =
        static_cast<std::time_t>(static_cast<std::int64_t>(time / 10000000ULL) - kUnixEpochAsFileTimeSeconds);
    std::tm t{};
    if (gmtime_r(&seconds, &t) == nullptr) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %lld", kDays[t.tm_wday], kMonths[t.tm_mon], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<long long>(t.tm_year) + 1900);
    return buffer;
}

}  // namespace tallowgate
