/*
 * Checks how an EML text is read: parsed strictly, then after a repair, then after stripping, and
 * what the display functions make of the result. ReadOutcome writes a text to a file, reads it
 * through ReadEmlMessage and tells from the raw text handed back which attempt succeeded. The
 * large table uses it to tie each parser rejection to its error text and to the attempt that
 * rescues the message. The later tests cover file errors, a real sample, dates, mailbox lists and
 * senders known by name alone.
 */
#include "mail_export/eml_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "mail_export/address_repair.h"
#include "mail_export/eml_repair.h"
#include "platform/strings.h"
#include "test_support.h"

namespace mime = platform::mime;
using namespace tallowgate;

namespace {

// The values follow the order of the attempts. Failures print them as numbers, from 0 for Strict
// to 3 for Unreadable.
enum class Outcome { Strict, Repaired, Stripped, Unreadable };

struct RejectCase {
    const char* what;
    std::string text;
    mime::Rejection reason;
    Outcome outcome;
    // Runs only when the message could be read; null where the outcome alone matters.
    std::function<void(const mime::Message&)> check;
    // True keeps the parser's own limit on line length for the strict parse. The other cases
    // switch it off, so that they fail for their own reason.
    bool defaultLinePolicy = false;
};

// Builds multiparts inside one another around the body "x". Each closing line is put in front of
// the tail, so the innermost part closes first: two levels open l0, l1 and close l1, l0. The line
// break before "x" ends the empty header of the innermost part.
std::string Nested(int levels) {
    std::string head = "From: a@b.example\r\n", tail;
    for (int i = 0; i < levels; ++i) {
        head += "Content-Type: multipart/mixed; boundary=\"l" + std::to_string(i) + "\"\r\n\r\n--l" + std::to_string(i) + "\r\n";
        tail = "\r\n--l" + std::to_string(i) + "--\r\n" + tail;
    }
    return head + "\r\nx" + tail;
}

Outcome ReadOutcome(const std::string& text, mime::Message& m, std::string& error) {
    vt_test::TempDir dir;
    vt_test::WriteFile(dir / "m.eml", text);
    std::string raw;
    // The raw text is the only sign of which attempt worked, since ReadEmlMessage returns just
    // true or false.
    if (!ReadEmlMessage(platform::Utf8ToWide((dir / "m.eml").string()), m, error, &raw)) return Outcome::Unreadable;
    if (raw == text) return Outcome::Strict;
    std::string rewritten;
    RepairEmlText(text, rewritten);
    // Repeats the repair on the original text. If the accepted text equals that result, the repair
    // was enough; otherwise something was stripped as well.
    return raw == rewritten ? Outcome::Repaired : Outcome::Stripped;
}

// Every rejection of the strict parse, the error it gives, and which of
// the three reading attempts takes the message.
TEST(EmlReader, RejectionsAndWhatRepairAndStripMakeOfThem) {
    const std::string from = "From: Ann <ann@a.example>\r\n";
    // The first row fails only under the default line policy and is read unchanged by
    // ReadEmlMessage. The two control byte rows show the limit of stripping: an optional field is
    // given up to save the message, but the same byte in the subject makes it unreadable.
    const RejectCase cases[] = {
        {"header line over 998 bytes", from + "Subject: " + std::string(1000, 'x') + "\r\n\r\nb",
         mime::Rejection::LinePolicyOverflow, Outcome::Strict, nullptr, true},
        {"line without a colon", "From ann@a.example Thu Jun 23 2016\r\n" + from + "\r\nb",
         mime::Rejection::HeaderLineWithoutColon, Outcome::Repaired,
         [](const mime::Message& m) { EXPECT_EQ(FormatMailboxList(m.From()), "Ann <ann@a.example>"); }},
        {"empty header name", ": x\r\n" + from + "\r\nb", mime::Rejection::EmptyHeaderName, Outcome::Repaired, nullptr},
        {"blank in a header name", "X Bad: v\r\n" + from + "\r\nb", mime::Rejection::BadHeaderName, Outcome::Repaired,
         nullptr},
        {"control byte in an optional field", "X-Ctl: a\x01z\r\n" + from + "\r\nb", mime::Rejection::BadHeaderValue,
         Outcome::Stripped, nullptr},
        {"control byte in the subject", from + "Subject: a\x01z\r\n\r\nb", mime::Rejection::BadHeaderValue,
         Outcome::Unreadable, nullptr},
        {"no From, Reply-To as fallback", "Reply-To: Bob <bob@b.example>\r\nSubject: s\r\n\r\nb",
         mime::Rejection::NoAuthor, Outcome::Repaired,
         [](const mime::Message& m) { EXPECT_EQ(FormatMailboxList(m.From()), "Bob <bob@b.example>"); }},
        {"no address header at all", "Subject: s\r\n\r\nb", mime::Rejection::NoAuthor, Outcome::Repaired,
         [](const mime::Message& m) {
             // The repair supplies a made-up author because the parser demands one.
             // FormatMailboxList leaves that address out, so the reader sees no sender instead of
             // an invented one.
             ASSERT_EQ(m.From().addresses.size(), 1u);
             EXPECT_EQ(m.From().addresses[0].address, UnknownSenderAddress);
             EXPECT_EQ(FormatMailboxList(m.From()), "");
         }},
        {"display-only recipient", from + "To: Carl Jones <>\r\n\r\nb", mime::Rejection::AddressSyntax,
         Outcome::Repaired, [](const mime::Message& m) { EXPECT_EQ(FormatMailboxList(m.To()), "Carl Jones"); }},
        {"quoted X.500 local part", "From: Dee <\"/o=Org/ou=Site/cn=dee\"@dunmarrow.invalid>\r\n\r\nb",
         mime::Rejection::AddressSyntax, Outcome::Repaired,
         [](const mime::Message& m) {
             // The quoted local part is not accepted as a mailbox, so the entry is shown without
             // angle brackets, and two blanks separate the name from the quote.
             EXPECT_EQ(FormatMailboxList(m.From()), "Dee  \"/o=Org/ou=Site/cn=dee\"@dunmarrow.invalid");
         }},
        {"words without an address", from + "Cc: Eve Smith\r\n\r\nb", mime::Rejection::AddressSyntax,
         Outcome::Repaired, [](const mime::Message& m) { EXPECT_EQ(FormatMailboxList(m.Cc()), "Eve Smith"); }},
        {"special character in a name", "From: Fa>y <fay@f.example>\r\n\r\nb", mime::Rejection::NameSyntax,
         Outcome::Repaired,
         [](const mime::Message& m) { EXPECT_EQ(FormatMailboxList(m.From()), "Fa>y <fay@f.example>"); }},
        {"open quote in a name", "From: \"Gus <gus@g.example>\r\n\r\nb", mime::Rejection::NameSyntax,
         Outcome::Repaired, nullptr},
        {"open comment", "From: hal@h.example (Hal\r\n\r\nb", mime::Rejection::CommentSyntax, Outcome::Repaired,
         nullptr},
        {"blank in the media type", from + "Content-Type: text plain\r\n\r\nb", mime::Rejection::MediaTypeSyntax,
         Outcome::Repaired,
         [](const mime::Message& m) { EXPECT_EQ(m.GetContentType().type, mime::MediaType::Application); }},
        {"parameter without a value", from + "Content-Type: text/plain; flowed\r\n\r\nb",
         mime::Rejection::AttributeName, Outcome::Repaired, nullptr},
        {"unquoted boundary with specials",
         from + "Content-Type: multipart/mixed; boundary=----=_P1\r\n\r\n------=_P1\r\n\r\none\r\n------=_P1--\r\n",
         mime::Rejection::AttributeValue, Outcome::Repaired,
         [](const mime::Message& m) {
             // The boundary contains "=", which a parameter value may hold only inside quotes.
             // Finding exactly one part shows that the repaired value still matches the delimiter
             // lines, which start with two more hyphens.
             ASSERT_EQ(m.Parts().size(), 1u);
             EXPECT_EQ(m.Parts()[0].Content(), "one");
         }},
        {"8-bit file name in a part",
         from + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                "Content-Disposition: attachment; filename=\"caf\xE9.txt\"\r\n\r\ndata\r\n--b--\r\n",
         mime::Rejection::AttributeValue, Outcome::Repaired,
         [](const mime::Message& m) {
             ASSERT_EQ(m.Parts().size(), 1u);
             // The single byte E9 of the file name comes back as the two UTF-8 bytes C3 A9.
             EXPECT_EQ(m.Parts()[0].Name(), "caf\xC3\xA9.txt");
         }},
        {"multipart without boundary", from + "Content-Type: multipart/mixed\r\n\r\nb",
         mime::Rejection::MissingBoundary, Outcome::Unreadable, nullptr},
        {"8-bit boundary",
         from + "Content-Type: multipart/mixed; boundary=\"b\xE9\"\r\n\r\n--b\xE9\r\n\r\nx\xE9y\r\n--b\xE9--\r\n",
         mime::Rejection::BadBoundary, Outcome::Repaired,
         [](const mime::Message& m) {
             // The boundary stands both in the header and in the body lines, so a repair that
             // changed only one of them would find no part.
             ASSERT_EQ(m.Parts().size(), 1u);
             EXPECT_EQ(m.Parts()[0].Content(), "x\xE9y");  // body bytes untouched
         }},
        {"parts nested too deep", Nested(mime::kMaxNesting + 2), mime::Rejection::NestingTooDeep, Outcome::Unreadable,
         nullptr},
    };
    // Collects the reasons that have a case. The last loop compares them with kRejections, so a
    // new rejection without a row here fails the test.
    std::set<mime::Rejection> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        covered.insert(c.reason);
        mime::Message strict;
        if (!c.defaultLinePolicy) strict.SetLinePolicy(mime::LinePolicy::None);
        try {
            // This parse has to throw. Reaching the next line means that the parser accepted a
            // text it should reject.
            strict.Parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const mime::ParseError& e) {
            EXPECT_EQ(e.Reason(), c.reason);
            EXPECT_STREQ(e.what(), mime::RejectionText(c.reason));
        }
        mime::Message m;
        std::string error;
        const Outcome outcome = ReadOutcome(c.text, m, error);
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome));
        if (outcome == Outcome::Unreadable) {
            // The message keeps the reason of the first, strict attempt, even though two more
            // attempts were made after it.
            EXPECT_EQ(error, std::string(mime::RejectionText(c.reason)) + " (repair and strip both failed)");
        } else {
            // A message rescued by repair or strip leaves no error text behind.
            EXPECT_EQ(error, "");
            if (c.check) c.check(m);
        }
    }
    for (const auto& row : mime::kRejections) EXPECT_TRUE(covered.count(row.reason)) << row.text;
}

