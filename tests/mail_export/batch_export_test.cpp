/*
 * Drives the batch export with an archive held in memory and a fake PDF renderer, so that files,
 * progress, log lines and errors can be compared exactly. FakeSource writes previews into the work
 * folder, ExportFromSource turns them into PDF, HTML or text, and the tests read back the files
 * and the recorded callbacks. The BatchExport fixture clears those shared records before each test
 * and keeps the work folder inside its own, while the VT_FAKE_ variables tell the renderer what to
 * do. The name tests call the naming functions directly.
 */
#include "mail_export/batch_export.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>

#include "render_helpers.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tallowgate::BatchExportOptions;
using tallowgate::ExportFormat;

namespace {

// One message of the fake archive. The defaults let a test write {"One"} for a message in the
// first folder with a working preview.
struct FakeMessage {
    std::string subject;
    // Index into FakeSource's folder list. Some tests give one past its end, for a message whose
    // folder is unknown.
    int folder = 0;
    bool previewFails = false;
    std::string rawPreview;  ///< the whole preview document, when given
    std::vector<std::pair<std::string, std::string>> parts;  ///< pictures beside the preview, in "parts/"
};

// An archive stand-in: previews are written below the work folder, one
// numbered folder each, as the engine does.
class FakeSource : public tallowgate::detail::ExportSource {
public:
    FakeSource(std::vector<std::wstring> folders, std::vector<FakeMessage> messages)
        : m_folders(std::move(folders)), m_messages(std::move(messages)) {}
    bool IsOpen() const override { return open; }
    int MessageCount() const override { return static_cast<int>(m_messages.size()); }
    int FolderCount() const override { return static_cast<int>(m_folders.size()); }
    // There is no range check here, so the exporter has to drop indices such as -1 or 99 before it
    // asks about a message.
    std::string Subject(int m) const override { return m_messages[m].subject; }
    int FolderOf(int m) const override { return m_messages[m].folder; }
    // Unchecked as well: the exporter must hold FolderOf against FolderCount before it asks for
    // the path.
    std::wstring FolderPath(int f) const override { return m_folders[f]; }
    bool WritePreview(int m, std::wstring& htmlPath, std::wstring& folder, std::string& error) override {
        // Fails before a folder is made, so there is nothing to clean up, and the text set here is
        // what the caller later finds as the last error.
        if (m_messages[m].previewFails) {
            error = "Message not found in folder.";
            return false;
        }
        // The "-m1/" in the path marks the message, and VT_FAKE_FAIL_ON and VT_FAKE_SLOW_ON are
        // set to such pieces. The counter keeps repeated previews of one message apart.
        const fs::path dir = fs::path(tallowgate::WideToUtf8(tallowgate::GetWorkFolder())) / "pst_preview" /
                             ("preview-" + std::to_string(m_counter++) + "-m" + std::to_string(m));
        fs::create_directories(dir);
        const std::string& raw = m_messages[m].rawPreview;
        // The default page has a title and an upper-case BODY tag with an attribute, so taking the
        // body for a merge has to cope with both.
        vt_test::WriteFile(dir / "preview.html", !raw.empty() ? raw : "<!DOCTYPE html><html><head><title>t</title></head><BODY class=x>"
                                                 "<div><b>Subject:</b> " + m_messages[m].subject +
                                                 "</div><p>Body of message " + std::to_string(m) +
                                                 "</p></body></html>");
        for (const auto& [name, bytes] : m_messages[m].parts) {
            fs::create_directories(dir / "parts");
            vt_test::WriteFile(dir / "parts" / name, bytes);
        }
        folder = dir.wstring();
        htmlPath = (dir / "preview.html").wstring();
        // Kept so that the tests can check that the export has removed each preview folder.
        previewFolders.push_back(dir);
        return true;
    }
    bool open = true;
    std::vector<fs::path> previewFolders;

private:
    std::vector<std::wstring> m_folders;
    std::vector<FakeMessage> m_messages;
    int m_counter = 0;
};

// Global because the callbacks are plain functions that know nothing of the fixture.
std::vector<std::pair<int, int>> g_progress;
std::vector<std::wstring> g_logLines;
void CaptureLog(const wchar_t* /*tag*/, const wchar_t* line) { g_logLines.emplace_back(line); }
bool Logged(const std::wstring& line) {
    return std::find(g_logLines.begin(), g_logLines.end(), line) != g_logLines.end();
}
void RecordProgress(std::intptr_t user, int done, int total) {
    // The value needs more than 32 bits, so passing it through an int on the way would show here.
    EXPECT_EQ(user, static_cast<std::intptr_t>(0x7fff12345678));
    g_progress.emplace_back(done, total);
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Going on from p + 1 counts overlapping matches too.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class BatchExport : public ::testing::Test {
protected:
    // The sink is set last, when the old lines are gone, so a test sees just the lines of its own
    // exports.
    void SetUp() override {
        renderer = vt_test::WriteFakeRenderer(tmp.path()).wstring();
        out = tmp / "out";
        outW = out.wstring();
        g_progress.clear();
        g_logLines.clear();
        tallowgate::detail::SetLogFilePathForTesting((tmp / "engine.log").wstring());
        tallowgate::SetLogSink(CaptureLog);
    }
    // Without this, log lines of later tests would still be gathered here.
    void TearDown() override { tallowgate::SetLogSink(nullptr); }
    // The options point to the fixture's indices and renderer and copy neither. A second call
    // therefore also changes the list of options made earlier, and a test has to run one export
    // before it prepares the next with another list.
    BatchExportOptions Options(ExportFormat format, const std::vector<int>& list) {
        indices = list;
        BatchExportOptions o;
        o.wkhtmltopdfPath = renderer.c_str();
        o.format = format;
        o.indices = &indices;
        o.progress = RecordProgress;
        o.user = static_cast<std::intptr_t>(0x7fff12345678);
        return o;
    }
    // Stands before the two variables below, whose initializers read its path.
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
    // Set along with TMPDIR so that the work folder lies inside tmp whichever of the two is used.
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path().string()};
    std::wstring renderer;
    fs::path out;
    std::wstring outW;
    std::vector<int> indices;
};

}  // namespace

