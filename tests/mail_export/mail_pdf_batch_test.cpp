/*
 * Checks the conversion of many mails into one PDF or HTML document, or into one PDF each. A shell
 * script takes the place of wkhtmltopdf and logs its runs, so the tests can see how letters were
 * grouped into chunks and how a failed chunk was split and tried again. The fixture points the
 * temporary folder into its own directory, which lets most tests confirm that no work files
 * remain. Environment variables control both the script and the planned failures, and are set for
 * one test or one case at a time.
 */
#include "mail_export/mail_pdf_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "mail_engine/mail_utils.h"
#include "mail_export/pdf_join.h"
#include "platform/strings.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tallowgate;

namespace {

// A stand-in renderer that writes a real one-page PDF naming its input and
// the number of letters in it, and records each run ("<input> <letters>")
// in $VT_RUNS. $VT_KEEP receives a copy of each input; an input whose name
// holds $VT_BROKEN_ON gets a file that looks whole but is no PDF.
constexpr const char* kFakeRenderer = R"(#!/bin/sh
for a; do in="$out"; out="$a"; done
n=$(grep -o '<section class="eml-letter">' "$in" | wc -l | tr -d ' ')
name=$(basename "$in")
echo "$name $n" >> "$VT_RUNS"
[ -n "$VT_KEEP" ] && cp "$in" "$VT_KEEP/"
case "$name" in *"${VT_BROKEN_ON:-@none@}"*) printf '%%PDF-1.4\nbroken\n%%%%EOF\n' > "$out"; exit 0;; esac
s="BT /F1 12 Tf 72 720 Td ($name msgs=$n) Tj ET"
: > "$out"
w() { printf '%s' "$1" >> "$out"; }
off() { wc -c < "$out" | tr -d ' '; }
w '%PDF-1.4
'
o1=$(off); w '1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj
'
o2=$(off); w '2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj
'
o3=$(off); w '3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <</Font <</F1 5 0 R>>>> /Contents 4 0 R>> endobj
'
o4=$(off); w "4 0 obj <</Length ${#s}>> stream
$s
endstream endobj
"
o5=$(off); w '5 0 obj <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>> endobj
'
x=$(off)
printf 'xref\n0 6\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n%010d 00000 n \n%010d 00000 n \n%010d 00000 n \ntrailer <</Size 6 /Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n' $o1 $o2 $o3 $o4 $o5 $x >> "$out"
)";

