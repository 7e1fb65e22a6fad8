/*
 * Checks the conversions between wide strings, UTF-8 and UTF-16LE bytes, with one wchar_t holding
 * a whole code point. Valid text must survive the round trip, while malformed input gives U+FFFD
 * in an exact number instead of an error.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

using platform::Utf8ToWide;
using platform::WideToUtf8;

TEST(Strings, Utf8RoundTripKeepsEveryPlane) {
    const std::wstring text = L"a\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xC3\xA9");
}

TEST(Strings, InvalidUtf8GivesReplacementCharacters) {
    // One U+FFFD replaces the longest valid start of a sequence. E4 B8 is such a start and gives
    // one; in ED A0 80 the A0 may not follow ED, so each byte gives its own.
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"\xFF", L"\uFFFD"},                      // never valid
        {"a\xC3", L"a\uFFFD"},                    // truncated at the end
        {"\xC3(", L"\uFFFD("},                    // bad continuation
        {"\xC0\xAF", L"\uFFFD\uFFFD"},            // overlong form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE4\xB8", L"\uFFFD"},                  // truncated three-byte form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Utf8ToWide(c.in), c.out);
    }
}

TEST(Strings, WideOutOfRangeGivesReplacement) {
    std::wstring bad;
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Strings, Utf16LeRoundTripWithSurrogatesAndTerminator) {
    const std::wstring text = L"x\U0001F600y";
    auto bytes = platform::WideToUtf16Le(text, true);
    ASSERT_EQ(bytes.size(), 10u);  // x, two surrogate units, y, NUL
    EXPECT_EQ(platform::Utf16LeToWide(bytes.data(), bytes.size()), text);
    // D800 is a first surrogate half, but the letter a follows instead of a second half.
    const std::uint8_t lone[] = {0x00, 0xD8, 'a', 0};
    EXPECT_EQ(platform::Utf16LeToWide(lone, sizeof lone), L"\uFFFDa");
    // The last byte is half a unit and is dropped.
    const std::uint8_t odd[] = {'a', 0, 'b'};
    EXPECT_EQ(platform::Utf16LeToWide(odd, sizeof odd), L"a");
}