TEST(ExportNames, SanitizedNamesStayInsideAndFitTheFileSystem) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    // "." and ".." would mean the folder itself and its parent, so their dots are replaced, while
    // "..." is an ordinary name. Blanks at the ends go, control characters become underscores, and
    // an empty name stays empty.
    const Case cases[] = {
        {L"Re: a/b\\c*d?e\"f<g>h|i", L"Re_ a_b_c_d_e_f_g_h_i"},
        {L"???", L"___"},
        {L" \t Budget \t", L"Budget"},
        {L"bell\a and\nnewline\x7F", L"bell_ and_newline_"},
        {L".", L"_"},
        {L"..", L"__"},
        {L"...", L"..."},
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tallowgate::SanitizeFileName(c.in), c.out);
    }
    EXPECT_EQ(tallowgate::SanitizeFileName(std::wstring(300, L'a')), std::wstring(120, L'a'));
    // 120 CJK characters would be 360 bytes: cut to whole characters within 200.
    const std::wstring cjk = tallowgate::SanitizeFileName(std::wstring(150, L'\x65E5'));
    // 66 characters of three bytes make 198; one more would make 201 and pass the limit.
    EXPECT_EQ(cjk, std::wstring(66, L'\x65E5'));

    // The backslash separates folders, while a slash is part of a folder's name and is replaced.
    EXPECT_EQ(tallowgate::SanitizeFolderPath(L"Inbox\\Projects/2019"), L"Inbox/Projects_2019");
    EXPECT_EQ(tallowgate::SanitizeFolderPath(L"..\\..\\etc"), L"__/__/etc");
    // Empty and blank parts are dropped, so the result neither starts with a separator nor has two
    // in a row.
    EXPECT_EQ(tallowgate::SanitizeFolderPath(L"\\Top\\\\ \\Sub"), L"Top/Sub");
}

