// The attachment export, the open-and-export and the content-id report on
// the real archives, checked against what pffexport writes for the same
// archive and against Python's csv reader.
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/text_hash.h"
#include "mail_export/attachment_export.h"
#include "mail_export/batch_export.h"
#include "mail_export/open_and_export.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

// (folder, attachment name, content hash); attached messages have no name
// here, their content is another format on each side. Folders are the
// archive's paths below its root; names keep letters, digits, "." and "-"
// only, the others made "_" (as pffexport writes them).
using Key = std::tuple<std::string, std::string, std::uint64_t>;

std::string PeerName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // The cast is needed because isalnum is undefined for negative values, which bytes above
        // 127 are where char is signed. Work goes byte by byte, so in the C locale a two-byte
        // UTF-8 letter becomes two underscores.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    return out;
}

// Adds a folder name to a "\"-joined path.
void AppendFolder(std::string& path, const std::string& name) {
    // The separator goes before each name but the first: "Top" and then "Sub" give "Top\Sub".
    if (!path.empty()) path += '\\';
    path += name;
}

// An archive folder path without its first name (the root folder).
std::string BelowRoot(const std::string& path) {
    // "Root\Inbox\A" gives "Inbox\A", the form in which PeerExport writes its folders. The root
    // alone has no separator and gives an empty string.
    const std::size_t sep = path.find('\\');
    return sep == std::string::npos ? std::string() : path.substr(sep + 1);
}

// The result of one pffexport run in the form the tests compare. As a multiset, files counts equal
// attachments in one folder separately, and mailPerFolder has no entry for a folder without mail.
struct Peer {
    std::multiset<Key> files;
    int messages = 0;  // attached messages
    std::map<std::string, int> mailPerFolder;
};

// What pffexport writes: the attachments of the mail directly in each
// folder (those inside attached messages left out) as "<n>_<name>" files
// and attached messages as "Attachment<n>" folders.
Peer PeerExport(const fs::path& pst, const fs::path& work) {
    fs::create_directories(work);
    // The timeout ends a hanging run with a non-zero status, which fails the check below instead
    // of blocking the test.
    const std::string command =
        "cd '" + work.string() + "' && timeout 120 pffexport -q -m items -t peer '" + pst.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Peer peer;
    const fs::path root = work / "peer.export";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::vector<std::string> parts;
        // The names below the export's root, one for each level:
        // Inbox/Message00001/Attachments/1_a.gif has four parts.
        for (const auto& part : fs::relative(e.path(), root)) parts.push_back(part.string());
        // Tells the levels apart: 0 for folders and their mail, 1 for what a mail holds, and 2 or
        // more for what sits inside an attached message.
        const auto attachments = std::count(parts.begin(), parts.end(), "Attachments");
        const std::string& name = parts.back();
        auto folderOf = [&parts](std::size_t count) {
            std::string folder;
            for (std::size_t i = 0; i < count; ++i) AppendFolder(folder, parts[i]);
            return folder;
        };
        // A "Message" directory outside Attachments is one mail, counted for the folder that holds
        // it.
        if (attachments == 0 && e.is_directory() && name.rfind("Message", 0) == 0) {
            ++peer.mailPerFolder[folderOf(parts.size() - 1)];
        }
        // <folder>/MessageNNNNN/Attachments/<entry>
        if (attachments != 1 || parts.size() < 3 || parts[parts.size() - 2] != "Attachments" ||
            parts[parts.size() - 3].rfind("Message", 0) != 0) {
            // The length is tested before the parts are indexed from the end, since a short path
            // has no third part from the back.
            continue;
        }
        if (e.is_directory()) {
            // The walk still goes down into this directory, but the files there have another
            // parent than the mail's own Attachments folder, so the test above passes them over.
            ++peer.messages;
        } else {
            // The number goes with the first underscore: "1_a_b.gif" leaves "a_b.gif". A name
            // without one stays whole, because npos + 1 is 0.
            peer.files.insert({folderOf(parts.size() - 3), PeerName(name.substr(name.find('_') + 1)),
                               HashText64(vt_test::ReadFile(e.path()))});
        }
    }
    return peer;
}

// One row of the report in column order, with size in bytes as the tests compare it with the files
// written.
struct ReportRow {
    std::string folder, subject, date, name;
    std::uint64_t size = 0;
    std::string status, output;
};

