// The attachment export over a small fake archive: each filter, the name
// prefixes, folder mirroring, numbering and overwriting, the limit, a
// cancel from another thread, hostile attachment names, the report and
// the log lines.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_export/attachment_export.h"
#include "mail_export/batch_export.h"
#include "platform/gcc_warnings.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

using namespace tallowgate;
using fake_test::Attachment;
using fake_test::Folder;
using fake_test::Mail;

namespace fs = std::filesystem;

namespace {

// Three attachments share these bytes (report.PDF, notes.txt and copy.pdf), so the duplicate
// filter has something to find. At 3000 bytes they also pass a 2 KiB minimum (2048) that the other
// attachments miss.
const std::string kBig(3000, 'A');  // above 2 KiB

// Sets property 0x3712 to the cid, which is enough for the export to class the attachment as
// inline. By default such an attachment gets a skipped-inline row and no file.
fakepff::Node Inline(const std::string& name, const std::string& data, const std::string& cid) {
    fakepff::Node a = Attachment(name, data);
    a.props.strings[0x3712] = cid;
    return a;
}

// Erases the name property after the helper has set it, so the name is absent rather than an empty
// string. The export then makes a name from the attachment's position in its message: the third
// one becomes attachment_003.bin.
fakepff::Node Nameless(const std::string& data) {
    fakepff::Node a = Attachment("", data);
    a.props.strings.erase(0x3707);
    return a;
}

// One report row as a test reads it.
struct Row {
    // Fields stand in the order of the report's header. The size, index 4, has no accessor and is
    // read from here directly. The accessors use at(), so a short row throws instead of reading
    // past the end.
    std::vector<std::string> fields;
    const std::string& folder() const { return fields.at(0); }
    const std::string& subject() const { return fields.at(1); }
    const std::string& date() const { return fields.at(2); }
    const std::string& name() const { return fields.at(3); }
    const std::string& status() const { return fields.at(5); }
    const std::string& output() const { return fields.at(6); }
};

// The report's rows after its header; every field must be quoted and
// every row end in CR LF.
std::vector<Row> ParseReport(const std::string& text) {
    std::vector<Row> rows;
    // The literal is split after the byte order mark because a hex escape takes as many hex digits
    // as follow. Joined up, the F of "Folder" would be read as part of \xBF.
    const std::string head = "\xEF\xBB\xBF" "Folder,Subject,Date,Attachment,Size,Status,Output\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // EXPECT_EQ records a failure but does not stop the function, so the test is repeated here.
    // Without the header the offsets below would mean nothing, and the caller gets no rows.
    if (text.compare(0, head.size(), head) != 0) return rows;
    std::size_t i = head.size();
    // At the top of this loop i stands on the first character of a row. A report with a header
    // alone never enters it and gives an empty list.
    while (i < text.size()) {
        Row row;
        // Each pass reads one field, starting with i on its opening quote. If a row breaks off
        // after a comma, text[i] is the terminating null, so the check fails cleanly and the rows
        // read so far are returned.
        for (;;) {
            EXPECT_EQ(text[i], '"') << "unquoted field at " << i;
            if (text[i] != '"') return rows;
            std::string field;
            for (++i; i < text.size(); ++i) {
                // A doubled quote is one quote of data, and the extra step passes its second half.
                // The text "a ""b""" gives a "b". This test has to come before the one for a
                // closing quote, or the field would end at the first inner quote.
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (text[i] == '"') {
                    break;
                } else {
                    field += text[i];
                }
            }
            ++i;
            row.fields.push_back(field);
            // Line ends count only here, after a closing quote. A CR LF inside a quoted field has
            // already been taken as data by the loop above.
            if (text.compare(i, 2, "\r\n") == 0) {
                i += 2;
                break;
            }
            EXPECT_EQ(text[i], ',');
            if (text[i] != ',') return rows;
            ++i;
        }
        EXPECT_EQ(row.fields.size(), 7u);
        rows.push_back(row);
    }
    return rows;
}

// SetUp builds the tree, a test may still change it, Open makes it the installed archive and reads
// the folders, and Run exports and parses the report. Changes to names, messages or folders
// therefore belong before Open. The faults are the exception: one test sets them afterwards on
// purpose.
class AttachmentExport : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
        // The reader numbers the folders depth first: Top 0, Inbox 1, Projects 2, Sent 3. The
        // eight attachments are reported in that order too, which is why deep.txt from Projects
        // comes before copy.pdf from Sent.
        archive.root = Folder("Top", 0x122);
        fakepff::Node inbox = Folder("Inbox", 0x8022);
        fakepff::Node m0 = Mail("Quarterly \"numbers\"");
        // The two report.PDF entries have different contents, so they clash by name but are not
        // duplicates of each other. The nameless one is third, which fixes its number.
        m0.attachments = {Attachment("report.PDF", kBig), Inline("logo.png", "PNG", "logo@1"), Nameless("raw"),
                          Attachment("report.PDF", "second")};
        fakepff::Node m1 = Mail("=HYPERLINK(\"x\")");
        m1.attachments = {Attachment("notes.txt", kBig), Attachment("noext", "n")};
        inbox.messages = {m0, m1};
        fakepff::Node projects = Folder("Projects", 0x8042);
        fakepff::Node m2 = Mail("Deep");
        m2.attachments = {Attachment("deep.txt", "deep")};
        projects.messages = {m2};
        // Nodes are copied into their parent, so each folder has to be complete before it is
        // added. Later changes must go through archive.root, not through these locals.
        inbox.folders = {projects};
        fakepff::Node sent = Folder("Sent", 0x8062);
        fakepff::Node m3 = Mail("Undated");
        // With no times left the message has no date, and the export writes "nodate" in the report
        // and in the name prefix.
        m3.props.times.clear();
        m3.attachments = {Attachment("copy.pdf", kBig)};
        sent.messages = {m3};
        archive.root.folders = {inbox, sent};
    }
    void TearDown() override {
        // The reader has to let go of its items before the counters are compared with zero. The
        // archive is uninstalled last, while the fixture still owns it.
        reader.Close();
        EXPECT_EQ(archive.liveItems.load(), 0);
        EXPECT_EQ(archive.liveErrors.load(), 0);
        fake_test::InstallArchive(nullptr);
    }

    void Open() {
        fake_test::InstallArchive(&archive);
        std::string error;
        // A failed ASSERT leaves this helper but not the test that called it, so later checks in
        // the test may fail as well.
        ASSERT_TRUE(reader.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, false)) << error;
    }
    // Paths are joined with backslashes, as in "Top\\Inbox". An unknown path records a failure and
    // gives -1, which the export passes over as an invalid selection.
    int FolderIndex(const std::string& path) const {
        for (const auto& f : reader.folders) {
            if (WideToUtf8(f.path) == path) return f.index;
        }
        ADD_FAILURE() << "no folder " << path;
        return -1;
    }
    // An empty message list selects the whole folder. Compare {inbox, {1}}, which picks the one
    // message at index 1.
    std::vector<FolderSelection> AllFolders() const {
        std::vector<FolderSelection> all;
        for (const auto& f : reader.folders) all.push_back({f.index, {}});
        return all;
    }
    // Runs the export into a fresh folder "out<n>" and reads its report.
    bool Run(AttachmentExportOptions o, const std::vector<FolderSelection>& folders, int* written = nullptr) {
        // A new folder for each run keeps the files of an earlier run from causing renames in this
        // one.
        out = dir.path() / ("out" + std::to_string(++runs));
        o.writeReport = true;
        const bool ok = ExportAttachments(&reader, out.wstring().c_str(), &o, &folders, written);
        rows = ParseReport(vt_test::ReadFile(out / "attachments-report.csv"));
        return ok;
    }
    // Rows as "name status output" with the output relative to the run's folder.
    std::vector<std::string> Summary() const {
        std::vector<std::string> lines;
        for (const Row& r : rows) {
            std::string output = r.output();
            const std::string prefix = out.string() + "/";
            // Turns "<out>/Top/Inbox/report.PDF" into "Top/Inbox/report.PDF", so the expected
            // lines do not depend on the temporary folder. A skipped attachment has an empty
            // output and its line ends after the status.
            if (output.rfind(prefix, 0) == 0) output = output.substr(prefix.size());
            lines.push_back(r.name() + " " + r.status() + (output.empty() ? "" : " " + output));
        }
        return lines;
    }
    std::string Log() const { return vt_test::ReadFile(dir.path() / "tallowgate.log"); }

    // Declared first because the initializer of tmp uses its path, and so that it is destroyed
    // after everything that works inside it.
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fakepff::Archive archive;
    // Declared after the archive, so it is destroyed before the nodes it reads from.
    PstArchive reader;
    fs::path out;
    int runs = 0;
    std::vector<Row> rows;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(AttachmentExport, FiltersNumberingAndPrefixesTable) {
    Open();
    ASSERT_EQ(reader.folders.size(), 4u);
    // A case changes default options through set and lists the summary lines in report order. ok
    // is the export's return value, which is false when no file was written.
    struct Case {
        const char* what;
        std::function<void(AttachmentExportOptions&)> set;
        Lines expected;
        bool ok = true;
    };
    // All cases run over the same tree, so a difference in the lines comes from the options. With
    // skipDuplicates the first of the three equal contents is written and the other two are
    // skipped. With a limit of three the inline image gets a row but does not use up the limit,
    // which counts written files.
    const std::vector<Case> cases = {
        {"defaults: inline skipped, repeats numbered, a nameless one numbered by position",
         [](AttachmentExportOptions&) {},
         {"report.PDF extracted report.PDF", "logo.png skipped-inline", "attachment_003.bin extracted attachment_003.bin",
          "report.PDF renamed report_1.PDF", "notes.txt extracted notes.txt", "noext extracted noext",
          "deep.txt extracted deep.txt", "copy.pdf extracted copy.pdf"}},
        {"extensions: upper case matches, no dot is an empty extension",
         [](AttachmentExportOptions& o) {
             // Lets logo.png get as far as the extension filter. Without this it would be reported
             // as skipped-inline, as in the next case.
             o.includeInline = true;
             o.filterByExtension = true;
             // The nameless attachment is judged by the name made for it, attachment_003.bin, so
             // ".bin" lets it through.
             o.extensions = {L".pdf", L".bin"};
         },
         {"report.PDF extracted report.PDF", "logo.png skipped-ext", "attachment_003.bin extracted attachment_003.bin",
          "report.PDF renamed report_1.PDF", "notes.txt skipped-ext", "noext skipped-ext", "deep.txt skipped-ext",
          "copy.pdf extracted copy.pdf"}},
        {"an empty extension entry lets names without one through",
         [](AttachmentExportOptions& o) {
             o.filterByExtension = true;
             // Matches noext alone. The empty entry is not a wildcard: names that have an
             // extension are still skipped.
             o.extensions = {L""};
         },
         {"report.PDF skipped-ext", "logo.png skipped-inline", "attachment_003.bin skipped-ext", "report.PDF skipped-ext",
          "notes.txt skipped-ext", "noext extracted noext", "deep.txt skipped-ext", "copy.pdf skipped-ext"}},
        {"minimum size 2 KiB",
         [](AttachmentExportOptions& o) {
             o.skipSmall = true;
             // The limit is 2048 bytes. The three attachments of 3000 bytes pass, while "second"
             // with its 6 bytes does not.
             o.minSizeKb = 2;
         },
         {"report.PDF extracted report.PDF", "logo.png skipped-inline", "attachment_003.bin skipped-small",
          "report.PDF skipped-small", "notes.txt extracted notes.txt", "noext skipped-small", "deep.txt skipped-small",
          "copy.pdf extracted copy.pdf"}},
        {"a huge minimum size skips everything instead of wrapping",
         [](AttachmentExportOptions& o) {
             o.includeInline = true;
             o.skipSmall = true;
             // Times 1024 this is 2199023254528, which does not fit in 32 bits. Cut to 32 bits it
             // would become -1024 and let every attachment through.
             o.minSizeKb = 0x7FFFFFFF;
         },
         {"report.PDF skipped-small", "logo.png skipped-small", "attachment_003.bin skipped-small",
          "report.PDF skipped-small", "notes.txt skipped-small", "noext skipped-small", "deep.txt skipped-small",
          "copy.pdf skipped-small"},
         false},
        {"duplicate contents across messages and folders",
         [](AttachmentExportOptions& o) { o.skipDuplicates = true; },
         {"report.PDF extracted report.PDF", "logo.png skipped-inline", "attachment_003.bin extracted attachment_003.bin",
          "report.PDF renamed report_1.PDF", "notes.txt skipped-dup", "noext extracted noext",
          "deep.txt extracted deep.txt", "copy.pdf skipped-dup"}},
        {"overwrite: every written file is reported so",
         [](AttachmentExportOptions& o) { o.overwrite = true; },
         {"report.PDF overwritten report.PDF", "logo.png skipped-inline", "attachment_003.bin overwritten attachment_003.bin",
          "report.PDF overwritten report.PDF", "notes.txt overwritten notes.txt", "noext overwritten noext",
          "deep.txt overwritten deep.txt", "copy.pdf overwritten copy.pdf"}},
        {"date and subject prefixes, sanitised as one name",
         [](AttachmentExportOptions& o) { o.prefixDateSubject = true; },
         {"report.PDF extracted 2019-04-17_Quarterly _numbers__report.PDF", "logo.png skipped-inline",
          "attachment_003.bin extracted 2019-04-17_Quarterly _numbers__attachment_003.bin",
          "report.PDF renamed 2019-04-17_Quarterly _numbers__report_1.PDF",
          "notes.txt extracted 2019-04-17_=HYPERLINK(_x_)_notes.txt", "noext extracted 2019-04-17_=HYPERLINK(_x_)_noext",
          "deep.txt extracted 2019-04-17_Deep_deep.txt", "copy.pdf extracted nodate_Undated_copy.pdf"}},
        {"folder mirroring",
         [](AttachmentExportOptions& o) { o.keepFolderStructure = true; },
         {"report.PDF extracted Top/Inbox/report.PDF", "logo.png skipped-inline",
          "attachment_003.bin extracted Top/Inbox/attachment_003.bin", "report.PDF renamed Top/Inbox/report_1.PDF",
          "notes.txt extracted Top/Inbox/notes.txt", "noext extracted Top/Inbox/noext",
          "deep.txt extracted Top/Inbox/Projects/deep.txt", "copy.pdf extracted Top/Sent/copy.pdf"}},
        {"a limit of three: the rest get no row",
         [](AttachmentExportOptions& o) { o.maxFiles = 3; },
         {"report.PDF extracted report.PDF", "logo.png skipped-inline", "attachment_003.bin extracted attachment_003.bin",
          "report.PDF renamed report_1.PDF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttachmentExportOptions o;
        c.set(o);
        // Starts at a value the export cannot report, so a count that was never set shows up
        // below.
        int written = -1;
        EXPECT_EQ(Run(o, AllFolders(), &written), c.ok) << GetLastErrorText();
        EXPECT_EQ(Summary(), c.expected);
        int extracted = 0;
        std::map<std::string, std::string> lastSize;  // a file written twice holds the second
        for (const Row& r : rows) {
            if (r.output().empty()) continue;
            ++extracted;
            // Under overwrite both report.PDF rows name the same path, and the later row's size
            // replaces the earlier one because the later contents are what is on disk.
            lastSize[r.output()] = r.fields[4];
        }
        for (const auto& [path, size] : lastSize) {
            EXPECT_EQ(std::to_string(vt_test::ReadFile(path).size()), size) << path;
        }
        // The count is of writes, not of distinct files: the overwrite case gives 7 writes on 6
        // paths.
        EXPECT_EQ(written, extracted);
    }
}

TEST_F(AttachmentExport, ReportFieldsAndLogLines) {
    Open();
    AttachmentExportOptions o;
    EXPECT_TRUE(Run(o, AllFolders()));
    // Skipped attachments have rows as well: eight rows here against the seven written files in
    // the log line below.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].folder(), "Top\\Inbox");
    EXPECT_EQ(rows[0].subject(), "Quarterly \"numbers\"");
    EXPECT_EQ(rows[0].date(), "2019-04-17");
    EXPECT_EQ(rows[6].folder(), "Top\\Inbox\\Projects");
    EXPECT_EQ(rows[7].date(), "nodate");
    EXPECT_EQ(vt_test::ReadFile(out / "attachment_003.bin"), "raw");
    EXPECT_EQ(vt_test::ReadFile(out / "report_1.PDF"), "second");
    // The quote is doubled and a subject a spreadsheet would run is text.
    const std::string report = vt_test::ReadFile(out / "attachments-report.csv");
    // Each quote of the subject is doubled and the field's own closing quote follows, which makes
    // three in a row at the end.
    EXPECT_NE(report.find("\"Quarterly \"\"numbers\"\"\""), std::string::npos);
    EXPECT_NE(report.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos);
    // The parser undoes the doubled quotes, but the leading apostrophe is part of the field's data
    // and stays.
    EXPECT_EQ(rows[4].subject(), "'=HYPERLINK(\"x\")");

    const std::string log = Log();
    // The folder lines give the index and the number of messages, so "1 2" is the Inbox with two.
    // The total of four includes Top, which holds no message of its own.
    for (const std::string& line :
         {"xfa_start | " + out.string(), std::string("folders | 4"), std::string("xfa_folder_start | 1 2"),
          std::string("xfa_folder_start | 2 1"), "xfa_csv | " + (out / "attachments-report.csv").string(),
          std::string("xfa_done | written=7 folders=4")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(AttachmentExport, SelectionsInvalidEntriesAndNothingWritten) {
    Open();
    const int inbox = FolderIndex("Top\\Inbox");
    // Only the second message of the Inbox; the invalid entries are passed
    // over without a log line and are not counted.
    EXPECT_TRUE(Run({}, {{-1, {}}, {inbox, {1}}, {99, {}}}));
    EXPECT_EQ(Summary(), (Lines{"notes.txt extracted notes.txt", "noext extracted noext"}));
    EXPECT_NE(Log().find("xfa_done | written=2 folders=1"), std::string::npos);
    EXPECT_EQ(Log().find("xfa_folder_start | -1"), std::string::npos);
    EXPECT_EQ(Log().find("xfa_folder_start | 99"), std::string::npos);

    // An empty extension list lets nothing through: false, and the report
    // still lists what was skipped.
    AttachmentExportOptions none;
    // The filter is switched on with its list left empty. That is different from a list holding an
    // empty extension, which lets noext through.
    none.filterByExtension = true;
    EXPECT_FALSE(Run(none, AllFolders()));
    EXPECT_STREQ(GetLastErrorText(), "No attachments extracted.");
    EXPECT_EQ(rows.size(), 8u);
    for (const Row& r : rows) EXPECT_TRUE(r.status() == "skipped-ext" || r.status() == "skipped-inline") << r.name();

    // Preconditions: nothing is made.
    const std::vector<FolderSelection> empty;
    const std::vector<FolderSelection> all = AllFolders();
    AttachmentExportOptions o;
    // Starts at a number other than zero to show that the count is reset even when the export
    // refuses to begin.
    int written = 7;
    EXPECT_FALSE(ExportAttachments(&reader, L"", &o, &all, &written));
    EXPECT_STREQ(GetLastErrorText(), "Output directory is empty.");
    EXPECT_EQ(written, 0);
    // The count is optional, and a null pointer is accepted. The folder "never" is looked for at
    // the end to show that a refused call makes no directory.
    EXPECT_FALSE(ExportAttachments(&reader, (dir.path() / "never").wstring().c_str(), &o, &empty, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "No messages to export.");
    PstArchive closed;
    EXPECT_FALSE(ExportAttachments(&closed, (dir.path() / "never").wstring().c_str(), &o, &all, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "PST archive is not open.");
    EXPECT_FALSE(fs::exists(dir.path() / "never"));
}

TEST_F(AttachmentExport, HostileNamesStayInsideAndNothingIsReplaced) {
    fakepff::Node m = Mail("../../escape");
    // 304 characters, more than the 255 bytes a file name usually may have.
    const std::string longName = std::string(300, 'n') + ".txt";
    // The order matters to the expected names: the blank name is eighth and becomes
    // attachment_008.bin. The ninth wants the name of the report itself, and the tenth meets a
    // file that is already there.
    m.attachments = {Attachment("../../outside.sh", "1"),
                     Attachment("/etc/passwd", "2"),
                     Attachment("..", "3"),
                     Attachment(".", "4"),
                     Attachment("a\\b:c*?.txt", "5"),
                     Attachment("bell\x07\x1b[31m.txt", "6"),
                     Attachment(longName, "7"),
                     Attachment("   ", "8"),
                     Attachment("attachments-report.csv", "9"),
                     Attachment("keep.txt", "10")};
    // The tree is changed before Open reads it. Ten attachments here and one in the second folder
    // make the eleven rows expected below.
    archive.root.folders[0].messages = {m};
    archive.root.folders[0].folders.clear();
    archive.root.folders[1].messages[0].attachments = {Attachment("x.txt", "11")};
    archive.root.folders[1].name = "..";
    Open();
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "flat");
        AttachmentExportOptions o;
        o.keepFolderStructure = mirror;
        // The mirrored run also adds the prefix, so the subject "../../escape" is tried as part of
        // a file name.
        o.prefixDateSubject = mirror;
        // Works out the folder Run is about to use, so that files can be put there first. It has
        // to agree with the counter in Run, which is raised before use.
        out = dir.path() / ("out" + std::to_string(runs + 1));
        fs::create_directories(mirror ? out / "Top" / "Inbox" : out);
        // Files already there are never replaced, links never followed.
        const fs::path there = mirror ? out / "Top" / "Inbox" : out;
        vt_test::WriteFile(there / "keep.txt", "old");
        // The link points to a file that does not exist, so a check that follows links would take
        // the name for free. In the flat run it blocks keep_1.txt, the first numbered choice, and
        // the export goes on to keep_2.txt. In the mirrored run it blocks the prefixed name
        // itself, which leads to the _1 form.
        fs::create_symlink(dir.path() / "victim", there / (mirror ? "2019-04-17_.._.._escape_keep.txt" : "keep_1.txt"));
        ASSERT_TRUE(Run(o, AllFolders())) << GetLastErrorText();
        EXPECT_EQ(vt_test::ReadFile(there / "keep.txt"), "old");
        // Writing through the link would have created its target.
        EXPECT_FALSE(fs::exists(dir.path() / "victim"));
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("out", 0) == 0 || name == "fake.pst" || name == "tallowgate.log" ||
                        name.rfind("vellumtide-", 0) == 0)
                << name;
        }
        ASSERT_EQ(rows.size(), 11u);
        for (const Row& r : rows) {
            ASSERT_FALSE(r.output().empty()) << r.name();
            const fs::path written = r.output();
            // The folder named ".." is mirrored as "__".
            EXPECT_EQ(written.parent_path(), r.name() == "x.txt" ? (mirror ? out / "Top" / "__" : out) : there)
                << r.output();
            EXPECT_LE(written.filename().string().size(), 255u);
            // symlink_status looks at the entry itself, so a link to a regular file would not
            // pass.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << r.output();
            // The bytes are read as unsigned, since with a signed char those from 0x80 up would be
            // negative and fail the comparison.
            for (unsigned char c : written.filename().string()) EXPECT_GE(c, 0x20) << r.output();
        }
        if (!mirror) {
            // Path separators and control characters each become one underscore, while dots inside
            // a longer name stay. The long name is cut to 120 characters and loses its extension.
            // The blank name shows as four spaces: its own three and the one Summary adds.
            EXPECT_EQ(Summary(), (Lines{"../../outside.sh extracted .._.._outside.sh", "/etc/passwd extracted _etc_passwd",
                                        ".. extracted __", ". extracted _", "a\\b:c*?.txt extracted a_b_c__.txt",
                                        "bell\x07\x1b[31m.txt extracted bell__[31m.txt",
                                        longName + " extracted " + std::string(120, 'n'),
                                        "    extracted attachment_008.bin",
                                        "attachments-report.csv renamed attachments-report_1.csv",
                                        "keep.txt renamed keep_2.txt", "x.txt extracted x.txt"}));
            // The attachment's contents are still there after the report was written, so the two
            // did not end up in one file.
            EXPECT_EQ(vt_test::ReadFile(out / "attachments-report_1.csv"), "9");
        } else {
            EXPECT_EQ(rows[9].status(), "renamed");
            EXPECT_EQ(fs::path(rows[9].output()).filename(), "2019-04-17_.._.._escape_keep_1.txt");
        }
    }
}

TEST_F(AttachmentExport, FailedWritesAndAFailedReportAreReported) {
    Open();
    AttachmentExportOptions o;
    o.keepFolderStructure = true;
    // Set by hand instead of through Run, because the obstacles have to be in place first and the
    // first export leaves no report to parse.
    out = dir.path() / "blocked";
    fs::create_directories(out);
    // A file where the Sent folder's mirror belongs: its writes fail.
    vt_test::WriteFile(out / "Top", "a file, not a folder");
    // A directory under the report's name keeps the report from being created.
    fs::create_directory(out / "attachments-report.csv");
    o.writeReport = true;
    const std::vector<FolderSelection> all = AllFolders();
    EXPECT_FALSE(ExportAttachments(&reader, out.wstring().c_str(), &o, &all, nullptr));
    EXPECT_STREQ(GetLastErrorText(), "No attachments extracted.");
    const std::string log = Log();
    EXPECT_NE(log.find("xfa_csv_fail | " + (out / "attachments-report.csv").string()), std::string::npos) << log;
    // The blank and the bar are part of the search, because "xfa_csv" alone would also be found in
    // the failure line.
    EXPECT_EQ(log.find("xfa_csv | "), std::string::npos) << log;

    // Overwrite over a folder of the same name fails that one file only.
    fs::remove(out / "attachments-report.csv");
    fs::remove(out / "Top");
    // The target copy.pdf is now a directory, which overwriting does not replace. The other
    // mirrored folders can be made again.
    fs::create_directories(out / "Top" / "Sent" / "copy.pdf");
    o.overwrite = true;
    ASSERT_TRUE(ExportAttachments(&reader, out.wstring().c_str(), &o, &all, nullptr));
    rows = ParseReport(vt_test::ReadFile(out / "attachments-report.csv"));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[7].status(), "write-failed");
    // A failed write keeps the path it was meant for, so an output in the report does not by
    // itself mean that a file exists.
    EXPECT_EQ(rows[7].output(), (out / "Top" / "Sent" / "copy.pdf").string());
    EXPECT_EQ(rows[6].status(), "overwritten");
}

TEST_F(AttachmentExport, FolderThatCannotBeWalkedIsTheErrorWhenNothingIsWritten) {
    Open();
    // After the tree is read, the Inbox can no longer be reached.
    reader.ReleaseCachedFolder();
    archive.root.folders[0].faults["open"] = fakepff::Fault::kFail;
    archive.root.folders[0].faults["open_sub_item"] = fakepff::Fault::kFail;
    archive.fileFaults["file_get_item_by_identifier"] = fakepff::Fault::kFail;
    // The Inbox is selected alone. With another folder something would be written, and the
    // folder's error would not be the result.
    const std::vector<FolderSelection> inbox = {{FolderIndex("Top\\Inbox"), {}}};
    AttachmentExportOptions o;
    EXPECT_FALSE(ExportAttachments(&reader, (dir.path() / "o").wstring().c_str(), &o, &inbox, nullptr));
    // Copied into a string so that it can be compared with the log after further calls.
    const std::string error = GetLastErrorText();
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "No attachments extracted.");
    EXPECT_NE(Log().find("xfa_folder_fail | 1 " + error), std::string::npos) << Log();
    archive.root.folders[0].faults.clear();
    archive.fileFaults.clear();
}

TEST_F(AttachmentExport, ProgressAndCancelFromAnotherThread) {
    // A reference into the tree, not a copy, so the changes below reach the archive.
    fakepff::Node& inbox = archive.root.folders[0];
    inbox.messages.clear();
    inbox.folders.clear();
    for (int i = 0; i < 40; ++i) {
        // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
        VT_STRING_WARNINGS_OFF
        fakepff::Node m = Mail("m" + std::to_string(i));
        m.attachments = {Attachment("f" + std::to_string(i) + ".txt", std::to_string(i))};
        VT_STRING_WARNINGS_ON
        inbox.messages.push_back(m);
    }
    Open();
    // 40 messages in the Inbox and one in Sent give the total of 41 that the progress calls
    // report.
    const std::vector<FolderSelection> folders = {{FolderIndex("Top\\Inbox"), {}}, {FolderIndex("Top\\Sent"), {}}};

    // Uninterrupted: progress runs 0..n-1 with the total, then total/total.
    struct Calls {
        std::vector<std::pair<int, int>> seen;
    } calls;
    AttachmentExportOptions o;
    // The callback captures nothing, so its state travels as an integer that holds the address.
    // The object has to outlive the export.
    o.progress = [](std::intptr_t user, int done, int total) {
        reinterpret_cast<Calls*>(user)->seen.emplace_back(done, total);
    };
    o.progressUser = reinterpret_cast<std::intptr_t>(&calls);
    ASSERT_TRUE(Run(o, folders));
    // One call for each of the 41 messages, numbered 0 to 40, and a closing call with 41 of 41.
    ASSERT_EQ(calls.seen.size(), 42u);
    EXPECT_EQ(calls.seen.front(), std::make_pair(0, 41));
    EXPECT_EQ(calls.seen[40], std::make_pair(40, 41));
    EXPECT_EQ(calls.seen.back(), std::make_pair(41, 41));

    // Another thread cancels once the sixth message has been chosen.
    struct Handshake {
        std::mutex mutex;
        std::condition_variable cv;
        bool reached = false;
        // Atomic because the export reads the flag without taking this mutex.
        std::atomic<bool> cancel{false};
    } hs;
    AttachmentExportOptions c;
    c.cancelFlag = &hs.cancel;
    c.progressUser = reinterpret_cast<std::intptr_t>(&hs);
    c.progress = [](std::intptr_t user, int done, int) {
        auto* h = reinterpret_cast<Handshake*>(user);
        if (done != 5) return;
        std::unique_lock lock(h->mutex);
        h->reached = true;
        h->cv.notify_all();
        // Holds the export inside the callback until the flag is set, which makes the number of
        // files certain. Waiting releases the mutex, so the other thread can take it. The
        // predicate also covers a flag that is already set.
        h->cv.wait(lock, [h] { return h->cancel.load(); });
    };
    std::thread canceller([&hs] {
        std::unique_lock lock(hs.mutex);
        // Waits on the condition, not on the signal alone, so it does not matter whether the
        // callback or this thread gets there first.
        hs.cv.wait(lock, [&hs] { return hs.reached; });
        // Set while the mutex is held, so the change cannot fall between the callback's check and
        // its sleep, where the wake-up would be lost.
        hs.cancel.store(true);
        hs.cv.notify_all();
    });
    int written = 0;
    const bool ok = Run(c, folders, &written);
    // Joined before any ASSERT, since returning from the test with a joinable thread would end the
    // program.
    canceller.join();
    EXPECT_TRUE(ok);
    // The call with 5 comes before the sixth message is exported, so the messages 0 to 4 are
    // written. A cancelled run that wrote something still returns true.
    EXPECT_EQ(written, 5);
    // The rows so far stay, and the files with them.
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(vt_test::ReadFile(rows[static_cast<std::size_t>(i)].output()), std::to_string(i));
    EXPECT_FALSE(fs::exists(out / "f5.txt"));
    EXPECT_NE(Log().find("xfa_cancel | written=5"), std::string::npos);
    // The count is of folders that were begun, so Sent is not in it.
    EXPECT_NE(Log().find("xfa_done | written=5 folders=1"), std::string::npos);

    // Set before the run: nothing at all, and the report has its header.
    EXPECT_FALSE(Run(c, folders));
    EXPECT_TRUE(rows.empty());
    EXPECT_STREQ(GetLastErrorText(), "No attachments extracted.");
}
