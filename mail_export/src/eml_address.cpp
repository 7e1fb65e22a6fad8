/*
 * Turns the name and address strings of a mail record into the text of address headers, and a file
 * time into a header date. MakeEmlAddress settles on one address and marks it nonSmtp when it does
 * not have the shape of an SMTP address. FormatAddress reads that mark to choose between the
 * address as it is and a quoted form at a placeholder domain, and FormatAddressList joins such
 * entries. ChooseSmtpAddress works on the same struct but returns an empty string where no usable
 * address exists. No state is kept between calls.
 */
#include "mail_export/eml_address.h"

#include "mail_export/header_encoding.h"
#include "platform/strings.h"

#include <cstdio>
#include <ctime>

namespace tallowgate {
namespace {

// Specials need quotes, the full stop among them: a bare "J. R. Smith" is
// only the obsolete phrase syntax, which readers flag as a defect.
bool NeedsQuotedName(std::string_view name) {
    return name.find_first_of("\"(),.:;<>@[\\]") != std::string_view::npos;
}

// RFC 5322 atext, ASCII only.
bool IsAtext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Words of atext joined by single dots.
bool IsDotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            // Reading text[i + 1] stays in range because a trailing dot was refused above. "a.b"
            // passes, "a..b" fails here.
            if (text[i + 1] == '.') return false;
        } else if (!IsAtext(text[i])) {
            return false;
        }
    }
    return true;
}

// The display part of a header entry: encoded words, a quoted string, or the
// name as it stands.
std::string DisplayPart(const std::string& name, bool alwaysQuote) {
    // Encoded words are tried first because readers do not decode them inside a quoted string.
    if (NeedsEncodedWords(name)) return EncodeHeaderText(name);
    if (alwaysQuote || NeedsQuotedName(name)) return QuoteString(name);
    return name;
}

}  // namespace

// Tests the shape only: no space, and a first "@" that is neither the first nor the last
// character. "a@b" passes, "@b" and "a@" fail. IsPlainAddrSpec is the strict test.
bool IsPlausibleSmtpAddress(std::string_view text) {
    if (text.empty() || text.find(' ') != std::string_view::npos) return false;
    const std::size_t at = text.find('@');
    return at != std::string_view::npos && at != 0 && at != text.size() - 1;
}

std::string StripSmtpPrefix(std::string_view text) {
    std::string trimmed = TrimHeaderSpace(text);
    if (trimmed.size() >= 6 && platform::AsciiLower(std::string_view(trimmed).substr(0, 5)) == "smtp:") {
        return TrimHeaderSpace(std::string_view(trimmed).substr(5));
    }
    return trimmed;
}

EmlAddress MakeEmlAddress(std::string_view name, std::string_view addressType, std::string_view emailAddress,
                          std::string_view smtpAddress) {
    EmlAddress result;
    result.displayName = TrimHeaderSpace(name);
    std::string e = StripSmtpPrefix(emailAddress);
    std::string s = StripSmtpPrefix(smtpAddress);
    // The explicit SMTP value wins over the e-mail value, whatever the address type says.
    if (IsPlausibleSmtpAddress(s)) {
        result.address = std::move(s);
        return result;
    }
    if (IsPlausibleSmtpAddress(e) && platform::AsciiLower(addressType) != "ex") {
        result.address = std::move(e);
        return result;
    }
    // Keeps some text rather than none, the e-mail value before the SMTP value. With both empty,
    // nonSmtp stays false: there is no address, not a foreign one.
    result.address = !e.empty() ? std::move(e) : std::move(s);
    result.nonSmtp = !result.address.empty() && !IsPlausibleSmtpAddress(result.address);
    return result;
}

std::vector<EmlAddress> SplitDisplayList(std::string_view text) {
    std::vector<EmlAddress> out;
    std::size_t pos = 0;
    // The bound includes text.size() so that a last piece after the final semicolon is looked at
    // too; end + 1 then passes the size and ends the loop. "A; B;" gives "A" and "B", and the
    // empty third piece is dropped.
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string piece = TrimHeaderSpace(text.substr(pos, end - pos));
        if (!piece.empty()) out.push_back({std::move(piece), {}, false});
        pos = end + 1;
    }
    return out;
}

