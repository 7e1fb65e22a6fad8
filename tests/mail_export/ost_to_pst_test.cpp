// The OST-to-PST conversion on archives the real PST writer made: the
// manifest byte for byte, with and without images, limits and filters, the
// chunk path over 4,500 messages, and the failures before the writer runs.

#include "mail_export/ost_to_pst.h"

#include "json.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/message_collection.h"
#include "platform/strings.h"
#include "pst_convert_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <regex>

namespace tallowgate {
namespace {

namespace fs = std::filesystem;

// Guards g_log. CaptureLog holds it for each append, and the test that searches the lines holds it
// while it reads them.
std::mutex g_logMutex;
std::vector<std::wstring> g_log;
// Keeps its own copy of the line, so the pointer need only be valid during the call. The first
// argument is ignored. Lines pile up in g_log, so a reader should look for a line rather than rely
// on a position or count.
void CaptureLog(const wchar_t*, const wchar_t* line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(line);
}

// One conversion with its own temporary directory. Members are initialised in declaration order,
// so dir has to stay first: tmp, records and out are all built from it. Destruction runs in
// reverse, so the TMPDIR setting goes before the directory it names.
struct Conversion {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fs::path records = dir / "records";
    fs::path out = dir / "out.pst";
    Conversion() { fs::create_directories(records); }
    // Returns the result of ConvertOstToPst; on failure the reason is in GetLastErrorText. An
    // empty writer selects the recording one, which leaves its manifests and arguments in records.
    // A maxMessages of 0 sets no limit, and a null filter skips nothing.
    bool Run(const fs::path& source, bool includeImages, int maxMessages = 0, const ManifestMessageFilter* filter = nullptr,
             const fs::path& writer = {}) {
        const fs::path exe = writer.empty() ? convert_test::RecordingWriter(records) : writer;
        return ConvertOstToPst(source.wstring().c_str(), out.wstring().c_str(), exe.wstring().c_str(),
                               platform::Utf8ToWide(VT_PST_WRITER_SEED).c_str(), maxMessages, includeImages, filter);
    }
    std::string Manifest(int n) const { return vt_test::ReadFile(records / ("manifest-" + std::to_string(n) + ".json")); }
    // Counts manifests upwards from 1 and stops at the first missing number, so it gives 0 when
    // the recording writer was not started.
    int Runs() const {
        int n = 0;
        while (fs::exists(records / ("manifest-" + std::to_string(n + 1) + ".json"))) ++n;
        return n;
    }
};

// Attachment paths differ per run: they become ATT/.
std::string Normalised(const std::string& manifest) {
    // The class [^"]* keeps a match inside one quoted value. A path such as
    // "/tmp/x/att/m00001_a001.bin" becomes "ATT/m00001_a001.bin", so the file name is still
    // compared.
    return std::regex_replace(manifest, std::regex("\"path\":\"[^\"]*/att/"), "\"path\":\"ATT/");
}

// Pastes its arguments in unescaped, so they must already be valid JSON text. The body is one or
// more complete members without a trailing comma, a non-empty extra must end with its own comma,
// and attachments is a comma-separated list of objects.
std::string Message(const std::string& subject, const std::string& body, const std::string& extra = "",
                    const std::string& attachments = "") {
    return "{\"subject\":\"" + subject + "\"," + body + ",\"from\":{\"name\":\"Ann\",\"email\":\"ann@example.org\"}," +
           "\"recipients\":[]," + extra + "\"read\":true,\"attachments\":[" + attachments + "]}";
}

TEST(OstToPst, EscapingAndImageStrippingFollowTheirRules) {
    EXPECT_EQ(EscapeJson(std::string("a\"b\\c\b\f\n\r\t") + '\x01' + '\x1f' + "\xc3\xa9/"),
              "a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9/");
    // Tags match in either case and may span lines. One that is never closed takes the rest of the
    // text with it.
    const std::pair<const char*, const char*> strips[] = {
        {"<p>a<img src=x>b</p>", "<p>ab</p>"},
        {"<IMG\nsrc='y'><iMg>", ""},
        {"x<imgage>y", "xy"},         // any tag starting with the three letters
        {"a<im>b", "a<im>b"},
        {"keep<img unterminated", "keep"},
        {"<p>no images</p>", "<p>no images</p>"},
    };
    for (const auto& [in, out] : strips) EXPECT_EQ(StripImgTags(in), out) << in;
    // The input counts 100-nanosecond ticks from 1601-01-01 UTC. Zero means no date and gives an
    // empty string.
    EXPECT_EQ(FormatIsoDate(0), "");
    // A single tick is less than a second and is cut off, leaving the epoch itself.
    EXPECT_EQ(FormatIsoDate(1), "1601-01-01T00:00:00Z");
    EXPECT_EQ(FormatIsoDate(116444736000000000ull), "1970-01-01T00:00:00Z");
    // The last tick of a leap day: 13353724799 whole seconds plus 9999999 ticks. Rounding instead
    // of truncating would give 1 March.
    EXPECT_EQ(FormatIsoDate(133537247999999999ull), "2024-02-29T23:59:59Z");
    // With the top bit set the value no longer fits a signed 64-bit integer, and the result is
    // empty like the one for zero.
    EXPECT_EQ(FormatIsoDate(0x8000000000000000ull), "");
}

// Builds a small source archive for each test: one message at the root, two in Inbox, one in
// Inbox\Sub, and a pair of nested folders without messages. The expected manifests depend on this
// exact content and order.
class OstToPstManifest : public ::testing::Test {
protected:
    void SetUp() override {
        vt_test::WriteFile(m_dir / "pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x7f'));
        vt_test::WriteFile(m_dir / "notes.txt", "some notes");
        // Only the picture has a cid. That is what separates the two attachments when images are
        // left out.
        const std::string pictures =
            "{\"path\":\"" + (m_dir / "pic.png").string() + "\",\"name\":\"pic.png\",\"cid\":\"pic\",\"mime\":\"image/png\"}," +
            "{\"path\":\"" + (m_dir / "notes.txt").string() + "\",\"name\":\"notes.txt\",\"mime\":\"text/plain\"}";
        // The subject holds a JSON escape, so the archive stores a real U+0001 character, which
        // the conversion has to escape again in its manifest.
        const std::string top =
            "{\"subject\":\"Mid\\u0001dle\",\"bodyPlain\":\"top body\",\"from\":{\"name\":\"Ann\",\"email\":\"ann@example.org\"},"
            "\"recipients\":[{\"name\":\"Bob\",\"email\":\"bob@example.org\",\"type\":\"to\"},"
            "{\"name\":\"Cy\",\"email\":\"cy@example.org\",\"type\":\"cc\"}],"
            "\"date\":\"2020-02-29T23:59:58Z\",\"read\":true,\"attachments\":[]}";
        // Both messages carry HTML and plain text, to show which body is chosen. "Only images" has
        // HTML that is empty once its tag is stripped.
        const std::string inbox =
            "{\"name\":\"Inbox\",\"messages\":[" +
            Message("Pictures", "\"bodyHtml\":\"<p>A<img src=\\\"cid:pic\\\">B<IMG\\nsrc=x></p>\",\"bodyPlain\":\"AB\"",
                    "\"date\":\"2021-01-02T03:04:05Z\",", pictures) +
            "," + Message("Only images", "\"bodyHtml\":\"<img src=x>\",\"bodyPlain\":\"plain instead\"") +
            "],\"folders\":[{\"name\":\"Sub\",\"messages\":[" + Message("Deep", "\"bodyPlain\":\"d\"") + "],\"folders\":[]}]}";
        // Neither folder has a message at any depth, and the expected manifest contains neither of
        // them.
        const std::string empty = "{\"name\":\"Empty\",\"messages\":[],\"folders\":[{\"name\":\"Deeper\",\"messages\":[],\"folders\":[]}]}";
        convert_test::WritePst("{\"root\":{\"messages\":[" + top + "],\"folders\":[" + inbox + "," + empty + "]}}", m_source);
    }
    vt_test::TempDir m_dir;
    // Initialised from m_dir, so it must be declared after it.
    fs::path m_source = m_dir / "source.pst";
};

TEST_F(OstToPstManifest, IsCompactJsonInKeyOrderWithImagesKept) {
    Conversion c;
    ASSERT_TRUE(c.Run(m_source, true)) << GetLastErrorText();
    ASSERT_EQ(c.Runs(), 1);
    const std::string manifest = c.Manifest(1);
    // Checks with the writer's own parser that the text is valid JSON, apart from the exact
    // comparison below.
    EXPECT_NO_THROW(pstwriter::ParseJson(manifest));
    const std::string from = "\"from\":{\"name\":\"Ann\",\"email\":\"ann@example.org\"}";
    // A message with HTML has no bodyPlain, and one without a date has no date key. Recipients and
    // attachments are written even when empty. Messages come before subfolders in each folder.
    EXPECT_EQ(Normalised(manifest),
              "{\"compatibilityMode\":\"Outlook2010RTM\",\"root\":{\"messages\":["
              "{\"subject\":\"Mid\\u0001dle\",\"bodyPlain\":\"top body\"," + from + ","
              "\"recipients\":[{\"name\":\"Bob\",\"email\":\"bob@example.org\",\"type\":\"to\"},"
              "{\"name\":\"Cy\",\"email\":\"cy@example.org\",\"type\":\"cc\"}],"
              "\"date\":\"2020-02-29T23:59:58Z\",\"read\":true,\"attachments\":[]}],"
              "\"folders\":[{\"name\":\"Inbox\",\"messages\":["
              "{\"subject\":\"Pictures\",\"bodyHtml\":\"<p>A<img src=\\\"cid:pic\\\">B<IMG\\nsrc=x></p>\"," + from + ","
              "\"recipients\":[],\"date\":\"2021-01-02T03:04:05Z\",\"read\":true,\"attachments\":["
              "{\"path\":\"ATT/m00001_a001.bin\",\"name\":\"pic.png\",\"cid\":\"pic\",\"mime\":\"image/png\"},"
              "{\"path\":\"ATT/m00001_a002.bin\",\"name\":\"notes.txt\",\"mime\":\"text/plain\"}]},"
              "{\"subject\":\"Only images\",\"bodyHtml\":\"<img src=x>\"," + from + ",\"recipients\":[],\"read\":true,"
              "\"attachments\":[]}],"
              "\"folders\":[{\"name\":\"Sub\",\"messages\":[{\"subject\":\"Deep\",\"bodyPlain\":\"d\"," + from + ","
              "\"recipients\":[],\"read\":true,\"attachments\":[]}],\"folders\":[]}]}]}}");
    // The arguments of the one run: the seed in, the output out.
    const std::string args = vt_test::ReadFile(c.records / "args-1.txt");
    // Searches for the part that matters, so other arguments may surround it. The line break after
    // each value makes the whole path match and not just its beginning.
    EXPECT_NE(args.find("--seed\n" + std::string(VT_PST_WRITER_SEED) + "\n--out\n" + c.out.string() + "\n"),
              std::string::npos)
        << args;
}

TEST_F(OstToPstManifest, WithoutImagesDropsImgTagsAndContentIdAttachments) {
    Conversion c;
    ASSERT_TRUE(c.Run(m_source, false)) << GetLastErrorText();
    const std::string manifest = Normalised(c.Manifest(1));
    // Both tags go, including the upper-case one split over two lines, and the text around them
    // closes up to "AB".
    EXPECT_NE(manifest.find("\"subject\":\"Pictures\",\"bodyHtml\":\"<p>AB</p>\""), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("pic.png"), std::string::npos);
    // The text file keeps number a002 although a001 was dropped: the number follows the
    // attachment's place in the source message, not its place among those kept.
    EXPECT_NE(manifest.find("{\"path\":\"ATT/m00001_a002.bin\",\"name\":\"notes.txt\""), std::string::npos);
    // A body of images alone falls back to the plain text.
    EXPECT_NE(manifest.find("\"subject\":\"Only images\",\"bodyPlain\":\"plain instead\""), std::string::npos);
}

TEST_F(OstToPstManifest, LimitFilterAndManifestCopy) {
    {
        Conversion c;
        // The variable names a file that receives a copy of the manifest. It is set only inside
        // this block, so the later conversions run without it.
        vt_test::ScopedEnv dump("QM_PST_DUMP_MANIFEST", (c.dir / "copy.json").string());
        SetLogSink(&CaptureLog);
        // Messages are taken in folder order, the root first, so a limit of 2 admits the root
        // message and "Pictures".
        ASSERT_TRUE(c.Run(m_source, true, 2)) << GetLastErrorText();
        SetLogSink(nullptr);
        ASSERT_EQ(c.Runs(), 1);
        const std::string manifest = c.Manifest(1);
        EXPECT_EQ(vt_test::ReadFile(c.dir / "copy.json"), manifest);
        EXPECT_NE(manifest.find("\"Mid\\u0001dle\""), std::string::npos);
        EXPECT_NE(manifest.find("\"Pictures\""), std::string::npos);
        EXPECT_EQ(manifest.find("\"Only images\""), std::string::npos);
        EXPECT_EQ(manifest.find("\"Sub\""), std::string::npos);  // the limit was reached before it
        std::lock_guard<std::mutex> lock(g_logMutex);
        bool logged = false;
        // One matching line is enough. The chunk value is the number of messages per writer run,
        // which the 4,500-message test relies on.
        for (const std::wstring& line : g_log) logged |= line.find(L"images=1 msgs=2 chunk=2000") != std::wstring::npos;
        EXPECT_TRUE(logged);
    }
    {
        Conversion c;
        // A filter that returns true skips the message. Skipping all of them leaves nothing to
        // convert, which is an error, and the writer is not started.
        const ManifestMessageFilter all = [](const std::wstring&, int) { return true; };
        EXPECT_FALSE(c.Run(m_source, true, 0, &all));
        EXPECT_STREQ(GetLastErrorText(), "ConvertOstToPst: source has no mail messages to convert.");
        EXPECT_EQ(c.Runs(), 0);
    }
    {
        // The filter sees folder paths below the start folder and positions.
        Conversion c;
        std::vector<std::wstring> seen;
        const ManifestMessageFilter some = [&](const std::wstring& path, int i) {
            seen.push_back(path + L"#" + std::to_wstring(i));
            return path == L"Inbox";
        };
        ASSERT_TRUE(c.Run(m_source, true, 0, &some)) << GetLastErrorText();
        // The start folder has an empty path, levels are joined by a backslash, and positions
        // restart at 0 in each folder. Sub is still visited although each Inbox message was
        // skipped: the filter acts on messages, not on folder trees.
        EXPECT_EQ(seen, (std::vector<std::wstring>{L"#0", L"Inbox#0", L"Inbox#1", L"Inbox\\Sub#0"}));
        EXPECT_EQ(c.Manifest(1).find("Pictures"), std::string::npos);
    }
}

TEST(OstToPst, FailuresBeforeTheWriterRunSayWhy) {
    Conversion c;
    // The null writer and seed do not matter here, because the source and output paths are checked
    // first.
    EXPECT_FALSE(ConvertOstToPst(nullptr, c.out.wstring().c_str(), nullptr, nullptr, 0, true, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "ConvertOstToPst: null path argument");
    EXPECT_FALSE(ConvertOstToPst(L"", c.out.wstring().c_str(), nullptr, nullptr, 0, true, nullptr));
    const fs::path text = c.dir / "not.pst";
    // The name ends in .pst but the content is plain text, so the check must rest on the file's
    // signature.
    vt_test::WriteFile(text, std::string(4096, 'x'));
    EXPECT_FALSE(c.Run(text, true));
    EXPECT_STREQ(GetLastErrorText(), "ConvertOstToPst: not a valid OST/PST file (bad signature).");
    const fs::path mail = c.dir / "mail.pst";
    // A valid archive with one message, so the failures that follow come from the writer and not
    // from the source.
    convert_test::WritePst("{\"root\":{\"messages\":[" + Message("x", "\"bodyPlain\":\"y\"") + "],\"folders\":[]}}", mail);
    EXPECT_FALSE(c.Run(mail, true, 0, nullptr, c.dir / "no_writer"));
    EXPECT_EQ(std::string(GetLastErrorText()), "pst_writer.exe not found: " + (c.dir / "no_writer").string() +
                                                   ". If the file was there before, check the antivirus quarantine.");
    // The writer's own failure text passes through.
    const fs::path failing = c.dir / "failing.sh";
    vt_test::WriteFile(failing, "#!/bin/sh\necho 'manifest error: root: broken'\nexit 3\n");
    // Without execute permission the script could not start, and the exit code and its printed
    // line would not be what is reported.
    fs::permissions(failing, fs::perms::owner_all);
    EXPECT_FALSE(c.Run(mail, true, 0, nullptr, failing));
    EXPECT_STREQ(GetLastErrorText(), "pst_writer exited with code 3: manifest error: root: broken");
    EXPECT_FALSE(fs::exists(c.out));
    // The archive being read is never the one replaced.
    const std::string before = vt_test::ReadFile(mail);
    // Compares the content before and after as well as the message, since a refusal that came too
    // late would already have damaged the source.
    EXPECT_FALSE(ConvertOstToPst(mail.wstring().c_str(), mail.wstring().c_str(), nullptr, nullptr, 0, true, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "ConvertOstToPst: the output file is the source file.");
    EXPECT_EQ(vt_test::ReadFile(mail), before);
}

// 4,500 messages in four folders: three manifests (2000, 2000, 500), the
// later two written on top of the output so far.
std::string ChunkSource(const fs::path& attachment) {
    // Numbers run on from folder to folder: 0-499, 500-2999, 3000-3999 and 4000-4499. The first
    // chunk therefore ends inside Inbox, after message 1999, and Inbox must be joined again from
    // two runs. The second ends exactly where Old does.
    auto messages = [&](const std::string& prefix, int from, int count) {
        std::string out;
        for (int i = from; i < from + count; ++i) {
            if (!out.empty()) out += ",";
            // One message in 250 has an attachment, 18 in all, including the first message of each
            // chunk. They share one file on disk but have different names.
            const std::string att = i % 250 == 0 ? "{\"path\":\"" + attachment.string() + "\",\"name\":\"a" +
                                                       std::to_string(i) + ".txt\"}"
                                                 : "";
            out += "{\"subject\":\"" + prefix + " " + std::to_string(i) + "\",\"bodyPlain\":\"body " + std::to_string(i) +
                   "\",\"from\":{\"name\":\"S\",\"email\":\"s@example.org\"},\"recipients\":[{\"name\":\"R\",\"email\":"
                   "\"r@example.org\",\"type\":\"to\"}],\"date\":\"2022-03-04T05:06:07Z\",\"read\":" +
                   (i % 3 ? "true" : "false") + ",\"attachments\":[" + att + "]}";
        }
        return out;
    };
    return "{\"root\":{\"messages\":[" + messages("Top", 0, 500) + "],\"folders\":[{\"name\":\"Inbox\",\"messages\":[" +
           messages("In", 500, 2500) + "],\"folders\":[{\"name\":\"Old\",\"messages\":[" + messages("Old", 3000, 1000) +
           "],\"folders\":[]}]},{\"name\":\"Archive\",\"messages\":[" + messages("Arc", 4000, 500) + "],\"folders\":[]}]}}";
}

TEST(OstToPst, ThreeChunksMakeOnePstWithAllMessages) {
    vt_test::TempDir dir;
    const fs::path attachment = dir / "a.txt";
    vt_test::WriteFile(attachment, "attached text");
    const fs::path source = dir / "source.pst";
    convert_test::WritePst(ChunkSource(attachment), source);
    const convert_test::ArchiveView expected = convert_test::ReadArchive(source);
    // Confirms the source is complete first, so that the comparison at the end cannot succeed on
    // two equally short archives.
    ASSERT_EQ(convert_test::CountMessages(expected), 4500u);

    {
        Conversion c;
        ASSERT_TRUE(c.Run(source, true)) << GetLastErrorText();
        ASSERT_EQ(c.Runs(), 3);
        const std::string seed = VT_PST_WRITER_SEED;
        // Worked out while the TMPDIR setting of c is in force, as it was during the run.
        const std::string chunk = (fs::path(platform::WideToUtf8(GetWorkFolder())) / "pellucine/chunk_out.pst").string();
        // The first run starts from the seed and writes the output directly. Each later run takes
        // the output so far as its seed and writes to a separate chunk file, which then replaces
        // the output.
        const std::pair<std::string, std::string> runs[] = {{seed, c.out.string()}, {c.out.string(), chunk}, {c.out.string(), chunk}};
        for (int n = 1; n <= 3; ++n) {
            const std::string args = vt_test::ReadFile(c.records / ("args-" + std::to_string(n) + ".txt"));
            EXPECT_NE(args.find("--seed\n" + runs[n - 1].first + "\n--out\n" + runs[n - 1].second + "\n"), std::string::npos) << args;
            const std::string m = c.Manifest(n);
            std::size_t subjects = 0;
            // Each message has exactly one subject key and no text in this source contains the
            // quoted word, so the hits count the messages.
            for (std::size_t at = m.find("\"subject\""); at != std::string::npos; at = m.find("\"subject\"", at + 1)) ++subjects;
            EXPECT_EQ(subjects, n < 3 ? 2000u : 500u);
        }
        EXPECT_EQ(vt_test::ReadFile(c.out), "pst 3");  // the last chunk's output replaced the output
    }

    // Repeats the conversion with the real writer in a fresh directory. The recording writer shows
    // how the runs are chained; only this one shows that the chain keeps the mail.
    Conversion real;
    ASSERT_TRUE(real.Run(source, true, 0, nullptr, VT_PST_WRITER_EXE)) << GetLastErrorText();
    const convert_test::ArchiveView actual = convert_test::ReadArchive(real.out);
    EXPECT_EQ(convert_test::CountMessages(actual), 4500u);
    // An empty string means the two archives match. A message lost or changed where chunks meet
    // would show up here even if the count were right.
    EXPECT_EQ(convert_test::Difference(expected, actual), "");
}

}  // namespace
}  // namespace tallowgate
