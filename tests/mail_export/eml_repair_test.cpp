/*
 * Feeds short literal messages to the EML repair functions and compares whole result texts, so a
 * byte changed outside the intended spot fails too. RewriteEmlText is checked for header lines
 * with and without stripping, and ReplaceBadBoundaries, which edits its argument in place, for
 * multipart boundaries. RepairEmlText and StripEmlText are checked for the flag that reports a
 * change, SplitLines and ReadHeaderField for the line and field rules beneath. The tests share one
 * constant header line and no changing state, so their order does not matter.
 */
#include "mail_export/eml_repair.h"

#include <gtest/gtest.h>

#include "mail_export/address_repair.h"
#include "mail_export/charset_decoding.h"

using namespace tallowgate;

namespace {

// Built from UnknownSenderAddress, so the expected texts follow that constant. It carries no line
// end; each case adds its own.
const std::string kPlaceholderFrom = std::string("From: <") + UnknownSenderAddress + ">";

// The expected texts fix these rules: a missing From is put first and takes the line end the
// message uses, and a header with an unusable id is dropped whole. "Message-ID: <noat>" has no at
// sign and goes, while both ids of References stay with the two blanks between them. A dropped
// header takes its continuation along, otherwise "  more" would be left as a stray fold.
TEST(EmlRepair, HeaderBlockRewrites) {
    const struct {
        const char* what;
        std::string in;
        // With true, X-Mailer, Received, Reply-To and the format=flowed parameter go, while
        // MIME-Version and the charset stay. Reply-To then no longer supplies the From line
        // either.
        bool strip;
        std::string out;
    } cases[] = {
        {"Reply-To becomes From", "Reply-To: Bob <bob@b.example>\r\nSubject: s\r\n\r\nbody", false,
         "From: Bob <bob@b.example>\r\nReply-To: Bob <bob@b.example>\r\nSubject: s\r\n\r\nbody"},
        {"strip drops Reply-To and uses the placeholder", "Reply-To: Bob <bob@b.example>\r\nSubject: s\r\n\r\nbody",
         true, kPlaceholderFrom + "\r\nSubject: s\r\n\r\nbody"},
        {"no address header", "Subject: s\r\n\r\nb", false, kPlaceholderFrom + "\r\nSubject: s\r\n\r\nb"},
        {"text begins with an empty line", "\r\nbody\r\n", false, kPlaceholderFrom + "\r\n\r\nbody\r\n"},
        {"message ids", "From: <a@a.example>\r\nMessage-ID: <noat>\r\nIn-Reply-To: <x@y> (c)\r\n"
                        "References: <a@b>  <c@d>\r\n\r\n", false,
         "From: <a@a.example>\r\nReferences: <a@b>  <c@d>\r\n\r\n"},
        {"name with a blank and its continuation", "X Bad: v\r\n  more\r\nFrom: <a@a.example>\r\n\r\n", false,
         "From: <a@a.example>\r\n\r\n"},
        {"folded subject", "From: <a@a.example>\r\nSubject: one\r\n  two\r\n\tthree\r\n\r\n", false,
         "From: <a@a.example>\r\nSubject: one two three\r\n\r\n"},
        {"line of blanks inside the header", "From: <a@a.example>\r\n   \r\nSubject: s\r\n\r\n", false,
         "From: <a@a.example>\r\nSubject: s\r\n\r\n"},
        {"Latin-1 subject", "From: <a@a.example>\r\nSubject: caf\xE9\r\n\r\n", false,
         "From: <a@a.example>\r\nSubject: caf\xC3\xA9\r\n\r\n"},
        {"LF line ends, mixed body", "Subject: s\nTo: t@t.example\n\na\r\nb\nc", false,
         "From: <" + std::string(UnknownSenderAddress) + ">\nSubject: s\nTo: <t@t.example>\n\na\r\nb\nc"},
        {"part headers in the body", "From: <a@a.example>\r\n\r\n--b\r\ncontent-type: text/plain;\r\n charset=utf-8\r\n"
                                     "Content-ID: bare\r\nContent-ID: <ok@x>\r\n\r\nx",
         false, "From: <a@a.example>\r\n\r\n--b\r\ncontent-type: text/plain; charset=\"utf-8\"\r\nContent-ID: <ok@x>\r\n\r\nx"},
        {"strip keeps the essentials", "From: <a@a.example>\r\nX-Mailer: m\r\nReceived: r\r\nMIME-Version: 1.0\r\n"
                                       "Content-Type: text/plain; charset=utf-8; format=flowed\r\n\r\nb",
         true, "From: <a@a.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Equality covers the body as well: the LF case has the body "a\r\nb\nc", whose mixed line
        // ends must come out as they went in.
        EXPECT_EQ(RewriteEmlText(c.in, c.strip), c.out);
    }
}

// A new boundary name holds the number of the replaced value, counted from 0, and its length in
// bytes: "\xE9" is value 0 with 1 byte and becomes 0_1, "it's" is value 1 with 4 bytes and becomes
// 1_4. The "it's" inside the body line stays, because only boundary parameters and delimiter lines
// may change.
TEST(EmlRepair, BadBoundariesChangeOnlyBoundaries) {
    std::string text =
        "From: <a@a.example>\r\nContent-Type: multipart/mixed; boundary=\"\xE9\"\r\n\r\n--\xE9\r\n"
        "Content-Type: multipart/alternative; boundary=\"it's\"\r\n\r\n--it's\r\n\r\ncaf\xE9 it's\r\n--it's--\r\n"
        "--\xE9--\r\n";
    ReplaceBadBoundaries(text);
    EXPECT_EQ(text,
              "From: <a@a.example>\r\nContent-Type: multipart/mixed; boundary=\"QuorvaneBoundary0_1\"\r\n\r\n"
              "--QuorvaneBoundary0_1\r\nContent-Type: multipart/alternative; boundary=\"QuorvaneBoundary1_4\"\r\n\r\n"
              "--QuorvaneBoundary1_4\r\n\r\ncaf\xE9 it's\r\n--QuorvaneBoundary1_4--\r\n--QuorvaneBoundary0_1--\r\n");
    // The second value has no closing quote, so it is no complete parameter and stays, while the
    // one before it is still replaced.
    std::string open = "boundary=\"\xE9\" x boundary=\"oops";
    ReplaceBadBoundaries(open);
    EXPECT_EQ(open, "boundary=\"QuorvaneBoundary0_1\" x boundary=\"oops");
}

// Every unusable value is replaced where it is a boundary parameter or a
// delimiter, in one pass, with the same result as one pass per value.
TEST(EmlRepair, BadBoundaryUses) {
    // The length in the new name shows how much was taken as the value. Blanks after an unquoted
    // value do not count, so "\xE9x " gives 0_2. An unquoted value runs on to the semicolon or
    // line end, so "x boundary=\xE9" is one value of 12 bytes. On a delimiter line the value must
    // be followed by a blank, the closing dashes or the end, which is why "--\xE9x" stays when the
    // value is "\xE9".
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"unquoted value after blanks", "boundary=  \xE9x ;\r\n--\xE9x\r\n--\xE9x--\r\n",
         "boundary=  QuorvaneBoundary0_2 ;\r\n--QuorvaneBoundary0_2\r\n--QuorvaneBoundary0_2--\r\n"},
        {"several on one line: the first value runs over the second",
         "a; boundary=x boundary=\xE9\r\n--x boundary=\xE9\r\n", "a; boundary=QuorvaneBoundary0_12\r\n--QuorvaneBoundary0_12\r\n"},
        {"a delimiter needs its end", "boundary=\"\xE9\"\r\n--\xE9x\r\n--\xE9 \r\n--\xE9",
         "boundary=\"QuorvaneBoundary0_1\"\r\n--\xE9x\r\n--QuorvaneBoundary0_1 \r\n--QuorvaneBoundary0_1"},
        {"a quoted value over two lines stays out of delimiters", "boundary=\"a\r\nb\"\r\n--a\r\nb\r\n",
         "boundary=\"QuorvaneBoundary0_4\"\r\n--a\r\nb\r\n"},
        {"the longer of two values on a delimiter line", "boundary=\"\xE9 b\"; boundary=\"\xE9\"\r\n--\xE9 b\r\n--\xE9\r\n",
         "boundary=\"QuorvaneBoundary0_3\"; boundary=\"QuorvaneBoundary1_1\"\r\n--QuorvaneBoundary0_3\r\n"
         "--QuorvaneBoundary1_1\r\n"},
        {"usable values stay", "boundary=ok; BOUNDARY=\"fine\"\r\n--ok\r\n", "boundary=ok; BOUNDARY=\"fine\"\r\n--ok\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.in;
        ReplaceBadBoundaries(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(EmlRepair, ChangeReports) {
    // The marker text proves that the output string is left alone when the function returns false
    // for empty input.
    std::string out = "untouched";
    EXPECT_FALSE(RepairEmlText("", out));
    EXPECT_EQ(out, "untouched");
    const std::string clean = "From: <a@a.example>\r\nSubject: s\r\n\r\nbody";
    EXPECT_FALSE(RepairEmlText(clean, out));
    EXPECT_TRUE(StripEmlText("From: <a@a.example>\r\nX-A: 1\r\n\r\nbody", out));
    // The first 21 characters of the clean text are the From line with its CRLF (19 + 2). What
    // follows is the empty line and the body, so X-A went without leaving a gap.
    EXPECT_EQ(out, clean.substr(0, 21) + "\r\nbody");
}

TEST(EmlRepair, LineSplittingAndFields) {
    // A final line end opens no fourth, empty line, and a lone CR is ordinary text here, so "c\rd"
    // stays one line. Each line keeps its own line end, which lets mixed texts be put together
    // again unchanged.
    const auto lines = SplitLines("a\r\nb\nc\rd\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].eol, "\r\n");
    EXPECT_EQ(lines[1].eol, "\n");
    EXPECT_EQ(lines[2].text, "c\rd");
    EXPECT_EQ(SplitLines("x").back().eol, "");
    HeaderField f;
    // The blank before the colon is not part of the name. The second line holds just a blank and
    // still counts as a continuation, so two lines are used up and its blank ends up in the value.
    EXPECT_TRUE(ReadHeaderField(SplitLines("A : v\n \n"), 0, f));
    EXPECT_EQ(f.name, "A");
    EXPECT_EQ(f.value, "v ");
    EXPECT_EQ(f.lines, 2);
    // A line that starts with a blank can only continue a field, so none can be read from it.
    EXPECT_FALSE(ReadHeaderField(SplitLines(" x: y"), 0, f));
    EXPECT_FALSE(IsValidMsgIdList("   "));
    EXPECT_TRUE(IsValidMsgIdList("<a@b>"));
    EXPECT_TRUE(IsEssentialHeader("content-transfer-encoding"));
    EXPECT_FALSE(IsEssentialHeader("Subject"));
}

}  // namespace
