// Pages through the real renderer, on both roads (a single save: EML, page,
// PDF; the batch export: preview page, PDF): long words and long lines
// come out whole in the PDF's text, and pictures that the HTML names by
// the file name of an attachment are drawn on the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/records.h"
#include "mail_export/batch_export.h"
#include "mail_export/eml_writer.h"
#include "mail_export/mail_pdf.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/strings.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// A word of letters that does not repeat soon, so a lost piece shows.
std::string LongWord(std::size_t length) {
    std::string word;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        word += static_cast<char>('a' + (x >> 16) % 26);
    }
    return word;
}

// A line of 300 columns: numbered words with single blanks.
std::string WideLine() {
    std::string line;
    for (int i = 0; line.size() < 300; ++i) {
        if (!line.empty()) line += ' ';
        line += 'c';
        line += std::to_string(i);
    }
    return line.substr(0, 300);
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
    return out;
}

// The share of the first page's pixels (at 50 dpi) whose colour the test
// accepts. The renderer stores pictures as JPEG, so colours shift a little.
template <typename Accept>
double ColourShare(const fs::path& pdf, Accept&& accept) {
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-page");
    const std::string command =
        "pdftoppm -r 50 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + prefix.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maxValue != 255) return -1;
    std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    std::size_t near = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const int pr = static_cast<unsigned char>(pixels[i]);
        const int pg = static_cast<unsigned char>(pixels[i + 1]);
        const int pb = static_cast<unsigned char>(pixels[i + 2]);
        if (accept(pr, pg, pb)) ++near;
    }
    return static_cast<double>(near) / (static_cast<double>(width) * height);
}

// The batch export over the engine's own preview builder.
class PreviewSource : public detail::ExportSource {
public:
    struct Message {
        std::string subject;
        std::string body;
        bool html = false;
    };
    explicit PreviewSource(std::vector<Message> messages) : m_messages(std::move(messages)) {}
    bool IsOpen() const override { return true; }
    int MessageCount() const override { return static_cast<int>(m_messages.size()); }
    int FolderCount() const override { return 1; }
    std::string Subject(int m) const override { return m_messages[m].subject; }
    int FolderOf(int) const override { return 0; }
    std::wstring FolderPath(int) const override { return L"Inbox"; }
    bool WritePreview(int m, std::wstring& htmlPath, std::wstring& folder, std::string&) override {
        const fs::path dir = fs::path(WideToUtf8(GetWorkFolder())) / "pst_preview" / ("page" + std::to_string(m));
        fs::create_directories(dir);
        PstMessageInfo info;
        info.subject = m_messages[m].subject;
        info.senderName = "Ann Lee";
        info.senderAddress = "ann@example.org";
        vt_test::WriteFile(dir / "preview.html", BuildPreviewDocument(info, m_messages[m].body, m_messages[m].html));
        folder = dir.wstring() + L"/";
        htmlPath = (dir / "preview.html").wstring();
        return true;
    }

private:
    std::vector<Message> m_messages;
};

class PageFidelity : public vt_test::RealRendererTest {
protected:
    // The message saved as EML, then as PDF, as the window's save does.
    fs::path SaveAsPdf(const PstMessage& m, const std::string& name) {
        std::string eml, error;
        EmlBuildStats stats;
        EXPECT_TRUE(BuildEml(m, {}, eml, stats, error));
        vt_test::WriteFile(m_dir / (name + ".eml"), eml);
        const fs::path pdf = m_dir / (name + ".pdf");
        MailPdfOptions options;
        EXPECT_TRUE(MailPdfConvertFile(W(m_dir / (name + ".eml")).c_str(), W(pdf).c_str(), &options, nullptr))
            << MailPdfGetLastError();
        return pdf;
    }
};

