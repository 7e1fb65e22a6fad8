/*
 * Checks how a parsed mail is turned into HTML, as a full page with index.html or as a fragment
 * for a larger document. The helpers at the top build mail text, which is parsed and rendered into
 * a temporary folder; the tests then look at the markup and at the files under "assets". The links
 * in the markup and the files on disk must agree, so several tests check both. The last two tests
 * cover failed writes and the small text helpers.
 */
#include "mail_export/html_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mail_export/charset_decoding.h"
#include "mail_export/eml_reader.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
namespace mime = platform::mime;
using namespace tallowgate;

namespace {

// One picture body shared by the mail builders and the checks. The tests compare an asset file
// with the decoded form of this same text, so the two sides cannot drift apart.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// A failed parse is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then goes on with whatever the message holds.
mime::Message Parse(const std::string& text) {
    mime::Message m;
    std::string error;
    EXPECT_TRUE(ParseEmlText(text, m, error)) << error;
    return m;
}

// Puts the HTML first and the given parts after it. Each part must bring its own "--r" line and
// end with a line break, because just the closing "--r--" is added here. The angle brackets in the
// subject are there to show up missing escapes.
std::string Related(const std::string& html, const std::string& parts) {
    return "From: Ann <ann@a.example>\r\nTo: b@b.example\r\nSubject: Logo <test>\r\n"
           "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
           html + "\r\n" + parts + "--r--\r\n";
}

// The extra text lands among the part's headers, before the blank line that ends them, so it must
// be whole header lines that each end in a line break.
std::string ImagePart(const std::string& cid, const std::string& extra = "") {
    return "--r\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + cid + ">\r\n" + extra +
           "\r\n" + kPng + "\r\n";
}

TEST(HtmlPage, InlinePictureBecomesAnAssetWithItsLink) {
    vt_test::TempDir dir;
    const auto m = Parse(Related("<p><img src=\"cid:logo1\"></p>", ImagePart("logo1")));
    RenderedHtmlPage page;
    std::string error;
    // The job folder does not exist yet; the render has to create it and its "assets" folder.
    const std::wstring job = platform::Utf8ToWide((dir / "job").string());
    ASSERT_TRUE(RenderEmlPage(m, job, &page, &error, nullptr)) << error;
    EXPECT_EQ(page.folder, job);
    const std::string index = vt_test::ReadFile(dir / "job" / "index.html");
    EXPECT_EQ(platform::WideToUtf8(page.indexPath), (dir / "job" / "index.html").string());
    // rfind with position 0 can match just at the start, so this checks that the page begins with
    // exactly this text.
    EXPECT_EQ(index.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Logo &lt;test&gt;</title><style>", 0), 0u);
    EXPECT_NE(index.find("<img src=\"assets/asset_1.png\">"), std::string::npos);
    EXPECT_NE(index.find("<td>Logo &lt;test&gt;</td>"), std::string::npos);
    EXPECT_EQ(vt_test::ReadFile(dir / "job" / "assets" / "asset_1.png"), DecodeBase64Lenient(kPng));

    HtmlRenderOptions prefixed;
    // The prefix goes in front of the asset's file name, so fragments of several mails can share
    // one folder without their asset_1 files colliding.
    prefixed.assetPrefix = "m3_";
    std::string fragment;
    // Starts at 5 to show that the size of the written pictures is added to the counter and does
    // not replace it.
    std::uint64_t bytes = 5;
    ASSERT_TRUE(RenderEmlFragment(m, platform::Utf8ToWide((dir / "job2").string()), &fragment, &error, &prefixed, &bytes));
    EXPECT_NE(fragment.find("src=\"assets/m3_asset_1.png\""), std::string::npos);
    EXPECT_EQ(bytes, 5u + DecodeBase64Lenient(kPng).size());
}

TEST(HtmlPage, ContentIdThatIsAPrefixOfAnotherKeepsToItsOwnPicture) {
    vt_test::TempDir dir;
    // Assets are numbered in the order of the parts, not of the links: "a" is asset_1 and "ab" is
    // asset_2, though the body names "ab" first. No part has the id "abc", so that link stays. The
    // second part carries two Content-Type lines, and its .png ending shows that the first one
    // counts.
    const auto m = Parse(Related("<img src=\"cid:ab\"><img src='cid:a'><img src=cid:abc>",
                                 ImagePart("a") + ImagePart("ab", "Content-Type: image/gif\r\n")));
    std::string fragment, error;
    ASSERT_TRUE(RenderEmlFragment(m, platform::Utf8ToWide(dir.path().string()), &fragment, &error, nullptr, nullptr));
    EXPECT_NE(fragment.find("<img src=\"assets/asset_2.png\"><img src='assets/asset_1.png'><img src=cid:abc>"),
              std::string::npos)
        << fragment;
    // A plain replacement of "cid:a" would turn "cid:ab" into "assets/1b". The id must therefore
    // match up to its end, which here is a bracket, a space or a quote.
    const ContentIdMap map{{"a", "assets/1"}, {"ab", "assets/2"}};
    EXPECT_EQ(RewriteContentIds("url(cid:ab) cid:a cid:a\"", map), "url(assets/2) assets/1 assets/1\"");
}

// Pictures the body names by file name come from attachments of that name
// (any letter case), like "cid:" pictures; attachments it does not name
// stay attachments only.
TEST(HtmlPage, PicturesNamedByFileNameComeFromTheirAttachments) {
    vt_test::TempDir dir;
    // Builds an attachment with no Content-ID, so its file name is the one thing a picture link
    // can find it by. The name stands in both headers.
    auto attachment = [](const std::string& type, const std::string& name) {
        return "--r\r\nContent-Type: " + type + "; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\n" + kPng + "\r\n";
    };
    // Both spellings of icons.gif must lead to the same asset. No attachment is called notes.png,
    // so that link stays, and the web address stays too although it ends in the name of an
    // attachment.
    const auto m = Parse(Related("<img src=\"cid:logo1\"><img src=\"Icons.GIF\"><img src=icons.gif>"
                                 "<img src=\"notes.png\"><img src=\"http://x.example/report.png\">",
                                 ImagePart("logo1") + attachment("image/gif", "icons.gif") +
                                     attachment("application/octet-stream", "report.png") +
                                     attachment("image/png", "unused.png")));
    std::string fragment, error;
    ASSERT_TRUE(RenderEmlFragment(m, platform::Utf8ToWide(dir.path().string()), &fragment, &error, nullptr, nullptr));
    EXPECT_NE(fragment.find("<img src=\"assets/asset_1.png\"><img src=\"assets/asset_2.gif\"><img src=assets/asset_2.gif>"
                            "<img src=\"notes.png\"><img src=\"http://x.example/report.png\">"),
              std::string::npos)
        << fragment;
    EXPECT_EQ(vt_test::ReadFile(dir / "assets" / "asset_2.gif"), DecodeBase64Lenient(kPng));
    // The next free number would be 3. Both endings are checked because report.png is declared as
    // application/octet-stream, and .bin is what AssetExtension gives for a type it does not know.
    EXPECT_FALSE(fs::exists(dir / "assets" / "asset_3.png"));
    EXPECT_FALSE(fs::exists(dir / "assets" / "asset_3.bin"));
    // Still listed as attachments.
    EXPECT_NE(fragment.find("<li>icons.gif</li><li>report.png</li><li>unused.png</li>"), std::string::npos);

    // Without pictures nothing is written for them.
    HtmlRenderOptions noImages;
    noImages.includeImages = false;
    // A new folder is needed, because the first render already left pictures in the other one. The
    // "assets" folder is still made here, but stays empty.
    vt_test::TempDir plain;
    ASSERT_TRUE(RenderEmlFragment(m, platform::Utf8ToWide(plain.path().string()), &fragment, &error, &noImages, nullptr));
    EXPECT_TRUE(fs::is_empty(plain / "assets"));
}

// GCC 12 at -O3 takes the default options of the cases below for
// uninitialised when the array is destroyed; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(HtmlPage, BodiesHeadersAndAttachments) {
    vt_test::TempDir dir;
    const std::wstring job = platform::Utf8ToWide(dir.path().string());
    struct Case {
        const char* what;
        std::string text;
        HtmlRenderOptions options;
        // Pieces of text that must and must not occur in the fragment. They are searched one by
        // one, so their order in the list proves nothing; where order matters, one piece spans the
        // whole stretch.
        std::vector<std::string> present, absent;
    };
    // The values go by the order of the members in HtmlRenderOptions, so moving a member there
    // changes what this switches off.
    const HtmlRenderOptions noImages{false, "", false};
    // Some rows turn on small differences. An empty To still gets its row, while a missing Date or
    // Cc gets none. The mail's body tag becomes a div, but "tbody" must survive, and so must the
    // space in "</BODY >". In the row without images "< img>" stays, because a space after the
    // bracket means it is not a tag.
    const Case cases[] = {
        {"plain body escaped, no date, empty To row",
         "From: a@a.example\r\n\r\na<b & \"c\" it's", {},
         {"<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI, sans-serif;\">a&lt;b &amp; &quot;c&quot; it's</pre>",
          "<tr><td class=\"lbl\">To</td><td></td></tr>"},
         {"lbl\">Date", "lbl\">Cc"}},
        {"HTML wins over plain",
         "From: a@a.example\r\nCc: c@c.example\r\nDate: Mon, 1 Jan 2024 10:00:00 +0100\r\n"
         "Content-Type: multipart/alternative; boundary=x\r\n\r\n--x\r\n\r\nplain text\r\n--x\r\n"
         "Content-Type: text/html\r\n\r\n<b>html</b>\r\n--x--\r\n", {},
         {"<div class=\"body\"><b>html</b></div>", "<td>Mon, 01 Jan 2024 10:00:00 +0100</td>", "<td>&lt;c@c.example&gt;</td>"},
         {"plain text"}},
        {"the mail's own body tag keeps its styling to itself",
         "From: a@a.example\r\nContent-Type: text/html\r\n\r\n<html><BODY style=\"font-size:0\"><table><tbody>"
         "<tr><td>t</td></tr></tbody></table></BODY ></html>", {},
         {"<div class=\"body\"><html><div style=\"font-size:0\"><table><tbody>", "</tbody></table></div ></html>"},
         {"BODY"}},
        {"no body", "From: a@a.example\r\nContent-Type: image/gif\r\n\r\n", {},
         {"<p><em>(No displayable body)</em></p>", "lbl\">From"}, {}},
        {"pictures dropped without images", Related("<IMG src=x>text< img>", ImagePart("q")), noImages,
         {"<div class=\"body\">text< img></div>"}, {"IMG", "asset_"}},
        {"Latin-1 body shown as UTF-8",
         "From: a@a.example\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf\xE9", {}, {"caf\xC3\xA9"}, {}},
        {"an attached page is listed, not shown as the mail's body",
         "From: a@a.example\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n\r\nmail text\r\n"
         "--m\r\nContent-Type: text/html\r\nContent-Disposition: attachment; filename=\"report.html\"\r\n\r\n"
         "<b>report</b>\r\n--m--\r\n", {},
         {"mail text</pre>", "<li>report.html</li>"}, {"<b>report</b>"}},
        {"attachments listed in order; an attached picture with an id is also an asset",
         "From: a@a.example\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n\r\nbody\r\n"
         "--m\r\nContent-Disposition: attachment; filename=\"one.pdf\"\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n"
         "--m\r\nContent-Disposition: attachment; filename=\"t<w>o.png\"\r\nContent-Type: image/png\r\n"
         "Content-ID: <p2>\r\n\r\npng\r\n"
         "--m\r\nContent-Disposition: attachment; filename=three.txt\r\n\r\nt\r\n--m--\r\n", {},
         {"<div class=\"att\"><strong>Attachments:</strong><ul><li>one.pdf</li><li>t&lt;w&gt;o.png</li>"
          "<li>three.txt</li></ul></div>"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fragment, error;
        // The cases share one folder and are told apart by their markup alone; files of an earlier
        // case may still lie in "assets".
        ASSERT_TRUE(RenderEmlFragment(Parse(c.text), job, &fragment, &error, &c.options, nullptr)) << error;
        for (const auto& s : c.present) EXPECT_NE(fragment.find(s), std::string::npos) << s << "\n" << fragment;
        for (const auto& s : c.absent) EXPECT_EQ(fragment.find(s), std::string::npos) << s;
    }
    // Of the cases that render pictures, just the last has one with a content id, so asset_1.png
    // must come from it.
    EXPECT_TRUE(fs::is_directory(dir / "assets"));
    EXPECT_TRUE(fs::exists(dir / "assets" / "asset_1.png"));  // the attached picture with a content id
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(HtmlPage, WriteFailuresAreReported) {
    vt_test::TempDir dir;
    // A plain file stands where the job folder should go, so the folder cannot be created.
    vt_test::WriteFile(dir / "file", "x");
    const auto m = Parse("From: a@a.example\r\n\r\nb");
    std::string error;
    RenderedHtmlPage page;
    EXPECT_FALSE(RenderEmlPage(m, platform::Utf8ToWide((dir / "file").string()), &page, &error, nullptr));
    EXPECT_EQ(error, "Cannot create temp work directory.");
    // A folder that already has the name of the output file makes the write fail without any
    // change of permissions, which would not stop a privileged user. The picture case below uses
    // the same trick.
    fs::create_directories(dir / "job" / "index.html");
    EXPECT_FALSE(RenderEmlPage(m, platform::Utf8ToWide((dir / "job").string()), &page, &error, nullptr));
    EXPECT_EQ(error, "Cannot write index.html.");
    fs::create_directories(dir / "job2" / "assets" / "asset_1.png");
    // The mail needs a picture with an id, or nothing would be written to the blocked asset name.
    const auto withPicture = Parse(Related("<img src=cid:z>", ImagePart("z")));
    EXPECT_FALSE(RenderEmlPage(withPicture, platform::Utf8ToWide((dir / "job2").string()), &page, &error, nullptr));
    EXPECT_EQ(error, "Cannot write inline asset.");
}

TEST(HtmlPage, SmallHelpers) {
    // The apostrophe is left alone, so escaped text fits between tags or in double quotes, but not
    // in an attribute with single quotes.
    EXPECT_EQ(EscapeHtmlText("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
    // The match is on the letters "<img" alone, so "imgx" goes too, and a tag that is never closed
    // is removed up to the end of the text.
    EXPECT_EQ(RemoveImgTags("a<imgx src=1>b<img"), "ab");
    EXPECT_EQ(AssetExtension("jpeg"), ".jpg");
    // The lookup is case-sensitive, so the caller has to pass the subtype in lower case to get the
    // proper ending.
    EXPECT_EQ(AssetExtension("PNG"), ".bin");
    std::vector<InlinePart> parts;
    CollectInlineParts(Parse(Related("x", ImagePart("a b@c"))), &parts);
    ASSERT_EQ(parts.size(), 1u);
    // The name is made from the content id, with the space and the "@" turned into underscores so
    // that it can serve as a file name.
    EXPECT_EQ(parts[0].name, "inline_a_b_c.png");
    EXPECT_EQ(parts[0].mimeType, "image/png");
}

}  // namespace
