// The message collection over the fake archive library: where the walk
// starts, the folder paths, each summary field, the failures, a fault in
// the walk, and an archive with known duplicates grouped by the keys.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/duplicate_keys.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/text_hash.h"
#include "mail_export/batch_export.h"
#include "mail_export/message_collection.h"

#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

using namespace tallowgate;
using fake_test::Attachment;
using fake_test::Folder;
using fake_test::Mail;

namespace {

// The archive is installed in SetUp with a bare root, and each test fills in the tree afterwards.
// Every Collect opens the archive again, so a test can change the tree between two calls and see
// the difference.
class Collection : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetLogFilePathForTesting((dir.path() / "tallowgate.log").wstring());
        archive.root = Folder("Root", 0x122);
        fake_test::InstallArchive(&archive);
    }
    void TearDown() override {
        // After a fault the walk leaves its items and its file open, so the item count is then
        // compared with itself and one open file is expected. The error count has to be zero
        // either way.
        EXPECT_EQ(archive.liveItems.load(), faulted ? archive.liveItems.load() : 0);
        EXPECT_EQ(archive.liveErrors.load(), 0);
        EXPECT_EQ(archive.openFiles.load(), faulted ? 1 : 0);
        fake_test::InstallArchive(nullptr);
    }

    bool Collect() { return CollectPstMessages(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), out); }

    // Joins folder path and subject as "Inbox|first". A message in the folder where the walk
    // starts has nothing before the bar.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& m : out) paths.push_back(WideToUtf8(m.folderPath) + "|" + m.subject);
        return paths;
    }

    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fakepff::Archive archive;
    std::vector<CollectedPstMessage> out;
    // Set by a test that makes the library crash during the walk, and read in TearDown.
    bool faulted = false;
};

fakepff::Node WithMail(fakepff::Node folder, std::vector<fakepff::Node> mail) {
    folder.messages = std::move(mail);
    return folder;
}

// Resets the name so that it is absent, not empty. The collection puts "Folder" in its place in
// the path.
fakepff::Node NamelessFolder(std::uint32_t id) {
    fakepff::Node f = Folder("", id);
    f.name.reset();
    return f;
}

}  // namespace

TEST_F(Collection, TheWalkStartsBelowTheOnlyFolderWithMail) {
    fakepff::Node contact = Mail("a contact");
    // An item of type 8 is not collected, but it still takes up a position in its folder.
    contact.type = 8;
    fakepff::Node top = Folder("Top of Personal Folders", 0x8022);
    top.folders = {WithMail(Folder("Inbox", 0x8062), {Mail("first"), contact, Mail("third")}),
                   Folder("Empty", 0x8082),
                   WithMail(NamelessFolder(0x80a2), {Mail("in a nameless folder")})};
    top.folders[0].folders = {WithMail(Folder("Sub", 0x80c2), {Mail("below")})};
    top.messages = {Mail("in the start folder")};
    // Search Root holds no mail, so just one folder below the root leads to any. The walk starts
    // in that folder and its name is left out of the paths.
    archive.root.folders = {Folder("Search Root", 0x8042), top};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    // A folder's own messages come first, then each subfolder with everything below it. That puts
    // Inbox\Sub before the nameless folder, and the empty folder leaves no trace.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"|in the start folder", "Inbox|first", "Inbox|third",
                                                  "Inbox\\Sub|below", "Folder|in a nameless folder"}));
    // Positions count every item of the folder; the sequence runs on.
    EXPECT_EQ(out[2].messageIndex, 2);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].sequence, static_cast<int>(i));

    // Two folders with mail below the root: both names lead the paths.
    archive.root.folders.push_back(WithMail(Folder("Archive", 0x80e2), {Mail("archived")}));
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    EXPECT_EQ(Paths().front(), "Top of Personal Folders|in the start folder");
    EXPECT_EQ(Paths().back(), "Archive|archived");
    EXPECT_EQ(out.size(), 6u);  // a second call replaces the records

    // A root that holds items itself is the start, however many folders
    // below it hold mail.
    fakepff::Node note = Mail("a note at the root");
    // The note gives no record of its own, so the count stays at six.
    note.type = 13;
    archive.root.messages = {note};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    EXPECT_EQ(Paths().front(), "Top of Personal Folders|in the start folder");
    EXPECT_EQ(out.size(), 6u);
}

