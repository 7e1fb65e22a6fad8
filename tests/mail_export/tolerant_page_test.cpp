/*
 * Checks the tolerant mail reader from the inside out: the small functions that decode headers and
 * split bodies, then whole messages held in memory, then the page and fragment renderers working
 * on a file. The table and nesting tests go through ParseOf and compare plain text bodies wrapped
 * in kPre. The last test first proves that ReadEmlMessage refuses a message, then renders that
 * same file with the tolerant functions.
 */
#include "mail_export/tolerant_page.h"

#include <gtest/gtest.h>

#include "mail_export/eml_reader.h"
#include "platform/strings.h"
#include "test_support.h"

namespace mime = platform::mime;
using namespace tallowgate;

namespace {

// For texts that must be accepted. A refusal is recorded with EXPECT_TRUE, since the ASSERT macros
// cannot be used in a function that returns a value; the caller then goes on comparing with
// whatever the message holds.
TolerantMessage ParseOf(const std::string& text) {
    TolerantMessage m;
    EXPECT_TRUE(ParseTolerantMessage(text, m));
    return m;
}

// The exact opening tag put before a plain text body, so a text "body" is expected as kPre +
// "body</pre>". A change of style in the renderer has to be repeated here.
const std::string kPre = "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI, sans-serif;\">";

TEST(TolerantPage, MessagesReadByTheSimpleRules) {
    struct Case {
        const char* what;
        std::string text;
        std::string subject, body;
        std::vector<std::string> attachments;
    };
    // The earliest blank line ends the headers, whichever line ending it uses: in the third case
    // "\n\n" comes before "\r\n\r\n", so "X: y" already belongs to the body. In the fifth case a
    // part counts as an attachment through its disposition or its name parameter, while "x-name"
    // does not make one; an attachment without a name is listed as "(attachment)", and the names
    // keep the order of the parts.
    const Case cases[] = {
        {"headers only", "Subject: only", "only", kPre + "</pre>", {}},
        {"LF only, folded subject with a tab", "Subject: one\n\ttwo\n\nbody", "one two", kPre + "body</pre>", {}},
        {"\\n\\n before \\r\\n\\r\\n", "Subject: s\n\nX: y\r\n\r\nz", "s", kPre + "X: y\r\n\r\nz</pre>", {}},
        {"missing boundary shows the raw body", "Content-Type: multipart/mixed\r\n\r\n--b\r\n\r\nraw", "",
         kPre + "--b\r\n\r\nraw</pre>", {}},
        {"first html wins, attachments by name",
         "Subject: =?utf-8?q?caf=C3=A9?=\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/html\r\n\r\n<p>one</p>\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>two</p>\r\n--b\r\n"
         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9\r\n"
         "--b\r\nContent-Disposition: attachment\r\n\r\nx\r\n--b\r\nContent-Type: image/png; name=\"pic.png\"\r\n\r\np\r\n"
         "--b\r\nContent-Disposition: attachment; filename*=utf-8''na%C3%AFve.txt\r\n\r\nn\r\n"
         "--b\r\nContent-Type: text/plain; x-name=\"no\"\r\n\r\nplain\r\n--b--\r\n",
         "caf\xC3\xA9", "<p>one</p>", {"(attachment)", "pic.png", "na\xC3\xAFve.txt"}},
        {"8-bit boundary still splits the parts",
         "Content-Type: multipart/mixed; boundary=\"b\xE9\"\r\n\r\n--b\xE9\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b\xE9\r\n"
         "Content-Disposition: attachment; filename=\"r.pdf\"\r\n\r\nPDF\r\n--b\xE9--\r\n",
         "", kPre + "first</pre>", {"r.pdf"}},
        {"a part without headers keeps its text",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nno headers\r\n--b--\r\n", "",
         kPre + "no headers</pre>", {}},
        {"the mail's own body tag keeps its styling to itself",
         "Content-Type: text/html\r\n\r\n<body style=\"font-size:0\">x</BODY>", "",
         "<div style=\"font-size:0\">x</div>", {}},
        {"quoted-printable Latin-1 plain body",
         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9",
         "", kPre + "caf\xC3\xA9</pre>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = ParseOf(c.text);
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.bodyHtml, c.body);
        EXPECT_EQ(m.attachmentNames, c.attachments);
    }
    // Only the wholly empty text is refused here; the first case above shows that headers without
    // a body are enough.
    TolerantMessage empty;
    EXPECT_FALSE(ParseTolerantMessage("", empty));
}

TEST(TolerantPage, DeepNestingStopsAtSevenLevels) {
    // Builds multiparts inside one another, each with its own boundary and none of them closed:
    // nest(2) opens l0, then l1 inside it, then the text part. The reader therefore also has to
    // accept parts that end with the message.
    auto nest = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "Content-Type: multipart/mixed; boundary=\"l" + std::to_string(i) + "\"\r\n\r\n--l" + std::to_string(i) + "\r\n";
        return text + "Content-Type: text/plain\r\n\r\ndeep";
    };
    // Six multiparts put the text part on the seventh level, which is still read. With seven, the
    // boundaries run from l0 to l6 and the text would lie on the eighth.
    EXPECT_EQ(ParseOf(nest(6)).bodyHtml, kPre + "deep</pre>");
    EXPECT_NE(ParseOf(nest(7)).bodyHtml.find("--l6"), std::string::npos);  // the walk gave up: raw body shown
}

