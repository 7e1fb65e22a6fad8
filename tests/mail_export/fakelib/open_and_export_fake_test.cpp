// Exporting an archive named by its path, chosen by folders or indices,
// and the content-id report, over the fake archive library.
#include "fake_helpers.h"

#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/batch_export.h"
#include "mail_export/open_and_export.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

using namespace tallowgate;
using fake_test::Attachment;
using fake_test::Folder;
using fake_test::Mail;

namespace fs = std::filesystem;

namespace {

// Fixture for tests that run against a fake archive held in memory. The archive is installed by
// address, so a test can go on filling `archive.root` after SetUp, and TearDown then checks that
// no item, file or error object is still open.
class PathOperations : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
        archive.root = Folder("Top", 0x122);
        fake_test::InstallArchive(&archive);
        pst = fake_test::DummyArchiveFile(dir.path());
    }
    // The item and file counts are skipped once a test sets `faulted`, but error objects must be
    // gone even then. The archive is uninstalled here because it is a member and dies with the
    // fixture.
    void TearDown() override {
        // Everything the operations opened is given back.
        if (!faulted) {
            EXPECT_EQ(archive.liveItems.load(), 0);
            EXPECT_EQ(archive.openFiles.load(), 0);
        }
        EXPECT_EQ(archive.liveErrors.load(), 0);
        fake_test::InstallArchive(nullptr);
    }

    // The files below `folder`, relative to it.
    static std::set<std::string> Files(const fs::path& folder) {
        // A set makes the comparison independent of the order in which the directory is walked. A
        // folder that was never created gives an empty set, where the iterator would throw.
        std::set<std::string> files;
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).string());
        }
        return files;
    }

    // Runs the report into memory and returns what it printed. The stream sets `buffer` and `size`
    // reliably only once it is flushed or closed, so fclose must come before the string is built.
    // The buffer then belongs to the caller and has to be freed.
    std::string Dump(int maxMessages) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        detail::DumpCidDiagnosticsTo(out, pst.wstring().c_str(), maxMessages);
        std::fclose(out);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }

    // `dir` must stay declared before `tmp`, whose initialiser reads its path.
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fakepff::Archive archive;
    fs::path pst;
    bool faulted = false;
};

// Takes the folder by value and returns it, so that whole trees can be written as nested
// expressions. Mail already in the folder is replaced.
fakepff::Node WithMail(fakepff::Node folder, std::vector<fakepff::Node> mail) {
    folder.messages = std::move(mail);
    return folder;
}

}  // namespace

TEST_F(PathOperations, FolderFilterTakesTheFolderAndEverythingBelowIt) {
    fakepff::Node inbox = WithMail(Folder("Inbox", 0x8022), {Mail("first"), Mail("second")});
    inbox.folders = {WithMail(Folder("Sub", 0x8042), {Mail("below")})};
    // The list copies `inbox`, so its subfolder has to be attached before this point.
    archive.root.folders = {inbox, WithMail(Folder("Inbox2", 0x8062), {Mail("look-alike")}),
                            WithMail(Folder("Sent", 0x8082), {Mail("sent")})};
    BatchExportOptions o;
    o.format = ExportFormat::Html;
    // The first case shows that letter case is ignored and that a name matches whole, leaving
    // Inbox2 out. The second mixes both separators, joins two filters and takes Sub without the
    // mail of its parent. The third names the root and so gets all five messages.
    const struct {
        std::vector<std::wstring> filter;
        std::set<std::string> files;
    } cases[] = {
        {{L"top\\INBOX"}, {"Top/Inbox/first.html", "Top/Inbox/second.html", "Top/Inbox/Sub/below.html"}},
        {{L"Top/Inbox/Sub", L"Top\\Sent"}, {"Top/Inbox/Sub/below.html", "Top/Sent/sent.html"}},
        {{L"Top"},
         {"Top/Inbox/first.html", "Top/Inbox/second.html", "Top/Inbox/Sub/below.html", "Top/Inbox2/look-alike.html",
          "Top/Sent/sent.html"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.filter.front()));
        // Each run writes to a new folder, so files from an earlier case cannot be counted again.
        const fs::path out = dir.path() / ("out" + std::to_string(++run));
        o.folderFilter = &c.filter;
        ASSERT_TRUE(OpenAndExportPst(pst.wstring().c_str(), out.wstring().c_str(), &o)) << GetLastErrorText();
        EXPECT_EQ(Files(out), c.files);
        EXPECT_EQ(GetExportedCount(), static_cast<int>(c.files.size()));
    }

    // Indices are handed on as they are, and the filter is then not read.
    const std::vector<std::wstring> sent = {L"Top\\Sent"};
    // Indices count from 0 across the archive, so 1 is "second". Had the filter been read, the
    // result would be Top/Sent/sent.html instead.
    const std::vector<int> indices = {1};
    o.folderFilter = &sent;
    o.indices = &indices;
    const fs::path out = dir.path() / "by-index";
    ASSERT_TRUE(OpenAndExportPst(pst.wstring().c_str(), out.wstring().c_str(), &o)) << GetLastErrorText();
    EXPECT_EQ(Files(out), (std::set<std::string>{"Top/Inbox/second.html"}));

    // A filter that matches nothing, an empty filter and bad arguments.
    o.indices = nullptr;
    // "Inbo" is only the beginning of a folder name and must not match. An empty filter selects
    // nothing, rather than everything, and gives the same error.
    const std::vector<std::wstring> none = {L"Top\\Inbo"};
    const std::vector<std::wstring> empty;
    for (const auto* filter : {&none, &empty}) {
        o.folderFilter = filter;
        EXPECT_FALSE(OpenAndExportPst(pst.wstring().c_str(), out.wstring().c_str(), &o));
        EXPECT_STREQ(GetLastErrorText(), "No messages in selected folders.");
    }
    // The empty filter is still set for these three calls, yet each reports its bad argument, so
    // paths are checked before any messages are selected.
    EXPECT_FALSE(OpenAndExportPst(L"", out.wstring().c_str(), &o));
    EXPECT_STREQ(GetLastErrorText(), "PST path is empty.");
    EXPECT_FALSE(OpenAndExportPst(pst.wstring().c_str(), nullptr, &o));
    EXPECT_STREQ(GetLastErrorText(), "Output directory is empty.");
    EXPECT_FALSE(OpenAndExportPst((dir.path() / "missing.pst").wstring().c_str(), out.wstring().c_str(), &o));
    EXPECT_STREQ(GetLastErrorText(), "PST file not found.");
}

