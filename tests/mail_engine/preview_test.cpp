#include "mail_engine/archive.h"
#include "mail_engine/page_style.h"

#include <gtest/gtest.h>

using namespace tallowgate;

namespace {

PstMessageInfo Entry() {
    PstMessageInfo info;
    info.senderName = "Ann & Co";
    info.senderAddress = "ann@example.org";
    info.displayTo = "Bob";
    info.subject = "Say \"hi\"";
    info.time = (1551794829ULL + 11644473600ULL) * 10000000ULL;
    return info;
}

const std::string kOpen = "<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:13px;margin-bottom:12px;\">";

}  // namespace

TEST(PreviewHtml, HeaderBlockTable) {
    EXPECT_EQ(BuildPreviewHeader(Entry()),
              kOpen + "<div><b>From:</b> Ann &amp; Co &lt;ann@example.org&gt;</div>"
                      "<div><b>Date:</b> Tue, 05 Mar 2019 14:07:09 +0000</div><div><b>To:</b> Bob</div>"
                      "<div><b>Subject:</b> Say &quot;hi&quot;</div><hr/></div>");
    PstMessageInfo addressOnly;
    addressOnly.senderAddress = "x@y";
    EXPECT_EQ(BuildPreviewHeader(addressOnly), kOpen + "<div><b>From:</b>  &lt;x@y&gt;</div><hr/></div>");
    EXPECT_EQ(BuildPreviewHeader(PstMessageInfo()), kOpen + "<hr/></div>");  // zero time: no Date line
}

TEST(PreviewHtml, DocumentShapes) {
    const PstMessageInfo info = Entry();
    // The header block goes with the style rules that wrap long lines.
    const std::string header = "<style>" + std::string(kWrapLongLinesCss) + "</style>" + BuildPreviewHeader(info);
    // A whole document gets the header after its body tag, without a second wrapper.
    EXPECT_EQ(BuildPreviewDocument(info, "  <HTML><BODY bgcolor=white>x</BODY></HTML>", true),
              "  <HTML><BODY bgcolor=white>" + header + "x</BODY></HTML>");
    // A document without a body tag gets the header in front.
    EXPECT_EQ(BuildPreviewDocument(info, "<!DOCTYPE html><p>x</p>", true), header + "<!DOCTYPE html><p>x</p>");
    // "<html" only after the first 64 bytes: a fragment.
    const std::string late = std::string(70, ' ') + "<html><body>x</body></html>";
    const std::string wrapped = BuildPreviewDocument(info, late, true);
    EXPECT_EQ(wrapped.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Say &quot;hi&quot;</title>", 0),
              0u);
    EXPECT_NE(wrapped.find("<div>" + late + "</div></body></html>"), std::string::npos);
    // Four bytes are never a document.
    EXPECT_NE(BuildPreviewDocument(info, "<ht>", true).find("<div><ht></div>"), std::string::npos);
    // Plain text is always escaped, even when it looks like markup.
    const std::string plain = BuildPreviewDocument(info, "a < b and c > d <html>", false);
    EXPECT_NE(plain.find("<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:Segoe UI,Arial,"
                         "sans-serif;\">a &lt; b and c "
                         "&gt; d &lt;html&gt;</pre></body></html>"),
              std::string::npos);
    EXPECT_NE(BuildPreviewDocument(info, "no brackets", true).find("<pre"), std::string::npos);
}

TEST(PreviewHtml, HelpersTable) {
    EXPECT_EQ(EscapeHtml("a&b<c>\"d\" \xc3\xa9"), "a&amp;b&lt;c&gt;&quot;d&quot; \xc3\xa9");
    EXPECT_EQ(InsertAfterBodyTag("<body>", "X"), "<body>X");
    EXPECT_EQ(InsertAfterBodyTag("<body", "X"), "X<body");
    EXPECT_EQ(InsertAfterBodyTag("none", "X"), "Xnone");
    // Bodies that are not UTF-8 are converted by their code page, else 1252.
    EXPECT_EQ(BodyToUtf8("caf\xe9", 0), "caf\xc3\xa9");
    EXPECT_EQ(BodyToUtf8("caf\xe9", 28591), "caf\xc3\xa9");
    EXPECT_EQ(BodyToUtf8("\xe4\xf6", 1251), "\xd0\xb4\xd1\x86");
    EXPECT_EQ(BodyToUtf8("\x93quoted\x94", 0), "\xe2\x80\x9cquoted\xe2\x80\x9d");
    EXPECT_EQ(BodyToUtf8("already \xc3\xa9", 1252), "already \xc3\xa9");
    EXPECT_EQ(BodyToUtf8("caf\xe9", 99999), "caf\xc3\xa9");  // unknown code page: 1252
}
