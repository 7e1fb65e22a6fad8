// The merged rendering with the real renderer, on EML files made from the
// fixture archives' messages.

#include "mail_export/mail_pdf_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_mail.h"
#include "mail_export/pdf_join.h"
#include "mail_export/wkhtmltopdf.h"
#include "platform/process.h"
#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// Three chunks of 200; about ten seconds here.
constexpr int kMessages = 600;

}  // namespace

// Checks the merged file from the outside: qpdf judges its structure, its page count must equal
// the sum over the parts, and the message tags must appear in the order the inputs were passed.
TEST(MergedRealRenderer, FixtureMessagesBecomeOneValidPdfInOrder) {
    const std::wstring real = FindWkhtmltopdf();
    if (real.empty()) GTEST_SKIP() << "wkhtmltopdf is not installed";
    vt_test::TempDir tmp;
    // The job's temp folders land inside this test's own directory, which is where the last loop
    // looks for leftovers.
    vt_test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    std::string error;
    const std::vector<fs::path> files = vt_fixture::WriteFixtureEmls(VT_FIXTURES_DIR, tmp / "mail", kMessages, error);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kMessages)) << error;

    // The renderer runs through a wrapper that keeps a copy of every part it writes.
    fs::create_directories(tmp / "parts");
    const fs::path wrapper = tmp / "wkhtmltopdf";
    // The shell loop leaves the last argument in "out", which is the file the renderer writes. The
    // copy is named after the number of files already kept, so runs that follow one another give
    // 0.pdf, 1.pdf and 2.pdf. The renderer's exit code is passed on, so a failed run still looks
    // like a failure to the caller.
    vt_test::WriteFile(wrapper, "#!/bin/sh\nfor a; do out=\"$a\"; done\n'" + fs::path(real).string() +
                                    "' \"$@\"; rc=$?\nkeep='" + (tmp / "parts").string() +
                                    "'\n[ -f \"$out\" ] && cp \"$out\" \"$keep/$(ls \"$keep\" | wc -l).pdf\"\nexit $rc\n");
    fs::permissions(wrapper, fs::perms::owner_all);

    std::vector<std::wstring> paths;
    for (const auto& f : files) paths.push_back(f.wstring());
    std::vector<const wchar_t*> inputs;
    // The pointers borrow from the strings in paths, so paths must be complete before this loop
    // and stay unchanged until the conversion returns.
    for (const auto& p : paths) inputs.push_back(p.c_str());
    MailPdfOptions options;
    options.pageBreaks = 1;
    const fs::path out = tmp / "all.pdf";
    MergedRenderReport report;
    ASSERT_TRUE(MailPdfConvertMerged(inputs.data(), kMessages, out.wstring(), &options, wrapper.wstring().c_str(),
                                     &report))
        << MailPdfGetLastError();
    // 600 messages in chunks of 200 make 3 chunks, each rendered once.
    EXPECT_EQ(report.chunks, 3u);
    EXPECT_EQ(report.parts, 3u);

    platform::ProcessRunResult check;
    ASSERT_TRUE(platform::RunProcessCaptured({L"qpdf", L"--check", out.wstring()}, L"", 120, &check, &error));
    // qpdf exits with 3 when it only has warnings, so 0 rules those out too.
    EXPECT_EQ(check.exitCode, 0u) << check.output;

    int partPages = 0, parts = 0;
    for (const auto& e : fs::directory_iterator(tmp / "parts")) {
        partPages += CountPdfPages(e.path().wstring());
        ++parts;
    }
    EXPECT_EQ(parts, 3);
    // Equal totals show that joining neither lost nor added a page.
    EXPECT_EQ(CountPdfPages(out.wstring()), partPages);
    EXPECT_GE(partPages, kMessages);  // a new page for every message

    const std::string text = vt_test::PdfText(out);
    std::size_t at = 0;
    // Each search starts where the previous tag was found, so a message that was placed too early
    // is not found and stops the test.
    for (int i = 0; i < kMessages; ++i) {
        const std::size_t next = text.find(vt_fixture::SubjectTag(i), at);
        ASSERT_NE(next, std::string::npos) << vt_fixture::SubjectTag(i) << " missing or out of order";
        at = next;
    }
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty loop, so a removed folder
    // passes as well as an empty one.
    for (const auto& e : fs::directory_iterator(tmp / ("vellumtide-" + std::to_string(::geteuid())) / "Quillmarsh" /
                                                    "Quorvane" / std::to_string(::getpid()), ec))
        ADD_FAILURE() << "left behind: " << e.path();
}