bool IsPlainAddrSpec(std::string_view text) {
    // Splits at the first "@". A second one lands in the domain, where IsDotAtom refuses it
    // because "@" is not atext.
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || !IsDotAtom(text.substr(0, at))) return false;
    const std::string_view domain = text.substr(at + 1);
    if (!IsDotAtom(domain)) return false;
    // Host names: letters, digits, hyphens and dots.
    for (char c : domain) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

std::string ChooseSmtpAddress(const EmlAddress& address) {
    const std::string chosen = TrimHeaderSpace(address.address);
    if (!chosen.empty() && !address.nonSmtp && !LooksLikeX500Address(chosen)) return chosen;
    const std::string name = TrimHeaderSpace(address.displayName);
    return IsPlainAddrSpec(name) ? name : std::string();
}

bool LooksLikeX500Address(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '/' || text.front() == '=') return true;
    if (text.find('@') != std::string_view::npos) return false;
    const std::string lower = platform::AsciiLower(text);
    return lower.find("/o=") != std::string::npos || lower.find("/cn=") != std::string::npos ||
           lower.find("/ou=") != std::string::npos;
}

std::string FormatAddress(const EmlAddress& address) {
    // Line breaks are replaced first, since one left in a name or address would end the header
    // line early.
    const std::string name = TrimHeaderSpace(ReplaceLineBreaks(address.displayName));
    const std::string addr = TrimHeaderSpace(ReplaceLineBreaks(address.address));
    if (name.empty() && addr.empty()) return {};
    std::string angle;
    if (!addr.empty()) {
        if (!address.nonSmtp && !LooksLikeX500Address(addr)) {
            angle = addr;
        } else {
            // Quoting makes the whole foreign address a valid local part, so "/o=Org/cn=u"
            // survives in front of the placeholder domain.
            angle = QuoteString(addr) + "@" + ExchangePlaceholderDomain;
        }
    }
    if (angle.empty()) {
        // No address: never an empty "<>". A name that is itself an address
        // becomes the address; any other name is written as an empty group,
        // which keeps it and is valid in every address header.
        if (IsPlainAddrSpec(name)) return "<" + name + ">";
        const std::string group = DisplayPart(name, true);
        // An encoded word must be set apart by white space from what follows, hence the extra
        // space before the colon.
        return group + (NeedsEncodedWords(name) ? " : ;" : ": ;");
    }
    if (name.empty()) return "<" + angle + ">";
    return DisplayPart(name, false) + " <" + angle + ">";
}

std::string FormatAddressList(const std::vector<EmlAddress>& addresses) {
    std::string out;
    for (const EmlAddress& a : addresses) {
        std::string one = FormatAddress(a);
        // Entries with neither name nor address are skipped before the separator is added, so no
        // stray comma appears.
        if (one.empty()) continue;
        if (!out.empty()) out += ", ";
        out += one;
    }
    return out;
}

std::string FormatEmlDate(std::uint64_t fileTime) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The system conversion refuses counts that do not fit a signed 64-bit value.
    if (fileTime == 0 || fileTime > 0x7FFFFFFFFFFFFFFFull) return {};
    // A file time counts 100 ns steps from 1601, a time_t seconds from 1970. 116444736000000000
    // divides to 11644473600, which gives 0 and prints as "Thu, 1 Jan 1970 00:00:00 +0000".
    const auto t = static_cast<std::time_t>(static_cast<std::int64_t>(fileTime / 10000000ull) - 11644473600LL);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return {};
    if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_wday < 0 || utc.tm_wday > 6) return {};
    char buf[64];
    // The year is printed as long long without a fixed width because the largest accepted count
    // lies in the year 30828.
    std::snprintf(buf, sizeof buf, "%s, %d %s %lld %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], static_cast<long long>(utc.tm_year) + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

}  // namespace tallowgate
