/*
 * Reads the text of a date header into a MessageDate with UTC seconds and a zone offset.
 * ParseDateText splits the text with DateTokens and expects day, month, year, time and an optional
 * zone in that order, after an optional weekday. A missing or out-of-range date or time field
 * gives NotADate, not an exception. The calendar arithmetic is done here, so the machine's own
 * time zone plays no part.
 */
#include <chrono>
#include <vector>

#include "platform_mime/message.h"

namespace platform::mime {

// Drops nested comments and splits at blanks and commas, so "Mon,1 Jan" gives three tokens. A
// comment that never closes swallows the rest of the text.
std::vector<std::string> DateTokens(std::string_view text) {
    std::string cleaned;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth > 0) {
            if (c == '\\') ++i;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
            continue;
        }
        if (c == '(') {
            ++depth;
            continue;
        }
        cleaned.push_back(c == ',' ? ' ' : c);
    }
    std::vector<std::string> tokens;
    std::string cur;
    for (char c : cleaned) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!cur.empty()) tokens.push_back(std::move(cur));
            // The string may just have been moved from; clearing it gives it a known state again.
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) tokens.push_back(std::move(cur));
    return tokens;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Only the first three letters count, in either case, so "Sept" and "September" both give 9. 0
// means that the token is no month.
int MonthNumber(std::string_view token) {
    static const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return 0;
    std::string low(token.substr(0, 3));
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int m = 0; m < 12; ++m)
        if (low == kNames[m]) return m + 1;
    return 0;
}

// minutes is written only on success, so the caller's default survives an unknown zone.
bool ZoneOffset(std::string_view token, int& minutes) {
    if (token.empty()) return false;
    if (token[0] == '+' || token[0] == '-') {
        std::string digits;
        for (char c : token.substr(1))
            if (c >= '0' && c <= '9') digits.push_back(c);
        if (digits.size() < 3) return false;
        // "-800" is read as "-0800": 8 * 60 = 480, so the offset is -480. A colon was dropped
        // above, so "+05:30" gives 330.
        if (digits.size() == 3) digits = std::string(1, '0') + digits;
        const int value = ((digits[0] - '0') * 10 + (digits[1] - '0')) * 60 + (digits[2] - '0') * 10 + (digits[3] - '0');
        minutes = token[0] == '-' ? -value : value;
        return true;
    }
    std::string low(token);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Named {
        const char* name;
        int offset;
    };
    static const Named kZones[] = {{"gmt", 0},    {"ut", 0},     {"utc", 0},    {"z", 0},      {"est", -300},
                                   {"edt", -240}, {"cst", -360}, {"cdt", -300}, {"mst", -420}, {"mdt", -360},
                                   {"pst", -480}, {"pdt", -420}};
    for (const auto& z : kZones)
        if (low == z.name) {
            minutes = z.offset;
            return true;
        }
    return false;
}

namespace {

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1 January 1970 becomes month 10
    // of 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// m must be 1 to 12, since it indexes the table; ParseDateText has refused month 0 by then.
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

}  // namespace

MessageDate MessageDate::Now() {
    MessageDate d;
    d.valid = true;
    d.utcSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    d.hasZone = true;
    return d;
}

MessageDate ParseDateText(std::string_view text) {
    auto t = DateTokens(text);
    std::size_t i = 0;
    // A first token that is neither a number nor a month is taken for the weekday and skipped
    // without being compared with the date.
    if (!t.empty() && !AllDigits(t[0]) && MonthNumber(t[0]) == 0) i = 1;
    if (t.size() < i + 4) return MessageDate::NotADate();
    const std::string& dayText = t[i];
    const int month = MonthNumber(t[i + 1]);
    const std::string& yearText = t[i + 2];
    const std::string& timeText = t[i + 3];
    // The length limits come before std::stoi, so the conversions below cannot overflow.
    if (!AllDigits(dayText) || dayText.size() > 2 || month == 0 || !AllDigits(yearText) || yearText.size() > 4)
        return MessageDate::NotADate();
    int year = std::stoi(yearText);
    // 49 becomes 2049, 50 becomes 1950, and a three-digit 102 becomes 2002.
    if (yearText.size() <= 2) year += year < 50 ? 2000 : 1900;
    else if (yearText.size() == 3) year += 1900;
    const int day = std::stoi(dayText);
    std::vector<std::string> hms;
    std::string cur;
    for (char c : timeText) {
        if (c == ':') {
            hms.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    hms.push_back(cur);
    if (hms.size() < 2 || !AllDigits(hms[0]) || !AllDigits(hms[1]) || hms[0].size() > 2 || hms[1].size() > 2)
        return MessageDate::NotADate();
    const int hour = std::stoi(hms[0]);
    const int minute = std::stoi(hms[1]);
    // Missing or unreadable seconds count as 0, while a readable 61 fails the range check below.
    int second = (hms.size() > 2 && AllDigits(hms[2]) && hms[2].size() <= 2) ? std::stoi(hms[2]) : 0;
    if (day < 1 || year < 1601 || year > 9999 || hour > 23 || minute > 59 || second > 60) return MessageDate::NotADate();
    if (day > DaysInMonth(year, month)) return MessageDate::NotADate();
    // A leap second is folded into the second before it.
    if (second == 60) second = 59;
    MessageDate d;
    d.valid = true;
    int offset = 0;
    // Without a known zone the offset stays 0 and the time is taken as UTC; hasZone is not set, so
    // callers can tell.
    if (t.size() > i + 4 && ZoneOffset(t[i + 4], offset)) d.hasZone = true;
    d.offsetMinutes = offset;
    // The offset is subtracted to get from local time to UTC. 1 Jan 2024 12:00 +0200 is 19723 *
    // 86400 + 43200 - 7200 = 1704103200.
    d.utcSeconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(offset) * 60;
    return d;
}

}  // namespace platform::mime
