/*
 * Decides which messages a list filter lets through. MatchesFilter applies the date range first
 * and then a text search in the chosen field, while DatePresetRange turns a preset number into
 * calendar dates of the same kind. Dates are local days, changed into file times by
 * LocalDateToFileTime just before they are compared.
 */
#include "ui/message_filter.h"

#include <cwctype>

#include "platform/strings.h"
#include "ui/viewer_text.h"

namespace vt_ui {
namespace {

std::wstring LowerAsciiTrimmed(const std::wstring& s, bool trim) {
    std::size_t b = 0, e = s.size();
    if (trim) {
        while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
        while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
    }
    std::wstring out = s.substr(b, e - b);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

// The caller passes text already lowered; the field is lowered here. Letters outside A to Z have
// to match in case.
bool Contains(const std::string& field, const std::wstring& lowerText) {
    return LowerAsciiTrimmed(platform::Utf8ToWide(field), false).find(lowerText) != std::wstring::npos;
}

}  // namespace

std::uint64_t LocalDateToFileTime(const CalendarDate& date, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets the library decide whether summer time holds on that day.
    t.tm_isdst = -1;
    return UnixToFileTime(static_cast<std::int64_t>(std::mktime(&t)));
}

bool MatchesFilter(const FilterCriteria& c, const FilterFields& m) {
    // A message with time 0 passes whatever the range. Both end days belong to the range.
    if ((c.from || c.to) && m.time != 0) {
        if (c.from && m.time < LocalDateToFileTime(*c.from, 0, 0, 0)) return false;
        if (c.to && m.time > LocalDateToFileTime(*c.to, 23, 59, 59)) return false;
    }
    const std::wstring text = LowerAsciiTrimmed(c.text, true);
    if (text.empty()) return true;
    switch (c.field) {
        case 0: return Contains(m.subject, text);
        case 1: return Contains(m.senderName, text) || Contains(m.senderAddress, text);
        case 2: return Contains(m.displayTo, text);
        default: return Contains(m.subject, text) || Contains(m.senderName, text) || Contains(m.displayTo, text);
    }
}

std::optional<PresetRange> DatePresetRange(int preset, const std::tm& today) {
    auto dateOf = [](std::tm t, int daysBack) {
        // The day may fall to zero or below: 3 March less 6 is day -3, which mktime turns into 25
        // February in a common year.
        t.tm_mday -= daysBack;
        t.tm_isdst = -1;
        std::mktime(&t);  // normalises across months and years
        return CalendarDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
    };
    PresetRange r;
    switch (preset) {
        case 0: return r;
        // Today counts too, so 6 days back makes a range of 7 days, and 29 below makes 30.
        case 1: r.from = dateOf(today, 6); break;
        case 2: r.from = dateOf(today, 29); break;
        case 3: r.from = CalendarDate{today.tm_year + 1900, 1, 1}; break;
        default: return std::nullopt;
    }
    r.to = dateOf(today, 0);
    return r;
}

}  // namespace vt_ui
