/*
 * Builds messages with the EML writer and checks the produced text, the build statistics and the
 * log line. Most tests start from a ready-made message, change a few fields, run it through Build
 * and search the text or its header block for exact lines. Golden files pin the complete output,
 * the other tests single rules such as which sender, date or stored header wins. Output must
 * depend on the message and options alone, as the golden files and the synthesized Message-ID rely
 * on it.
 */
#include "mail_export/eml_writer.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/records.h"
#include "mail_engine/text_hash.h"
#include "mail_export/mime_parts.h"
#include "eml_cases.h"
#include "mail_test_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;
using namespace mail_test;

// Checks on every call what holds for any successful build: no error text, and a byte count equal
// to the size of the text. Statistics start fresh each time and are copied out only when asked
// for.
std::string Build(const PstMessage& m, const EmlBuildOptions& options = {}, EmlBuildStats* statsOut = nullptr) {
    std::string eml, error;
    EmlBuildStats stats;
    EXPECT_TRUE(BuildEml(m, options, eml, stats, error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(stats.bytes, eml.size());
    if (statsOut) *statsOut = stats;
    return eml;
}

// Keeps the CRLF of the last header line, so a search for a line with its end also finds the last
// one: "A: 1\r\n\r\nb" gives "A: 1\r\n". The text must contain the empty line that ends the
// header.
std::string HeaderBlock(const std::string& eml) { return eml.substr(0, eml.find("\r\n\r\n") + 2); }

fs::path GoldenDir() { return fs::path(VT_SOURCE_DIR) / "tests" / "mail_export" / "golden"; }

// Set VT_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(EmlWriter, GoldenFilesByteForByte) {
    // Being set is what counts, so even the value 0 turns updating on.
    const bool update = std::getenv("VT_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        const std::string eml = Build(c.make());
        // Building twice shows up anything random or time-dependent, such as a boundary, before it
        // reaches a golden file.
        EXPECT_EQ(Build(c.make()), eml) << "not deterministic";
        const fs::path file = GoldenDir() / (std::string(c.name) + ".eml");
        // Writing comes before reading, so in update mode the comparison checks the file just
        // written.
        if (update) vt_test::WriteFile(file, eml);
        EXPECT_EQ(vt_test::ReadFile(file), eml);
        for (const std::string& line : mail_test::SplitCrlfLines(eml)) {
            // Mail lines may hold 998 bytes without their CRLF. The lines were split at CRLF, so a
            // CR or LF still inside one would be a bare line end.
            EXPECT_LE(line.size(), 998u);
            EXPECT_EQ(line.find('\n'), std::string::npos);
            EXPECT_EQ(line.find('\r'), std::string::npos);
        }
    }
}

TEST(EmlWriter, MinimalMessageStillHasIdVersionAndEmptyTextPart) {
    EmlBuildStats stats;
    const std::string eml = Build(EmptySubject(), {}, &stats);
    // The id comes from the message hash, so building the same message again gives the same id.
    const std::string id = "Message-ID: <dnmw-" + FormatHex64(EmlMessageHash(EmptySubject())) + "@dunmarrow.invalid>";
    // Whole-text equality also proves that no Date, From, To or Subject line is written when there
    // is nothing to put in it, and that the text part ends with an empty body.
    EXPECT_EQ(eml, id + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n\r\n");
    EXPECT_TRUE(stats.messageIdSynthesized);
    EXPECT_FALSE(stats.fromTransportHeaders);
    EXPECT_EQ(stats.attachments, 0u);

    EmlBuildOptions custom;
    custom.placeholderDomain = "elsewhere.invalid";
    EXPECT_NE(Build(EmptySubject(), custom).find("@elsewhere.invalid>"), std::string::npos);
}

TEST(EmlWriter, StoredTransportHeaders) {
    EmlBuildStats stats;
    const std::string header = HeaderBlock(Build(StoredHeaders(), {}, &stats));
    EXPECT_TRUE(stats.fromTransportHeaders);
    EXPECT_FALSE(stats.messageIdSynthesized);
    EXPECT_EQ(header.find("X-Mozilla-Keys"), std::string::npos);
    // The body is built anew with its own boundaries, so a stored Content-Type would point to
    // delimiters that do not exist.
    EXPECT_EQ(header.find("boundary=\"old\""), std::string::npos);
    // Equal results of find and rfind rule out a second line, as would arise if the stored one
    // were copied beside the writer's own.
    EXPECT_EQ(header.find("MIME-Version: 1.0"), header.rfind("MIME-Version: 1.0"));
    EXPECT_NE(header.find("Received: from mx.example.com\r\n\tby relay"), std::string::npos);
    // The partial mark is the one reason shown here for the message's subject to replace the
    // stored line; it must not be lost in the export.
    EXPECT_NE(header.find("Subject: [partial] Status\r\n"), std::string::npos);
    EXPECT_EQ(header.find("Subject: Status"), std::string::npos);
    EXPECT_NE(header.find("Message-ID: <stored@example.com>\r\n"), std::string::npos);
    EXPECT_EQ(header.find("dnmw-"), std::string::npos);
    // Stored From is kept, so none is made up; Date and To are.
    EXPECT_EQ(header.find("From: Ann Lee <ann.lee@example.com>"), header.rfind("From: "));
    EXPECT_NE(header.find("Date: Mon, 5 Feb 2024 10:03:07 +0000"), std::string::npos);

    // An empty stored From gives way to the sender; kept when none is known.
    struct EmptyFrom { const char* stored; bool senderKnown; const char* from; };
    // The second case holds only blanks spread over a fold, and that counts as empty just like
    // "From:" alone.
    for (const auto& c : {EmptyFrom{"From:\r\n", true, "From: Ann Lee <ann.lee@example.com>\r\n"},
                          EmptyFrom{"From: \t\r\n \r\n", true, "From: Ann Lee <ann.lee@example.com>\r\n"},
                          EmptyFrom{"From:\r\n", false, "From:\r\n"},
                          EmptyFrom{"From: Stored <s@example.com>\r\n", true, "From: Stored <s@example.com>\r\n"}}) {
        PstMessage m = BaseMessage();
        m.transportHeaders = std::string("Received: from relay\r\n") + c.stored + "Subject: s\r\n";
        if (!c.senderKnown) m.senderName = m.senderAddress = m.senderAddressType = "";
        const std::string h = HeaderBlock(Build(m));
        SCOPED_TRACE(h);
        // The CRLF in front ties the match to the start of a line. It works because the Received
        // line comes before From in each case.
        EXPECT_NE(h.find("\r\n" + std::string(c.from)), std::string::npos);
        EXPECT_EQ(h.find("\r\nFrom"), h.rfind("\r\nFrom"));
    }

    // Without the partial mark the stored Subject line is copied as stored.
    PstMessage plain = StoredHeaders();
    // The edited subject differs from the stored one on purpose: the stored line must win.
    plain.subject = "Status (edited)";
    EXPECT_NE(HeaderBlock(Build(plain)).find("Subject: Status\r\n"), std::string::npos);

    // A stored line of 999 bytes is refolded, one of 998 copied unchanged.
    for (std::size_t size : {998u, 999u}) {
        PstMessage m = BaseMessage();
        // The name with its blank takes 8 bytes and " bbbbb" takes 6, so the run of a fills the
        // line to exactly the wanted size. For 999 that is 985 letters, and the fold at the last
        // blank leaves a first line of 8 + 985 = 993 bytes.
        const std::string line = "X-Long: " + std::string(size - 8 - 6, 'a') + " bbbbb";
        ASSERT_EQ(line.size(), size);
        m.transportHeaders = line + "\r\n";
        const std::string h = HeaderBlock(Build(m));
        if (size == 998) {
            EXPECT_NE(h.find(line + "\r\n"), std::string::npos);
        } else {
            EXPECT_NE(h.find("X-Long: " + std::string(size - 14, 'a') + "\r\n bbbbb\r\n"), std::string::npos);
        }
    }
    // A folded header one of whose lines passes the limit is folded anew.
    PstMessage folded = BaseMessage();
    // The word of 1200 letters has no blank to fold at and passes 998 by itself, so refolding has
    // to cut it.
    folded.transportHeaders = "X-Folded: first\r\n " + std::string(1200, 'c') + " end\r\nX-Next: n\r\n";
    const std::string h = HeaderBlock(Build(folded));
    for (const std::string& line : mail_test::SplitCrlfLines(h)) EXPECT_LE(line.size(), 998u);
    // The word longer than a line is cut, so compare without the blanks.
    std::string got = mail_test::Unfold(h.substr(0, h.find("X-Next")));
    std::erase(got, ' ');
    EXPECT_EQ(got, "X-Folded:first" + std::string(1200, 'c') + "end");
}

TEST(EmlWriter, RecipientKindsAndFallbacks) {
    PstMessage m = BaseMessage();
    // Types 0, 1 and 4 all go to To in their stored order. The last entry has neither name nor
    // address and must not leave an empty place in Cc.
    m.recipients = {Recipient("K0", "SMTP", "k0@x.y", "", 0), Recipient("K1", "SMTP", "k1@x.y", "", 1),
                    Recipient("K4", "SMTP", "k4@x.y", "", 4), Recipient("C", "SMTP", "c@x.y", "", 2),
                    Recipient("B", "SMTP", "b@x.y", "", 3), Recipient("", "", "", "", 2)};
    // The display list only stands in when no recipient is usable, so this text must not appear.
    m.displayTo = "ignored";
    const std::string h = HeaderBlock(Build(m));
    EXPECT_NE(h.find("\r\nTo: K0 <k0@x.y>, K1 <k1@x.y>, K4 <k4@x.y>\r\n"), std::string::npos);
    EXPECT_NE(h.find("\r\nCc: C <c@x.y>\r\n"), std::string::npos);
    EXPECT_NE(h.find("\r\nBcc: B <b@x.y>\r\n"), std::string::npos);
    EXPECT_EQ(h.find("ignored"), std::string::npos);

    // No sender address: the represented sender is used.
    PstMessage rep = BaseMessage();
    // Name and address are taken as a pair: the sender's own name is still set, yet the From line
    // shows the represented one.
    rep.senderAddress.clear();
    rep.sentRepresentingName = "On Behalf";
    rep.sentRepresentingAddress = "behalf@example.com";
    EXPECT_NE(HeaderBlock(Build(rep)).find("\r\nFrom: On Behalf <behalf@example.com>\r\n"), std::string::npos);
    // A sender known by name alone, with no represented sender: still a From.
    PstMessage named = BaseMessage();
    named.senderName = "Microsoft Outlook 2000";
    named.senderAddressType = "NONE";
    named.senderAddress.clear();
    // A mailbox needs an address, so a bare name is written as an empty group, which address
    // syntax allows.
    EXPECT_NE(HeaderBlock(Build(named)).find("\r\nFrom: \"Microsoft Outlook 2000\": ;\r\n"), std::string::npos);

    // The date falls back to submit, then creation time; none gives no Date.
    PstMessage dates = BaseMessage();
    // The steps build on each other: each clears the time used before it, so the next choice comes
    // into play.
    dates.deliveryTime = 0;
    EXPECT_NE(Build(dates).find("Date: Mon, 5 Feb 2024 10:02:07 +0000"), std::string::npos);
    dates.submitTime = 0;
    // Times count in units of 100 nanoseconds, so 10000000 is one second and 10:03:07 becomes
    // 10:03:08.
    dates.creationTime = kDelivered + 10000000;
    EXPECT_NE(Build(dates).find("Date: Mon, 5 Feb 2024 10:03:08 +0000"), std::string::npos);
    dates.creationTime = 0;
    EXPECT_EQ(Build(dates).find("Date:"), std::string::npos);
    // A time that is no calendar date gives no Date header, not an empty one.
    dates.deliveryTime = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(Build(dates).find("Date:"), std::string::npos);
}

TEST(EmlWriter, AttachmentPlacement) {
    // Inline with a content id but no HTML body: an ordinary attachment.
    PstMessage noHtml = BaseMessage();
    noHtml.plainBody = "text";
    // A content id is of use only to an HTML body that refers to it. Without one the id is dropped
    // and the picture goes under multipart/mixed, but its disposition stays inline.
    noHtml.attachments = {Attachment("logo.png", "image/png", kPng, "logo@x")};
    const std::string eml = Build(noHtml);
    EXPECT_NE(eml.find("Content-Type: multipart/mixed;"), std::string::npos);
    EXPECT_EQ(eml.find("multipart/related"), std::string::npos);
    EXPECT_EQ(eml.find("Content-ID"), std::string::npos);
    EXPECT_NE(eml.find("Content-Disposition: inline; filename=\"logo.png\""), std::string::npos);

    // Only inline pictures: a skipped attachment takes no number.
    PstMessage m = InlineImage();
    m.attachments.insert(m.attachments.begin(), Attachment("skip.txt", "", "skip"));
    // The stored id already has its angle brackets and must not get a second pair.
    m.attachments.push_back(Attachment("", "image/gif", "GIF89a", "<second@x>"));
    EmlBuildOptions only;
    only.inlineAttachmentsOnly = true;
    EmlBuildStats stats;
    const std::string inlineOnly = Build(m, only, &stats);
    EXPECT_EQ(stats.attachments, 2u);
    EXPECT_EQ(inlineOnly.find("skip.txt"), std::string::npos);
    EXPECT_EQ(inlineOnly.find("figures.csv"), std::string::npos);
    // The unnamed picture is fourth in the list but second among those written, hence attachment2.
    // Its made-up name ends in .bin even though the type is image/gif.
    EXPECT_NE(inlineOnly.find("name=\"attachment2.bin\""), std::string::npos);
    EXPECT_NE(inlineOnly.find("Content-ID: <second@x>"), std::string::npos);
    // With the ordinary attachments left out nothing needs multipart/mixed, so multipart/related
    // becomes the outermost part. Its type parameter names the part that holds the two text
    // bodies.
    EXPECT_EQ(inlineOnly.find("multipart/mixed"), std::string::npos);
    EXPECT_NE(inlineOnly.find("multipart/related; boundary=\""), std::string::npos);
    EXPECT_NE(inlineOnly.find("type=\"multipart/alternative\""), std::string::npos);

    // A stored type that is no "type/subtype" is replaced by the extension's.
    PstMessage bad = BaseMessage();
    // Neither "pdf; boundary=x" nor " image " has a slash. The extension is matched without regard
    // to case, so scan.PDF gives application/pdf, and copying the stored text would have brought a
    // foreign boundary parameter along.
    bad.attachments = {Attachment("scan.PDF", "pdf; boundary=x", "data"), Attachment("a.bin", " image ", "x")};
    const std::string badEml = Build(bad);
    EXPECT_NE(badEml.find("Content-Type: application/pdf; name=\"scan.PDF\""), std::string::npos);
    EXPECT_NE(badEml.find("Content-Type: application/octet-stream; name=\"a.bin\""), std::string::npos);
}

TEST(EmlWriter, MboxStatusHeadersComeFirst) {
    EmlBuildOptions mbox;
    mbox.mboxMode = true;
    PstMessage m = PlainOnly();
    // A result of 0 from rfind with start 0 means the text begins with this string, so the status
    // lines stand before Date.
    EXPECT_EQ(Build(m, mbox).rfind("X-Mozilla-Status: 0000\r\nX-Mozilla-Status2: 00000000\r\nDate: ", 0), 0u);
    m.hasMessageFlags = true;
    // Of the bits 0x10, 0x02 and 0x01 in this value only 0x01 shows in the status line.
    m.messageFlags = 0x13;
    EXPECT_EQ(Build(m, mbox).rfind("X-Mozilla-Status: 0001\r\n", 0), 0u);
    // Stored status headers are never copied.
    m.transportHeaders = "X-Mozilla-Status: 0009\r\nX-Mozilla-Status2: 10000000\r\n";
    const std::string eml = Build(m, mbox);
    EXPECT_EQ(eml.find("0009"), std::string::npos);
    EXPECT_EQ(eml.find("10000000"), std::string::npos);
}

TEST(EmlWriter, ParseTransportHeaders) {
    // The first line continues nothing, the second has no colon, and " X" follows no header, so
    // all three are dropped. The empty line does not end the parsing. LF, CRLF and a lone CR each
    // end a line, which makes "Empty:" a header of its own.
    const auto headers = ParseTransportHeaders(" orphan continuation\r\nNo colon here\n\n X\r"
                                               "Received: a\n b\r\n\tc\r\nSUBJECT : Hi\rEmpty:");
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].name, "received");
    // Folds are joined with CRLF whatever they had before, while their leading blank or tab stays.
    // The name is lowered and trimmed for comparing; the line keeps its spelling.
    EXPECT_EQ(headers[0].line, "Received: a\r\n b\r\n\tc");
    EXPECT_EQ(headers[1].name, "subject");
    EXPECT_EQ(headers[1].line, "SUBJECT : Hi");
    EXPECT_EQ(headers[2].name, "empty");
    EXPECT_TRUE(ParseTransportHeaders("").empty());
}