TEST(ExportNames, UniqueWithinOneCallAcrossFolders) {
    vt_test::TempDir tmp;
    const std::wstring out = (tmp / "out").wstring();
    // One set serves all the calls below, so each expected number depends on the names taken
    // before it.
    tallowgate::ExportNameSet names;
    const auto name = [&](const std::string& subject, const std::wstring& folder, bool flat = false,
                          ExportFormat f = ExportFormat::Pdf) {
        return fs::relative(fs::path(tallowgate::MakeExportFileName(subject, folder, out, f, names, flat)), out)
            .string();
    };
    EXPECT_EQ(name("Report", L"Inbox"), "Inbox/Report.pdf");
    // The number is given although the first Report is in another folder: names are unique over
    // the whole export.
    EXPECT_EQ(name("Report", L"Inbox\\Projects/2019"), "Inbox/Projects_2019/Report_2.pdf");
    EXPECT_EQ(name("report", L"Inbox"), "Inbox/report_3.pdf") << "names differing in case alone would clash";
    EXPECT_EQ(name("", L"Inbox"), "Inbox/email1.pdf");
    EXPECT_EQ(name(" \t ", L"Inbox"), "Inbox/email2.pdf");
    // This subject takes the name the counter would give next, so the blank subject after it gets
    // email4.
    EXPECT_EQ(name("email3", L"Inbox"), "Inbox/email3.pdf");
    EXPECT_EQ(name("", L"Inbox"), "Inbox/email4.pdf");
    EXPECT_EQ(name("Flat", L"Inbox", true, ExportFormat::Text), "Flat.txt");
    EXPECT_EQ(name("Page", L"..\\..", false, ExportFormat::Html), "__/__/Page.html");
    // The folder exists although no file was written: making the name also creates its folder.
    EXPECT_TRUE(fs::is_directory(tmp / "out" / "Inbox" / "Projects_2019"));
    const std::string longName = name(std::string(400, 'x'), L"");
    // The limit of 120 applies to the name before the extension is added.
    EXPECT_EQ(longName, std::string(120, 'x') + ".pdf");
}

TEST(ExportNames, FolderListMatchesWholeNamesIgnoringCase) {
    using tallowgate::IsPathInFolderList;
    EXPECT_TRUE(IsPathInFolderList(L"Inbox/Sub", {L"inbox"}));
    EXPECT_TRUE(IsPathInFolderList(L"Inbox\\Sub\\Deep", {L"Other", L"INBOX\\sub"}));
    EXPECT_TRUE(IsPathInFolderList(L"Inbox", {L"Inbox"}));
    // The text begins with the entry, but no separator follows it, so this is another folder.
    EXPECT_FALSE(IsPathInFolderList(L"Inbox2", {L"Inbox"}));
    // A separator at the end of an entry counts as part of it, so the bare folder name does not
    // match.
    EXPECT_FALSE(IsPathInFolderList(L"Inbox", {L"Inbox\\"}));
    // An empty list matches nothing, rather than everything.
    EXPECT_FALSE(IsPathInFolderList(L"Inbox", {}));
}

TEST_F(BatchExport, PreconditionsAndTheirTexts) {
    FakeSource source({L"Inbox"}, {{"One"}});
    BatchExportOptions o = Options(ExportFormat::Pdf, {0});
    // Each step below mends one condition and breaks the next, so that each text is seen by
    // itself.
    source.open = false;
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "PST archive is not open.");
    EXPECT_TRUE(Logged(L"error | PST archive is not open."));
    source.open = true;
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, L"", &o));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "Output directory is empty.");
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, nullptr, &o));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "Output directory is empty.");
    // The options point to this list, so clearing it leaves o without messages.
    indices.clear();
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "No messages to export.");

    // No renderer given and none to be found: only PDF needs one.
    vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", std::nullopt);
    // The folder does not exist, so a wkhtmltopdf installed on the machine is not found either.
    vt_test::ScopedEnv path("PATH", (tmp / "empty").string());
    // Options also fills the list again after the clear above.
    BatchExportOptions none = Options(ExportFormat::Pdf, {0});
    none.wkhtmltopdfPath = nullptr;
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &none));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "wkhtmltopdf path not configured.");
    none.format = static_cast<ExportFormat>(7);  // taken as PDF
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &none));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "wkhtmltopdf path not configured.");
    none.format = ExportFormat::Text;
    EXPECT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &none));
    // A call that succeeds clears the text left by the failed one.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "");
}

