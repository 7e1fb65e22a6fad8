#pragma once
// The message filter of the archive viewer: a text searched in the subject,
// the sender or the displayed recipients, and a range of calendar dates.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vt_ui {

struct CalendarDate {
    int year = 0, month = 0, day = 0;  // month and day from 1
    bool operator==(const CalendarDate&) const = default;
};

/// What the filter bar holds when a message is tested.
struct FilterCriteria {
    int field = 3;  // 0 subject, 1 from, 2 to, anything else: subject, sender name or To
    std::wstring text;
    std::optional<CalendarDate> from, to;
};

/// The searched fields and the time (FILETIME, UTC; 0 for none) of a message.
struct FilterFields {
    const std::string& subject;
    const std::string& senderName;
    const std::string& senderAddress;
    const std::string& displayTo;
    std::uint64_t time;
};

/// The test of one message. The date bounds are calendar days of the local
/// time zone, the one the list shows dates in: from 00:00:00 of the first
/// day to 23:59:59 of the last; a message without time passes every range.
/// The text is trimmed; only A to Z are compared without regard to case.
bool MatchesFilter(const FilterCriteria& criteria, const FilterFields& message);

template <class Info>
bool MatchesFilter(const FilterCriteria& criteria, const Info& info) {
    return MatchesFilter(criteria, FilterFields{info.subject, info.senderName, info.senderAddress, info.displayTo,
                                                info.time});
}

/// The pickers a date preset sets: 0 all time (no bounds), 1 the last 7 days,
/// 2 the last 30 days, 3 this year, from the local date `today`. Nothing for
/// 4 (custom) or an unknown index.
struct PresetRange {
    std::optional<CalendarDate> from, to;
};
std::optional<PresetRange> DatePresetRange(int preset, const std::tm& today);

/// A local calendar date and time of day as a FILETIME (UTC).
std::uint64_t LocalDateToFileTime(const CalendarDate& date, int hour, int minute, int second);

}  // namespace vt_ui