TEST_F(PathOperations, AnArchiveWithoutMailHasNothingToExport) {
    // With neither filter nor indices set, an archive without mail gets its own error text,
    // different from the one for a filter that matches nothing.
    archive.root.folders = {Folder("Empty", 0x8022)};
    BatchExportOptions o;
    o.format = ExportFormat::Text;
    EXPECT_FALSE(OpenAndExportPst(pst.wstring().c_str(), (dir.path() / "out").wstring().c_str(), &o));
    EXPECT_STREQ(GetLastErrorText(), "No messages in this PST.");
}

TEST_F(PathOperations, CidReportListsPicturesReferencesAndAttachments) {
    // The subject holds a raw escape byte that would clear a terminal. The report has to print it
    // as the four visible characters \x1B.
    fakepff::Node pictures = Mail("Pictures\x1b[2J");
    pictures.html =
        "<html><body><p>Hi</p><img src=\"cid:logo@1\" alt=\"x\"><img src=a.png><img src=b.png><img src=c.png>"
        "<img src=d.png></body></html>";
    pictures.plain = "text";
    pictures.props.u32[0x3FDE] = 65001;
    pictures.props.u32[0x1009] = 0;
    // This attachment's content id equals the one in the first img tag, which gives MATCH=1. The
    // numbers 4 and 1 come back as flags and method.
    fakepff::Node logo = Attachment("logo.png", "PNG!");
    logo.props.strings[0x3712] = "logo@1";
    logo.props.strings[0x370E] = "image/png";
    logo.props.u32[0x3714] = 4;
    logo.props.u32[0x3705] = 1;
    fakepff::Node pdf = Attachment("doc.pdf", "%PDF");
    pdf.props.strings[0x370E] = "application/pdf";
    pictures.attachments = {logo, pdf};

    // Nothing in this body refers to a cid, but the attachment has a content id, and that alone is
    // enough for the message to be listed.
    fakepff::Node unreferenced = Mail("Unreferenced");
    unreferenced.html = "<p>see attachment</p>";
    unreferenced.plain.reset();
    fakepff::Node gif = Attachment("a.gif", "GIF89a");
    gif.props.strings[0x3712] = "orphan@1";
    gif.props.strings[0x370E] = "image/gif";
    unreferenced.attachments = {gif};

    fakepff::Node contact = Mail("a contact");
    // An item of this type is left out of the report although its body contains "cid:".
    contact.type = 8;
    contact.html = "cid:x";
    // The subject is longer than the 55 characters the report keeps, and the 100 leading letters
    // show where the context is cut. The message sits in a subfolder, so it also proves that the
    // walk goes down.
    fakepff::Node deep = Mail(std::string(70, 'S'));
    deep.html = std::string(100, 'x') + "<img src=\"cid:deep@2\">";
    deep.plain.reset();

    fakepff::Node inbox = WithMail(Folder("Inbox", 0x8022), {pictures, Mail("Plain"), contact, unreferenced});
    inbox.folders = {WithMail(Folder("Deep", 0x8042), {deep})};
    archive.root.folders = {inbox};

    // Sizes are one more than the text length, so "text" gives plain=5. A property that is not set
    // prints -1, while one set to 0 prints 0. Only three of the five img tags are listed. The
    // context starts 30 characters before "cid:" and runs for 60 from there, which drops the first
    // "<" and ends at "<img src=c".
    const std::string first =
        "--- MSG: Pictures\\x1B[2J\n"
        "    body: html=126 plain=5 | nativeBody(0x1016)=-1 codepage(0x3FDE)=65001 hasRtf(0x1009)=0 nAtt=2\n"
        "    IMG: <img src=\"cid:logo@1\" alt=\"x\">\n"
        "    IMG: <img src=a.png>\n"
        "    IMG: <img src=b.png>\n"
        "    CID-CTX: ...html><body><p>Hi</p><img src=\"cid:logo@1\" alt=\"x\"><img src=a.png><img src=b.png>"
        "<img src=c...\n"
        "    att[0] MATCH=1 dataBytes=4 cid=[logo@1] mime=image/png flags=4 render=-1 method=1\n"
        "    att[1] MATCH=0 dataBytes=4 cid=[] mime=application/pdf flags=-1 render=-1 method=-1\n";
    // The plain mail and the contact leave no line between these two messages.
    const std::string rest =
        "--- MSG: Unreferenced\n"
        "    body: html=22 plain=0 | nativeBody(0x1016)=-1 codepage(0x3FDE)=-1 hasRtf(0x1009)=-1 nAtt=1\n"
        "    att[0] MATCH=0 dataBytes=6 cid=[orphan@1] mime=image/gif flags=-1 render=-1 method=-1\n"
        "--- MSG: " + std::string(55, 'S') + "\n"
        "    body: html=123 plain=0 | nativeBody(0x1016)=-1 codepage(0x3FDE)=-1 hasRtf(0x1009)=-1 nAtt=0\n"
        "    IMG: <img src=\"cid:deep@2\">\n"
        "    CID-CTX: ..." + std::string(20, 'x') + "<img src=\"cid:deep@2\">...\n";
    EXPECT_EQ(Dump(10), first + rest + "=== dumped 3 message(s) with cid ===\n");
    // The limit counts reported messages, and the closing line is printed even when the limit is
    // 0.
    EXPECT_EQ(Dump(1), first + "=== dumped 1 message(s) with cid ===\n");
    EXPECT_EQ(Dump(0), "=== dumped 0 message(s) with cid ===\n");
}

