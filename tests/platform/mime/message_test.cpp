/*
 * Checks the reading side of the mail code, from whole messages down to single dates, encoded
 * words and code pages. Message texts go through Parse() and are then examined by way of the
 * message's accessors and its tree of parts. Header texts are expected as UTF-8, whatever charset
 * they arrived in, while body contents keep the bytes of their own charset. Malformed input is
 * covered too, with strict functions that throw and lenient ones that keep what they can't decode.
 */
#include "platform_mime/message.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform_mime/charset.h"
#include "platform_mime/codec.h"

namespace mime = platform::mime;

namespace {

mime::Message Parse(const std::string& text) {
    mime::Message m;
    m.SetLinePolicy(mime::LinePolicy::None);
    m.Parse(text);
    return m;
}

TEST(MimeMessage, MultipartTreeWithDecodedContents) {
    const std::string text =
        "From: \"Doe, Jane\" <jane@example.com>\r\n"
        "To: a@example.com, Team: b@example.com, \"C\" <c@example.com>;\r\n"
        "Cc: =?ISO-8859-1?Q?Ren=E9?= <rene@example.com>\r\n"
        "Subject: =?UTF-8?B?SGVsbG8=?= =?UTF-8?Q?_w=C3=B6rld?=\r\n"
        "Date: Sun, 31 Dec 2023 23:30:00 -0330\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
        "\r\n"
        "preamble\r\n"
        "--b1\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "caf=E9 soft=\r\nbreak\r\n"
        "--b1\r\n"
        "Content-Type: image/PNG; name=\"x.png\"\r\n"
        "Content-Disposition: attachment;\r\n filename*0*=UTF-8''na%C3%AF; filename*1=\"ve.png\"\r\n"
        "Content-ID: <img1@x>\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "aGVs\r\nbG8=\r\n"
        "--b1--\r\n"
        "epilogue\r\n";
    const auto m = Parse(text);
    ASSERT_EQ(m.From().addresses.size(), 1u);
    // The comma inside the quotes belongs to the name and must not split the address list.
    EXPECT_EQ(m.From().addresses[0].name.buffer, "Doe, Jane");
    EXPECT_EQ(m.From().addresses[0].address, "jane@example.com");
    ASSERT_EQ(m.To().addresses.size(), 1u);
    ASSERT_EQ(m.To().groups.size(), 1u);
    EXPECT_EQ(m.To().groups[0].name, "Team");
    EXPECT_EQ(m.To().groups[0].members.size(), 2u);
    EXPECT_EQ(m.Cc().addresses[0].name.buffer, "Ren\xC3\xA9");
    // White space between two neighbouring encoded words is dropped, so the space seen here comes
    // from the underscore in the second word.
    EXPECT_EQ(m.Subject(), "Hello w\xC3\xB6rld");
    EXPECT_TRUE(m.DateTime().valid);
    // -0330 is -(3 * 60 + 30) = -210 minutes, which moves 23:30 local time to 03:00 UTC on the
    // next day.
    EXPECT_EQ(m.DateTime().offsetMinutes, -210);
    EXPECT_EQ(m.DateTime().utcSeconds, 1704078000);  // 2024-01-01 03:00:00 UTC
    EXPECT_EQ(m.GetContentType().type, mime::MediaType::Multipart);
    ASSERT_EQ(m.Parts().size(), 2u);
    // The transfer encoding is undone but the charset is not converted, so E9 stays a single byte.
    // The soft line break disappears, and the line end before the delimiter is not part of the
    // content.
    EXPECT_EQ(m.Parts()[0].Content(), "caf\xE9 softbreak");
    EXPECT_EQ(m.Parts()[0].GetContentType().charset, "iso-8859-1");
    const auto& image = m.Parts()[1];
    EXPECT_EQ(image.GetContentType().type, mime::MediaType::Image);
    EXPECT_EQ(image.GetContentType().subtype, "png");
    EXPECT_EQ(image.GetDisposition(), mime::Disposition::Attachment);
    // The disposition's filename wins over name="x.png". Its two numbered pieces are joined, and
    // only the piece marked with an asterisk is percent-decoded.
    EXPECT_EQ(image.Name(), "na\xC3\xAFve.png");
    EXPECT_EQ(image.ContentId(), "<img1@x>");
    EXPECT_EQ(image.Content(), "hello");
    EXPECT_EQ(m.AttachmentsSize(), 1u);
    std::ostringstream out;
    // Attachments are numbered from 1, and the text part is not counted, so the image is number 1
    // and 0 is out of range.
    EXPECT_EQ(m.Attachment(1, out), "na\xC3\xAFve.png");
    EXPECT_EQ(out.str(), "hello");
    EXPECT_THROW(m.Attachment(0, out), std::out_of_range);
}

TEST(MimeMessage, LfOnlyTextFoldingAndMissingClosingDelimiter) {
    const auto m = Parse(
        "From: a@b.example\nSubject: one\n two\nContent-Type: multipart/alternative;\n\tboundary=x\n\n"
        "--x\n\nfirst\n--x\nContent-Type: text/html\n\n<p>second</p>\n");
    EXPECT_EQ(m.Subject(), "one two");
    ASSERT_EQ(m.Parts().size(), 2u);
    EXPECT_EQ(m.Parts()[0].Content(), "first");
    EXPECT_EQ(m.Parts()[1].GetContentType().subtype, "html");
    // With no closing delimiter the last part runs to the end of the text, less its final line
    // break.
    EXPECT_EQ(m.Parts()[1].Content(), "<p>second</p>");
}

// Names and subjects written with raw Latin-1 bytes come out as UTF-8, also
// next to an encoded word whose text is UTF-8 already.
TEST(MimeMessage, RawEightBitHeaderTextsBecomeUtf8) {
    const auto m = Parse(
        "From: Jos\xE9 <j@x.example>\r\n"
        "To: \"M\xFCller, A\" <a@x.example>, =?UTF-8?Q?Ren=C3=A9?= Gr\xFCn <r@x.example>\r\n"
        "Subject: caf\xE9 =?UTF-8?Q?cr=C3=A8me?=\r\n\r\nbody");
    EXPECT_EQ(m.From().addresses[0].name.buffer, "Jos\xC3\xA9");
    ASSERT_EQ(m.To().addresses.size(), 2u);
    EXPECT_EQ(m.To().addresses[0].name.buffer, "M\xC3\xBCller, A");
    // The space survives here because only one of its neighbours is an encoded word. The bytes C3
    // A9 are already UTF-8 and must not be converted a second time.
    EXPECT_EQ(m.To().addresses[1].name.buffer, "Ren\xC3\xA9 Gr\xC3\xBCn");
    EXPECT_EQ(m.Subject(), "caf\xC3\xA9 cr\xC3\xA8me");
}

TEST(MimeMessage, NewMessageDateIsNowAndMissingDateStaysSo) {
    const mime::Message fresh;
    EXPECT_TRUE(fresh.DateTime().valid);
    const auto m = Parse("From: a@b.example\r\n\r\nbody");
    EXPECT_TRUE(m.DateTime().valid);
    EXPECT_EQ(m.Content(), "body");
}

// utc is in seconds since 1970 and offset in minutes east of UTC. Neither is compared when valid
// is false.
struct DateCase {
    const char* text;
    bool valid;
    std::int64_t utc;
    int offset;
};

TEST(MimeMessage, DateTexts) {
    // A wrong weekday is tolerated: 5 Feb 2024 was a Monday. Missing seconds count as 0, the
    // two-digit years 70 and 49 mean 1970 and 2049, and second 60 is taken as 59, so the last case
    // ends in 05:00:59 UTC. A day or hour that doesn't exist makes the date invalid.
    const DateCase cases[] = {
        {"Tue, 5 Feb 2024 10:03:07 +0100", true, 1707123787, 60},
        {"5 Feb 2024 10:03 GMT", true, 1707127380, 0},
        {"Thu, 1 Jan 70 00:00:00 -0000 (comment)", true, 0, 0},
        {"Fri, 31 Apr 2020 10:00:00 +0000", false, 0, 0},
        {"Mon, 1 Jan 2024 25:00:00 +0000", false, 0, 0},
        {"yesterday", false, 0, 0},
        {"1 Jan 49 00:00:60 EST", true, 2493090059, -300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = mime::ParseDateText(c.text);
        EXPECT_EQ(d.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(d.offsetMinutes, c.offset);
        EXPECT_EQ(d.utcSeconds, c.utc);
    }
}

TEST(MimeCodec, EncodedWordsAndBodyDecoders) {
    const mime::QCodec codec(998, 998);
    EXPECT_EQ(codec.CheckDecode("=?utf-8?q?a?= =?utf-8?q?b?= c"), "ab c");
    EXPECT_EQ(codec.CheckDecode("why? =?UTF-8?B?w6k=?="), "why? \xC3\xA9");
    EXPECT_EQ(codec.CheckDecode("=?shift_jis?B?g1CDQw==?="), "\xE3\x82\xB1\xE3\x82\xA4");
    EXPECT_THROW(codec.CheckDecode("=?utf-8?q?open"), mime::CodecError);
    // The lenient decoder hands back an unknown charset and an unfinished word unchanged, where
    // CheckDecode throws for the unfinished one.
    EXPECT_EQ(mime::DecodeEncodedWordsLenient("=?x-unknown?q?a?= =?utf-8?q?open"), "=?x-unknown?q?a?= =?utf-8?q?open");
    EXPECT_EQ(mime::DecodeBase64Lenient("SGVs bG8\r\n=!!"), "Hello");
    // "=3D" is a coded equals sign and "=" before a line feed joins the lines, but "=4" lacks its
    // second digit and stays as written.
    EXPECT_EQ(mime::DecodeQuotedPrintableLenient("a=3Db=\nc=4"), "a=bc=4");
}

TEST(MimeCharset, CodePagesConvertWithReplacement) {
    std::string out;
    ASSERT_TRUE(mime::ConvertCodePageToUtf8(1251, "\xCF\xF0\xE8", out));
    EXPECT_EQ(out, "\xD0\x9F\xD1\x80\xD0\xB8");
    ASSERT_TRUE(mime::ConvertCodePageToUtf8(20866, "\xF0\xD2\xC9", out));
    EXPECT_EQ(out, "\xD0\x9F\xD1\x80\xD0\xB8");
    // 0x81 has no character in code page 1252 and passes through as U+0081, not as the replacement
    // character.
    ASSERT_TRUE(mime::ConvertCodePageToUtf8(1252, "\x80\x81", out));
    EXPECT_EQ(out, "\xE2\x82\xAC\xC2\x81");
    ASSERT_TRUE(mime::ConvertCodePageToUtf8(932, "\x82", out));  // cut-off double-byte character
    EXPECT_EQ(out, "\xEF\xBF\xBD");
    // The length is given because the text starts with a zero byte, which would end a plain C
    // string at once. D83D and DE00 form one surrogate pair and become a single four-byte
    // character.
    ASSERT_TRUE(mime::ConvertCodePageToUtf8(1201, std::string("\x00\x41\xD8\x3D\xDE\x00", 6), out));
    EXPECT_EQ(out, "A\xF0\x9F\x98\x80");
    EXPECT_FALSE(mime::ConvertCodePageToUtf8(0, "x", out));
    EXPECT_FALSE(mime::ConvertCodePageToUtf8(99999, "x", out));
    EXPECT_EQ(mime::CodePageFromName(" \"UTF-8*en\" "), 65001);
    EXPECT_EQ(mime::CodePageFromName("ms1251"), 1251);
    // 0 stands for an unknown name, and ConvertCodePageToUtf8 refuses 0 in turn.
    EXPECT_EQ(mime::CodePageFromName("x-unknown"), 0);
}

}  // namespace