TEST_F(Collection, EachSummaryFieldComesFromItsProperty) {
    // The two leading control characters belong to the stored subject and are gone from the
    // collected one.
    fakepff::Node full = Mail(std::string("\x01\x05Quarterly report"));
    full.props.strings[0x0C1F] = "Ann@Example.org";
    // The recipients are split at the semicolons, trimmed, put in lower case and sorted, and empty
    // parts are dropped. This gives "alice;bob;carol".
    full.props.strings[0x0E04] = " Bob ; alice;\tCAROL\r\n;;";
    full.props.u32[0x0E08] = 4096;
    // A count of 100-nanosecond steps since 1601. It comes to 13200000000 seconds, which is
    // 2019-04-17 18:40:00 UTC.
    full.props.times[0x0E06] = 132000000000000000ULL;
    full.html = "<p>Hello</p><p>World</p>";
    full.plain = "not read while there is HTML";
    full.attachments = {Attachment("Zeta.TXT", "z"), Attachment("alpha.PDF", "a"), Attachment("", "nameless")};
    // With its name absent, the third attachment adds nothing to the key of names.
    full.attachments[2].props.strings.erase(0x3707);
    fakepff::Node bare = Mail("bare");
    bare.props.strings.erase(0x0C1F);
    bare.props.strings.erase(0x0E04);
    bare.props.times.clear();
    bare.props.u32.clear();
    bare.plain = "  Plain\r\n text ";
    fakepff::Node sent = Mail("sent only");
    // Property 0x0039 is the one time this message has, and it is used when 0x0E06 is missing. The
    // value is the start of 1970 in the same units.
    sent.props.times = {{0x0039, 116444736000000000ULL}};
    sent.type = 12;
    archive.root.messages = {full, bare, sent};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    ASSERT_EQ(out.size(), 3u);

    const CollectedPstMessage& a = out[0];
    EXPECT_EQ(a.folderPath, L"");
    EXPECT_EQ(a.subject, "Quarterly report");
    EXPECT_EQ(a.displaySubject, a.subject);
    EXPECT_EQ(a.senderAddress, "Ann@Example.org");
    EXPECT_EQ(a.senderKey, "Ann@Example.org");
    EXPECT_EQ(a.recipientsKey, "alice;bob;carol");
    EXPECT_EQ(a.attachmentNamesKey, "alpha.pdf|zeta.txt");
    // The HTML hashes like the plain text "hello world", so tags and letter case do not count and
    // the two paragraphs stay separate words.
    EXPECT_EQ(a.bodyHash, HashMessageBody("", "hello world"));
    EXPECT_EQ(a.time, 132000000000000000ULL);
    EXPECT_EQ(a.isoDate, "2019-04-17T18:40:00Z");
    EXPECT_EQ(a.size, 4096);

    const CollectedPstMessage& b = out[1];
    EXPECT_EQ(b.senderAddress, "");
    // Without an address the key falls back on another sender text, while senderAddress stays
    // empty. The two fields are not interchangeable.
    EXPECT_EQ(b.senderKey, "Sender bare");
    EXPECT_EQ(b.recipientsKey, "");
    EXPECT_EQ(b.attachmentNamesKey, "");
    EXPECT_EQ(b.bodyHash, HashMessageBody("", "plain text"));
    EXPECT_EQ(b.time, 0u);
    EXPECT_EQ(b.isoDate, "");
    EXPECT_EQ(b.size, 0);

    EXPECT_EQ(out[2].time, 116444736000000000ULL);
    EXPECT_EQ(out[2].isoDate, "1970-01-01T00:00:00Z");
}