// The report through Python's csv module: the rows after the header, each
// checked to have seven fields (a row that has not fails the test).
std::vector<ReportRow> ReadReportWithPython(const fs::path& report) {
    // Fields can hold commas, quotes and line breaks, so the script puts byte 1F between them and
    // byte 1E after each row. Opening with newline='' leaves line breaks to the csv module, and
    // utf-8-sig drops a leading byte order mark if there is one.
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    rows = list(csv.reader(f))\n"
        "assert rows[0] == ['Folder','Subject','Date','Attachment','Size','Status','Output'], rows[0]\n"
        "for r in rows[1:]:\n"
        "    assert len(r) == 7, r\n"
        "    sys.stdout.buffer.write('\\x1f'.join(r).encode('utf-8', 'surrogateescape') + b'\\x1e')\n";
    // Two levels up is beside the export folder, so the script does not mix with the exported
    // files.
    const fs::path scriptFile = report.parent_path().parent_path() / "read_report.py";
    vt_test::WriteFile(scriptFile, script);
    // Error output is joined to the normal output and the exit code is added as a last line, so a
    // failed assertion in the script fails the check below and its text is shown.
    std::string text = vt_test::CommandOutput("/usr/bin/python3 '" + scriptFile.string() + "' '" + report.string() +
                                              "' 2>&1; echo \"python-exit=$?\"");
    const std::string tail = "python-exit=0\n";
    EXPECT_EQ(text.size() >= tail.size() ? text.substr(text.size() - tail.size()) : text, tail)
        << text.substr(0, 2000);
    std::vector<ReportRow> rows;
    std::size_t start = 0;
    // The test b < end keeps the search for fields inside the current row. The closing exit line
    // has no 1E byte after it and so never becomes a row.
    for (std::size_t end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> f;
        std::size_t a = start;
        for (std::size_t b; (b = text.find('\x1f', a)) != std::string::npos && b < end; a = b + 1) {
            f.push_back(text.substr(a, b - a));
        }
        f.push_back(text.substr(a, end - a));
        // The failure is recorded and reading goes on with the next row; the indexing below needs
        // all seven fields.
        if (f.size() != 7) {
            ADD_FAILURE() << "row of " << f.size() << " fields";
            continue;
        }
        rows.push_back({f[0], f[1], f[2], f[3], std::stoull(f[4]), f[5], f[6]});
    }
    return rows;
}

class FixtureAttachments : public ::testing::Test {
protected:
    void SetUp() override { detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring()); }

    static fs::path Fixture(const char* name) { return fs::path(VT_FIXTURES_DIR) / "pst" / name; }

    // A failed ASSERT leaves this helper only, and the calling test goes on with an archive that
    // did not open.
    void Open(PstArchive& archive, const char* name) {
        std::string error;
        ASSERT_TRUE(archive.Open(Fixture(name).wstring().c_str(), error, false)) << error;
    }
    // The second member stays empty, which takes the whole folder; the comparisons with pffexport
    // depend on that.
    static std::vector<FolderSelection> AllFolders(const PstArchive& archive) {
        std::vector<FolderSelection> all;
        for (const auto& f : archive.folders) all.push_back({f.index, {}});
        return all;
    }

    // Has to stand before tmp, whose initializer reads its path, as members are set up in the
    // order of their declaration.
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
};

const char* const kWithAttachments[] = {"support.pst", "high-encryption.pst", "four_nesting_levels.pst",
                                        "submessage.pst"};

}  // namespace