TEST_F(BatchExport, OneFilePerMessageWithProgressAndCleanup) {
    FakeSource source({L"Top", L"Top\\Inbox"}, {{"Alpha", 1}, {"Beta", 0}, {"Orphan", 5}});
    BatchExportOptions o = Options(ExportFormat::Text, {-1, 0, 99, 1});
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o)) << tallowgate::GetLastErrorText();
    EXPECT_EQ(vt_test::FilesBelow(out), (std::vector<std::string>{"Top/Beta.txt", "Top/Inbox/Alpha.txt"}));
    EXPECT_EQ(vt_test::ReadFile(out / "Top" / "Inbox" / "Alpha.txt"), "Subject: Alpha\nBody of message 0\n");
    // The total counts all four entries, the first number the messages tried so far: -1 leaves it
    // at 0, message 0 makes it 1, 99 changes nothing, message 1 makes it 2, and a closing call
    // repeats it.
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {1, 4}, {2, 4}, {2, 4}}));
    EXPECT_EQ(tallowgate::GetExportedCount(), 2);
    for (const fs::path& p : source.previewFolders) EXPECT_FALSE(fs::exists(p)) << p;

    // A message whose folder is unknown is tried but skipped silently.
    BatchExportOptions orphan = Options(ExportFormat::Html, {2});
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &orphan));
    // The message was tried, so the text differs from the one below, where no index in the list is
    // valid.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "No messages exported.");
    BatchExportOptions outOfRange = Options(ExportFormat::Html, {-1, 3});
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &outOfRange));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "No messages to export.");
}

TEST_F(BatchExport, AFailedRenderingLeavesNoFileUnderItsName) {
    FakeSource source({L"Inbox"}, {{"First"}, {"Second"}, {"Third", 0, true}});
    // Matches the preview folder of message 1, so the other renderings succeed.
    vt_test::ScopedEnv fail("VT_FAKE_FAIL_ON", "-m1/");
    // The renderer is the one the environment names.
    vt_test::ScopedEnv named("QUORVANE_WKHTMLTOPDF", tallowgate::WideToUtf8(renderer));
    BatchExportOptions o = Options(ExportFormat::Pdf, {0, 1});
    // With no path given, the exporter has to take the one from the environment.
    o.wkhtmltopdfPath = nullptr;
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o));
    EXPECT_EQ(vt_test::FilesBelow(out), std::vector<std::string>{"Inbox/First.pdf"});
    EXPECT_NE(vt_test::ReadFile(out / "Inbox" / "First.pdf").find("-m0/"), std::string::npos);
    EXPECT_EQ(tallowgate::GetExportedCount(), 1);
    // One written file is enough for success, yet the text of the failure can still be read
    // afterwards.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "wkhtmltopdf exited with code 2. Stderr: failing on purpose\n");
    // The line in the log lacks the line break that ends the error text.
    EXPECT_TRUE(Logged(L"write_fail | wkhtmltopdf exited with code 2. Stderr: failing on purpose"));
    EXPECT_TRUE(Logged(L"convert_done | ok=1 tried=2"));

    // Nothing written: the call fails with the last failure's text.
    BatchExportOptions bad = Options(ExportFormat::Pdf, {1});
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &bad));
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "wkhtmltopdf exited with code 2. Stderr: failing on purpose\n");
    BatchExportOptions noPreview = Options(ExportFormat::Pdf, {2});
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &noPreview));
    // For single files, the text of the last failure is passed on even when it comes from the
    // preview and not from the renderer.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "Message not found in folder.");
    EXPECT_EQ(vt_test::FilesBelow(out), std::vector<std::string>{"Inbox/First.pdf"});
}