TEST(EmlReader, FileErrorsLeaveTheMessageAlone) {
    vt_test::TempDir dir;
    mime::Message m;
    std::string error;
    // The raw text is optional, and null is passed here by a caller that doesn't want it. A
    // missing and an empty file give different messages.
    EXPECT_FALSE(ReadEmlMessage(platform::Utf8ToWide((dir / "missing.eml").string()), m, error, nullptr));
    EXPECT_EQ(error, "Cannot read EML file.");
    vt_test::WriteFile(dir / "empty.eml", "");
    EXPECT_FALSE(ReadEmlMessage(platform::Utf8ToWide((dir / "empty.eml").string()), m, error, nullptr));
    EXPECT_EQ(error, "EML file is empty.");
}

TEST(EmlReader, RealSampleReadsThroughRepair) {
    mime::Message m;
    std::string error, raw;
    const auto path = std::filesystem::path(VT_FIXTURES_DIR) / "eml" / "sample-2016.eml";
    ASSERT_TRUE(ReadEmlMessage(platform::Utf8ToWide(path.string()), m, error, &raw)) << error;
    EXPECT_NE(raw, vt_test::ReadFile(path));  // the mbox separator line was dropped
    EXPECT_EQ(GetDecodedSubject(m), "Thank you for your submission");
    EXPECT_EQ(FormatMailboxList(m.From()), "Nadler for Congress <info@jerrynadler.com>");
    // The date is shown in the sender's own zone and not converted to UTC.
    EXPECT_EQ(FormatMessageDate(m), "Thu, 23 Jun 2016 10:44:26 -0400");
    ASSERT_EQ(m.Parts().size(), 2u);
    EXPECT_EQ(m.Parts()[1].GetContentType().subtype, "html");
    // The blanks after the sentence must survive, as part content is not trimmed.
    EXPECT_NE(m.Parts()[0].Content().find("Thank you for joining our campaign.    "), std::string::npos);
    std::wstring sender, subject;
    EXPECT_TRUE(GetSenderText(m, sender));
    EXPECT_EQ(sender, L"Nadler for Congress <info@jerrynadler.com>");
    EXPECT_TRUE(GetSubjectText(m, subject));
    EXPECT_EQ(subject, L"Thank you for your submission");
}

