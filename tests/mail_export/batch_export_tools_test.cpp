/*
 * Exports messages from fixture PST archives to PDF, HTML and text, then checks what lies on disk
 * as well as the reported result. The fixture moves TMPDIR and the log into a temporary folder and
 * looks up the renderer. A test then stores what OpenAll returns in indices, and Export hands that
 * member and the open archive to ExportMessages, so OpenAll has to run first. The last test leaves
 * the archive out and renders a handmade HTML page through WriteMessageOutput.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/wkhtmltopdf.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tallowgate::BatchExportOptions;
using tallowgate::ExportFormat;

namespace {

// Line ends at the tail of the expectation file are cut, because the text is later used inside
// file names and searches.
std::string Expected(int message, const char* field) {
    std::string text = vt_test::ReadFile(fs::path(VT_FIXTURES_DIR) / "pst" / "outlook2019-expected" /
                                         std::to_string(message) / field);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class FixtureExport : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so without a renderer the text and
    // HTML checks are skipped too.
    void SetUp() override {
        tallowgate::detail::SetLogFilePathForTesting((tmp / "engine.log").wstring());
        renderer = tallowgate::FindWkhtmltopdf();
        if (renderer.empty()) GTEST_SKIP() << "wkhtmltopdf is not installed";
    }
    // Opens a fixture archive with every message listed; all their indices.
    std::vector<int> OpenAll(const char* name) {
        std::string error;
        const fs::path file = fs::path(VT_FIXTURES_DIR) / "pst" / name;
        // ASSERT_TRUE needs a function returning void, so a failed open is only recorded here and
        // the callers check the returned list before they go on.
        EXPECT_TRUE(archive.Open(file.wstring().c_str(), error, false)) << error << " " << file;
        std::vector<int> all;
        for (int i = 0; i < static_cast<int>(archive.messages.size()); ++i) all.push_back(i);
        return all;
    }
    // The options borrow their data: renderer path and index list are pointers to fixture members,
    // which outlive the call. Changing indices between two calls changes what the next one
    // exports.
    bool Export(const fs::path& out, ExportFormat format, bool merge, bool flat = false) {
        BatchExportOptions o;
        o.wkhtmltopdfPath = renderer.c_str();
        o.format = format;
        o.indices = &indices;
        o.merge = merge;
        o.flat = flat;
        const std::wstring folder = tallowgate::Utf8ToWide(out.string());
        return tallowgate::ExportMessages(&archive, folder.c_str(), &o);
    }
    // Must be declared before tmpdir, whose initialiser reads its path. Members are destroyed in
    // reverse order, so the archive goes before the folder does.
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    std::wstring renderer;
    tallowgate::PstArchive archive;
    std::vector<int> indices;
};

}  // namespace

TEST_F(FixtureExport, EachFormatGivesOneFilePerMessageNamedBySubject) {
    indices = OpenAll("outlook2019.pst");
    ASSERT_EQ(indices.size(), 2u);
    const std::string subject1 = Expected(1, "Subject.txt");
    const std::string subject2 = Expected(2, "Subject.txt");
    // The two mails sit in the same folder; find it from the archive.
    const std::wstring folderPath = archive.folders[archive.messages[0].folderIndex].path;
    const std::string folder = tallowgate::WideToUtf8(tallowgate::SanitizeFolderPath(folderPath));

    struct Case {
        ExportFormat format;
        const char* extension;
    };
    for (const Case c : {Case{ExportFormat::Pdf, ".pdf"}, Case{ExportFormat::Html, ".html"},
                         Case{ExportFormat::Text, ".txt"}}) {
        SCOPED_TRACE(c.extension);
        // One output folder per format, so FilesBelow lists the files of this round alone.
        const fs::path out = tmp / ("out" + std::string(c.extension));
        ASSERT_TRUE(Export(out, c.format, false)) << tallowgate::GetLastErrorText();
        // The count covers the last call only: the third round still expects 2, not 6.
        EXPECT_EQ(tallowgate::GetExportedCount(), 2);
        std::vector<std::string> expected = {folder + "/" + subject1 + c.extension,
                                             folder + "/" + subject2 + c.extension};
        // The vectors are compared position by position, and the order of the subjects need not be
        // that of the messages.
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(vt_test::FilesBelow(out), expected);
        for (const std::string& name : expected) {
            const fs::path file = out / name;
            // A name without subject1 is taken to belong to subject2, so subject1 must not occur
            // in the folder name or inside subject2.
            const std::string subject = name.find(subject1) != std::string::npos ? subject1 : subject2;
            if (c.format == ExportFormat::Pdf) {
                EXPECT_TRUE(tallowgate::IsCompletePdf(file.wstring())) << file;
                EXPECT_NE(vt_test::PdfText(file).find(subject), std::string::npos) << file;
            } else if (c.format == ExportFormat::Text) {
                EXPECT_NE(vt_test::ReadFile(file).find("Subject: " + subject + "\n"), std::string::npos) << file;
            } else {
                EXPECT_NE(vt_test::ReadFile(file).find(subject), std::string::npos) << file;
            }
        }
    }
}

TEST_F(FixtureExport, MergedPdfHoldsEverySubjectInOrder) {
    indices = OpenAll("outlook2019.pst");
    ASSERT_EQ(indices.size(), 2u);
    // Neither sorted nor unique: the merged file must follow the list as given and hold message 1
    // twice.
    indices = {1, 0, 1};
    const fs::path out = tmp / "merged";
    ASSERT_TRUE(Export(out, ExportFormat::Pdf, true)) << tallowgate::GetLastErrorText();
    EXPECT_EQ(vt_test::FilesBelow(out), std::vector<std::string>{"combined.pdf"});
    const std::string text = vt_test::PdfText(out / "combined.pdf");
    const std::string first = archive.messages[1].subject;
    const std::string second = archive.messages[0].subject;
    const auto a = text.find(first);
    ASSERT_NE(a, std::string::npos) << text.substr(0, 400);
    // Each search starts behind the previous hit, so all three succeed only if the subjects stand
    // in the order first, second, first.
    const auto b = text.find(second, a + first.size());
    ASSERT_NE(b, std::string::npos);
    EXPECT_NE(text.find(first, b + second.size()), std::string::npos);
    // Counts messages, not files: 3 for the one combined.pdf.
    EXPECT_EQ(tallowgate::GetExportedCount(), 3);
}

TEST_F(FixtureExport, ManyMessagesAndANonAsciiDestination) {
    indices = OpenAll("support.pst");
    ASSERT_FALSE(indices.empty());
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows; unsplit, the last byte and the e would form one oversized value.
    const fs::path out = tmp / "Ausgabe Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";
    ASSERT_TRUE(Export(out, ExportFormat::Text, false, true)) << tallowgate::GetLastErrorText();
    const std::vector<std::string> files = vt_test::FilesBelow(out);
    // Equal totals show that messages with the same subject did not overwrite one another.
    EXPECT_EQ(static_cast<int>(files.size()), tallowgate::GetExportedCount());
    EXPECT_EQ(files.size(), indices.size()) << "every message has a file of its own";

    // Shrinks the list Export points to, so the next call handles two messages. The file list
    // above was taken earlier because these PDFs go below the same out folder.
    indices.resize(2);
    ASSERT_TRUE(Export(out / "pdf", ExportFormat::Pdf, false, true)) << tallowgate::GetLastErrorText();
    for (const std::string& name : vt_test::FilesBelow(out / "pdf")) {
        EXPECT_TRUE(tallowgate::IsCompletePdf(tallowgate::Utf8ToWide((out / "pdf" / name).string()))) << name;
    }
}

TEST_F(FixtureExport, MailHtmlCannotPullALocalFileIntoThePdf) {
    const fs::path secret = tmp / "secret.txt";
    vt_test::WriteFile(secret, "TOPSECRET-0815");
    const fs::path preview = fs::path(tallowgate::WideToUtf8(tallowgate::GetWorkFolder())) / "pst_preview" / "x";
    fs::create_directories(preview);
    vt_test::WriteFile(preview / "preview.html", "<html><body><p>Visible mail text</p><iframe src=\"file://" +
                                                     secret.string() + "\" width=400 height=100></iframe>"
                                                     "<iframe src=\"file:///etc/passwd\"></iframe></body></html>");
    const fs::path pdf = tmp / "mail.pdf";
    std::string error;
    ASSERT_TRUE(tallowgate::WriteMessageOutput((preview / "preview.html").wstring(), pdf.wstring(), ExportFormat::Pdf,
                                               renderer, &error))
        << error;
    const std::string text = vt_test::PdfText(pdf);
    // Proves that the page was rendered at all; an empty PDF would pass the two checks below.
    EXPECT_NE(text.find("Visible mail text"), std::string::npos);
    EXPECT_EQ(text.find("TOPSECRET"), std::string::npos);
    // On Unix systems /etc/passwd normally has a line starting with root:, so this text would
    // reveal the second iframe's content.
    EXPECT_EQ(text.find("root:"), std::string::npos);
}