TEST_F(FixtureAttachments, WrittenFilesHoldTheBytesPffexportWrites) {
    for (const char* name : kWithAttachments) {
        SCOPED_TRACE(name);
        const fs::path work = dir.path() / fs::path(name).stem();
        const Peer peer = PeerExport(Fixture(name), work / "peer");
        PstArchive archive;
        Open(archive, name);
        AttachmentExportOptions o;
        // Inline pictures are included because pffexport writes them like other attachments, and
        // without them the two sets would differ.
        o.includeInline = true;
        o.keepFolderStructure = true;
        // The report is how the test learns where each attachment went.
        o.writeReport = true;
        const fs::path out = work / "ours";
        const std::vector<FolderSelection> all = AllFolders(archive);
        int written = 0;
        ASSERT_TRUE(ExportAttachments(&archive, out.wstring().c_str(), &o, &all, &written)) << GetLastErrorText();

        const std::vector<ReportRow> rows = ReadReportWithPython(out / "attachments-report.csv");
        EXPECT_FALSE(rows.empty());
        std::multiset<Key> ours;
        int messages = 0;
        for (const ReportRow& r : rows) {
            // No filter is on, so an attachment either got its own name or a numbered one.
            EXPECT_TRUE(r.status == "extracted" || r.status == "renamed") << r.name << " " << r.status;
            const std::string bytes = vt_test::ReadFile(r.output);
            EXPECT_EQ(bytes.size(), r.size) << r.output;
            // A relative path that begins with ".." would mean a file written outside the output
            // folder.
            EXPECT_EQ(fs::relative(r.output, out).string().rfind("..", 0), std::string::npos) << r.output;
            // An attached message is known by its MIME-Version header, on the first line or a
            // later one. Its bytes cannot equal what pffexport writes, which is a directory, so
            // just the numbers of attached messages are compared.
            if (bytes.rfind("MIME-Version:", 0) == 0 || bytes.find("\r\nMIME-Version:") != std::string::npos) {
                ++messages;  // an attached message, written as a mail file
            } else {
                // The report's folder begins with the root name and PeerExport's does not, so it
                // is cut off here.
                ours.insert({BelowRoot(r.folder), PeerName(r.name), HashText64(bytes)});
            }
        }
        EXPECT_EQ(ours, peer.files);
        EXPECT_EQ(messages, peer.messages);
        EXPECT_EQ(written, static_cast<int>(rows.size()));
    }
}