TEST_F(PageFidelity, LongWordsAndLinesComeOutWhole) {
    const std::string word = LongWord(5000);
    const std::string line = WideLine();
    const std::string subjectWord = LongWord(400).substr(100);
    PstMessage plain;
    plain.subject = "Plain " + subjectWord;
    plain.senderName = "Ann Lee";
    plain.senderAddress = "ann@example.org";
    plain.plainBody = "Start\r\n" + word + "\r\n" + line + "\r\nEnd";
    PstMessage html = plain;
    html.subject = "Html";
    html.plainBody.clear();
    html.htmlBody = "<html><body><p>" + word + "</p><pre>" + line + "</pre><table><tr><td>T" + word +
                    "</td></tr></table></body></html>";
    const std::string plainText = WithoutBlanks(vt_test::PdfText(SaveAsPdf(plain, "plain")));
    EXPECT_NE(plainText.find(word), std::string::npos) << plainText.size();
    EXPECT_NE(plainText.find(WithoutBlanks(line)), std::string::npos);
    EXPECT_NE(plainText.find(subjectWord), std::string::npos) << "the header table wraps too";
    const std::string htmlText = WithoutBlanks(vt_test::PdfText(SaveAsPdf(html, "html")));
    EXPECT_NE(htmlText.find(word), std::string::npos);
    EXPECT_NE(htmlText.find(WithoutBlanks(line)), std::string::npos);
    EXPECT_NE(htmlText.find("T" + word), std::string::npos) << "a table cell keeps its word too";

    // The batch pages of the same bodies.
    PreviewSource source({{"Plain", plain.plainBody, false}, {"Html", html.htmlBody, true}});
    const std::vector<int> indices = {0, 1};
    BatchExportOptions o;
    o.indices = &indices;
    o.flat = true;
    ASSERT_TRUE(detail::ExportFromSource(source, W(m_dir / "batch").c_str(), &o)) << GetLastErrorText();
    const std::string batchPlain = WithoutBlanks(vt_test::PdfText(m_dir / "batch" / "Plain.pdf"));
    EXPECT_NE(batchPlain.find(word), std::string::npos);
    EXPECT_NE(batchPlain.find(WithoutBlanks(line)), std::string::npos);
    const std::string batchHtml = WithoutBlanks(vt_test::PdfText(m_dir / "batch" / "Html.pdf"));
    EXPECT_NE(batchHtml.find(word), std::string::npos);
    EXPECT_NE(batchHtml.find(WithoutBlanks(line)), std::string::npos);
    EXPECT_NE(batchHtml.find("T" + word), std::string::npos);
}

// A single save: the picture named "square.gif" is the attachment of that
// name, also when the mail's head points its links at a web address.
TEST_F(PageFidelity, PicturesNamedByFileNameAreDrawnInASavedPage) {
    const fs::path gif = m_dir / "square.gif";
    ASSERT_EQ(std::system(("/usr/bin/convert -size 160x160 xc:'#00A050' '" + gif.string() + "'").c_str()), 0);
    PstMessage m;
    m.subject = "Named picture";
    m.senderName = "Ann Lee";
    m.senderAddress = "ann@example.org";
    m.htmlBody = "<html><head><base href=\"http://pictures.example/mail/\"></head><body><p>Before</p>"
                 "<img src=\"Square.GIF\" width=160 height=160><p>After</p></body></html>";
    XfaAttachment a;
    a.fileName = "square.gif";
    a.mimeType = "image/gif";
    a.data = vt_test::ReadFile(gif);
    m.attachments.push_back(a);
    const auto green = [](int r, int g, int b) { return r < 60 && g > 120 && g < 200 && b > 40 && b < 120; };
    EXPECT_GT(ColourShare(SaveAsPdf(m, "named"), green), 0.005);

    // Without the attachment there is nothing of that colour.
    m.attachments.clear();
    EXPECT_EQ(ColourShare(SaveAsPdf(m, "unnamed"), green), 0.0);
}

// The batch road over a real archive: the welcome mail of the encrypted
// fixture names its pictures by file name ("yellowbg.gif" is pure yellow).
TEST_F(PageFidelity, PicturesNamedByFileNameAreDrawnInBatchPages) {
    PstArchive archive;
    std::string error;
    ASSERT_TRUE(archive.Open((fs::path(VT_FIXTURES_DIR) / "pst" / "high-encryption.pst").wstring().c_str(), error, true))
        << error;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) archive.LoadAllFolderMessages(f, error);
    std::vector<int> indices;
    for (int i = 0; i < static_cast<int>(archive.messages.size()) && indices.empty(); ++i) {
        PstMessage m;
        if (archive.ReadMessage(archive.messages[static_cast<std::size_t>(i)], m, error) &&
            m.htmlBody.find("src=\"yellowbg.gif\"") != std::string::npos) {
            indices.push_back(i);
        }
    }
    ASSERT_EQ(indices.size(), 1u) << "the fixture's welcome mail with pictures";
    BatchExportOptions o;
    o.indices = &indices;
    o.flat = true;
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "one file per message");
        const fs::path out = m_dir / (merge ? "merged" : "single");
        o.merge = merge;
        ASSERT_TRUE(ExportMessages(&archive, W(out).c_str(), &o)) << GetLastErrorText();
        const std::vector<std::string> files = vt_test::FilesBelow(out);
        ASSERT_EQ(files.size(), 1u);
        const auto yellow = [](int r, int g, int b) { return r > 180 && g > 180 && b + 70 < std::min(r, g); };
        EXPECT_GT(ColourShare(out / files[0], yellow), 0.005);
    }
}

}  // namespace
