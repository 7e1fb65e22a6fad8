// The mail-to-PDF road with the real renderer: messages written by the EML
// writer become PDFs whose text holds their subject, sender and body, and
// mail HTML cannot pull local files into the PDF.

#include <gtest/gtest.h>

#include <filesystem>

#include "mail_engine/archive.h"
#include "mail_engine/html_text.h"
#include "mail_engine/records.h"
#include "mail_export/charset_decoding.h"
#include "mail_export/eml_writer.h"
#include "mail_export/header_values.h"
#include "mail_export/mail_pdf.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/strings.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// Turns each run of blanks into one space so that texts can be compared whatever their line
// wrapping. Form feeds count as blanks because text taken from a PDF can have them between pages.
// Blanks at the start are dropped, but one space stays at the end: " a\n\n b\t" becomes "a b ".
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Reads one reference value and drops the line ends after it, which would otherwise spoil the
// exact comparison with a subject.
std::string Field(const fs::path& folder, const char* name) {
    std::string s = vt_test::ReadFile(folder / name);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Adds the whole road from EML text to PDF text to the real renderer fixture. The files stay in
// m_dir under the given name, so a test can inspect them afterwards.
class MailPdfRealRenderer : public vt_test::RealRendererTest {
protected:
    // The EML file and its PDF's text.
    std::string ConvertToPdfText(const std::string& eml, const std::string& name) {
        vt_test::WriteFile(m_dir / (name + ".eml"), eml);
        MailPdfOptions options;
        const fs::path pdf = m_dir / (name + ".pdf");
        // EXPECT is used because ASSERT would return without a value, which a function returning a
        // string cannot do. The null renderer leaves it to the converter to find the installed
        // one.
        EXPECT_TRUE(MailPdfConvertFile(W(m_dir / (name + ".eml")).c_str(), W(pdf).c_str(), &options, nullptr))
            << MailPdfGetLastError();
        return Collapsed(vt_test::PdfText(pdf));
    }
};

// The two mails of outlook2019.pst, read from the archive, saved by the EML
// writer and converted; their PDFs hold what the reference fields say. A
// picture of each page is left in the build folder ("mail_pages") for a
// person to look at.
TEST_F(MailPdfRealRenderer, Outlook2019MessagesBecomePdfs) {
    const fs::path expected = fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019-expected";
    const fs::path pictures = fs::path(VT_BINARY_DIR) / "mail_pages";
    fs::create_directories(pictures);
    PstArchive archive;
    std::string openError;
    ASSERT_TRUE(archive.Open((fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019.pst").wstring().c_str(), openError, true))
        << openError;
    // The search below goes through archive.messages, so the folders are loaded first. Failures
    // are not checked here; a message that did not load shows up as a null info.
    for (int folder = 0; folder < static_cast<int>(archive.folders.size()); ++folder)
        archive.LoadAllFolderMessages(folder, openError);
    for (const char* number : {"1", "2"}) {
        SCOPED_TRACE(number);
        const fs::path f = expected / number;
        const std::string subject = Field(f, "Subject.txt");
        const PstMessageInfo* info = nullptr;
        // The pointer refers into archive.messages, so that list must not change until the message
        // has been read. If two messages share the subject, the last one is used.
        for (const auto& i : archive.messages)
            if (i.subject == subject) info = &i;
        ASSERT_NE(info, nullptr) << subject;
        PstMessage m;
        ASSERT_TRUE(archive.ReadMessage(*info, m, openError)) << openError;
        const auto from = ParseMailbox(Field(f, "From.txt"));
        std::string eml, error;
        EmlBuildStats stats;
        ASSERT_TRUE(BuildEml(m, {}, eml, stats, error));

        const std::string text = ConvertToPdfText(eml, std::string("outlook2019_") + number);
        // The subject is collapsed like the PDF text, since a long one may be wrapped on the page.
        EXPECT_NE(text.find(Collapsed(subject)), std::string::npos) << text.substr(0, 400);
        EXPECT_NE(text.find(from.displayName + " <" + from.address + ">"), std::string::npos);
        // The first lines of the body as the page shows them.
        const std::string body = Collapsed(HtmlToPlainText(EnsureUtf8(vt_test::ReadFile(f / "HTML_Body.txt"))));
        // Cuts at the first space at or after position 40, so that a word is not split. With a
        // space at 43 this keeps 43 characters; with none, or with a shorter body, it keeps the
        // whole text. The check below compares just the first 24 of them.
        std::string firstWords = body.substr(0, body.find(' ', 40));
        if (!firstWords.empty() && firstWords.front() == ' ') firstWords.erase(0, 1);
        EXPECT_NE(text.find(firstWords.substr(0, 24)), std::string::npos) << firstWords << "\n" << text.substr(0, 600);

        // The PDF conversion does not hand out its page, so the mail is rendered to HTML again for
        // the picture.
        wchar_t index[4096], folder[4096];
        ASSERT_TRUE(MailPdfRenderHtml(W(m_dir / (std::string("outlook2019_") + number + ".eml")).c_str(), index, 4096,
                                      folder, 4096));
        const std::string picture = (pictures / (std::string("outlook2019_") + number + ".png")).string();
        // The page may read only its own folder, and the proxy setting sends network requests to a
        // local port instead of out to remote servers. The result is ignored on purpose: the
        // picture is for viewing, and a machine without wkhtmltoimage should still pass.
        const std::string command = "wkhtmltoimage --quiet --disable-javascript --disable-local-file-access --allow '" +
                                    platform::WideToUtf8(folder) + "' --proxy http://127.0.0.1:9 '" +
                                    platform::WideToUtf8(index) + "' '" + picture + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        // Must come after the command, which reads the page and its pictures from this folder.
        MailPdfDeleteFolder(folder);
    }
}

// The mail tries to pull a local file in by two routes, an iframe and an object, both with a file
// URL to a text that really exists.
TEST_F(MailPdfRealRenderer, LocalFilesStayOutOfThePdf) {
    vt_test::WriteFile(m_dir / "secret.txt", "SECRET-CONTENT-42");
    const std::string url = "file://" + (m_dir / "secret.txt").string();
    const std::string eml = "From: Mallory <m@m.example>\r\nSubject: Innocent\r\nContent-Type: text/html\r\n\r\n"
                            "<p>Visible words here</p><iframe src=\"" + url + "\" width=600 height=200></iframe>"
                            "<object data=\"" + url + "\"></object>\r\n";
    const std::string text = ConvertToPdfText(eml, "iframe");
    // Shows that the page was rendered at all. Without it, an empty PDF would pass the next check.
    EXPECT_NE(text.find("Visible words here"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET-CONTENT-42"), std::string::npos);
}

// Checks that a picture linked by its Content-ID is embedded in the PDF, and that a mail with a
// control byte in its subject still gives a readable page.
TEST_F(MailPdfRealRenderer, InlinePictureAndTolerantPage) {
    // A 4x4 red RGB picture.
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==";
    const std::string related =
        "From: Ann <ann@a.example>\r\nSubject: Logo mail\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<p>See <img src=\"cid:logo\" width=40 height=40> logo</p>\r\n"
        "--r\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + png +
        "\r\n--r--\r\n";
    EXPECT_NE(ConvertToPdfText(related, "logo").find("See"), std::string::npos);
    // The picture itself reached the PDF.
    const std::string list = "pdfimages -list '" + (m_dir / "logo.pdf").string() + "' > '" + (m_dir / "images.txt").string() + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    // The blanks around the word match the type column of a listed picture. The header line does
    // not contain it, so an empty list fails.
    EXPECT_NE(vt_test::ReadFile(m_dir / "images.txt").find(" image "), std::string::npos) << vt_test::ReadFile(m_dir / "images.txt");
    const std::string broken = "From: Ann <ann@a.example>\r\nSubject: Bro\x01ken\r\n\r\nStill readable text\r\n";
    const std::string text = ConvertToPdfText(broken, "broken");
    EXPECT_NE(text.find("Still readable text"), std::string::npos) << text;
    // The notice must reach the PDF too, next to the body text that was saved.
    EXPECT_NE(text.find("Recovered message"), std::string::npos);
}

}  // namespace
