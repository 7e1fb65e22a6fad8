/*
 * Checks the readers for header values: address lists, encoded words with their charsets, and
 * dates. Each test starts from whole header text and then calls the smaller helpers on edge cases,
 * mostly broken or cut-off input. Two checks also send data through the matching writer, to show
 * that what is written can be read back.
 */
#include "mail_export/header_values.h"

#include <gtest/gtest.h>

using namespace tallowgate;

namespace {

TEST(HeaderValues, AddressLists) {
    // The group name and its closing semicolon are not addresses, and the empty places after them
    // give no entry. The quoted comma does not split "B, b".
    const auto group = ParseAddressList("Team: a@x.example, \"B, b\" <b@x.example>; , ");
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0].address, "a@x.example");
    EXPECT_EQ(group[1].displayName, "B, b");
    EXPECT_EQ(group[1].address, "b@x.example");
    EXPECT_EQ(SplitMailboxTexts("<a,b@x> , \"q;\" c@d"), (std::vector<std::string>{"<a,b@x>", "\"q;\" c@d"}));

    const std::string x500 = "/o=Org/ou=Site/cn=Recipients/cn=ann";
    const EmlAddress written{"Ann", x500, true};
    // An address that is not SMTP travels as a quoted local part at a placeholder domain. Reading
    // must drop that domain, in mixed case too, and set nonSmtp again.
    for (const std::string& domain : {std::string(ExchangePlaceholderDomain), std::string("DUNMARROW.Invalid")}) {
        const auto back = ParseMailbox("Ann <\"" + x500 + "\"@" + domain + ">");
        EXPECT_EQ(back.address, x500);
        EXPECT_TRUE(back.nonSmtp);
    }
    const auto viaWriter = ParseAddressList(FormatAddressList({written, {"Bob", "bob@x.example", false}}));
    ASSERT_EQ(viaWriter.size(), 2u);
    EXPECT_EQ(viaWriter[0].address, x500);
    EXPECT_TRUE(viaWriter[0].nonSmtp);
    EXPECT_EQ(viaWriter[1].displayName, "Bob");

    // With no name before the address, the comment supplies it, with its backslashes removed.
    const auto commented = ParseMailbox("ann@x.example (Ann \\(A\\) Lee)");
    EXPECT_EQ(commented.displayName, "Ann (A) Lee");
    EXPECT_EQ(commented.address, "ann@x.example");
    // The route before the colon is dropped.
    EXPECT_EQ(ParseMailbox("<@relay:c@x.example>").address, "c@x.example");
    EXPECT_EQ(ParseMailbox("=?utf-8?q?Ren=C3=A9?= <r@x>").displayName, "Ren\xC3\xA9");
    EXPECT_EQ(UnquoteString("\"a\\\"b\""), "a\"b");
    // A single quote mark is not a pair, so nothing is removed.
    EXPECT_EQ(UnquoteString("\""), "\"");
}

