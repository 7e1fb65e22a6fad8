/*
 * Runs the renderer wrapper against a scripted fake, whose exit code, output, delay and failures
 * each test picks through environment variables. The fixture prepares the script, one input and an
 * output path, and Render passes them to RunWkhtmltopdfMulti and collects the verdict, the error
 * text and the process result. The ScopedEnv objects must be alive while Render runs, because the
 * script reads the variables from its environment. The last two tests do without the fixture and
 * cover the search for the program and the refusals of the PDF joiner.
 */
#include "mail_export/wkhtmltopdf.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "render_helpers.h"
#include "mail_export/pdf_join.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tallowgate::ProcessRunResult;

namespace {

// Everything one call gives back. The error starts empty, and the tests expect it to be still
// empty after a success.
struct Rendering {
    bool ok = false;
    std::string error;
    ProcessRunResult result;
};

// Passes all inputs to one renderer run that writes one output. The timeout is in seconds; the
// default of 10 is far above what the fake needs unless it is told to sleep.
Rendering Render(const fs::path& exe, const std::vector<fs::path>& inputs, const fs::path& output, int timeout = 10) {
    std::vector<std::wstring> in;
    for (const auto& p : inputs) in.push_back(p.wstring());
    Rendering r;
    // A marker that the call has to clear, even when it refuses before any process starts.
    r.result.output = "stale";
    r.ok = tallowgate::RunWkhtmltopdfMulti(exe.wstring(), in, output.wstring(), timeout, &r.result, &r.error);
    return r;
}

// Splits at newlines and drops anything after the last one. The fake ends each argument with a
// newline, so "a\nb\n" gives "a" and "b" and no argument is lost.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

// The input lies in a folder of its own, apart from the script and the output, so that a test can
// tell access to the input's folder from access to the whole temporary folder.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = vt_test::WriteFakeRenderer(tmp.path());
        fs::create_directory(tmp / "job");
        input = tmp / "job" / "in.html";
        vt_test::WriteFile(input, "<p>hello</p>");
        output = tmp / "out.pdf";
    }
    // Must stay declared before tmpdir, whose initializer reads its path; members are built in the
    // order of their declaration.
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    fs::path renderer;
    fs::path input;
    fs::path output;
};

}  // namespace

TEST_F(RendererTest, SuccessIsACompletePdfWhateverTheExitCode) {
    struct Case {
        const char* mode;
        const char* size;
        const char* exit;
        const char* stderrBytes;
        bool ok;
        std::string error;
    };
    // A complete PDF wins over exit code 1, and a very small one is enough. Without a PDF, exit
    // code 0 gives the "not created" text and any other code here is named. Of 5000 bytes on
    // standard error the first 4096 are kept and the other 904 only counted.
    const Case cases[] = {
        {"pdf", "40000", "1", "", true, ""},
        {"pdf", "10", "0", "", true, ""},
        {"raw", "300", "2", "5000", false,
         "wkhtmltopdf exited with code 2. Stderr: " + std::string(4096, 'e') + " (+904 bytes suppressed)"},
        {"raw", "40000", "0", "", false, "PDF output was not created."},
        {"none", "0", "0", "", false, "PDF output was not created."},
        {"none", "0", "3", "", false, "wkhtmltopdf exited with code 3."},
        {"none", "0", "255", "7", false, "wkhtmltopdf exited with code 255. Stderr: eeeeeee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " exit " + c.exit);
        // A failed run leaves an existing output alone, so the PDF of an earlier case would make
        // the IsCompletePdf check below succeed for a case that must fail.
        fs::remove(output);
        vt_test::ScopedEnv mode("VT_FAKE_MODE", c.mode);
        vt_test::ScopedEnv size("VT_FAKE_SIZE", c.size);
        vt_test::ScopedEnv exit("VT_FAKE_EXIT", c.exit);
        vt_test::ScopedEnv err("VT_FAKE_STDERR", c.stderrBytes);
        const Rendering r = Render(renderer, {input}, output);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(tallowgate::IsCompletePdf(output.wstring()), c.ok);
        if (c.ok) {
            // The first case exits with 1 and still has to report 0: callers that look only at the
            // exit code see the success too.
            EXPECT_EQ(r.result.exitCode, 0u);
        }
    }
}

// The old file is itself a complete PDF, so looking at the output path after the run would not be
// enough to notice that nothing was rendered.
TEST_F(RendererTest, NeverTakesAStaleFileForItsOutput) {
    vt_test::WriteFile(output, "%PDF-1.4 an older rendering\n%%EOF\n");
    vt_test::ScopedEnv mode("VT_FAKE_MODE", "none");
    const Rendering r = Render(renderer, {input}, output);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "PDF output was not created.");
    EXPECT_EQ(vt_test::ReadFile(output), "%PDF-1.4 an older rendering\n%%EOF\n") << "left as it was";
}