TEST(TolerantPage, HeaderDecoding) {
    // The "p" encoding is read as percent escapes, with an underscore standing for a space.
    EXPECT_EQ(DecodeTolerantHeader("=?utf-8?p?caf%C3%A9_au_lait?= ok"), "caf\xC3\xA9 au lait ok");
    EXPECT_EQ(DecodeTolerantHeader("=?iso-8859-1?q?caf=E9?="), "caf\xC3\xA9");
    // A lone E9 byte is not valid UTF-8, so it is taken as Latin-1 and becomes the two bytes C3
    // A9.
    EXPECT_EQ(DecodeTolerantHeader("caf\xE9"), "caf\xC3\xA9");
    // The parameter name has to match as a whole and outside quotes: neither "x-name" nor the text
    // inside a quoted file name may answer for "name". A missing semicolon before the parameter is
    // tolerated.
    EXPECT_EQ(FindHeaderParameter("text/plain; x-name=\"a\"; name=b", "name"), "b");
    EXPECT_EQ(FindHeaderParameter("attachment; filename=\"name=c\"", "name"), "");
    EXPECT_EQ(FindHeaderParameter("text/plain charset=iso-8859-1", "charset"), "iso-8859-1");
    EXPECT_EQ(MediaTypeOf(" Text/HTML ; charset=x"), "text/html");
    // The delimiter "--b" counts even in the middle of a line. The text "pre" before the first one
    // is dropped, "one" loses its line break, the blank piece is left out, "two" is kept, and
    // "--b--" ends the list before "tail".
    EXPECT_EQ(SplitMultipartBody("pre--bone\r\n--b\r\n\r\n--btwo--b--tail", "b"), (std::vector<std::string>{"one", "two"}));
}

TEST(TolerantPage, MessageThatNothingParsesStillRendersWithTheNote) {
    vt_test::TempDir dir;
    const std::string broken =
        "From: Ann <ann@a.example>\r\nSubject: a\x01<b>\r\nContent-Type: multipart/mixed\r\n\r\n--x\r\n\r\nhello";
    vt_test::WriteFile(dir / "broken.eml", broken);
    const std::wstring eml = platform::Utf8ToWide((dir / "broken.eml").string());
    mime::Message m;
    std::string error;
    // If the normal reader accepted this message, the rest of the test would say nothing about
    // recovery, so it stops here.
    ASSERT_FALSE(ReadEmlMessage(eml, m, error, nullptr));
    EXPECT_EQ(error, "Format failure of the header value. (repair and strip both failed)");
    RenderedHtmlPage page;
    ASSERT_TRUE(RenderEmlPageTolerant(eml, platform::Utf8ToWide(dir.path().string()), &page, &error)) << error;
    const std::string index = vt_test::ReadFile(dir / "index.html");
    // The angle brackets are escaped for HTML, while the control character passes into the title
    // unchanged.
    EXPECT_NE(index.find("<title>a\x01&lt;b&gt;</title>"), std::string::npos);
    EXPECT_NE(index.find("<tr><td class=\"lbl\">From</td><td>Ann &lt;ann@a.example&gt;</td></tr>"), std::string::npos);
    EXPECT_NE(index.find("hello"), std::string::npos);
    EXPECT_NE(index.find("<div class=\"att\"><em>Recovered message: this email did not follow the mail format "
                         "strictly, so it was read in a tolerant mode. Text and attachment names may be "
                         "incomplete.</em></div></body></html>"),
              std::string::npos);
    std::string fragment;
    EXPECT_TRUE(RenderEmlFragmentTolerant(eml, &fragment));
    // A file that cannot be read is still an error in tolerant mode; the fragment function reports
    // it by its return value alone, the page function also by a text.
    EXPECT_FALSE(RenderEmlFragmentTolerant(platform::Utf8ToWide((dir / "none.eml").string()), &fragment));
    EXPECT_FALSE(RenderEmlPageTolerant(platform::Utf8ToWide((dir / "none.eml").string()), L"/", &page, &error));
    EXPECT_EQ(error, "Cannot read EML file.");
}

}  // namespace