TEST_F(Collection, FailuresEmptyTheRecordsAndSayWhy) {
    archive.root.messages = {Mail("m")};
    // Fills the records first, so that the failing calls below have something to empty.
    ASSERT_TRUE(Collect());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(CollectPstMessages(nullptr, out));
    EXPECT_STREQ(GetLastErrorText(), "CollectPstMessages: null path argument");
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(CollectPstMessages(L"", out));
    EXPECT_STREQ(GetLastErrorText(), "CollectPstMessages: null path argument");

    const struct {
        const char* function;
        fakepff::Fault fault;
        const char* text;
    } cases[] = {
        {"file_initialize", fakepff::Fault::kFail, "CollectPstMessages: libpff_file_initialize failed."},
        {"file_open", fakepff::Fault::kFail,
         "CollectPstMessages: cannot open source (unsupported/encrypted/corrupt)."},
        {"file_get_root_folder", fakepff::Fault::kFail, "CollectPstMessages: no root folder in source."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // A good call before each fault shows that the fault alone makes the next one fail, and
        // leaves a record that has to be cleared.
        ASSERT_TRUE(Collect());
        archive.fileFaults = {{c.function, c.fault}};
        EXPECT_FALSE(Collect());
        EXPECT_STREQ(GetLastErrorText(), c.text);
        EXPECT_TRUE(out.empty());
        // Has to be undone before the next pass, whose first call must succeed.
        archive.fileFaults.clear();
    }
    const std::string log = vt_test::ReadFile(dir.path() / "tallowgate.log");
    EXPECT_NE(log.find("error | CollectPstMessages: no root folder in source."), std::string::npos) << log;
    ASSERT_TRUE(Collect());
    // A successful call clears the error text left by the last failure.
    EXPECT_STREQ(GetLastErrorText(), "");
}

TEST_F(Collection, AFaultInTheWalkKeepsWhatWasCollected) {
    fakepff::Node broken = Mail("broken");
    broken.faults["message_get_html_body_size"] = fakepff::Fault::kCrash;
    archive.root.messages = {Mail("before"), broken, Mail("after")};
    // Set before the call, so TearDown expects the leftovers even if an assertion ends the test
    // early.
    faulted = true;
    // The fault is not a failure to the caller. The walk ends at the broken message, so "after" is
    // missing as well, and the log alone tells of it.
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subject, "before");
    EXPECT_NE(vt_test::ReadFile(dir.path() / "tallowgate.log").find("in message_collection"), std::string::npos);
}

