// Joining PDF parts, checked with qpdf's own checker and pdftotext.

#include "mail_export/pdf_join.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tallowgate::JoinPdfFiles;
using tallowgate::SkippedPdfPart;

namespace {

// A PDF with one page per text, each page showing its text.
void WriteTextPdf(const fs::path& file, const std::vector<std::string>& pages) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Each call notes where its object starts and numbers it by the count so far, so the first
    // becomes "1 0 obj". The order of the calls below therefore has to match the numbers used in
    // the references.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::size_t n = pages.size();
    // 1 catalog, 2 pages, 3 font, then page and content pairs.
    object("<</Type /Catalog /Pages 2 0 R>>");
    std::string kids;
    // Page i is object 4 + 2i and its content is object 5 + 2i; three pages give "4 0 R 6 0 R 8 0
    // R ".
    for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + ">>");
    object("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    for (std::size_t i = 0; i < n; ++i) {
        object("<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <</Font <</F1 3 0 R>>>> /Contents " +
               std::to_string(5 + 2 * i) + " 0 R>>");
        // The text goes unescaped into a PDF string, so page texts must be free of parentheses and
        // backslashes.
        const std::string content = "BT /F1 24 Tf 72 700 Td (" + pages[i] + ") Tj ET";
        // The length counts the content alone, without the line break before "endstream".
        object("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
    }
    // Taken before the table is appended, because startxref must give the byte position of the
    // word "xref".
    const std::size_t xref = pdf.size();
    // The table also counts entry 0, the head of the free list: three pages make 9 objects, so the
    // table covers 10 entries.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[24];
        // A cross-reference entry is exactly 20 bytes, the blank before the line break included,
        // since readers find entries by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    vt_test::WriteFile(file, pdf);
}

bool QpdfCheckPasses(const fs::path& pdf) {
    platform::ProcessRunResult result;
    std::string error;
    // qpdf exits with a code other than 0 for warnings as well as for errors, so a file with mere
    // warnings does not pass either.
    return platform::RunProcessCaptured({L"qpdf", L"--check", pdf.wstring()}, L"", 60, &result, &error) &&
           result.exitCode == 0;
}

// The page texts found in the PDF's text, in order.
std::vector<std::string> TextsInOrder(const fs::path& pdf, const std::vector<std::string>& candidates) {
    const std::string text = vt_test::PdfText(pdf);
    std::vector<std::pair<std::size_t, std::string>> found;
    // A candidate counts once, at its first position, and one that is absent is dropped. No
    // candidate may be part of another one.
    for (const std::string& c : candidates)
        if (const std::size_t at = text.find(c); at != std::string::npos) found.emplace_back(at, c);
    // Pairs sort by position first, so the result follows the PDF and not the order of the
    // candidates.
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto& f : found) order.push_back(f.second);
    return order;
}

}  // namespace

TEST(PdfJoin, PartsAreJoinedPageAfterPageAndDamagedOnesReported) {
    vt_test::TempDir tmp;
    const fs::path a = tmp / "a.pdf", b = tmp / "b.pdf", damaged = tmp / "damaged.pdf", missing = tmp / "missing.pdf";
    WriteTextPdf(a, {"AlphaOne", "AlphaTwo", "AlphaThree"});
    WriteTextPdf(b, {"BetaOne", "BetaTwo"});
    // This part exists but holds no objects and no cross-reference table, so it tests a different
    // failure than the missing file.
    vt_test::WriteFile(damaged, "%PDF-1.4\nthis part was cut short\n%%EOF\n");
    ASSERT_EQ(tallowgate::CountPdfPages(a.wstring()), 3);
    const std::vector<std::string> all = {"AlphaOne", "AlphaTwo", "AlphaThree", "BetaOne", "BetaTwo"};
    const std::string joinFailed = "Joining the rendered blocks into one PDF failed: ";

    const struct {
        const char* what;
        std::vector<fs::path> parts;
        bool tolerant;
        bool ok;
        std::vector<std::string> pages;       // page texts of the output, in order
        std::vector<std::size_t> skipped;     // parts left out
        std::string error;                    // the start of the error text
    } cases[] = {
        {"3 + 2 pages", {a, b}, false, true, all, {}, ""},
        {"one part", {b}, false, true, {"BetaOne", "BetaTwo"}, {}, ""},
        {"no parts", {}, true, false, {}, {}, "No PDF parts to merge."},
        {"a damaged part fails a strict join", {a, damaged, b}, false, false, {}, {}, joinFailed},
        {"a missing part fails a strict join", {a, missing}, false, false, {}, {}, "Cannot open a rendered PDF part."},
        {"damaged and missing parts are left out", {a, damaged, missing, b}, true, true, all, {1, 2}, ""},
        {"nothing left to join", {damaged, missing}, true, false, {}, {0, 1}, joinFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = tmp / "out.pdf";
        // All cases share one output path; a file left by an earlier case would make the existence
        // check of a failing case wrong.
        fs::remove(out);
        std::vector<std::wstring> parts;
        for (const auto& p : c.parts) parts.push_back(p.wstring());
        std::vector<SkippedPdfPart> skipped;
        std::uint32_t ms = 77;
        std::string error;
        // The last argument selects the mode: null asks for a strict join, a list asks for one
        // that leaves bad parts out.
        EXPECT_EQ(JoinPdfFiles(parts, out.wstring(), &ms, &error, c.tolerant ? &skipped : nullptr), c.ok) << error;
        // This tests how the text starts; an empty expectation matches any text, so cases that
        // succeed demand nothing of it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        std::vector<std::size_t> left;
        for (const auto& s : skipped) {
            left.push_back(s.index);
            EXPECT_TRUE(s.error == "Cannot open a rendered PDF part." || s.error.rfind(joinFailed, 0) == 0) << s.error;
        }
        // The indices count positions in the input list: {a, damaged, missing, b} must report 1
        // and 2.
        EXPECT_EQ(left, c.skipped);
        EXPECT_EQ(fs::exists(out), c.ok);
        if (!c.ok) continue;
        EXPECT_TRUE(QpdfCheckPasses(out));
        EXPECT_EQ(tallowgate::CountPdfPages(out.wstring()), static_cast<int>(c.pages.size()));
        // The search covers the texts of both source files, so a page from a part that was not
        // asked for would show up here.
        EXPECT_EQ(TextsInOrder(out, all), c.pages);
    }
}
