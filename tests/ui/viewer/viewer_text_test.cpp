/*
 * Compares the viewer's text functions with literal expected strings and numbers, without starting
 * a window. Only the date test touches process state: it switches TZ and has to call tzset after
 * each change, or the C library may keep the earlier zone.
 */
#include "ui/viewer_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "test_support.h"

namespace {

using namespace vt_ui;

TEST(ViewerText, FolderIcons) {
    struct Case {
        const wchar_t* name;
        int icon;
    };
    // The whole name must match once blanks and case are set aside: "  INBOX  " gives 1, while
    // "Inbox old" gives 0.
    const Case cases[] = {
        {L"  INBOX  ", 1}, {L"Entrada", 1}, {L"Входящие", 1}, {L"ВХОДЯЩИЕ", 1}, {L"Sent Items", 2},
        {L"gesendete elemente", 2}, {L"Deleted Items", 3}, {L"زباله\u200cدان", 3}, {L"Drafts", 4},
        {L"پیش\u200cنویس", 4}, {L"Junk E-mail", 5}, {L"SPAM", 5}, {L"Top of Personal Folders", 0},
        {L"Projects", 0}, {L"Inbox old", 0}, {L"", 0}, {L"Éléments envoyés", 2}, {L"ÉLÉMENTS ENVOYÉS", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.icon));
        EXPECT_EQ(FolderIconIndex(c.name), c.icon);
    }
}

TEST(ViewerText, LabelsSendersAndSizes) {
    // A count of -1 leaves the number out; 0 is still shown.
    EXPECT_EQ(FolderLabel(L"Inbox", -1), L"Inbox");
    EXPECT_EQ(FolderLabel(L"Inbox", 0), L"Inbox (0)");
    EXPECT_EQ(FolderLabel(L"Inbox", 250), L"Inbox (250)");
    EXPECT_EQ(SenderText("Ann", "ann@x.org"), L"Ann <ann@x.org>");
    EXPECT_EQ(SenderText("", "ann@x.org"), L"ann@x.org");
    EXPECT_EQ(SenderText("Ann", ""), L"Ann");
    EXPECT_EQ(SizeText(1023), L"1023 B");
    EXPECT_EQ(SizeText(1024), L"1.0 KB");
    // The unit follows the byte count, not the rounded figure: 1048575 / 1024 is 1023.999, printed
    // as 1024.0 KB.
    EXPECT_EQ(SizeText(1048575), L"1024.0 KB");
    EXPECT_EQ(SizeText(1048576), L"1.0 MB");
    EXPECT_EQ(SizeText(0), L"0 B");
}

TEST(ViewerText, DatesInLocalTime) {
    vt_test::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    // File time 0 stands for no date and gives an empty text.
    EXPECT_EQ(DateText(0), L"");
    // 2021-03-04 05:06:07 UTC.
    const std::uint64_t ft = UnixToFileTime(1614834367);
    EXPECT_EQ(FileTimeToUnix(ft), 1614834367);
    EXPECT_EQ(DateText(ft), L"2021-03-04 05:06");
    {
        // POSIX zone signs run backwards: "UTC-10" is ten hours east, so 05:06 becomes 15:06.
        vt_test::ScopedEnv east("TZ", "UTC-10");
        ::tzset();
        EXPECT_EQ(DateText(ft), L"2021-03-04 15:06");
    }
    ::tzset();
}

}  // namespace