TEST_F(PathOperations, CidReportFailuresArePrintedLines) {
    // Faults are cleared between runs so that each run meets just one. TearDown then confirms that
    // these early exits also released what they had opened.
    archive.fileFaults["file_open"] = fakepff::Fault::kFail;
    EXPECT_EQ(Dump(5), "open failed\n");
    archive.fileFaults.clear();
    archive.fileFaults["file_get_root_folder"] = fakepff::Fault::kFail;
    EXPECT_EQ(Dump(5), "no root\n");
    archive.fileFaults.clear();
    archive.fileFaults["file_initialize"] = fakepff::Fault::kFail;
    EXPECT_EQ(Dump(5), "file_initialize failed\n");
    archive.fileFaults.clear();
}

TEST_F(PathOperations, CidReportSurvivesAFaultInTheLibrary) {
    fakepff::Node first = Mail("first");
    first.html = "cid:a";
    fakepff::Node broken = Mail("broken");
    broken.html = "cid:b";
    // The crash comes while the second body is read. The message already reported must remain, and
    // the closing line must still appear with a count of 1.
    broken.faults["message_get_html_body"] = fakepff::Fault::kCrash;
    archive.root.folders = {WithMail(Folder("Inbox", 0x8022), {first, broken, Mail("after")})};
    const std::string text = Dump(5);
    EXPECT_EQ(text.substr(0, 14), "--- MSG: first");
    EXPECT_NE(text.find("\n=== dumped 1 message(s) with cid ===\n"), std::string::npos) << text;
    faulted = true;  // the library's objects are left to it after a fault
}
