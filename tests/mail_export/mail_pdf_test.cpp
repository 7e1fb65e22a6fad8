/*
 * Tests the mail conversion calls against a small shell script that takes the place of
 * wkhtmltopdf, so results and failures do not depend on an installed renderer. The fixture gives
 * each test a fresh directory with the script, two mails and its own TMPDIR. The script leaves its
 * arguments in args.txt beside itself, and the tests read them back to see how it was called.
 * FAKE_MODE in the environment selects its failures. Tests also count the job folders in the work
 * folder, because a conversion must leave none behind whether it succeeds or fails.
 */
#include "mail_export/mail_pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// A stand-in renderer: records its arguments, then writes a small PDF to its
// last argument, or fails as FAKE_MODE asks.
constexpr const char* kFakeRenderer =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
    "for last; do :; done\n"
    "case \"$FAKE_MODE\" in\n"
    "  fail) echo 'renderer broke' >&2; exit 3 ;;\n"
    "  junk) echo 'not a pdf' > \"$last\"; exit 0 ;;\n"
    "esac\n"
    "printf '%%PDF-1.4\\n%% fake\\n%%%%EOF\\n' > \"$last\"\n";

// Base of the tests that convert mail. Everything they create lies below m_dir, including the work
// folder, since TMPDIR is redirected before a test body runs.
class MailPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // m_dir must exist before this path can be formed, which is why the variable is set here
        // through an optional and not at construction.
        m_tmp.emplace("TMPDIR", (m_dir / "tmp").string());
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "bin");
        vt_test::WriteFile(m_dir / "bin" / "wkhtmltopdf", kFakeRenderer);
        fs::permissions(m_dir / "bin" / "wkhtmltopdf", fs::perms::owner_all);
        vt_test::WriteFile(m_dir / "mail.eml", "From: Ann <ann@a.example>\r\nSubject: Hello\r\n\r\n<body> & more");
        // This mail is damaged in two ways: a control byte in the subject, and a multipart type
        // without a boundary. The tolerant path has to cope with both.
        vt_test::WriteFile(m_dir / "broken.eml", "Subject: x\x01y\r\nContent-Type: multipart/mixed\r\n\r\nraw text");
    }
    std::wstring W(const fs::path& p) const { return platform::Utf8ToWide(p.string()); }
    std::wstring Renderer() const { return W(m_dir / "bin" / "wkhtmltopdf"); }
    fs::path WorkFolder() const { return detail::MailPdfWorkFolder(); }
    // Counts only entries whose name starts with "job_". A work folder that does not exist yet
    // gives an error code and an empty loop, so the result is 0 and not an exception.
    std::size_t JobFolders() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(WorkFolder(), ec))
            if (e.path().filename().string().rfind("job_", 0) == 0) ++n;
        return n;
    }

    vt_test::TempDir m_dir;
    // Declared after m_dir and so destroyed before it: the TMPDIR override ends while the
    // directory it names is still there.
    std::optional<vt_test::ScopedEnv> m_tmp;
};

