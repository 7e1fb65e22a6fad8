#include "mail_engine/html_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace fs = std::filesystem;
using tallowgate::HtmlToPlainText;

TEST(HtmlToPlainText, TagsBreaksAndReferences) {
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        // Line breaks in every usual spelling, also at the very end.
        {"a<br>b", "a\nb"},
        {"a<BR>b", "a\nb"},
        {"a<Br>b", "a\nb"},
        {"a<br/>b", "a\nb"},
        {"a<br class=\"x\" />b", "a\nb"},
        {"end<br>", "end\n"},
        {"a<br><br>b", "a\n\nb"},
        // Blocks end a line once; other tags vanish.
        {"<p>Hello</p>", "Hello\n"},
        {"<div>one</div><div>two</div>", "one\ntwo\n"},
        {"<ul><li>one<li>two</ul>", "one\ntwo\n"},
        {"<b>bold</b> <i>it</i>", "bold it"},
        {"<P ALIGN=center>x</P>", "x\n"},
        // Character references are decoded; unknown ones stay.
        {"&lt;tag&gt; &amp; &quot;q&quot; &apos;", "<tag> & \"q\" '"},
        {"&#233;&#x4E2D;&#X41;&nbsp;.", "\xC3\xA9\xE4\xB8\xAD" "A ."},
        {"&unknown; & alone &amp", "&unknown; & alone &amp"},
        {"&#0; &#xD800;", "\xEF\xBF\xBD \xEF\xBF\xBD"},
        // A "<" or ">" that is not part of a tag is text.
        {"if a < b and c > d", "if a < b and c > d"},
        {"x > y", "x > y"},
        {"tail <", "tail <"},
        {"a <b", "a <b"},
        {"1<2", "1<2"},
        // Hidden content and comments are dropped; quoted ">" does not end a tag.
        {"<style>p{color:red}</style><script>if (a<b) x();</script>Body", "Body"},
        {"<head><title>T</title></head><body>B</body>", "B"},
        {"<html><head><meta charset=utf-8><BODY>kept</body>", "kept"},
        {"<head><style>x</style><body>one</body><head></head>two", "onetwo"},
        {"<img alt=\"a>b\" src='c>d'>after", "after"},
        {"<!-- <p>hidden</p> -->shown", "shown"},
        {"<!DOCTYPE html><html>x</html>", "x"},
        // Bytes between tags pass through unchanged, line ends included.
        {"<td>Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC</td>", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC"},
        {"line1\r\nline2\tend  ", "line1\r\nline2\tend  "},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(HtmlToPlainText(c.html), c.text);
    }
}

// Mail HTML full of stray "<", "&" or open quotes is text and must not make
// the conversion slow down with the square of its size.
TEST(HtmlToPlainText, StrayMarkupInLargeInputIsText) {
    struct Case {
        const char* unit;
        const char* text;  ///< what each unit gives
    };
    const Case cases[] = {
        {"<a", "<a"},     {"&", "&"},           {"&#1", "&#1"}, {"<a '", "<a '"}, {"x \"<b ", "x \"<b "},
        {"<head><body>x", "x"}, {"<head></head>x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        std::string html;
        std::string text;
        for (int i = 0; i < 400000; ++i) {
            html += c.unit;
            text += c.text;
        }
        EXPECT_EQ(HtmlToPlainText(html), text);
        // A tag with a quote that never closes still ends at its ">".
        EXPECT_EQ(HtmlToPlainText("<b>ok</b><p title='x>" + html), "ok\n" + text);
    }
}

TEST(HtmlToPlainText, PreviewHeaderFieldsEachGetALine) {
    const std::string preview =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Budget &amp; plan</title></head><body>"
        "<style>body{word-wrap:break-word;}pre{white-space:pre-wrap;}</style>"
        "<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:13px;margin-bottom:12px;\">"
        "<div><b>From:</b> Ann &lt;ann@example.org&gt;</div>"
        "<div><b>Date:</b> Tue, 05 Mar 2019 14:07:09 +0000</div>"
        "<div><b>To:</b> Bob</div>"
        "<div><b>Subject:</b> Budget &amp; plan</div><hr/></div>"
        "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI,Arial,sans-serif;\">Hello\nWorld</pre>"
        "</body></html>";
    EXPECT_EQ(HtmlToPlainText(preview),
              "From: Ann <ann@example.org>\n"
              "Date: Tue, 05 Mar 2019 14:07:09 +0000\n"
              "To: Bob\n"
              "Subject: Budget & plan\n"
              "Hello\nWorld\n");
}

TEST(WriteHtmlAsText, WritesTheConversionAndReportsFailures) {
    vt_test::TempDir tmp;
    const fs::path html = tmp / "in.html";
    const fs::path text = tmp / "out.txt";
    vt_test::WriteFile(html, "<p>Caf\xC3\xA9 &amp; more</p>");
    std::string error = "old";
    ASSERT_TRUE(tallowgate::WriteHtmlAsText(html.wstring(), text.wstring(), &error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(vt_test::ReadFile(text), "Caf\xC3\xA9 & more\n");

    vt_test::WriteFile(html, "");
    ASSERT_TRUE(tallowgate::WriteHtmlAsText(html.wstring(), text.wstring(), &error));
    EXPECT_EQ(fs::file_size(text), 0u);

    EXPECT_FALSE(tallowgate::WriteHtmlAsText((tmp / "missing.html").wstring(), text.wstring(), &error));
    EXPECT_EQ(error, "Cannot read HTML for text export.");

    // The target is a folder: it cannot be written and is left alone.
    fs::create_directory(tmp / "folder");
    EXPECT_FALSE(tallowgate::WriteHtmlAsText(html.wstring(), (tmp / "folder").wstring(), &error));
    EXPECT_EQ(error, "Cannot write text file.");
    EXPECT_TRUE(fs::is_directory(tmp / "folder"));

}