// The sink is a plain function that cannot carry state, so the lines are gathered in a global.
std::vector<std::wstring> g_logLines;
void CaptureLine(const wchar_t*, const wchar_t* line) { g_logLines.emplace_back(line); }

TEST(EmlWriter, WritesOneEngineLogLine) {
    SetLogSink(CaptureLine);
    g_logLines.clear();
    PstMessage m = InlineImage();
    // The log counts stored recipients, so this empty one raises rcpt to 3.
    m.recipients.push_back(Recipient("", "", "", "", 1));  // counted although not written
    const std::string eml = Build(m);
    const std::string stored = Build(StoredHeaders());
    // The sink is taken out before the checks, since a failed ASSERT leaves the test at once and
    // later tests would keep logging into the global.
    SetLogSink(nullptr);
    ASSERT_EQ(g_logLines.size(), 2u);
    // Path B stands for headers built from the message fields, path A in the second line for
    // stored transport headers. The synthid value agrees with messageIdSynthesized: 1 when the id
    // was made up, 0 when the stored one was kept.
    EXPECT_NE(g_logLines[0].find(L"eml_build | f=3 m=7 path=B rcpt=3 att=2 bytes=" + std::to_wstring(eml.size()) +
                                 L" synthid=1"),
              std::wstring::npos)
        << g_logLines[0];
    EXPECT_NE(g_logLines[1].find(L"path=A rcpt=2 att=0 bytes=" + std::to_wstring(stored.size()) + L" synthid=0"),
              std::wstring::npos)
        << g_logLines[1];
}

TEST(EmlWriter, MessageHashFollowsSubjectNumbersAndTimes) {
    PstMessage m = BaseMessage();
    const std::uint64_t expected =
        Fnv1a64("3/7/133516009870000000/133516009270000000", HashText64("Quarterly figures"));
    EXPECT_EQ(EmlMessageHash(m), expected);
    // A negative ordinal is written with its sign and so gives a different hash from 2.
    m.ordinal = -2;
    EXPECT_EQ(EmlMessageHash(m), Fnv1a64("3/-2/133516009870000000/133516009270000000", HashText64("Quarterly figures")));
}

}  // namespace
}  // namespace tallowgate