// Owns the folders, the mails and the environment of one test. A test makes its mails first, since
// Merge works on the pointers in m_inputs, and then reads the outcome from m_report, the log of
// runs and the output file.
class MergedRendering : public ::testing::Test {
protected:
    // The script must be executable, because it is started like the real program. The "tmp" folder
    // has to exist before a conversion, as TMPDIR already points to it.
    void SetUp() override {
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "mail");
        vt_test::WriteFile(m_dir / "wkhtmltopdf", kFakeRenderer);
        fs::permissions(m_dir / "wkhtmltopdf", fs::perms::owner_all);
    }

    // `count` small messages "S0000"... and their paths.
    void MakeMail(int count) {
        // Starting over lets one test call this again with another count. Mails of an earlier,
        // larger set stay on disk but are no longer in the list.
        m_paths.clear();
        for (int i = 0; i < count; ++i) {
            char subject[16];
            // Four digits with leading zeros keep the names of equal length, so "S0001" is never
            // the beginning of another subject, and text searches for it stay exact.
            std::snprintf(subject, sizeof subject, "S%04d", i);
            const fs::path file = m_dir / "mail" / (std::string("mail_") + subject + ".eml");
            vt_test::WriteFile(file, std::string("From: Ann <ann@a.example>\r\nSubject: ") + subject +
                                         "\r\nContent-Type: text/plain\r\n\r\nbody of " + subject + "\r\n");
            m_paths.push_back(file.wstring());
        }
        Pointers();
    }
    // The pointers lead into the strings of m_paths. Any change to that list can move the strings,
    // so this must run again after it and before the next Merge.
    void Pointers() {
        m_inputs.clear();
        for (const auto& p : m_paths) m_inputs.push_back(p.c_str());
    }

    // The options are taken by value, so a test that passes none gets fresh defaults. The report
    // is the fixture's own and is used again by each call.
    bool Merge(const fs::path& out, MailPdfOptions options = {}) {
        return MailPdfConvertMerged(m_inputs.data(), static_cast<int>(m_inputs.size()), out.wstring(), &options,
                                    Renderer().c_str(), &m_report);
    }
    std::wstring Renderer() const { return (m_dir / "wkhtmltopdf").wstring(); }

    // The renderer's runs: input file name and letters in it.
    std::vector<std::string> Runs() const {
        // One entry for each line of the log, in the order the script was started. When the
        // renderer never ran, the list is empty.
        std::vector<std::string> runs;
        std::istringstream in(vt_test::ReadFile(m_dir / "runs.txt"));
        for (std::string line; std::getline(in, line);) runs.push_back(line);
        return runs;
    }
    // Nothing of a call is left in the work folder.
    void ExpectNothingLeft() const {
        // With the error code, a work folder that does not exist gives an empty loop instead of an
        // exception, and that counts as nothing left.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(platform::WideToUtf8(GetWorkFolder()), ec))
            ADD_FAILURE() << "left behind: " << e.path();
    }

    // Must stay the first member: the variables below build their values from it, and members are
    // destroyed in reverse order, so the environment is restored before the folder goes.
    vt_test::TempDir m_dir;
    vt_test::ScopedEnv m_tmp{"TMPDIR", (m_dir / "tmp").string()};
    vt_test::ScopedEnv m_runs{"VT_RUNS", (m_dir / "runs.txt").string()};
    // The three switches start out unset, so values from the shell that runs the tests cannot
    // cause failures here.
    vt_test::ScopedEnv m_failAlways{"QUORVANE_FAIL_CHUNK", std::nullopt};
    vt_test::ScopedEnv m_failOnce{"QUORVANE_FAIL_CHUNK_ONCE", std::nullopt};
    vt_test::ScopedEnv m_budget{"QUORVANE_RETRY_BUDGET", std::nullopt};
    std::vector<std::wstring> m_paths;
    std::vector<const wchar_t*> m_inputs;
    MergedRenderReport m_report;
};

// Collects the progress reports. The callback is a plain function with an integer for user data,
// so the object's address travels in that integer, and the object must outlive the conversion.
struct Progress {
    std::vector<std::pair<int, int>> calls;
    static void Record(std::intptr_t user, int done, int total) {
        reinterpret_cast<Progress*>(user)->calls.emplace_back(done, total);
    }
};

}  // namespace

TEST(MergedRenderingLimits, TimeLimitAndTextBuffer) {
    // The values fit 120 seconds plus 60 for each whole MiB, with a ceiling of 1800. One byte
    // below a MiB adds nothing, 5 MiB give 120 + 300 = 420, and 40 MiB would give 2520 but are
    // held at 1800.
    EXPECT_EQ(ChunkTimeLimit(0), 120u);
    EXPECT_EQ(ChunkTimeLimit(1048575), 120u);
    EXPECT_EQ(ChunkTimeLimit(5 * 1048576), 420u);
    EXPECT_EQ(ChunkTimeLimit(40ull * 1048576), 1800u);
    char text[512];
    EXPECT_EQ(FormatText512(text, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(text, "7-x");
    // The result is the length really stored, 511 with one byte kept for the end mark. snprintf
    // itself would have returned 900.
    EXPECT_EQ(FormatText512(text, "%s", std::string(900, 'a').c_str()), 511);
    EXPECT_EQ(std::string(text), std::string(511, 'a'));
}

TEST_F(MergedRendering, FourHundredFiftyMessagesMakeThreeChunksJoinedInOrder) {
    // A chunk takes up to 200 letters, so 450 are split into 200, 200 and 50.
    MakeMail(450);
    Progress progress;
    MailPdfOptions options;
    options.progress = &Progress::Record;
    options.user = reinterpret_cast<std::intptr_t>(&progress);
    const fs::path out = m_dir / "all.pdf";
    ASSERT_TRUE(Merge(out, options)) << MailPdfGetLastError();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"part_0000.html 200", "part_0001.html 200", "part_0002.html 50"}));
    EXPECT_EQ(m_report.chunks, 3u);
    EXPECT_EQ(m_report.parts, 3u);
    EXPECT_EQ(m_report.lost.lostBlocks, 0);
    // The script makes one page for each run, so the page count equals the number of chunks that
    // were joined.
    EXPECT_EQ(CountPdfPages(out.wstring()), 3);
    // There is one report before each mail is written and one after each chunk: 450 + 3.
    ASSERT_EQ(progress.calls.size(), 453u);
    for (int i = 0; i < 450; ++i) EXPECT_EQ(progress.calls[static_cast<std::size_t>(i)], std::make_pair(i, 450));
    // After writing, the total grows by the number of chunks. The first finished chunk therefore
    // reports 450 + 1 of 453, and no report carries exactly 450.
    EXPECT_EQ(progress.calls[450], std::make_pair(451, 453));
    EXPECT_EQ(progress.calls[452], std::make_pair(453, 453));
    ExpectNothingLeft();
}

