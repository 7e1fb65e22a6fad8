/*
 * Checks how a sender or recipient is chosen and written for an EML header, and how a FILETIME
 * count becomes a date line. MakeEmlAddress turns four stored strings into an EmlAddress, which
 * FormatAddress writes alone and FormatAddressList joins with commas; SplitDisplayList makes the
 * same kind of entries from a semicolon list. The tests run tables of input and expected text and
 * pass no state to one another, so a new case is one more row.
 */
#include "mail_export/eml_address.h"

#include <gtest/gtest.h>

namespace tallowgate {
namespace {

const std::string kPlaceholder = ExchangePlaceholderDomain;

TEST(EmlAddress, PlaceholderDomainIsUnderTheInvalidTopLevelDomain) {
    const std::string d = ExchangePlaceholderDomain;
    // ".invalid" is 8 characters, so the size must be more than 8 for a name to stand before it.
    // The size test comes first because size() - 8 would wrap around for a shorter string and
    // substr would throw.
    EXPECT_TRUE(d.size() > 8 && d.substr(d.size() - 8) == ".invalid");
    EXPECT_EQ(d.find_first_not_of("abcdefghijklmnopqrstuvwxyz."), std::string::npos);
}

TEST(EmlAddress, ChoosesTheBestAddressAndFormatsIt) {
    struct Case {
        const char* name;
        const char* type;
        const char* email;
        const char* smtp;
        const char* formatted;
        bool nonSmtp;
    };
    // The flag and the placeholder are separate results. "/cn=x@y" is quoted under the placeholder
    // but has its flag clear, while an X.500 name without an "@" gets both. In the row with
    // "smtp:" the prefix has nothing after it, so it stays as the address and is flagged.
    const Case cases[] = {
        // SMTP property wins, its prefix removed in any case, letters kept.
        {"Ann Lee", "EX", "/o=Org/cn=ann", "SMTP:Ann.Lee@Example.com", "Ann Lee <Ann.Lee@Example.com>", false},
        {"Ann", "SMTP", " smtp: ann@example.com ", "", "Ann <ann@example.com>", false},
        // EX with only an X.500 name: quoted under the placeholder.
        {"Bob", "EX", "/o=Org/ou=Admin/cn=Recipients/cn=bob", "",
         "Bob <\"/o=Org/ou=Admin/cn=Recipients/cn=bob\"@dunmarrow.invalid>", true},
        // EX whose email happens to look like SMTP keeps it, flag clear.
        {"Cy", "EX", "cy@example.com", "", "Cy <cy@example.com>", false},
        // Begins with "/": placeholder even with an "@".
        {"", "SMTP", "/cn=x@y", "", "<\"/cn=x@y\"@dunmarrow.invalid>", false},
        // Names needing quotes, encoding, or nothing.
        {"Lee, Ann", "SMTP", "a@b.c", "", "\"Lee, Ann\" <a@b.c>", false},
        {"Dept: Sales", "SMTP", "a@b.c", "", "\"Dept: Sales\" <a@b.c>", false},
        {"back\\slash", "SMTP", "a@b.c", "", "\"back\\\\slash\" <a@b.c>", false},
        {"J. R. Smith", "SMTP", "a@b.c", "", "\"J. R. Smith\" <a@b.c>", false},
        {".hidden", "SMTP", "a@b.c", "", "\".hidden\" <a@b.c>", false},
        {"Jos\xC3\xA9", "SMTP", "a@b.c", "", "=?UTF-8?B?Sm9zw6k=?= <a@b.c>", false},
        // Address without name, name without address, nothing at all.
        {"", "SMTP", "a@b.c", "", "<a@b.c>", false},
        // Without an address never an empty "<>": a name that is itself an
        // address becomes the address, any other name an empty group.
        {"Only Name", "", "", "", "\"Only Name\": ;", false},
        {"nobody@yahoo.com", "", "", "", "<nobody@yahoo.com>", false},
        {" first.last@mail.example.org ", "NONE", "", "", "<first.last@mail.example.org>", false},
        {"ann@x y", "", "", "", "\"ann@x y\": ;", false},
        {"Say \"hi\"", "", "", "", "\"Say \\\"hi\\\"\": ;", false},
        {"Jos\xC3\xA9", "", "", "", "=?UTF-8?B?Sm9zw6k=?= : ;", false},
        {"  ", "", " ", "smtp:", "<\"smtp:\"@dunmarrow.invalid>", true},
        {"", "", "", "", "", false},
        // Not plausible SMTP and not X.500: kept bare, flagged, so quoted.
        {"Legacy", "X400", "c=US;a=ATT;p=Org", "", "Legacy <\"c=US;a=ATT;p=Org\"@dunmarrow.invalid>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formatted);
        const EmlAddress a = MakeEmlAddress(c.name, c.type, c.email, c.smtp);
        EXPECT_EQ(a.nonSmtp, c.nonSmtp);
        EXPECT_EQ(FormatAddress(a), c.formatted);
    }
}

TEST(EmlAddress, PredicatesAndPrefix) {
    struct Plausible { const char* text; bool yes; };
    // This check is loose: it wants text on both sides of an "@" and no blank. "a@@" passes
    // because the second "@" counts as the text after the first.
    for (const auto& p : {Plausible{"a@b", true}, Plausible{"@b", false}, Plausible{"a@", false},
                          Plausible{"a b@c", false}, Plausible{"", false}, Plausible{"a@@", true}}) {
        EXPECT_EQ(IsPlausibleSmtpAddress(p.text), p.yes) << p.text;
    }
    struct X500 { const char* text; bool yes; };
    // The keys match in either case and also in the middle of the text, as in "ORG/CN=X". An "@"
    // ahead of the key, as in "a@b/o=x", makes it no X.500 name, yet a leading "=" still does.
    for (const auto& x : {X500{"", false}, X500{"/o=a", true}, X500{"=SMTP:a@b", true}, X500{"a@b/o=x", false},
                          X500{"ORG/CN=X", true}, X500{"x/OU=y", true}, X500{"plain", false}}) {
        EXPECT_EQ(LooksLikeX500Address(x.text), x.yes) << x.text;
    }
    struct AddrSpec { const char* text; bool yes; };
    // This is the strict counterpart of IsPlausibleSmtpAddress: single dots between words, one
    // "@", ASCII only, no quoted local part and no underscore in the domain.
    for (const auto& a : {AddrSpec{"a@b", true}, AddrSpec{"first.o'neil+tag@mail-1.example", true},
                          AddrSpec{"a..b@c", false}, AddrSpec{".a@b", false}, AddrSpec{"a@b.", false},
                          AddrSpec{"a@b_c", false}, AddrSpec{"a b@c", false}, AddrSpec{"\"a\"@b", false},
                          AddrSpec{"a@b@c", false}, AddrSpec{"@b", false}, AddrSpec{"a@", false},
                          AddrSpec{"j\xC3\xB6@b", false}, AddrSpec{"", false}}) {
        EXPECT_EQ(IsPlainAddrSpec(a.text), a.yes) << a.text;
    }
    struct Smtp { EmlAddress entry; const char* smtp; };
    // The rows go from the best source to none. A display name that is itself an address stands in
    // for an X.500 address, but an X.500 name that merely contains "@", such as "/o=Org/cn=bob@x",
    // gives an empty result.
    for (const auto& c : {Smtp{MakeEmlAddress("Ann", "EX", "/o=Org/cn=ann", "ann@x.example"), "ann@x.example"},
                          Smtp{MakeEmlAddress("Ann", "SMTP", "ann@x.example", ""), "ann@x.example"},
                          Smtp{MakeEmlAddress("bob@x.example", "EX", "/o=Org/cn=bob", ""), "bob@x.example"},
                          Smtp{MakeEmlAddress("Bob", "EX", "/o=Org/cn=bob@x", ""), ""},
                          Smtp{MakeEmlAddress("cy@x.example", "", "", ""), "cy@x.example"},
                          Smtp{MakeEmlAddress("Cy", "", "", ""), ""}}) {
        EXPECT_EQ(ChooseSmtpAddress(c.entry), c.smtp) << c.entry.displayName;
    }
    EXPECT_EQ(StripSmtpPrefix("smtp:"), "smtp:");
    EXPECT_EQ(StripSmtpPrefix(" SmTp: a@b "), "a@b");
    EXPECT_EQ(StripSmtpPrefix("smtpx:a"), "smtpx:a");
}

TEST(EmlAddress, DisplayListsAndAddressLists) {
    // Splitting at the semicolons gives " Ann ", " ", "Bob" and "". The two blank pieces are
    // dropped and the others trimmed, which leaves two entries.
    const auto list = SplitDisplayList(" Ann ; ;Bob;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].displayName, "Ann");
    EXPECT_TRUE(list[1].address.empty());
    EXPECT_EQ(FormatAddressList(list), "\"Ann\": ;, \"Bob\": ;");
    EXPECT_EQ(FormatAddressList(SplitDisplayList("a@b.example; Cy")), "<a@b.example>, \"Cy\": ;");
    EXPECT_TRUE(SplitDisplayList("").empty());

    // The third entry's name is only a line break, so it counts as blank like the first. Both must
    // vanish together with their separators, or the header would hold a stray comma.
    const std::vector<EmlAddress> withEmptyFirst = {{"", "", false}, {"C", "c@d.e", false}, {"\r\n", "", false},
                                                    {"D", "d@e.f", false}};
    EXPECT_EQ(FormatAddressList(withEmptyFirst), "C <c@d.e>, D <d@e.f>");
    // Line breaks inside a name become blanks.
    EXPECT_EQ(FormatAddress({"Two\r\nLines", "a@b", false}), "Two  Lines <a@b>");
}

// FILETIME counts steps of 100 nanoseconds from 1601-01-01, which is 11644473600 seconds before
// the Unix epoch. For example, 1707127387 + 11644473600 = 13351600987, and times 10000000 that is
// 133516009870000000.
constexpr std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
    // The sum is taken while the value is still signed, so dates before 1970 work down to
    // -11644473600, which gives 0.
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ull;
}

TEST(EmlAddress, DatesAreUtcWithUnpaddedDayAndYear) {
    struct Case { std::uint64_t time; const char* text; };
    // Zero and values with the top bit set give no text, while a count of 1 is already a date.
    // Adding 9999999 stays one step short of the next second, so the fraction must be cut and not
    // rounded. The 1699 row is 99 times 365 days after 1601-01-01: the 24 leap days in between put
    // it 24 days before 1 January 1700, on 8 December.
    const Case cases[] = {
        {0, ""},
        {FileTimeOf(1707127387), "Mon, 5 Feb 2024 10:03:07 +0000"},
        {FileTimeOf(1709164800) + 9999999, "Thu, 29 Feb 2024 00:00:00 +0000"},
        {1, "Mon, 1 Jan 1601 00:00:00 +0000"},
        {FileTimeOf(253402300799), "Fri, 31 Dec 9999 23:59:59 +0000"},
        {FileTimeOf(-11644473600LL + 86400LL * 365 * 99), "Tue, 8 Dec 1699 00:00:00 +0000"},
        {0x7FFFFFFFFFFFFFFFull, "Thu, 14 Sep 30828 02:48:05 +0000"},
        {0x8000000000000000ull, ""},
        {~0ull, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatEmlDate(c.time), c.text);
    }
}

}  // namespace
}  // namespace tallowgate