TEST(EmlReader, DateLineAndZone) {
    struct Case {
        std::string headers;
        const char* shown;
    };
    // The header name matches in either case. A date without a zone is shown as +0000, a missing
    // weekday is worked out, and the day is padded to two digits, unlike in FormatEmlDate.
    const Case cases[] = {
        {"Date: Sun, 31 Dec 2023 23:30:00 -0330\r\n", "Sun, 31 Dec 2023 23:30:00 -0330"},
        {"DATE: 1 Jan 2024 08:00:00\r\n", "Mon, 01 Jan 2024 08:00:00 +0000"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        mime::Message m;
        std::string error;
        // The fixed Date line comes after the blank line and so belongs to the body. In the last
        // case it is the only one, and it must not be taken for a header.
        ASSERT_TRUE(ParseEmlText("From: a@b.example\r\n" + c.headers + "\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n",
                                 m, error));
        EXPECT_EQ(FormatMessageDate(m), c.shown);
    }
}

TEST(EmlReader, MailboxTexts) {
    mime::MailboxList list;
    // One entry for each form: the made-up sender, which is left out; a name with an address; an
    // encoded name alone, shown decoded; and an address alone, shown in angle brackets.
    list.addresses = {{{"", ""}, UnknownSenderAddress},
                      {{"Ann", ""}, "ann@a.example"},
                      {{"=?ISO-8859-1?Q?Ren=E9?=", ""}, ""},
                      {{"", ""}, "c@c.example"}};
    EXPECT_EQ(FormatMailboxList(list), "Ann <ann@a.example>, Ren\xC3\xA9, <c@c.example>");
    // An encoded word that is never closed is returned as it stands, and a lone "=" is too short
    // to start one.
    EXPECT_EQ(DecodeHeaderWords("broken =?utf-8?q?open"), "broken =?utf-8?q?open");
    EXPECT_FALSE(ContainsEncodedWord("="));
    // A subject whose word stays undecoded is still shown as UTF-8.
    mime::Message m;
    std::string error;
    // The bare byte E9 is shown as UTF-8, while the word in an unknown character set keeps its
    // encoded form.
    ASSERT_TRUE(ParseEmlText("From: a@b.example\r\nSubject: caf\xE9 =?x-unknown?q?a?=\r\n\r\nb", m, error));
    EXPECT_EQ(GetDecodedSubject(m), "caf\xC3\xA9 =?x-unknown?q?a?=");
}

// Senders and recipients known by name alone are written as empty groups:
// they read strictly, a From of one named group counts as an author, and
// each group shows in its place among the mailboxes.
TEST(EmlReader, NamedGroupsReadAndShowInTheirPlace) {
    mime::Message m;
    std::string error;
    // Covers the forms a group can take: quoted, encoded and plain names without members, and
    // "Team", which has two. The members of "Team" are listed after its name and a colon, while a
    // group without members shows only its name.
    ASSERT_TRUE(ParseEmlText("From: \"Sales Team\": ;\r\n"
                             "To: <a@x.example>, \"Bob Stone\": ;, Cy <c@x.example>,\r\n"
                             " =?UTF-8?B?Sm9zw6k=?= : ;, Team: d@x.example, <e@x.example>;\r\n"
                             "Cc: Ops:;\r\n\r\nb",
                             m, error))
        << error;
    EXPECT_EQ(FormatMailboxList(m.From()), "Sales Team");
    EXPECT_EQ(FormatMailboxList(m.To()),
              "<a@x.example>, Bob Stone, Cy <c@x.example>, Jos\xC3\xA9, Team: <d@x.example>, <e@x.example>");
    EXPECT_EQ(FormatMailboxList(m.Cc()), "Ops");
    std::wstring sender;
    EXPECT_TRUE(GetSenderText(m, sender));
    EXPECT_EQ(sender, L"Sales Team");
    // A From of nothing but an unnamed group names no author.
    mime::Message none;
    // The contrast to "Sales Team": an empty group counts as an author only through its name.
    // ParseEmlText also gives the plain reason, without the note on repair and strip that
    // ReadEmlMessage adds.
    EXPECT_FALSE(ParseEmlText("From: : ;\r\n\r\nb", none, error));
    EXPECT_EQ(error, mime::RejectionText(mime::Rejection::NoAuthor));
}

}  // namespace