TEST_F(MailPdfTest, ConvertsThroughTheRendererAndCleansUp) {
    MailPdfOptions options;
    const std::wstring out = W(m_dir / "out.pdf");
    ASSERT_TRUE(MailPdfConvertFile(W(m_dir / "mail.eml").c_str(), out.c_str(), &options, Renderer().c_str()))
        << MailPdfGetLastError();
    // A successful call must leave the error text empty, not holding an older message.
    EXPECT_EQ(std::string(MailPdfGetLastError()), "");
    // rfind with position 0 can only match at the start, so this is a "starts with" test.
    EXPECT_EQ(vt_test::ReadFile(m_dir / "out.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(JobFolders(), 0u);
    // The renderer must be barred from local files in general and given the job folder through
    // --allow, or the page's own pictures could not load.
    const std::string args = vt_test::ReadFile(m_dir / "bin" / "args.txt");
    EXPECT_NE(args.find("--disable-local-file-access"), std::string::npos) << args;
    EXPECT_NE(args.find("--allow"), std::string::npos);
    EXPECT_NE(args.find("/job_"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(WorkFolder().c_str(), &st), 0);
    // Mail content passes through this folder, so group and others must have no access at all.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Runs one failing call per error text and compares the text exactly. After each failure no output
// file and no job folder may remain.
TEST_F(MailPdfTest, EveryErrorText) {
    MailPdfOptions pdf, text;
    text.format = ExportFormat::Text;
    const std::wstring eml = W(m_dir / "mail.eml"), out = W(m_dir / "out.pdf");
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string text;
    };
    const std::wstring missingFolderOut = W(m_dir / "no" / "such" / "out.txt");
    // Cases that pass no renderer must give the same text on every machine, so their errors may
    // not depend on whether wkhtmltopdf is installed.
    const Case cases[] = {
        {"null output", [&] { return MailPdfConvertFile(eml.c_str(), nullptr, &pdf, nullptr); }, "Invalid arguments."},
        {"null options", [&] { return MailPdfConvertFile(eml.c_str(), out.c_str(), nullptr, nullptr); }, "Invalid arguments."},
        {"null html", [&] { return MailPdfConvertHtml(nullptr, out.c_str(), &pdf, nullptr); }, "Invalid arguments."},
        {"unreadable mail", [&] { return MailPdfConvertFile(W(m_dir / "none.eml").c_str(), out.c_str(), &pdf, nullptr); },
         "Cannot read EML file."},
        {"renderer fails",
         [&] {
             // The override lives only inside this lambda, so the script sees the mode for this
             // call and the cases after it run normally. The script exits with 3, and the newline
             // at the end of the expected text is the one echo adds to stderr.
             vt_test::ScopedEnv mode("FAKE_MODE", "fail");
             return MailPdfConvertFile(eml.c_str(), out.c_str(), &pdf, Renderer().c_str());
         },
         "wkhtmltopdf exited with code 3. Stderr: renderer broke\n"},
        {"renderer writes no PDF",
         [&] {
             // Here the script exits with 0 and does write a file, but one without a PDF header.
             // An exit code and an existing file are therefore not enough for success.
             vt_test::ScopedEnv mode("FAKE_MODE", "junk");
             return MailPdfConvertFile(eml.c_str(), out.c_str(), &pdf, Renderer().c_str());
         },
         "PDF output was not created."},
        {"text file cannot be written",
         [&] { return MailPdfConvertFile(eml.c_str(), missingFolderOut.c_str(), &text, nullptr); },
         "Cannot write text file."},
        {"page cannot be copied",
         [&] {
             MailPdfOptions html;
             html.format = ExportFormat::Html;
             return MailPdfConvertFile(eml.c_str(), missingFolderOut.c_str(), &html, nullptr);
         },
         "Cannot write the output file."},
        {"text from a missing page",
         [&] { return MailPdfConvertHtml(W(m_dir / "none.html").c_str(), out.c_str(), &text, nullptr); },
         "Cannot read HTML for text export."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(std::string(MailPdfGetLastError()), c.text);
        // Holds for the junk case too: what the renderer wrote must not turn up at the output
        // path.
        EXPECT_FALSE(fs::exists(m_dir / "out.pdf"));
        EXPECT_EQ(JobFolders(), 0u);
    }
    // No renderer anywhere.
    vt_test::ScopedEnv path("PATH", (m_dir / "tmp").string());
    vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", std::nullopt);
    EXPECT_FALSE(MailPdfConvertFile(eml.c_str(), out.c_str(), &pdf, nullptr));
    EXPECT_EQ(std::string(MailPdfGetLastError()), "wkhtmltopdf path not configured.");
    // TMPDIR names a regular file, so no folder can be created below it. The renderer is passed
    // explicitly here, otherwise the error about its path could come up instead.
    vt_test::ScopedEnv noTmp("TMPDIR", (m_dir / "mail.eml").string());
    EXPECT_FALSE(MailPdfConvertFile(eml.c_str(), out.c_str(), &pdf, Renderer().c_str()));
    EXPECT_EQ(std::string(MailPdfGetLastError()), "Cannot create temp directory.");
}

// Covers the outputs that need no renderer, which is why null is passed for it, and then an HTML
// page whose extension forces a copy before rendering.
TEST_F(MailPdfTest, TextHtmlAndTolerantOutputs) {
    MailPdfOptions text, html;
    text.format = ExportFormat::Text;
    html.format = ExportFormat::Html;
    const std::wstring broken = W(m_dir / "broken.eml");
    ASSERT_TRUE(MailPdfConvertFile(broken.c_str(), W(m_dir / "b.txt").c_str(), &text, nullptr)) << MailPdfGetLastError();
    const std::string t = vt_test::ReadFile(m_dir / "b.txt");
    EXPECT_NE(t.find("raw text"), std::string::npos);
    // The damaged mail still converts, and the output tells the reader that the message was
    // recovered.
    EXPECT_NE(t.find("Recovered message"), std::string::npos);
    ASSERT_TRUE(MailPdfConvertFile(W(m_dir / "mail.eml").c_str(), W(m_dir / "m.html").c_str(), &html, nullptr));
    // The body of this mail is plain text, so its angle brackets and ampersand must be escaped or
    // the browser would read them as markup.
    EXPECT_NE(vt_test::ReadFile(m_dir / "m.html").find("&lt;body&gt; &amp; more"), std::string::npos);
    // The page's pictures go beside it.
    vt_test::WriteFile(m_dir / "picture.eml",
                       "From: Ann <ann@a.example>\r\nSubject: Picture\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:p\">\r\n--b\r\nContent-Type: image/png\r\n"
                       "Content-ID: <p>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n");
    ASSERT_TRUE(MailPdfConvertFile(W(m_dir / "picture.eml").c_str(), W(m_dir / "pic.html").c_str(), &html, nullptr))
        << MailPdfGetLastError();
    const std::string page = vt_test::ReadFile(m_dir / "pic.html");
    const std::size_t link = page.find("src=\"pic_files/");
    ASSERT_NE(link, std::string::npos) << page;
    // link points at the "s" of src, and the 5 characters of src=" are skipped, so the substring
    // runs from "pic_files/" up to the closing quote. That relative path is resolved against
    // m_dir, where pic.html lies. The picture part holds just the eight bytes of the PNG
    // signature, and the saved file must match them exactly.
    EXPECT_EQ(vt_test::ReadFile(m_dir / page.substr(link + 5, page.find('"', link + 5) - link - 5)),
              std::string("\x89PNG\r\n\x1a\n", 8));
    // A page whose name the renderer would not take as HTML goes through a copy.
    vt_test::WriteFile(m_dir / "page.xhtml", "<p>x</p>");
    MailPdfOptions pdf;
    ASSERT_TRUE(MailPdfConvertHtml(W(m_dir / "page.xhtml").c_str(), W(m_dir / "p.pdf").c_str(), &pdf, Renderer().c_str()));
    // The earlier exports did not use the script, so args.txt comes from this one run.
    EXPECT_NE(vt_test::ReadFile(m_dir / "bin" / "args.txt").find("wkhtml_in.html"), std::string::npos);
    EXPECT_EQ(JobFolders(), 0u);
}

// On success the rendered folder belongs to the caller, who must remove it with
// MailPdfDeleteFolder. The test also covers the buffer sizes of the calls that fill caller memory.
TEST_F(MailPdfTest, RenderHtmlHandsTheFolderOver) {
    wchar_t index[260], folder[260];
    ASSERT_TRUE(MailPdfRenderHtml(W(m_dir / "mail.eml").c_str(), index, 260, folder, 260));
    EXPECT_TRUE(fs::exists(platform::WideToUtf8(index)));
    EXPECT_TRUE(fs::is_directory(fs::path(platform::WideToUtf8(folder)) / "assets"));
    // The index path must begin with the folder path, so deleting the folder removes the page as
    // well.
    EXPECT_EQ(std::wstring(index).rfind(folder, 0), 0u);
    MailPdfDeleteFolder(folder);
    EXPECT_FALSE(fs::exists(platform::WideToUtf8(folder)));
    // Empty and null paths must be accepted without a crash, so callers can clean up without
    // checking first.
    MailPdfDeleteFolder(L"");
    MailPdfDeleteFolder(nullptr);
    // A path that does not fit is a failure, and leaves no folder behind.
    wchar_t small[10];
    EXPECT_FALSE(MailPdfRenderHtml(W(m_dir / "mail.eml").c_str(), small, 10, folder, 260));
    EXPECT_EQ(JobFolders(), 0u);
    EXPECT_FALSE(MailPdfRenderHtml(nullptr, index, 260, folder, 260));
    wchar_t name[6];
    ASSERT_TRUE(MailPdfGetSender(W(m_dir / "mail.eml").c_str(), name, 6));
    EXPECT_EQ(std::wstring(name), L"Ann <");
    ASSERT_TRUE(MailPdfGetSubject(W(m_dir / "mail.eml").c_str(), name, 6));
    EXPECT_EQ(std::wstring(name), L"Hello");
    EXPECT_FALSE(MailPdfGetSubject(W(m_dir / "none.eml").c_str(), name, 6));
}

TEST_F(MailPdfTest, JobFoldersAreUniqueAcrossThreads) {
    std::vector<std::wstring> folders(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own element and the vector is sized beforehand, so no lock is
    // needed. i is captured by value because the loop goes on changing it while threads start.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { folders[static_cast<std::size_t>(i)] = CreateJobFolder(); });
    for (auto& t : threads) t.join();
    std::set<std::wstring> distinct(folders.begin(), folders.end());
    // Eight different strings mean that no two threads got the same folder. Were several calls to
    // return an empty string, they would collapse into one entry here.
    EXPECT_EQ(distinct.size(), 8u);
    for (const auto& f : folders) {
        EXPECT_NE(f.find(L"/job_"), std::wstring::npos);
        MailPdfDeleteFolder(f.c_str());
    }
}

// The last argument selects the extension: 0 gives .pdf, 1 gives .html and 2 gives .txt. Only the
// last extension of the mail name is replaced, so "a.b.eml" becomes "a.b.pdf". A backslash
// separates folders as a slash does, a trailing slash on the output folder is not doubled, and
// ".eml" has an empty stem, which leaves just ".html".
TEST(MailPdfPaths, OutputNames) {
    EXPECT_EQ(MakeMailPdfOutputPath(L"/out", L"/mail/a.b.eml", 0), L"/out/a.b.pdf");
    EXPECT_EQ(MakeMailPdfOutputPath(L"/out/", L"C:\\mail\\readme", 2), L"/out/readme.txt");
    EXPECT_EQ(MakeMailPdfOutputPath(L"", L".eml", 1), L".html");
    MailPdfOptions o;
    o.includeImages = 0;
    const auto r = MakeRenderOptions(&o, "p_");
    EXPECT_FALSE(r.includeImages);
    EXPECT_EQ(r.assetPrefix, "p_");
    // Left at its default by these options: links to cid: parts are not kept as they are.
    EXPECT_FALSE(r.keepCidLinks);
}

}  // namespace