TEST_F(Collection, AnArchiveWithKnownDuplicatesIsGroupedByTheKeys) {
    // The same report filed twice (Inbox and Archive), forwarded once with
    // "Fwd:" and the same body, re-sent later, and two look-alikes that
    // differ in body or sender.
    auto report = [](std::uint64_t time) {
        fakepff::Node m = Mail("Quarterly report");
        m.props.strings[0x0C1F] = "ann@example.org";
        m.props.strings[0x0E04] = "Bob; Carol";
        m.props.times[0x0E06] = time;
        m.plain = "Numbers attached.";
        m.attachments = {Attachment("Q3.pdf", "%PDF")};
        return m;
    };
    fakepff::Node forwarded = report(300);
    forwarded.props.strings[0x0037] = "Fwd: Quarterly report";
    fakepff::Node otherBody = report(100);
    otherBody.plain = "Other numbers.";
    fakepff::Node otherSender = report(100);
    otherSender.props.strings[0x0C1F] = "eve@example.org";
    fakepff::Node resent = report(500);
    // The same two people in another order, case and spacing. The key has to come out equal to the
    // first copy's.
    resent.props.strings[0x0E04] = "carol ;BOB";
    archive.root.folders = {WithMail(Folder("Inbox", 0x8062), {report(100), forwarded, otherBody}),
                            WithMail(Folder("Archive", 0x8082), {report(100), otherSender, resent})};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    ASSERT_EQ(out.size(), 6u);
    // Walk order: Inbox (copy, forwarded, other body), Archive (copy,
    // other sender, re-sent).
    EXPECT_EQ(out[5].recipientsKey, out[0].recipientsKey);

    DuplicateKeyOptions options;
    options.subject = options.sender = options.bodyHash = options.recipients = options.attachments = true;
    options.stripPrefixes = true;
    options.keep = 1;
    DuplicateResult r = FindDuplicates(out, options);
    // 1 marks the record that is kept, 2 its duplicates and 0 a record without a match. The two
    // copies share the time 100, and the one met first in the walk is kept.
    EXPECT_EQ(r.marks, (std::vector<std::uint32_t>{1, 2, 0, 2, 0, 2}));
    EXPECT_EQ(r.groups, 1);
    // A group is identified by the hash of its key, so the id can be worked out again from any of
    // its members.
    EXPECT_EQ(r.groupIds[0], HashText64(BuildDuplicateKey(out[0], options)));

    options.keep = 2;  // the newest: the re-sent copy
    EXPECT_EQ(FindDuplicates(out, options).marks, (std::vector<std::uint32_t>{2, 2, 0, 2, 0, 1}));

    // The forwarded message has the time 300 and the re-sent one 500, so both drop out of the
    // group and are marked 0.
    options.date = true;  // the copies alone share their time
    options.keep = 0;
    r = FindDuplicates(out, options);
    EXPECT_EQ(r.marks, (std::vector<std::uint32_t>{1, 0, 0, 2, 0, 0}));

    options = DuplicateKeyOptions{};
    options.subject = true;  // prefixes kept: the forward stands apart
    r = FindDuplicates(out, options);
    // With the subject as the whole key, a different body or sender no longer separates messages.
    // Five records form one group, one kept and four duplicates, and the forward has no partner.
    EXPECT_EQ(r.marks, (std::vector<std::uint32_t>{1, 0, 2, 2, 2, 2}));
    EXPECT_EQ(r.keepers, 1);
    EXPECT_EQ(r.duplicates, 4);
}

TEST_F(Collection, DeepOrLoopingTreesEndTheWalkThere) {
    // A folder that names an ancestor's identifier (a damaged tree leading
    // back up) is passed over with everything below it.
    fakepff::Node loop = WithMail(Folder("Again", 0x8062), {Mail("behind the loop")});
    fakepff::Node inbox = WithMail(Folder("Inbox", 0x8062), {Mail("in the inbox")});
    inbox.folders = {loop, WithMail(Folder("Sub", 0x8082), {Mail("in sub")})};
    archive.root.messages = {Mail("at the root")};
    archive.root.folders = {inbox};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"|at the root", "Inbox|in the inbox", "Inbox\\Sub|in sub"}));

    // Nesting deeper than the engine's folder depth is not followed.
    fakepff::Node chain = WithMail(Folder("f299", 0x10000 + 299 * 0x20), {Mail("299")});
    for (int k = 298; k >= 0; --k) {
        VT_STRING_WARNINGS_OFF
        fakepff::Node up = WithMail(Folder("f" + std::to_string(k), static_cast<std::uint32_t>(0x10000 + k * 0x20)),
                                    {Mail(std::to_string(k))});
        VT_STRING_WARNINGS_ON
        up.folders = {std::move(chain)};
        chain = std::move(up);
    }
    archive.root.folders = {chain};
    ASSERT_TRUE(Collect()) << GetLastErrorText();
    // The root still holds its own message and counts as one level. The root and the folders f0 to
    // f(kMaxFolderDepth - 2) give one message each, kMaxFolderDepth in all.
    EXPECT_EQ(out.size(), static_cast<std::size_t>(kMaxFolderDepth));
    EXPECT_EQ(out.back().subject, std::to_string(kMaxFolderDepth - 2));
}