TEST_F(BatchExport, MergeJoinsPagesWithBreaksIntoCombinedPdf) {
    FakeSource source({L"Inbox"}, {{"One"}, {"Two"}, {"Lost", 0, true}, {"Three"}});
    // In this mode the renderer copies its input into the PDF, which lets the test look into the
    // combined page.
    vt_test::ScopedEnv mode("VT_FAKE_MODE", "copy");
    fs::create_directories(out);
    // A combined.pdf that is already there is replaced and not numbered, as the single name in the
    // folder shows.
    vt_test::WriteFile(out / "combined.pdf", "%PDF-1.4 an older one\n%%EOF\n");
    BatchExportOptions o = Options(ExportFormat::Pdf, {0, 1, 2, 3});
    o.merge = true;
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o)) << tallowgate::GetLastErrorText();
    EXPECT_EQ(vt_test::FilesBelow(out), std::vector<std::string>{"combined.pdf"});
    const std::string pdf = vt_test::ReadFile(out / "combined.pdf");
    // Three pages need two breaks: none follows the last page, and the failed message adds none.
    EXPECT_EQ(Occurrences(pdf, "<div style=\"page-break-after:always;\"></div>"), 2u);
    EXPECT_EQ(Occurrences(pdf, "<div class=\"email-page\">"), 3u);
    EXPECT_EQ(Occurrences(pdf, "<title>"), 0u) << "only the bodies are taken";
    EXPECT_LT(pdf.find("Body of message 0"), pdf.find("Body of message 1"));
    EXPECT_LT(pdf.find("Body of message 1"), pdf.find("Body of message 3"));
    // Searching backwards from 9 gives 9 only if the text starts exactly there, after the nine
    // bytes that come before the copied page.
    EXPECT_EQ(pdf.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>", 9), 9u);
    EXPECT_EQ(tallowgate::GetExportedCount(), 3) << "the failed preview is not counted";
    EXPECT_TRUE(Logged(L"preview_fail | Message not found in folder."));
    EXPECT_TRUE(Logged(L"convert_done | ok=3 tried=4 merged=1"));
    // A failed preview counts as tried, so the number reaches 4 although three pages were joined.
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 4}}));
    for (const fs::path& p : source.previewFolders) EXPECT_FALSE(fs::exists(p)) << p;

    BatchExportOptions lost = Options(ExportFormat::Pdf, {2, 2});
    lost.merge = true;
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &lost));
    // Unlike the export to single files, a merge without a page gives this general text and not
    // that of the failed preview.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "No messages exported.");

    // Merging applies to PDF only: HTML gives one file per message.
    BatchExportOptions html = Options(ExportFormat::Html, {0, 1});
    html.merge = true;
    html.flat = true;
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &html));
    // The combined.pdf is left from the first export into this folder.
    EXPECT_EQ(vt_test::FilesBelow(out), (std::vector<std::string>{"One.html", "Two.html", "combined.pdf"}));
}

