/*
 * Checks how texts, attachments and groups of parts turn into MIME parts with their header fields
 * and encoded bodies. Most tests run a table of inputs through one builder and compare the
 * resulting EmlPart field by field; base64 bodies go through the tests' own decoder, so an encoder
 * error cannot hide itself. Boundaries depend on the hash, the level and the children, so the
 * layout test must pass MakeBoundary the same three that it gives BuildMultipart.
 */
#include "mail_export/mime_parts.h"

#include "mail_engine/records.h"
#include "mail_engine/text_hash.h"
#include "mail_test_helpers.h"

#include <gtest/gtest.h>

namespace tallowgate {
namespace {

TEST(MimeParts, TextPartEncodingChoice) {
    // The body column is compared for 7bit rows only. Base64 rows leave it empty and are checked
    // by decoding.
    struct Case { std::string text; const char* encoding; std::string body; };
    // 990 characters is the longest line that stays 7bit; the row with one more "x" must switch to
    // base64.
    const std::string line990(990, 'x');
    // A lone LF or CR becomes CR LF and a last line without an end gets one, but empty text stays
    // empty. Tab and 0x7F pass as 7bit, while ESC, NUL and bytes above 0x7F force base64. The NUL
    // row gives its length, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"", "7bit", ""},
        {"one\ntwo\rthree\r\n", "7bit", "one\r\ntwo\r\nthree\r\n"},
        {"no end", "7bit", "no end\r\n"},
        {line990 + "\r\n" + line990, "7bit", line990 + "\r\n" + line990 + "\r\n"},
        {"tab\tand\x7F", "7bit", "tab\tand\x7F\r\n"},
        {line990 + "x", "base64", ""},
        {"esc\x1B", "base64", ""},
        {"caf\xC3\xA9", "base64", ""},
        {std::string("nul\0", 4), "base64", ""},
    };
    for (const auto& c : cases) {
        // Cut to 20 characters so that the 990-character rows do not flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 20));
        const EmlPart p = BuildTextPart(c.text, "text/plain");
        EXPECT_EQ(p.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ(p.transferEncoding, c.encoding);
        EXPECT_TRUE(p.disposition.empty() && p.contentId.empty());
        if (std::string(c.encoding) == "7bit") {
            EXPECT_EQ(p.body, c.body);
        } else {
            EXPECT_EQ(mail_test::DecodeBase64(p.body), NormalizeLineEnds(c.text));
        }
    }
}

TEST(MimeParts, BodiesThatAreNotUtf8AreConverted) {
    struct Case { std::string text; const char* media; std::string utf8; };
    // In the rows whose declaration is rewritten only the charset name changes; the quotes around
    // it, single or double, stay as they were.
    const Case cases[] = {
        // Windows-1252 when nothing is declared.
        {"caf\xE9 \x80", "text/plain", "caf\xC3\xA9 \xE2\x82\xAC"},
        // The HTML's own declaration decides, and is then made utf-8.
        {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-7\"></head>\xE1</html>",
         "text/html",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>\xCE\xB1</html>"},
        {"<meta charset='KOI8-R'>\xC1", "text/html", "<meta charset='utf-8'>\xD0\xB0"},
        // An unknown declared charset falls back to Windows-1252.
        {"<meta charset=\"x-nonsense\">\xE9", "text/html", "<meta charset=\"utf-8\">\xC3\xA9"},
        // Bytes Windows-1252 leaves undefined keep their C1 control, as Windows does.
        {"a\x81z", "text/plain", "a\xC2\x81z"},
        // Well-formed UTF-8 is never touched, whatever the HTML declares.
        {"<meta charset=windows-1252>\xC3\xA9", "text/html", "<meta charset=windows-1252>\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EmlPart p = BuildTextPart(c.text, c.media);
        // Each expected text still holds bytes above 0x7F after conversion, so base64 is certain
        // here. It is fatal because decoding a 7bit body would only add a confusing second
        // failure.
        ASSERT_EQ(p.transferEncoding, "base64");
        const std::string decoded = mail_test::DecodeBase64(p.body);
        EXPECT_TRUE(mail_test::IsValidUtf8(decoded));
        EXPECT_EQ(decoded, c.utf8);
    }
}

// 57 bytes make exactly 76 characters, so with CR LF the line has 78. The 58th byte starts a
// second line of four characters and CR LF, six more.
TEST(MimeParts, Base64WrapsAtSeventySixColumns) {
    EXPECT_EQ(EncodeBase64Wrapped(""), "");
    const std::string b57 = EncodeBase64Wrapped(std::string(57, '\xFF'));
    EXPECT_EQ(b57.size(), 78u);
    EXPECT_EQ(b57.substr(76), "\r\n");
    const std::string b58 = EncodeBase64Wrapped(std::string(58, '\xFF'));
    ASSERT_EQ(b58.size(), 78u + 6u);
    EXPECT_EQ(b58.substr(78), "/w==\r\n");
    std::string all;
    // Since 7 is odd, i * 7 runs through all 256 byte values. The 1000 bytes fill 17 lines of 57
    // and leave 31, so the round trip covers full lines and a short last one.
    for (int i = 0; i < 1000; ++i) all += static_cast<char>(i * 7);
    EXPECT_EQ(mail_test::DecodeBase64(EncodeBase64Wrapped(all)), all);
    for (const auto& line : mail_test::SplitCrlfLines(EncodeBase64Wrapped(all))) EXPECT_LE(line.size(), 76u);
}

// Only the text after the last dot counts, and its case does not: "photo.JPG" is a JPEG,
// "notes.tar.gz" is looked up as "gz". An unknown, empty or missing extension gives
// application/octet-stream.
TEST(MimeParts, MimeTypesByExtension) {
    struct Case { const char* name; const char* type; };
    const Case cases[] = {
        {"photo.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"x.png", "image/png"}, {"report.PDF", "application/pdf"},
        {"notes.tar.gz", "application/octet-stream"}, {"README", "application/octet-stream"},
        {"trailing.", "application/octet-stream"}, {"mail.eml", "message/rfc822"}, {"item.msg", "application/vnd.ms-outlook"},
        {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}, {"a.7z", "application/x-7z-compressed"},
        {"run.log", "text/plain"}, {"page.htm", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(MimeTypeFromExtension(c.name), c.type) << c.name;
}

TEST(MimeParts, AttachmentParts) {
    // The index is 0-based but a generated name counts from 1, so index 4 without a file name
    // becomes attachment5.bin. A blank name counts as none.
    struct Case {
        const char* name;
        const char* type;
        bool isInline;
        std::string data;
        std::size_t index;
        const char* contentType;
        const char* encoding;
        const char* disposition;
    };
    const std::string message = "Subject: hi\r\n\r\nbody\r\n";
    // A given type loses its surrounding blanks and its parameters, and an empty one is taken from
    // the extension. message/rfc822 is kept, as 7bit, for ASCII text with CR LF line ends; the
    // rows with lone LFs or an 8-bit byte fall back to application/octet-stream in base64, which
    // keeps their bytes unchanged.
    const Case cases[] = {
        {"photo.JPG", "", false, "jpeg", 0, "image/jpeg; name=\"photo.JPG\"", "base64", "attachment; filename=\"photo.JPG\""},
        {"  ", "", false, "x", 0, "application/octet-stream; name=\"attachment1.bin\"", "base64",
         "attachment; filename=\"attachment1.bin\""},
        {"", " image/png ", true, "png", 4, "image/png; name=\"attachment5.bin\"", "base64",
         "inline; filename=\"attachment5.bin\""},
        {"a.txt", "text/plain; charset=x", false, "t", 0, "text/plain; name=\"a.txt\"", "base64",
         "attachment; filename=\"a.txt\""},
        {"fwd.eml", "message/rfc822", false, message, 0, "message/rfc822; name=\"fwd.eml\"", "7bit",
         "attachment; filename=\"fwd.eml\""},
        {"lf.eml", "", false, "Subject: hi\n\nbody\n", 0, "application/octet-stream; name=\"lf.eml\"", "base64",
         "attachment; filename=\"lf.eml\""},
        {"8bit.eml", "Message/RFC822", false, "Subject: caf\xC3\xA9\r\n", 0,
         "application/octet-stream; name=\"8bit.eml\"", "base64", "attachment; filename=\"8bit.eml\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        XfaAttachment a;
        a.fileName = c.name;
        a.mimeType = c.type;
        a.isInline = c.isInline;
        a.data = c.data;
        const EmlPart p = BuildAttachmentPart(a, c.index);
        EXPECT_EQ(p.contentType, c.contentType);
        EXPECT_EQ(p.transferEncoding, c.encoding);
        EXPECT_EQ(p.disposition, c.disposition);
        EXPECT_TRUE(p.contentId.empty());
        if (std::string(c.encoding) == "base64") {
            EXPECT_EQ(mail_test::DecodeBase64(p.body), c.data);
        } else {
            // The message's own last CR LF survives the delimiter's.
            EXPECT_EQ(p.body, c.data + "\r\n");
        }
    }
}

// Rebuilds the expected names from the rule itself: "level:attempt" is hashed with the message
// hash as the seed, so "2:1" is the second try at level 2. A change to that rule changes the
// boundaries of every exported multipart.
TEST(MimeParts, BoundariesAreStableAndAvoidTheirChildren) {
    const std::uint64_t hash = HashText64("subject");
    const std::string first = "----=_DNMW_" + FormatHex64(Fnv1a64("2:0", hash));
    const std::string second = "----=_DNMW_" + FormatHex64(Fnv1a64("2:1", hash));
    EXPECT_EQ(FormatHex64(0x1A), "000000000000001a");

    std::vector<EmlPart> children = {BuildTextPart("hello", "text/plain")};
    EXPECT_EQ(MakeBoundary(hash, 2, children), first);
    EXPECT_NE(MakeBoundary(hash, 1, children), first);

    // ASCII text stays readable in a 7bit body, so the first candidate now occurs inside a child
    // and attempt 1 must be taken.
    children.push_back(BuildTextPart("contains " + first, "text/plain"));
    EXPECT_EQ(MakeBoundary(hash, 2, children), second);

    // All sixteen candidates planted: the fallback is taken unchecked.
    std::string planted;
    for (int a = 0; a < 16; ++a) planted += "----=_DNMW_" + FormatHex64(Fnv1a64("3:" + std::to_string(a), hash)) + "\n";
    // The candidates sit in the content type and the body is empty, so reaching the fallback also
    // proves that a child's header text is searched.
    children.push_back({"x/y; " + planted, "", "", "", ""});
    EXPECT_EQ(MakeBoundary(hash, 3, children), "----=_DNMW_" + FormatHex64(Fnv1a64("fallback", hash)) + "_x");
}

TEST(MimeParts, MultipartLayout) {
    const std::uint64_t hash = 42;
    // An empty text gives an empty body, which is why the expected layout has a delimiter straight
    // after this part's blank line.
    const EmlPart plain = BuildTextPart("", "text/plain");
    EmlPart image{"image/png; name=\"a.png\"", "base64", "inline; filename=\"a.png\"", "img1@x", "AAAA\r\n"};
    const EmlPart related = BuildMultipart("related", {plain, image}, hash, 2, "text/plain");
    const std::string b = MakeBoundary(hash, 2, {plain, image});
    EXPECT_EQ(related.contentType, "multipart/related; boundary=\"" + b + "\"; type=\"text/plain\"");
    EXPECT_TRUE(related.transferEncoding.empty());
    // Disposition and Content-ID lines appear only for the part that sets them, and the id gains
    // its angle brackets here. A body that already ends in CR LF gets no second one before the
    // delimiter.
    EXPECT_EQ(related.body,
              "This is a multi-part message in MIME format.\r\n"
              "--" + b + "\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "\r\n"
              "--" + b + "\r\n"
              "Content-Type: image/png; name=\"a.png\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: inline; filename=\"a.png\"\r\n"
              "Content-ID: <img1@x>\r\n"
              "\r\n"
              "AAAA\r\n"
              "--" + b + "--\r\n");
    // A Content-Type with a "type" parameter past column 78 folds before it.
    const std::string line = SerializePart(BuildMultipart("related", {plain}, hash, 2, "multipart/alternative"));
    const auto lines = mail_test::SplitCrlfLines(line);
    // The first line is 72 characters long; the type parameter would add 29 and make it 101. The
    // fold keeps the parameter's leading blank, which marks the next line as a continuation.
    EXPECT_EQ(lines[0], "Content-Type: multipart/related; boundary=\"" + MakeBoundary(hash, 2, {plain}) + "\";");
    EXPECT_EQ(lines[1], " type=\"multipart/alternative\"");
}

}  // namespace
}  // namespace tallowgate