TEST_F(FixtureAttachments, EveryStatusOnTheFixtures) {
    PstArchive archive;
    Open(archive, "high-encryption.pst");
    const std::vector<FolderSelection> all = AllFolders(archive);
    AttachmentExportOptions o;
    o.writeReport = true;
    o.filterByExtension = true;
    o.extensions = {L".gif"};
    o.skipSmall = true;
    // The limit is 2 * 1024 = 2048 bytes: an attachment of 2047 bytes is skipped and one of 2048
    // is kept, as checked below.
    o.minSizeKb = 2;
    o.skipDuplicates = true;
    const fs::path out = dir.path() / "filtered";
    // The count of written files is optional and is passed as null here.
    ASSERT_TRUE(ExportAttachments(&archive, out.wstring().c_str(), &o, &all, nullptr)) << GetLastErrorText();
    std::vector<ReportRow> rows = ReadReportWithPython(out / "attachments-report.csv");
    const Peer peer = PeerExport(Fixture("high-encryption.pst"), dir.path() / "peer");
    // Every attachment is considered once.
    EXPECT_EQ(rows.size(), peer.files.size());
    std::map<std::string, int> statuses;
    std::set<std::uint64_t> contents;
    std::set<std::pair<std::string, std::uint64_t>> written;  // name and size
    for (const ReportRow& r : rows) {
        ++statuses[r.status];
        // The filters apply in their order: extension, size, contents.
        EXPECT_EQ(r.status == "skipped-ext", GetLowerExtension(Utf8ToWide(r.name)) != L".gif") << r.name;
        // A row dropped for its extension is not judged by size: a small file with another
        // extension stays skipped-ext.
        if (r.status == "skipped-ext") continue;
        EXPECT_EQ(r.status == "skipped-small", r.size < 2048) << r.name;
        if (r.status == "extracted") {
            // The insertion fails for a hash already in the set, so this shows that no content is
            // written twice.
            EXPECT_TRUE(contents.insert(HashText64(vt_test::ReadFile(r.output))).second) << r.name;
            written.insert({r.name, r.size});
        }
        if (r.status == "skipped-dup") {
            // A skipped copy has no file to hash, so it is matched by name and size with one
            // written before it. This needs the rows in export order, the first copy ahead of the
            // later ones.
            EXPECT_EQ(written.count({r.name, r.size}), 1u) << r.name;
        }
    }
    // Without these, a status that never occurs would leave its check above untested.
    EXPECT_GT(statuses["extracted"], 0);
    EXPECT_GT(statuses["skipped-ext"], 0);
    EXPECT_GT(statuses["skipped-small"], 0);
    EXPECT_GT(statuses["skipped-dup"], 0);

    // With the other filters off, every content is written once and each
    // later copy is a duplicate.
    o.includeInline = true;
    o.filterByExtension = false;
    o.skipSmall = false;
    const fs::path all2 = dir.path() / "dups";
    ASSERT_TRUE(ExportAttachments(&archive, all2.wstring().c_str(), &o, &all, nullptr)) << GetLastErrorText();
    rows = ReadReportWithPython(all2 / "attachments-report.csv");
    std::set<std::uint64_t> distinct;
    // The third part of the key is the content hash, so equal contents under different names or in
    // different folders count once.
    for (const Key& k : peer.files) distinct.insert(std::get<2>(k));
    int extracted = 0, dups = 0;
    for (const ReportRow& r : rows) {
        extracted += r.status == "extracted";
        dups += r.status == "skipped-dup";
    }
    EXPECT_EQ(extracted, static_cast<int>(distinct.size()));
    // Nothing else can happen to an attachment with these options, so the two statuses together
    // must account for all of them.
    EXPECT_EQ(extracted + dups, static_cast<int>(peer.files.size()));

    // Into the same folder again: without overwrite every name is
    // numbered, with it every file is replaced, and a folder in the way of
    // one file fails that file alone.
    o.skipDuplicates = false;
    const fs::path again = dir.path() / "again";
    ASSERT_TRUE(ExportAttachments(&archive, again.wstring().c_str(), &o, &all, nullptr));
    ASSERT_TRUE(ExportAttachments(&archive, again.wstring().c_str(), &o, &all, nullptr));
    rows = ReadReportWithPython(again / "attachments-report.csv");
    // The second run found the names of the first one taken. The report holds the second run
    // alone, as rows from the first would show other statuses.
    for (const ReportRow& r : rows) EXPECT_EQ(r.status, "renamed") << r.name;
    fs::remove(again / "icons.gif");
    // The file makes way for a folder of the same name, which overwriting cannot replace.
    fs::create_directory(again / "icons.gif");
    o.overwrite = true;
    ASSERT_TRUE(ExportAttachments(&archive, again.wstring().c_str(), &o, &all, nullptr));
    rows = ReadReportWithPython(again / "attachments-report.csv");
    statuses.clear();
    for (const ReportRow& r : rows) {
        ++statuses[r.status];
        if (r.status == "overwritten") {
            // Read after the run is over: where several rows name one output, the file is the last
            // one written, and the sizes in those rows have to agree with it.
            EXPECT_EQ(vt_test::ReadFile(r.output).size(), r.size);
        } else {
            EXPECT_EQ(r.name + " " + r.status, "icons.gif write-failed");
        }
    }
    // The fixture has 36 attachments called icons.gif. With overwrite on they aim at the same
    // blocked name, so all 36 fail and the remaining rows succeed.
    EXPECT_EQ(statuses["write-failed"], 36);
    EXPECT_EQ(statuses["overwritten"], static_cast<int>(rows.size()) - 36);

    // The only attachments with content ids are those of support.pst: they
    // are inline, and left out unless asked for.
    PstArchive support;
    Open(support, "support.pst");
    const std::vector<FolderSelection> supportFolders = AllFolders(support);
    AttachmentExportOptions plain;
    plain.writeReport = true;
    const fs::path inlineOut = dir.path() / "inline";
    // A run that writes no attachment returns false but still leaves its report, which gives the
    // reason for each one.
    EXPECT_FALSE(ExportAttachments(&support, inlineOut.wstring().c_str(), &plain, &supportFolders, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "No attachments extracted.");
    rows = ReadReportWithPython(inlineOut / "attachments-report.csv");
    ASSERT_EQ(rows.size(), 2u);
    for (const ReportRow& r : rows) EXPECT_EQ(r.status, "skipped-inline") << r.name;
}

TEST_F(FixtureAttachments, OpenAndExportTakesTheChosenFolderAndItsSubFolders) {
    // The filter holds paths as a caller gives them, with the root name, while peerFolders are
    // written as pffexport's tree has them, without it.
    struct Case {
        const char* pst;
        std::vector<std::wstring> filter;
        std::vector<std::string> peerFolders;  // folders whose mail is expected
    };
    // The first filter differs from the archive in case and separators and finds its mail in a
    // sub-folder. The second must take "Sent" without also taking "Sent Messages", and the third
    // gives two folders at once.
    const Case cases[] = {
        {"outlook2019.pst",
         {L"(FOLDER)/top of outlook data file/INBOX"},
         {"Top of Outlook data file\\Inbox\\Today at UAlbany"}},
        {"support.pst", {L"(folder)\\Top of Personal Folders\\Sent"}, {"Top of Personal Folders\\Sent"}},
        {"support.pst",
         {L"(folder)\\Top of Personal Folders\\Sent Messages", L"(folder)\\Top of Personal Folders\\Drafts"},
         {"Top of Personal Folders\\Sent Messages", "Top of Personal Folders\\Drafts"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pst) + " " + WideToUtf8(c.filter.front()));
        const fs::path work = dir.path() / ("run" + std::to_string(++run));
        const Peer peer = PeerExport(Fixture(c.pst), work / "peer");
        int expected = 0;
        // A folder without mail is not in the map, and at() would throw for it, so it is counted
        // as 0.
        for (const std::string& folder : c.peerFolders) expected += peer.mailPerFolder.count(folder) ? peer.mailPerFolder.at(folder) : 0;
        BatchExportOptions o;
        o.format = ExportFormat::Text;
        o.folderFilter = &c.filter;
        const fs::path out = work / "out";
        const bool ok = OpenAndExportPst(Fixture(c.pst).wstring().c_str(), out.wstring().c_str(), &o);
        // Whether the export should fail follows from pffexport's own count and is not fixed in
        // the table.
        if (expected == 0) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(GetLastErrorText(), "No messages in selected folders.");
            continue;
        }
        ASSERT_TRUE(ok) << GetLastErrorText();
        std::map<std::string, int> files;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            std::string folder;
            // Turns the file's directory back into an archive path: out/Root/Top/Sent/x.txt gives
            // "Root\Top\Sent", and BelowRoot leaves "Top\Sent".
            for (const auto& part : fs::relative(e.path().parent_path(), out)) {
                AppendFolder(folder, part.string());
            }
            ++files[BelowRoot(folder)];
        }
        // Folders without mail stay out, because files has no entry for them either. Comparing
        // whole maps also catches a file from a folder that was not chosen.
        std::map<std::string, int> wanted;
        for (const std::string& folder : c.peerFolders) {
            if (peer.mailPerFolder.count(folder)) wanted[folder] = peer.mailPerFolder.at(folder);
        }
        EXPECT_EQ(files, wanted);
    }
}