// Several renderings at once give what one at a time gives: the same files
// with the same bytes, the same progress calls, log lines, counts and
// result, also when an early message finishes last.
TEST_F(BatchExport, RenderersAtOnceGiveWhatOneAtATimeGives) {
    std::vector<FakeMessage> messages;
    // Messages 3, 8 and 13 share the subject Report and lie in three different folders, and
    // message 6 has no preview.
    for (int i = 0; i < 14; ++i) {
        messages.push_back({i % 5 == 3 ? "Report" : "Mail " + std::to_string(i), i % 3, i == 6});
    }
    // Message 14 names a folder that does not exist, so it is passed over without an error.
    messages.push_back({"No folder", 9});
    FakeSource source({L"Inbox", L"Inbox\\Sub", L"Sent"}, messages);
    vt_test::ScopedEnv mode("VT_FAKE_MODE", "copy");
    vt_test::ScopedEnv fail("VT_FAKE_FAIL_ON", "-m4/");
    // Message 0 comes first but takes longest, so with several renderers later ones finish before
    // it. Progress and log must still follow the list.
    vt_test::ScopedEnv slow("VT_FAKE_SLOW_ON", "-m0/");
    // The list starts with an index below the range and ends with one above it.
    std::vector<int> list = {-1};
    for (int i = 0; i < 15; ++i) list.push_back(i);
    list.push_back(99);

    // What can be seen of one run. All of it but mostAtOnce has to be equal for one renderer and
    // for four.
    struct Outcome {
        bool ok = false;
        std::string error;
        int exported = 0;
        std::vector<std::pair<int, int>> progress;
        std::vector<std::wstring> log;
        std::vector<std::pair<std::string, std::string>> files;
        int mostAtOnce = 0;
    };
    // Each run gets its own output folder and marks file. The records are cleared here because
    // SetUp runs once for the whole test.
    const auto run = [&](int renderers) {
        const fs::path folder = tmp / ("out" + std::to_string(renderers));
        const fs::path marks = tmp / ("running" + std::to_string(renderers));
        vt_test::ScopedEnv running("VT_FAKE_RUNNING", marks.string());
        g_progress.clear();
        g_logLines.clear();
        BatchExportOptions o = Options(ExportFormat::Pdf, list);
        o.maxRenderers = renderers;
        Outcome r;
        r.ok = tallowgate::detail::ExportFromSource(source, folder.wstring().c_str(), &o);
        r.error = tallowgate::GetLastErrorText();
        r.exported = tallowgate::GetExportedCount();
        r.progress = g_progress;
        for (std::wstring line : g_logLines) {
            if (const auto at = line.find(folder.wstring()); at != std::wstring::npos) {
                // The output folder's name differs between the runs, so it is replaced to make the
                // lines comparable.
                line.replace(at, folder.wstring().size(), L"OUT");
            }
            r.log.push_back(line);
        }
        for (const std::string& name : vt_test::FilesBelow(folder)) r.files.emplace_back(name, vt_test::ReadFile(folder / name));
        std::istringstream counts(vt_test::ReadFile(marks.string() + ".counts"));
        // The renderer leaves numbers of renderings running at once in this file, and the highest
        // is kept.
        for (int n; counts >> n;) r.mostAtOnce = std::max(r.mostAtOnce, n);
        return r;
    };
    const Outcome one = run(1);
    const Outcome four = run(4);
    EXPECT_TRUE(one.ok);
    // Of 15 messages, 6 has no preview, 4 fails in the renderer and 14 has no known folder, which
    // leaves 12.
    EXPECT_EQ(one.exported, 12);
    EXPECT_EQ(one.mostAtOnce, 1);
    // How far the renderings overlap depends on timing, so a range is checked and not exactly 4.
    EXPECT_GT(four.mostAtOnce, 1) << "the renderings overlapped";
    EXPECT_LE(four.mostAtOnce, 4);
    EXPECT_EQ(four.ok, one.ok);
    EXPECT_EQ(four.error, one.error);
    EXPECT_EQ(four.exported, one.exported);
    EXPECT_EQ(four.progress, one.progress);
    EXPECT_EQ(four.log, one.log);
    EXPECT_EQ(four.files, one.files);
    // Stops here if files are missing, since the next line reads the first one.
    ASSERT_EQ(one.files.size(), 12u);
    EXPECT_EQ(one.files[0].first, "Inbox/Mail 0.pdf");
    // Message 13 is the third Report and 13 % 3 = 1 puts it into Inbox/Sub. Numbers follow the
    // list, not the order in which renderings finish.
    EXPECT_TRUE(std::count_if(one.files.begin(), one.files.end(), [](const auto& f) {
        return f.first == "Inbox/Sub/Report_3.pdf";
    }));
    for (const fs::path& p : source.previewFolders) EXPECT_FALSE(fs::exists(p)) << p;
}

// The pictures each preview keeps beside it stand beside the combined
// document, under the same links.
TEST_F(BatchExport, MergedPagesKeepTheirPictures) {
    // The pictures have different names, so those of all pages can share one parts folder without
    // changing the links.
    FakeMessage first{"One", 0, false, "<html><body><img src=\"parts/part_7_1.gif\"></body></html>",
                      {{"part_7_1.gif", "GIF-A"}}};
    FakeMessage second{"Two", 0, false, "<html><body><img src=\"parts/part_8_1.png\"></body></html>",
                       {{"part_8_1.png", "PNG-B"}}};
    FakeSource source({L"Inbox"}, {first, second, {"Three"}});
    // In this mode the renderer adds the files it finds in the parts folder to its output, which
    // shows that they were there while it ran.
    vt_test::ScopedEnv mode("VT_FAKE_MODE", "parts");
    BatchExportOptions o = Options(ExportFormat::Pdf, {0, 1, 2});
    o.merge = true;
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o)) << tallowgate::GetLastErrorText();
    const std::string pdf = vt_test::ReadFile(out / "combined.pdf");
    EXPECT_NE(pdf.find("<img src=\"parts/part_7_1.gif\">"), std::string::npos);
    // Both pictures stand in the one folder, and nothing follows them: the third message brought
    // none.
    EXPECT_NE(pdf.find("\nfile part_7_1.gif=GIF-A\nfile part_8_1.png=PNG-B\n%%EOF"), std::string::npos) << pdf;
    for (const fs::path& p : source.previewFolders) EXPECT_FALSE(fs::exists(p)) << p;
}

