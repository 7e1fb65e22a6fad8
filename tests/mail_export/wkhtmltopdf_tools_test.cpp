/*
 * Renders small pages with the installed wkhtmltopdf and reads the PDFs back, for what a fake
 * cannot show: which local files a page can load, the order of pages, and whether the bytes
 * repeat. The fixture looks up the program before each test and skips the test without it. Its
 * Render puts all inputs into one run, and the tests then judge the file by its extracted text,
 * its page count or its raw bytes.
 */
#include <gtest/gtest.h>

#include "mail_export/pdf_join.h"
#include "mail_export/wkhtmltopdf.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class RealRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        exe = tallowgate::FindWkhtmltopdf();
        // The skip returns from SetUp and keeps the test body from running, so the tests can rely
        // on a program path and on the job folder.
        if (exe.empty()) GTEST_SKIP() << "wkhtmltopdf is not installed";
        fs::create_directory(tmp / "job");
    }
    // Records a failure with its text here and also returns it, so that callers can stop with
    // ASSERT_TRUE before they read a PDF that does not exist. The limit of 120 seconds leaves room
    // for a slow start of the real program.
    bool Render(const std::vector<fs::path>& inputs, const fs::path& output) {
        std::vector<std::wstring> in;
        for (const auto& p : inputs) in.push_back(p.wstring());
        tallowgate::ProcessRunResult result;
        const bool ok = tallowgate::RunWkhtmltopdfMulti(exe, in, output.wstring(), 120, &result, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    std::wstring exe;
    std::string error;
};

}  // namespace

TEST_F(RealRenderer, MailHtmlReadsItsOwnFolderButNoOtherLocalFile) {
    // Lies one level above the page's folder, while note.txt lies beside the page; only the second
    // may appear in the PDF.
    vt_test::WriteFile(tmp / "secret.txt", "TOPSECRET-4711");
    vt_test::WriteFile(tmp / "job" / "note.txt", "ALLOWED-NOTE");
    const fs::path page = tmp / "job" / "page.html";
    vt_test::WriteFile(page, "<html><body><h1>Quarterly Report</h1>"
                             "<iframe src=\"file://" + (tmp / "secret.txt").string() + "\"></iframe>"
                             "<iframe src=\"note.txt\"></iframe>"
                             "<img src=\"http://192.0.2.1/pixel.png\"></body></html>");
    // The space in the folder name checks that the output path reaches the renderer as one
    // argument.
    const fs::path pdf = tmp / "out dir" / "report.pdf";
    fs::create_directory(pdf.parent_path());
    ASSERT_TRUE(Render({page}, pdf));
    ASSERT_TRUE(tallowgate::IsCompletePdf(pdf.wstring()));
    const std::string text = vt_test::PdfText(pdf);
    // PdfText returns an empty string when it fails, which would satisfy the search for the
    // secret. The two texts that must be found rule that out.
    EXPECT_NE(text.find("Quarterly Report"), std::string::npos) << text;
    EXPECT_NE(text.find("ALLOWED-NOTE"), std::string::npos) << text;
    EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
}

TEST_F(RealRenderer, SeveralInputsBecomeOnePdfInOrder) {
    const fs::path first = tmp / "job" / "first.html";
    const fs::path second = tmp / "job" / "second.html";
    vt_test::WriteFile(first, "<p>Alpha page</p><div style=\"page-break-after:always\"></div><p>Alpha two</p>");
    vt_test::WriteFile(second, "<p>Beta page</p>");
    const fs::path pdf = tmp / "joined.pdf";
    ASSERT_TRUE(Render({first, second}, pdf));
    // The forced break makes two pages of the first input, and the second input adds one.
    EXPECT_EQ(tallowgate::CountPdfPages(pdf.wstring()), 3);
    const std::string text = vt_test::PdfText(pdf);
    const auto a = text.find("Alpha page");
    const auto b = text.find("Alpha two");
    const auto c = text.find("Beta page");
    // Checking the last position is enough: a text that was not found has the largest possible
    // position, so the comparisons below would fail for it.
    ASSERT_NE(c, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // Joining parts of 3 and 1 pages keeps the first part's pages first.
    const fs::path single = tmp / "single.pdf";
    ASSERT_TRUE(Render({second}, single));
    std::uint32_t ms = 0;
    ASSERT_TRUE(tallowgate::JoinPdfFiles({pdf.wstring(), single.wstring()}, (tmp / "all.pdf").wstring(), &ms, &error))
        << error;
    EXPECT_EQ(tallowgate::CountPdfPages((tmp / "all.pdf").wstring()), 4);
    const std::string all = vt_test::PdfText(tmp / "all.pdf");
    EXPECT_LT(all.find("Alpha page"), all.rfind("Beta page"));
}

// The same page gives the same file, apart from its creation date, run
// after run (the renderer's toolkit would order its fonts at random).
TEST_F(RealRenderer, TheSamePageGivesTheSameFile) {
    const fs::path page = tmp / "job" / "page.html";
    vt_test::WriteFile(page, "<html><body><h1>Heading</h1><p><b>bold</b> <i>italic</i> plain "
                             "<span style=\"font-family:serif\">serif</span> <tt>mono</tt></p></body></html>");
    // Cuts from the key up to the closing bracket, which stays; a file without the key is returned
    // unchanged. The parameter is a copy, so the caller's bytes are not touched.
    const auto withoutDate = [](std::string pdf) {
        const std::size_t at = pdf.find("/CreationDate (");
        if (at != std::string::npos) pdf.erase(at, pdf.find(')', at) - at);
        return pdf;
    };
    std::string first;
    for (int run = 0; run < 3; ++run) {
        const fs::path out = tmp / ("run" + std::to_string(run) + ".pdf");
        ASSERT_TRUE(Render({page}, out));
        const std::string bytes = withoutDate(vt_test::ReadFile(out));
        // The first run supplies the reference, and the two later runs are measured against it.
        if (run == 0) first = bytes;
        EXPECT_EQ(bytes, first) << "run " << run;
    }
}