TEST_F(MergedRendering, HtmlIsOneChunkCopiedWithEscapedErrors) {
    MakeMail(3);
    // A file that cannot be read becomes an error paragraph; its name is text, not markup.
    m_paths.push_back((m_dir / "mail" / "x<b>y.eml").wstring());
    // The empty string just holds a place. Pointers rebuilds m_inputs from m_paths, so the null
    // entry has to be set after that call or it would be overwritten.
    m_paths.insert(m_paths.begin() + 1, std::wstring());
    Pointers();
    m_inputs[1] = nullptr;  // skipped
    MailPdfOptions options;
    options.format = ExportFormat::Html;
    const fs::path out = m_dir / "all.html";
    ASSERT_TRUE(Merge(out, options)) << MailPdfGetLastError();
    const std::string html = vt_test::ReadFile(out);
    std::size_t sections = 0;
    // Moving on by one character keeps the search from finding the same section again.
    for (std::size_t at = 0; (at = html.find("<section class=\"eml-letter\">", at)) != std::string::npos; ++at)
        ++sections;
    // Three mails and the unreadable file make four sections. The null entry makes none, not even
    // an error.
    EXPECT_EQ(sections, 4u);
    EXPECT_LT(html.find("S0000"), html.find("S0001"));
    EXPECT_NE(html.find("Could not parse: " + (m_dir / "mail").string() + "/x&lt;b&gt;y.eml - Cannot read EML file."),
              std::string::npos);
    EXPECT_EQ(html.find("x<b>y"), std::string::npos);
    // HTML output is complete without the renderer.
    EXPECT_TRUE(Runs().empty());
    ExpectNothingLeft();
}

TEST_F(MergedRendering, HtmlKeepsThePicturesBesideTheDocument) {
    const fs::path mail = m_dir / "mail" / "picture.eml";
    vt_test::WriteFile(mail,
                       "From: Ann <ann@a.example>\r\nSubject: Picture\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/html\r\n\r\n<p>see <img src=\"cid:pic1\"></p>\r\n"
                       "--b\r\nContent-Type: image/png; name=\"dot.png\"\r\nContent-ID: <pic1>\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n");
    m_paths = {mail.wstring()};
    Pointers();
    MailPdfOptions options;
    options.format = ExportFormat::Html;
    const fs::path out = m_dir / "all.html";
    ASSERT_TRUE(Merge(out, options)) << MailPdfGetLastError();
    const std::string html = vt_test::ReadFile(out);
    // The picture folder takes its name from the output file, "all.html" giving "all_files". The
    // link is relative, so document and folder can be moved together.
    const std::size_t link = html.find("src=\"all_files/");
    ASSERT_NE(link, std::string::npos) << html;
    // The 5 steps over src=" to the first character of the link, and the text runs up to the
    // closing quote. The output lies directly in m_dir, so the link can be looked up from there.
    const std::string name = html.substr(link + 5, html.find('"', link + 5) - link - 5);
    EXPECT_EQ(vt_test::ReadFile(m_dir / name), std::string("\x89PNG\r\n\x1a\n", 8));
    ExpectNothingLeft();
}