// No fixture has an HTML body with pictures by content id (the picture
// lines are shown on the fake archive); these two have attachments with
// content ids and a "cid:" reference.
TEST_F(FixtureAttachments, CidReportOnTheArchivesWithContentIds) {
    // The sections are pieces that must occur in the output; text between them is not checked.
    const struct {
        const char* pst;
        std::vector<const char*> sections;
    } cases[] = {
        {"support.pst",
         {"--- MSG: IMPORTANT: Support portal downtime for maintenance\n",
          "    body: html=1733 plain=0 | nativeBody(0x1016)=-1 codepage(0x3FDE)=65001 hasRtf(0x1009)=-1 nAtt=2\n",
          "    att[0] MATCH=0 dataBytes=3223 cid=[263AF8842D31DE44AD613BC7A3040662@hackingteam.com] "
          "mime=application/octet-stream",
          "    att[1] MATCH=0 dataBytes=253 cid=[", "=== dumped 1 message(s) with cid ===\n"}},
        {"unsent_email.pst",
         {"--- MSG: This email was never sent\n", "    body: html=20633 plain=42 |",
          "    CID-CTX: ...14\"><link rel=File-List href=\"cid:filelist.xml@01CB13B1.7CBA89D0\">",
          "=== dumped 1 message(s) with cid ===\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pst);
        ::testing::internal::CaptureStdout();
        DumpCidDiagnostics(Fixture(c.pst).wstring().c_str(), 10);
        // Pushes out what is still in the buffer, so that the captured text is whole when it is
        // read.
        std::fflush(stdout);
        const std::string text = ::testing::internal::GetCapturedStdout();
        for (const char* section : c.sections) EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;
    }
    // The attachment data sizes are those pffexport writes.
    const Peer peer = PeerExport(Fixture("support.pst"), dir.path() / "peer");
    std::set<std::uint64_t> sizes;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "peer" / "peer.export")) {
        if (e.is_regular_file() && e.path().parent_path().filename() == "Attachments") sizes.insert(e.file_size());
    }
    // These are the dataBytes values expected of the two attachments in the report above.
    EXPECT_EQ(sizes, (std::set<std::uint64_t>{3223, 253}));
}
