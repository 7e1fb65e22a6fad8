/*
 * Pins down a printf-style formatter that reads conversions the Windows way, where %s means wide
 * text and %S narrow text, and where a conversion it does not carry out stays in the result as
 * text.
 */
#include "platform/wformat.h"

#include <gtest/gtest.h>

using platform::FormatWin;

TEST(FormatWin, WindowsMeaningOfTextConversions) {
    EXPECT_EQ(FormatWin(L"[%s|%ls|%ws]", L"w\u00e9", L"x", L"y"), L"[w\u00e9|x|y]");
    EXPECT_EQ(FormatWin(L"[%hs|%S]", "n\xC3\xA9", "m"), L"[n\u00e9|m]");
    EXPECT_EQ(FormatWin(L"%c%hc%C", L'\u00e9', 'a', 'b'), L"\u00e9ab");
    EXPECT_EQ(FormatWin(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
}

TEST(FormatWin, WidthPrecisionAndNumbers) {
    // %.2s keeps two characters of xyz, and %*s takes its width of 3 from the argument before q.
    EXPECT_EQ(FormatWin(L"[%5s][%-4s][%.2s][%*s]", L"ab", L"c", L"xyz", 3, L"q"), L"[   ab][c   ][xy][  q]");
    EXPECT_EQ(FormatWin(L"%04u-%02d %x %I64d %lld %zu %%", 7u, -3, 255u, static_cast<long long>(1) << 40,
                        -5LL, static_cast<std::size_t>(9)),
              L"0007--3 ff 1099511627776 -5 9 %");
    EXPECT_EQ(FormatWin(L"%.2f %5.1e", 3.14159, 12345.0), L"3.14 1.2e+04");
}

TEST(FormatWin, InvalidUtf8ArgumentDoesNotDependOnLocale) {
    // The literal is split because \xFF would otherwise take the b as a further hex digit.
    EXPECT_EQ(FormatWin(L"<%hs>", "a\xFF" "b"), L"<a\uFFFDb>");
}

TEST(FormatWin, PercentNIsNeverWrittenThrough) {
    int target = 42;
    EXPECT_EQ(FormatWin(L"a%nb", &target), L"a%nb");
    EXPECT_EQ(target, 42);
}

TEST(FormatWin, IncompleteAndUnknownConversionsStayAsText) {
    EXPECT_EQ(FormatWin(L"50%"), L"50%");
    EXPECT_EQ(FormatWin(L"%y!"), L"%y!");
}

TEST(FormatWinTo, CutsAtCapacityWithoutError) {
    wchar_t buf[6];
    // Capacity counts the terminator: 6 leaves room for 5 characters, and the result is the number
    // written, not the 8 of the full text.
    EXPECT_EQ(platform::FormatWinTo(buf, 6, L"%s", L"abcdefgh"), 5u);
    EXPECT_STREQ(buf, L"abcde");
    EXPECT_EQ(platform::FormatWinTo(buf, 1, L"x"), 0u);
    EXPECT_STREQ(buf, L"");
}