// The three switches: a chunk that fails once, a chunk that always fails,
// and the retry budget.
TEST_F(MergedRendering, FailureSwitchesSplitRetryAndGiveUp) {
    // One setup of the switches and what must come of it. A null pointer leaves a switch unset;
    // parts counts the blocks that reached the output, and runs counts the starts of the renderer,
    // failed ones included.
    struct Case {
        const char* what;
        int messages;
        const char* failAlways;
        const char* failOnce;
        const char* budget;
        bool ok;
        int lostBlocks, lostMessages;
        std::vector<int> lostInputs;
        unsigned parts;
        std::size_t runs;
        std::string error;
    };
    const std::string onPurpose = "chunk failed on purpose (QUORVANE_FAIL_CHUNK)";
    const std::vector<int> none;
    std::vector<int> secondChunk;
    // The second chunk begins at input 200. Lost inputs are reported by their index in the whole
    // list, not within the chunk.
    for (int i = 200; i < 210; ++i) secondChunk.push_back(i);
    // The switch counts chunks from 1. Splitting 8 letters to depth 3 takes 1 + 2 + 4 + 8 = 15
    // runs and ends in 8 lost blocks of one letter. With 210 mails the second chunk holds 10,
    // which also end in 8 blocks, some of two letters, so 8 blocks but 10 messages are lost; the
    // good first chunk makes it 16 runs.
    const Case cases[] = {
        {"fails once: the halves render", 10, nullptr, "1", nullptr, true, 0, 0, none, 2, 3, ""},
        {"always fails, the only chunk: split to depth 3, all lost", 8, "1", nullptr, nullptr, false, 8, 8,
         {0, 1, 2, 3, 4, 5, 6, 7}, 0, 15, onPurpose},
        {"always fails, the second chunk: lost, the first kept", 210, "2", nullptr, nullptr, false, 8, 10, secondChunk,
         1, 16,
         "10 message(s) could not be rendered and are missing from the combined PDF: " + onPurpose +
             "; missing: mail_S0200.eml, mail_S0201.eml, mail_S0202.eml, mail_S0203.eml, mail_S0204.eml, "
             "mail_S0205.eml, mail_S0206.eml, mail_S0207.eml, mail_S0208.eml, mail_S0209.eml"},
        {"budget 0: given up at once", 10, nullptr, "1", "0", false, 1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 1,
         onPurpose},
        {"budget 10: no split", 10, nullptr, "1", "10", false, 1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 1, onPurpose},
        {"a single message is never split", 1, "1", nullptr, nullptr, false, 1, 1, {0}, 0, 1, onPurpose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeMail(c.messages);
        // The script appends to its log, so the runs of the case before would be counted too.
        fs::remove(m_dir / "runs.txt");
        // These hide the fixture's members of the same purpose and last for one pass of the loop,
        // so no case sees the switches of another. The test for null is needed because a
        // std::string cannot be made from a null pointer.
        vt_test::ScopedEnv failAlways("QUORVANE_FAIL_CHUNK", c.failAlways ? std::optional<std::string>(c.failAlways) : std::nullopt);
        vt_test::ScopedEnv failOnce("QUORVANE_FAIL_CHUNK_ONCE", c.failOnce ? std::optional<std::string>(c.failOnce) : std::nullopt);
        vt_test::ScopedEnv budget("QUORVANE_RETRY_BUDGET", c.budget ? std::optional<std::string>(c.budget) : std::nullopt);
        const fs::path out = m_dir / "out.pdf";
        // Without this the output of an earlier case could pass for the output of this one.
        fs::remove(out);
        EXPECT_EQ(Merge(out), c.ok);
        EXPECT_EQ(std::string(MailPdfGetLastError()), c.error);
        EXPECT_EQ(m_report.lost.lostBlocks, c.lostBlocks);
        EXPECT_EQ(m_report.lost.lostMessages, c.lostMessages);
        EXPECT_EQ(m_report.lostInputs, c.lostInputs);
        EXPECT_EQ(m_report.parts, c.parts);
        EXPECT_EQ(Runs().size(), c.runs);
        // A partial loss still leaves a document. Merge returns false, yet the file exists with
        // the parts that did render, so a caller must not take false to mean that there is no
        // output.
        EXPECT_EQ(fs::exists(out), c.parts > 0);
        if (c.parts > 0) {
            EXPECT_EQ(CountPdfPages(out.wstring()), static_cast<int>(c.parts));
        }
        ExpectNothingLeft();
    }
    // The halves of the chunk that failed once: 5 and 5 letters.
    MakeMail(10);
    fs::remove(m_dir / "runs.txt");
    vt_test::ScopedEnv failOnce("QUORVANE_FAIL_CHUNK_ONCE", "1");
    ASSERT_TRUE(Merge(m_dir / "out.pdf"));
    // The failed chunk was rendered in full before it was split, since the switch fails it only
    // after the run. The first half comes before the second, which keeps the letters in order.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"part_0000.html 10", "part_00001_a.html 5", "part_00001_b.html 5"}));
}

// A split goes by where each letter was written, so a mail whose own text
// looks like the start of a letter does not move it.
TEST_F(MergedRendering, SplitKeepsEachLetterWhole) {
    MakeMail(4);
    // Replaces the first mail under the same path, so the pointers stay valid. Its body holds the
    // very tag that opens a letter.
    vt_test::WriteFile(m_dir / "mail" / "mail_S0000.eml",
                       "From: <a@a.example>\r\nSubject: S0000\r\nContent-Type: text/html\r\n\r\n"
                       "<p>one</p><section class=\"eml-letter\"><p>still one</p>\r\n");
    fs::create_directories(m_dir / "keep");
    // The script copies its inputs here, because the work files are gone by the time Merge
    // returns.
    vt_test::ScopedEnv keep("VT_KEEP", (m_dir / "keep").string());
    vt_test::ScopedEnv failOnce("QUORVANE_FAIL_CHUNK_ONCE", "1");
    ASSERT_TRUE(Merge(m_dir / "out.pdf")) << MailPdfGetLastError();
    const std::string a = vt_test::ReadFile(m_dir / "keep" / "part_00001_a.html");
    const std::string b = vt_test::ReadFile(m_dir / "keep" / "part_00001_b.html");
    // Four letters are halved into two and two: the first half holds S0000 whole together with
    // S0001, and the second holds S0002 and S0003.
    EXPECT_NE(a.find("still one"), std::string::npos);
    EXPECT_NE(a.find("S0001"), std::string::npos);
    EXPECT_EQ(a.find("S0002"), std::string::npos);
    EXPECT_NE(b.find("S0002"), std::string::npos);
    EXPECT_NE(b.find("S0003"), std::string::npos);
    EXPECT_EQ(b.find("S0001"), std::string::npos);
    // The closing tags are 14 characters long, so this checks that they end the second half and
    // that it is a complete document.
    EXPECT_EQ(b.rfind("</body></html>"), b.size() - 14);
    // The look-alike is still in the mail's text: three "letters" by a text search.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"part_0000.html 5", "part_00001_a.html 3", "part_00001_b.html 2"}));
}

// A part that looks whole but is no PDF: its messages are reported lost,
// the other parts still make the output.
TEST_F(MergedRendering, DamagedPartIsReportedAndTheOthersKept) {
    MakeMail(450);
    // For this chunk the script writes its false PDF and still exits with success. The render step
    // accepts it, and the damage is found when the parts are joined.
    vt_test::ScopedEnv broken("VT_BROKEN_ON", "part_0001");
    const fs::path out = m_dir / "out.pdf";
    EXPECT_FALSE(Merge(out));
    const std::string error = MailPdfGetLastError();
    // Just the beginning is compared, because the text after the colon comes from the joining
    // code.
    EXPECT_EQ(error.rfind("200 message(s) could not be rendered and are missing from the combined PDF: Joining the "
                          "rendered blocks into one PDF failed: ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("; missing: mail_S0200.eml, "), std::string::npos) << error;
    // The message names the first 20 lost mails and counts the rest: 200 - 20 = 180.
    EXPECT_NE(error.find(" and 180 more"), std::string::npos) << error;
    // The chunk is lost as one block; a part refused while joining is not split and rendered
    // again.
    EXPECT_EQ(m_report.lost.lostBlocks, 1);
    EXPECT_EQ(m_report.lostInputs.size(), 200u);
    EXPECT_EQ(m_report.lostInputs.front(), 200);
    EXPECT_EQ(m_report.parts, 2u);
    EXPECT_EQ(CountPdfPages(out.wstring()), 2);
    ExpectNothingLeft();
}

// Cancelled while the letters are written, while the chunks render, or by
// an exception from the progress callback: nothing is left, no output made.
TEST_F(MergedRendering, CancelledCallsLeaveNothing) {
    MakeMail(250);
    // Stops the conversion from inside its own progress callback, either through the cancel flag
    // or by throwing. That makes the moment exact, with no timing or second thread involved.
    struct Stop {
        std::atomic<bool> flag{false};
        int at = 0;
        bool raise = false;
        static void OnProgress(std::intptr_t user, int done, int) {
            auto* s = reinterpret_cast<Stop*>(user);
            // Acts on one exact count, so the stop happens at a single known step.
            if (done != s->at) return;
            if (s->raise) throw std::runtime_error("stopped by the caller");
            s->flag = true;
        }
    };
    // The 250 mails report 0 to 249 while they are written and make two chunks. Count 251 is
    // therefore the first finished chunk, with another one still to come.
    const struct {
        const char* what;
        int at;
        bool raise;
        std::string error;
    } cases[] = {
        {"while writing", 100, false, "Cancelled."},
        {"while rendering", 251, false, "Cancelled."},
        {"by an exception", 120, true, "stopped by the caller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, as the flag stays set once it has been raised.
        Stop stop;
        stop.at = c.at;
        stop.raise = c.raise;
        MailPdfOptions options;
        options.cancel = &stop.flag;
        options.progress = &Stop::OnProgress;
        options.user = reinterpret_cast<std::intptr_t>(&stop);
        const fs::path out = m_dir / "out.pdf";
        EXPECT_FALSE(Merge(out, options));
        // An exception from the callback does not reach the caller. It turns into a false result,
        // with its text as the error.
        EXPECT_EQ(std::string(MailPdfGetLastError()), c.error);
        EXPECT_FALSE(fs::exists(out));
        ExpectNothingLeft();
    }
}

TEST_F(MergedRendering, BatchRoadsAndTheirErrors) {
    MakeMail(3);
    MailPdfOptions options;
    const fs::path folder = m_dir / "each";
    fs::create_directories(folder);
    // In the default mode the third argument is a folder, and each mail becomes a PDF named after
    // its own file. In mode 1 the same argument is the path of the single output file.
    ASSERT_TRUE(MailPdfConvertBatch(m_inputs.data(), 3, folder.wstring().c_str(), &options, Renderer().c_str()))
        << MailPdfGetLastError();
    for (const char* name : {"mail_S0000.pdf", "mail_S0001.pdf", "mail_S0002.pdf"})
        EXPECT_EQ(CountPdfPages((folder / name).wstring()), 1) << name;
    EXPECT_EQ(Runs().size(), 3u);

    options.mode = 1;
    const fs::path merged = m_dir / "merged.pdf";
    ASSERT_TRUE(MailPdfConvertBatch(m_inputs.data(), 3, merged.wstring().c_str(), &options, Renderer().c_str()));
    // Three letters fit into one chunk, so the merged file has one page.
    EXPECT_EQ(CountPdfPages(merged.wstring()), 1);

    // A null entry is skipped when merging and refused one by one.
    m_inputs[1] = nullptr;
    EXPECT_TRUE(MailPdfConvertBatch(m_inputs.data(), 3, merged.wstring().c_str(), &options, Renderer().c_str()));
    options.mode = 0;
    EXPECT_FALSE(MailPdfConvertBatch(m_inputs.data(), 3, folder.wstring().c_str(), &options, Renderer().c_str()));
    EXPECT_EQ(std::string(MailPdfGetLastError()), "Null path in batch.");
    // A missing list, a count of zero and a missing output path are refused alike. The last two
    // calls still carry the null entry, yet they get this error, so the arguments are checked
    // before the paths.
    for (const auto& bad : std::vector<std::function<bool()>>{
             [&] { return MailPdfConvertBatch(nullptr, 3, folder.wstring().c_str(), &options, nullptr); },
             [&] { return MailPdfConvertBatch(m_inputs.data(), 0, folder.wstring().c_str(), &options, nullptr); },
             [&] { return MailPdfConvertBatch(m_inputs.data(), 3, nullptr, &options, nullptr); }}) {
        EXPECT_FALSE(bad());
        EXPECT_EQ(std::string(MailPdfGetLastError()), "Invalid batch arguments.");
    }
    // No renderer for a merged PDF.
    vt_test::ScopedEnv path("PATH", (m_dir / "tmp").string());
    vt_test::ScopedEnv env("QUORVANE_WKHTMLTOPDF", std::nullopt);
    options.mode = 1;
    EXPECT_FALSE(MailPdfConvertBatch(m_inputs.data(), 3, merged.wstring().c_str(), &options, nullptr));
    EXPECT_EQ(std::string(MailPdfGetLastError()), "wkhtmltopdf path not configured.");
    ExpectNothingLeft();
}