TEST_F(RendererTest, RunsWithSafeOptionsIntoAFreshFile) {
    const fs::path args = tmp / "args.txt";
    vt_test::ScopedEnv record("VT_FAKE_ARGS", args.string());
    ASSERT_TRUE(Render(renderer, {input}, output).ok);
    // The fake writes one argument per line, so an option's value is the element right after it.
    const std::vector<std::string> argv = Lines(vt_test::ReadFile(args));
    ASSERT_GE(argv.size(), 4u);
    const auto has = [&](const std::string& a) { return std::find(argv.begin(), argv.end(), a) != argv.end(); };
    EXPECT_TRUE(has("--disable-local-file-access"));
    EXPECT_TRUE(has("--disable-javascript"));
    const auto delay = std::find(argv.begin(), argv.end(), "--javascript-delay");
    ASSERT_NE(delay, argv.end()) << "no wait for scripts that never run";
    EXPECT_EQ(*(delay + 1), "0");
    EXPECT_FALSE(has("--enable-local-file-access"));
    const auto allow = std::find(argv.begin(), argv.end(), "--allow");
    ASSERT_NE(allow, argv.end());
    EXPECT_EQ(*(allow + 1), (tmp / "job").string()) << "only the input's own folder";
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--allow"), 1);
    // Requests of the page are pointed at the loopback address instead of the network. The test
    // looks only for the address within the value and leaves the rest open.
    const auto proxy = std::find(argv.begin(), argv.end(), "--proxy");
    ASSERT_NE(proxy, argv.end());
    EXPECT_NE((proxy + 1)->find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(argv[argv.size() - 2], input.string());
    // The renderer wrote elsewhere; the finished file was moved into place.
    EXPECT_NE(argv.back(), output.string());
    EXPECT_FALSE(fs::exists(argv.back()));
    EXPECT_TRUE(tallowgate::IsCompletePdf(output.wstring()));
}

TEST_F(RendererTest, RefusalsAndTheirTexts) {
    const Rendering missingExe = Render(tmp / "no-renderer", {input}, output);
    EXPECT_EQ(missingExe.error, "wkhtmltopdf.exe not found.");
    EXPECT_EQ(missingExe.result.output, "") << "the result is reset";
    EXPECT_EQ(Render(renderer, {}, output).error, "No HTML input for wkhtmltopdf.");
    // One missing input refuses the whole call, even though the other one exists.
    EXPECT_EQ(Render(renderer, {input, tmp / "missing.html"}, output).error, "HTML input not found.");

    const fs::path plain = tmp / "not-executable";
    // The file exists but has no execute permission, so it passes the check for a missing program
    // and fails only when it is started.
    vt_test::WriteFile(plain, "#!/bin/sh\n");
    EXPECT_EQ(Render(plain, {input}, output).error, "CreateProcess failed for wkhtmltopdf.");

    // 2,000 inputs make a command line far past the limit: nothing runs.
    const fs::path args = tmp / "args.txt";
    // The fake would create this file on its first run, so its absence below proves that no
    // process was started.
    vt_test::ScopedEnv record("VT_FAKE_ARGS", args.string());
    std::vector<fs::path> many;
    // Even the shortest path adds 15 characters, "/job/page0.html", and most add more, so 2000 of
    // them pass the limit of 30000 before the temporary folder's own path is counted.
    for (int i = 0; i < 2000; ++i) {
        many.push_back(tmp / "job" / ("page" + std::to_string(i) + ".html"));
        vt_test::WriteFile(many.back(), "<p>x</p>");
    }
    const Rendering tooLong = Render(renderer, many, output);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.error, "wkhtmltopdf command line too long (too many chunks).");
    EXPECT_FALSE(fs::exists(args));
    EXPECT_EQ(tallowgate::GetWkhtmltopdfCommandLimit(), 30000);
}

