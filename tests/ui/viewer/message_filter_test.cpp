/*
 * Checks which messages a filter lets through by text and by date, and which date range each
 * preset gives. The tests fill in only the criteria they look at and leave the rest at their
 * defaults, so text and dates are tried apart.
 */
#include "ui/message_filter.h"

#include <gtest/gtest.h>

#include <ctime>

#include "test_support.h"
#include "ui/viewer_text.h"

namespace {

using namespace vt_ui;

// MatchesFilter accepts this local struct, so it relies on the member names and not on a
// particular message class.
struct Msg {
    std::string subject, senderName, senderAddress, displayTo;
    std::uint64_t time = 0;
};

TEST(MessageFilter, TextTable) {
    const Msg m{"Quarterly REPORT due", "Ann Lee", "boss@corp.example", "Team; \xc3\x9c" "ber Group", 0};
    struct Case {
        int field;
        const wchar_t* text;
        bool match;
    };
    const Case cases[] = {
        {0, L"  report ", true},   {0, L"quarterly report", true}, {0, L"ann", false},
        {1, L"boss", true},        {1, L"ann", true},              {1, L"team", false},
        {2, L"team", true},        {2, L"\u00fcber", false},       {2, L"\u00dcber", true},
        {3, L"ann lee", true},     {3, L"report", true},           {3, L"team", true},
        {3, L"corp.example", false}, {-1, L"ann", true},           {0, L"", true},
        {0, L"   ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << std::string(c.text, c.text + std::wcslen(c.text)));
        FilterCriteria f;
        f.field = c.field;
        f.text = c.text;
        EXPECT_EQ(MatchesFilter(f, m), c.match);
    }
}

TEST(MessageFilter, DateBoundsAreLocalCalendarDays) {
    vt_test::ScopedEnv tz("TZ", "UTC-10");  // ten hours east of UTC
    ::tzset();
    // 2024-05-10 20:00 UTC is already 2024-05-11 06:00 local: it belongs to the 11th.
    Msg m{"s", "n", "a", "t", UnixToFileTime(1715371200)};
    FilterCriteria f;
    f.from = CalendarDate{2024, 5, 11};
    f.to = CalendarDate{2024, 5, 11};
    EXPECT_TRUE(MatchesFilter(f, m));
    f.from = f.to = CalendarDate{2024, 5, 10};
    EXPECT_FALSE(MatchesFilter(f, m));
    // Without a lower bound the range still ends on the 10th, a day before the message's local
    // date.
    f.from.reset();
    EXPECT_FALSE(MatchesFilter(f, m));
    f.to = CalendarDate{2024, 5, 12};
    EXPECT_TRUE(MatchesFilter(f, m));
    // A message without time passes every range.
    m.time = 0;
    f.from = f.to = CalendarDate{1999, 1, 1};
    EXPECT_TRUE(MatchesFilter(f, m));
    ::tzset();
}

TEST(MessageFilter, DatePresets) {
    std::tm wednesday{};
    // A tm counts years from 1900 and months from 0.
    wednesday.tm_year = 2024 - 1900;
    wednesday.tm_mon = 2;  // March
    wednesday.tm_mday = 6;
    wednesday.tm_hour = 15;
    struct Case {
        int preset;
        std::optional<CalendarDate> from, to;
    };
    // Ranges include both ends: preset 1 is seven days, 29 February to 6 March in a leap year.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt},
        {1, CalendarDate{2024, 2, 29}, CalendarDate{2024, 3, 6}},
        {2, CalendarDate{2024, 2, 6}, CalendarDate{2024, 3, 6}},
        {3, CalendarDate{2024, 1, 1}, CalendarDate{2024, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        auto r = DatePresetRange(c.preset, wednesday);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->from, c.from);
        EXPECT_EQ(r->to, c.to);
    }
    // Preset 0 gives a range without bounds, while an unknown number gives no range.
    EXPECT_FALSE(DatePresetRange(4, wednesday).has_value());
    EXPECT_FALSE(DatePresetRange(-1, wednesday).has_value());
}

}  // namespace
