#include "mail_export/eml_address.h"

#include "mail_export/header_encoding.h"
#include "platform/strings.h"

#include <cstdio>

namespace tallowgate {
namespace {

bool NeedsQuotedName(std::string_view name) {
    return name.find_first_of("\"(),:;<>@[\\]") != std::string_view::npos;
}

struct CalendarTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second, weekday;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool FileTimeToCalendar(std::uint64_t fileTime, CalendarTime& out) {
    // The system conversion refuses counts that do not fit a signed 64-bit value.
    if (fileTime > 0x7FFFFFFFFFFFFFFFull) return false;
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kDaysFrom1601To1970 = 134774;
    const std::uint64_t seconds = fileTime / kTicksPerSecond;
    const auto days = static_cast<std::int64_t>(seconds / 86400);
    const auto secondOfDay = static_cast<unsigned>(seconds % 86400);
    CivilFromDays(days - kDaysFrom1601To1970, out.year, out.month, out.day);
    out.hour = secondOfDay / 3600;
    out.minute = secondOfDay / 60 % 60;
    out.second = secondOfDay % 60;
    out.weekday = static_cast<unsigned>((days + 1) % 7);  // 1601-01-01 was a Monday
    return true;
}

}  // namespace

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
    if (IsPlausibleSmtpAddress(s)) {
        result.address = std::move(s);
        return result;
    }
    if (IsPlausibleSmtpAddress(e) && platform::AsciiLower(addressType) != "ex") {
        result.address = std::move(e);
        return result;
    }
    result.address = !e.empty() ? std::move(e) : std::move(s);
    result.nonSmtp = !result.address.empty() && !IsPlausibleSmtpAddress(result.address);
    return result;
}

std::vector<EmlAddress> SplitDisplayList(std::string_view text) {
    std::vector<EmlAddress> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string piece = TrimHeaderSpace(text.substr(pos, end - pos));
        if (!piece.empty()) out.push_back({std::move(piece), {}, false});
        pos = end + 1;
    }
    return out;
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
    const std::string name = TrimHeaderSpace(ReplaceLineBreaks(address.displayName));
    const std::string addr = TrimHeaderSpace(ReplaceLineBreaks(address.address));
    if (name.empty() && addr.empty()) return {};
    std::string angle;
    if (!addr.empty()) {
        if (!address.nonSmtp && !LooksLikeX500Address(addr)) {
            angle = addr;
        } else {
            angle = QuoteString(addr) + "@" + ExchangePlaceholderDomain;
        }
    }
    std::string display;
    if (!name.empty()) {
        if (NeedsEncodedWords(name)) {
            display = EncodeHeaderText(name);
        } else if (NeedsQuotedName(name)) {
            display = QuoteString(name);
        } else {
            display = name;
        }
    }
    if (angle.empty()) return display + " <>";
    if (display.empty()) return "<" + angle + ">";
    return display + " <" + angle + ">";
}

std::string FormatAddressList(const std::vector<EmlAddress>& addresses) {
    std::string out;
    for (const EmlAddress& a : addresses) {
        std::string one = FormatAddress(a);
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
    CalendarTime t{};
    if (fileTime == 0 || !FileTimeToCalendar(fileTime, t)) return {};
    if (t.month < 1 || t.month > 12 || t.weekday > 6) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %u %s %lld %02u:%02u:%02u +0000", kDays[t.weekday], t.day, kMonths[t.month - 1],
                  static_cast<long long>(t.year), t.hour, t.minute, t.second);
    return buf;
}

}  // namespace tallowgate