TEST(HeaderValues, EncodedWordsAndCharsets) {
    // The space between two encoded words is dropped, but the one before plain text is kept.
    EXPECT_EQ(DecodeEncodedWords("=?utf-8?q?a?= =?utf-8?q?b?="), "ab");
    EXPECT_EQ(DecodeEncodedWords("=?utf-8?q?a?= b"), "a b");
    EXPECT_EQ(DecodeEncodedWords("x =?x-none?q?a?= y"), "x =?x-none?q?a?= y");
    // One word that cannot be decoded leaves the whole text as it was, the good first word
    // included.
    EXPECT_EQ(DecodeEncodedWords("=?utf-8?q?ok?= =?utf-8?b?a b?= =?utf-8?b?YW=Jj?="), "=?utf-8?q?ok?= =?utf-8?b?a b?= =?utf-8?b?YW=Jj?=");
    EXPECT_EQ(DecodeEncodedWords("=?koi8-r?b?8NLJ?="), "\xD0\x9F\xD1\x80\xD0\xB8");
    for (const char* n : {"windows-1251", "cp1251", "ms1251"}) EXPECT_EQ(CharsetNameToCodePage(n), 1251) << n;
    EXPECT_EQ(CharsetNameToCodePage("utf-8*en"), 65001);
    EXPECT_EQ(CharsetNameToCodePage("\"UTF-8\""), 65001);
    EXPECT_EQ(CharsetNameToCodePage("cp0"), 0);
    EncodedWordParts p;
    // The scan starts at index 1, and end is one past the closing "?=": 1 + 9 = 10.
    EXPECT_TRUE(ParseEncodedWord("x=?a?Q?b?=", 1, p));
    EXPECT_EQ(p.end, 10u);
    EXPECT_FALSE(ParseEncodedWord("=?a?X?b?=", 0, p));
    std::string bytes;
    EXPECT_FALSE(DecodeBase64Strict("YQ=a", bytes));
    // One base64 character carries six bits, too few for a byte.
    EXPECT_FALSE(DecodeBase64Strict("Y", bytes));
    EXPECT_TRUE(DecodeBase64Strict("YWI=", bytes));
    EXPECT_EQ(bytes, "ab");
    EXPECT_EQ(DecodeQ("a_b=3D=4"), "a b==4");
    std::string text = "keep";
    EXPECT_FALSE(ConvertToUtf8(0, "x", text));
    // The length is given because the literal holds a zero byte. Three bytes make one UTF-16 unit,
    // and the odd last byte is dropped.
    EXPECT_TRUE(ConvertToUtf8(1200, std::string("A\0B", 3), text));
    EXPECT_EQ(text, "A");
}

TEST(HeaderValues, Dates) {
    // Times count 10,000,000 units a second, and kUnix is the count at the start of 1970.
    const std::uint64_t kUnix = 116444736000000000ULL, kSecond = 10000000ULL;
    const struct {
        const char* text;
        bool ok;
        std::uint64_t time;
    } cases[] = {
        {"Fri, 1 Jan 49 02:00:00 +0200", true, kUnix + 2493072000ULL * kSecond},
        {"1 Jan 50 00:00:00 GMT", true, kUnix - 631152000ULL * kSecond},
        {"Mon, 1 Jan 2024 10:30 EST", true, kUnix + 1704123000ULL * kSecond},
        {"Mon, 1 Jan 2024 10:30:60 +0000", true, kUnix + (1704105000ULL + 59) * kSecond},
        {"31 Apr 2024 10:00:00 +0000", false, 0},
        {"1 Jan 1600 00:00:00 +0000", false, 0},
        {"Mon 1 Jan", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 7 shows that a refused date leaves the caller's value alone. Of the accepted rows,
        // year 49 means 2049 and 50 means 1950, and second 60 counts as 59.
        std::uint64_t t = 7;
        EXPECT_EQ(ParseEmlDate(c.text, t), c.ok);
        EXPECT_EQ(t, c.ok ? c.time : 7u);
    }
    EXPECT_EQ(TokenizeDateText("Mon,(a (b) \\) c)5\tFeb"), (std::vector<std::string>{"Mon", "5", "Feb"}));
    EXPECT_EQ(MonthFromName("DECEMBER"), 12);
    EXPECT_EQ(MonthFromName("De"), 0);
    // Three digits are one for the hour and two for the minutes: -(3 * 60 + 30) = -210.
    EXPECT_EQ(ZoneOffsetMinutes("-330"), -210);
    EXPECT_EQ(ZoneOffsetMinutes("+1"), 0);
    EXPECT_EQ(ZoneOffsetMinutes("PDT"), -420);
    EXPECT_EQ(ZoneOffsetMinutes("XYZ"), 0);
    EXPECT_FALSE(IsAllDigits(""));
    // A time before 1970 is shown as the start of 1970.
    EXPECT_EQ(FormatMboxDate(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(FormatMboxDate(kUnix + 1707127387ULL * kSecond), "Mon Feb  5 10:03:07 2024");
}

}  // namespace