// An HTML file of a message keeps the pictures of its preview beside it.
TEST_F(BatchExport, HtmlFilesKeepTheirPictures) {
    FakeMessage first{"One", 0, false, "<html><body><img src=\"parts/part_7_1.gif\"></body></html>",
                      {{"part_7_1.gif", "GIF-A"}}};
    FakeSource source({L"Inbox"}, {first, {"Two"}});
    BatchExportOptions o = Options(ExportFormat::Html, {0, 1});
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o)) << tallowgate::GetLastErrorText();
    // The link changes from "parts/" to a folder named after the page, so that pages in the same
    // folder keep their pictures apart.
    EXPECT_EQ(vt_test::ReadFile(out / "Inbox" / "One.html"), "<html><body><img src=\"One_files/part_7_1.gif\"></body></html>");
    EXPECT_EQ(vt_test::ReadFile(out / "Inbox" / "One_files" / "part_7_1.gif"), "GIF-A");
    EXPECT_TRUE(fs::exists(out / "Inbox" / "Two.html"));
    // A message without pictures gets no empty folder.
    EXPECT_FALSE(fs::exists(out / "Inbox" / "Two_files"));
    for (const fs::path& p : source.previewFolders) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(BatchExport, MergedPagesInOtherCodePagesBecomeUtf8) {
    FakeSource source({L"Inbox"}, {{"Legacy", 0, false,
                                    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                    "charset=windows-1252\"></head><body>It\x92s caf\xE9</body></html>"},
                                   {"Modern", 0, false, "<html><body>caf\xC3\xA9 \xE6\x97\xA5</body></html>"}});
    vt_test::ScopedEnv mode("VT_FAKE_MODE", "copy");
    BatchExportOptions o = Options(ExportFormat::Pdf, {0, 1});
    o.merge = true;
    ASSERT_TRUE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o)) << tallowgate::GetLastErrorText();
    const std::string pdf = vt_test::ReadFile(out / "combined.pdf");
    // In windows-1252 the byte 92 is a curly apostrophe and E9 an accented e. They have to be
    // converted because the combined page declares UTF-8.
    EXPECT_NE(pdf.find("It\xE2\x80\x99s caf\xC3\xA9"), std::string::npos);
    // This page names no charset and is already UTF-8. Converting it as well would garble it.
    EXPECT_NE(pdf.find("caf\xC3\xA9 \xE6\x97\xA5"), std::string::npos);
}

TEST_F(BatchExport, MergeReportsTheRenderersFailure) {
    FakeSource source({L"Inbox"}, {{"One"}, {"Two"}});
    // Matches the joined page, so the previews succeed and the one rendering of the merge fails.
    vt_test::ScopedEnv fail("VT_FAKE_FAIL_ON", "combined.html");
    BatchExportOptions o = Options(ExportFormat::Pdf, {0, 1});
    o.merge = true;
    EXPECT_FALSE(tallowgate::detail::ExportFromSource(source, outW.c_str(), &o));
    // The renderer's own text is passed on, not the general one for an export without messages.
    EXPECT_STREQ(tallowgate::GetLastErrorText(), "wkhtmltopdf exited with code 2. Stderr: failing on purpose\n");
    EXPECT_FALSE(fs::exists(out / "combined.pdf"));
    // The merge folder went with the failure.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
        // The whole test folder is searched, as the work folder lies inside it.
        EXPECT_EQ(e.path().filename().string().find("pst_merge"), std::string::npos) << e.path();
    }
}