TEST_F(RendererTest, ARelativeProgramIsTheFileThatWasChecked) {
    // A bare name means the file in the current folder, never one on PATH.
    const fs::path decoyFolder = tmp / "decoy";
    fs::create_directory(decoyFolder);
    // Has the same name as the fake but exits with 3 and writes nothing, so picking it from PATH
    // would show as a failed rendering.
    vt_test::WriteFile(decoyFolder / renderer.filename(), "#!/bin/sh\nexit 3\n");
    fs::permissions(decoyFolder / renderer.filename(), fs::perms::owner_all);
    // The system folders stay on PATH because the fake itself needs tools such as head and tr.
    vt_test::ScopedEnv path("PATH", decoyFolder.string() + ":/usr/bin:/bin");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. No ASSERT may stand between here and the
    // restore below, since its early return would leave the later tests in this folder.
    fs::current_path(tmp.path());
    const Rendering r = Render(renderer.filename(), {input}, output);
    vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", renderer.filename().string());
    // Has to run before the folder is restored, because the relative name is resolved against it.
    // The checks afterwards work from another folder and so need the absolute path.
    const std::wstring found = tallowgate::FindWkhtmltopdf();
    fs::current_path(before);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(tallowgate::IsCompletePdf(output.wstring()));
    EXPECT_TRUE(fs::path(found).is_absolute()) << fs::path(found);
    EXPECT_TRUE(fs::equivalent(fs::path(found), renderer)) << fs::path(found);
}

TEST_F(RendererTest, TimeLimitEndsTheRenderer) {
    // The fake sleeps before it writes anything, so a run ended after 1 of the 10 seconds has
    // produced no output.
    vt_test::ScopedEnv sleep("VT_FAKE_SLEEP", "10");
    const Rendering r = Render(renderer, {input}, output, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "wkhtmltopdf timed out after 1 s on 1 document(s).");
    EXPECT_TRUE(r.result.timedOut);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(RendererTest, SeveralInputsFailAsAWholeWhenOneFails) {
    const fs::path second = tmp / "job" / "second.html";
    vt_test::WriteFile(second, "<p>two</p>");
    vt_test::ScopedEnv fail("VT_FAKE_FAIL_ON", "second.html");
    // The fake looks only at the argument just before the output, which is the last input. The
    // failing document therefore has to come second, or it would not fail.
    const Rendering r = Render(renderer, {input, second}, output);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "wkhtmltopdf exited with code 2. Stderr: failing on purpose\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST(FindWkhtmltopdf, EnvironmentThenPath) {
    vt_test::TempDir tmp;
    const fs::path bin = tmp / "bin";
    fs::create_directory(bin);
    const fs::path onPath = vt_test::WriteFakeRenderer(bin);
    fs::rename(onPath, bin / "wkhtmltopdf");
    // The search has to get past a relative folder and one that does not exist before it reaches
    // the right one.
    vt_test::ScopedEnv path("PATH", "relative/dir:" + (tmp / "empty").string() + ":" + bin.string());

    {
        // A variable that names a missing file does not end the search; PATH is tried next.
        vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", (tmp / "missing").string());
        EXPECT_EQ(tallowgate::FindWkhtmltopdf(), (bin / "wkhtmltopdf").wstring());
    }
    {
        const fs::path named = tmp / "chosen";
        // An empty file without execute permission is enough: the search asks whether the named
        // file exists, not whether it can run.
        vt_test::WriteFile(named, "");
        vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", named.string());
        EXPECT_EQ(tallowgate::FindWkhtmltopdf(), named.wstring());
    }
    {
        vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", std::nullopt);
        vt_test::ScopedEnv none("PATH", (tmp / "empty").string());
        EXPECT_EQ(tallowgate::FindWkhtmltopdf(), L"");
    }
}

TEST(JoinPdfFiles, RefusesMissingAndDamagedParts) {
    vt_test::TempDir tmp;
    // Starts at a value other than 0, so that the check after the first call shows that a refusal
    // also sets the time.
    std::uint32_t ms = 99;
    std::string error;
    EXPECT_FALSE(tallowgate::JoinPdfFiles({}, (tmp / "out.pdf").wstring(), &ms, &error));
    EXPECT_EQ(error, "No PDF parts to merge.");
    EXPECT_EQ(ms, 0u);

    EXPECT_FALSE(tallowgate::JoinPdfFiles({(tmp / "missing.pdf").wstring()}, (tmp / "out.pdf").wstring(), &ms, &error));
    EXPECT_EQ(error, "Cannot open a rendered PDF part.");
    EXPECT_EQ(ms, 0u);

    vt_test::WriteFile(tmp / "text.pdf", "just text, no PDF");
    EXPECT_FALSE(tallowgate::JoinPdfFiles({(tmp / "text.pdf").wstring()}, (tmp / "out.pdf").wstring(), &ms, &error));
    // Tests that the text begins with this sentence; what follows is the joiner's own detail and
    // is left open.
    EXPECT_EQ(error.rfind("Joining the rendered blocks into one PDF failed: ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(tmp / "out.pdf"));

    // A file that is missing or damaged gives -1, which no real page count can be.
    EXPECT_EQ(tallowgate::CountPdfPages((tmp / "missing.pdf").wstring()), -1);
    EXPECT_EQ(tallowgate::CountPdfPages((tmp / "text.pdf").wstring()), -1);
}
