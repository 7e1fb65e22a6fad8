// Opening, the folder walk and paging against the fake library.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include "platform/paths.h"

#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::Mail;

namespace {

// Each test describes an archive as a tree of fakepff nodes, sets faults on single library calls,
// and opens it with OpenIt. The fake counts live items, errors and open files, which lets tests
// see what the engine failed to give back.
class FakeArchive : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetLogFilePathForTesting(LogPath().wstring());
        archive.root = Folder("Top", 0x122);
    }
    // The fake library was given a pointer to the archive member, so it has to be taken back
    // before the fixture is destroyed.
    void TearDown() override { fake_test::InstallArchive(nullptr); }

    std::filesystem::path LogPath() const { return dir.path() / "tallowgate.log"; }
    std::string Log() const { return vt_test::ReadFile(LogPath()); }

    // Open checks that the path exists, so a dummy file is made for it; what the engine reads
    // comes from the archive member. A test can change that member and call this again to reopen.
    bool OpenIt(PstArchive& a, std::string& error, bool lazy = true) {
        fake_test::InstallArchive(&archive);
        return a.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, lazy);
    }

    // dir has to be declared before tmp, whose initialiser uses its path.
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    fakepff::Archive archive;
};

std::vector<std::wstring> Names(const PstArchive& a) {
    std::vector<std::wstring> out;
    for (const auto& f : a.folders) out.push_back(f.path);
    return out;
}

}  // namespace

// Follows the order in which Open can fail: path, file, signature, library open, root folder. Each
// stage has its own text, and the same PstArchive is used again after each failure.
TEST_F(FakeArchive, OpenFailuresGiveTheirTexts) {
    PstArchive a;
    std::string error;
    EXPECT_FALSE(a.Open(nullptr, error, true));
    EXPECT_EQ(error, "PST path empty.");
    EXPECT_FALSE(a.Open(L"", error, true));
    EXPECT_EQ(error, "PST path empty.");
    EXPECT_FALSE(a.Open((dir.path() / "missing.pst").wstring().c_str(), error, true));
    EXPECT_EQ(error, "PST file not found.");

    // Only a definite 0 refuses the file; -1 means the check itself failed, and the real open then
    // decides.
    archive.signature = 0;
    EXPECT_FALSE(OpenIt(a, error));
    EXPECT_EQ(error, "Not a valid PST/OST file (invalid format signature).");
    archive.signature = -1;  // a signature check that errs lets the open go on
    EXPECT_TRUE(OpenIt(a, error)) << error;

    // When the library gives a reason, that text reaches the caller unchanged. With the reason
    // emptied below, the general text takes its place.
    archive.fileFaults["file_open"] = fakepff::Fault::kFail;
    archive.openErrorText = "libpff_file_open: unsupported encryption type.";
    EXPECT_FALSE(OpenIt(a, error));
    EXPECT_EQ(error, "libpff_file_open: unsupported encryption type.");
    EXPECT_FALSE(a.isOpen);
    EXPECT_TRUE(a.folders.empty());
    archive.openErrorText.clear();
    EXPECT_FALSE(OpenIt(a, error));
    EXPECT_EQ(error,
              "Cannot open PST file. The file may use an unsupported format version, be encrypted, or be corrupt.");
    // kFail is a call that returns an error, kCrash one that faults inside the library. The crash
    // must become an error text as well, and must not spoil a later open.
    archive.fileFaults["file_open"] = fakepff::Fault::kCrash;
    EXPECT_FALSE(OpenIt(a, error));
    EXPECT_EQ(error, "The archive library failed on damaged data in this file; close and open it again.");
    EXPECT_FALSE(a.isOpen);
    archive.fileFaults.clear();
    ASSERT_TRUE(OpenIt(a, error)) << error;  // a fresh open works again
    EXPECT_FALSE(a.IsFaulted());

    archive.fileFaults["file_get_root_folder"] = fakepff::Fault::kFail;
    EXPECT_FALSE(OpenIt(a, error));
    EXPECT_EQ(error, "No root folder in PST.");
    // After all these failures no library error object and no file handle may be left over.
    EXPECT_EQ(archive.liveErrors.load(), 0);
    EXPECT_EQ(archive.openFiles.load(), 0);
}

TEST_F(FakeArchive, WalkNamesNestingAndUnreadableFolders) {
    // A nameless root is "(folder)" although it has an identifier. A nameless sub-folder is called
    // after its identifier, as in noname_00008042, and gets "(folder)" only when the identifier is
    // 0.
    archive.root.name.reset();
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    fakepff::Node nameless = Folder("", 0x8042);
    nameless.name.reset();
    fakepff::Node anonymous = Folder("", 0);
    anonymous.name.reset();
    inbox.folders = {nameless, anonymous};
    fakepff::Node broken = Folder("Broken", 0x8062);
    // Both ways to the folder have to fail, since one working way would be enough to list it.
    broken.faults["open"] = fakepff::Fault::kFail;
    broken.faults["open_sub_item"] = fakepff::Fault::kFail;  // the item tree has lost it too
    archive.root.folders = {inbox, broken, Folder("Sent \xc3\xa9", 0x8082)};

    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    EXPECT_EQ(Names(a), (std::vector<std::wstring>{L"(folder)", L"(folder)\\Inbox", L"(folder)\\Inbox\\noname_00008042",
                                                   L"(folder)\\Inbox\\(folder)", L"(folder)\\Sent \u00e9"}));
    // The broken folder has no entry of its own; its parent's count is the only trace of it in the
    // list.
    EXPECT_EQ(a.folders[0].unreadableSubfolders, 1);
    // The ordinal is the position under the parent with unreadable folders counted: Inbox 0,
    // Broken 1, Sent 2. Numbering only the listed folders would give 1, and later opening by
    // position would reach the wrong folder.
    EXPECT_EQ(a.folders[4].ordinal, 2);
    EXPECT_EQ(a.folders[2].parent, 1);
    // A lazy open does not count messages, and -1 stands for not yet known, as distinct from an
    // empty folder.
    for (const auto& f : a.folders) EXPECT_EQ(f.messageCount, -1);
    EXPECT_EQ(a.folderByNodeId.at(0x8042), 2);
    const std::string timing = vt_test::ReadFile(platform::PrivateTempFolder() / "qm_pst_open.log");
    EXPECT_NE(timing.find(" folders=5 lazy=1\n"), std::string::npos) << timing;
    a.Close();
    EXPECT_EQ(archive.liveItems.load(), 0);
    EXPECT_EQ(archive.liveErrors.load(), 0);
    EXPECT_EQ(archive.openFiles.load(), 0);
}

TEST_F(FakeArchive, EagerOpenListsEveryMessageAndCorruptionMarksEntries) {
    archive.corrupted = true;
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a"), Mail("b")};
    // An item that is readable but not mail: it takes up a position, gets no entry and is not
    // damage.
    fakepff::Node note = Mail("not mail");
    note.type = 5;
    inbox.messages.push_back(note);
    fakepff::Node broken = Mail("broken");
    broken.faults["open"] = fakepff::Fault::kFail;
    inbox.messages.push_back(broken);
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error, false)) << error;
    ASSERT_EQ(a.folders.size(), 2u);
    EXPECT_TRUE(a.folders[1].fullyLoaded);
    // The count covers all 4 positions: two mails, the other item and the broken one. Only the two
    // mails become entries, and only the broken one is unreadable.
    EXPECT_EQ(a.folders[1].messageCount, 4);
    EXPECT_EQ(a.folders[1].unreadableMessages, 1);
    ASSERT_EQ(a.messages.size(), 2u);
    EXPECT_EQ(a.messages[1].subject, "b");
    EXPECT_EQ(a.messages[1].ordinal, 1);
    EXPECT_TRUE(a.fileCorrupted);
    // The mark on the whole file is passed on to each entry, so a message shows it without a look
    // at the archive.
    for (const auto& m : a.messages) EXPECT_EQ(m.flags & damage::kArchiveCorrupted, damage::kArchiveCorrupted);
}

TEST_F(FakeArchive, FaultInsideTheWalkKeepsFoldersSoFarAndRefusesLaterCalls) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a")};
    fakepff::Node bad = Folder("Bad", 0x8042);
    // Bad is already in the list when its sub-folders are counted, so it stays, while its sibling
    // after it is never reached. Open still succeeds with what was found.
    bad.faults["folder_get_number_of_sub_folders"] = fakepff::Fault::kCrash;
    archive.root.folders = {inbox, bad, Folder("Never", 0x8062)};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    EXPECT_EQ(Names(a), (std::vector<std::wstring>{L"Top", L"Top\\Inbox", L"Top\\Bad"}));
    EXPECT_TRUE(a.IsFaulted());
    EXPECT_NE(Log().find("seh | survived a structural exception 0xc0000005 in tree_walk - the damaged item was "
                         "skipped"),
              std::string::npos);
    int next = 0;
    std::vector<PstMessageInfo> page;
    // Inbox itself is sound, but the fault belongs to the whole archive, so the library is not
    // called for any folder until the next open.
    EXPECT_FALSE(a.LoadMessagePage(1, 0, 100, &next, page, error, true));
    EXPECT_EQ(error, "The archive library failed on damaged data in this file; close and open it again.");
    // Opening again starts afresh.
    archive.root.folders[1].faults.clear();
    ASSERT_TRUE(OpenIt(a, error)) << error;
    EXPECT_FALSE(a.IsFaulted());
    EXPECT_EQ(a.folders.size(), 4u);
}

TEST_F(FakeArchive, LoopingOrTooDeepTreeEndsWithoutOverflow) {
    // A sub-folder that is its own ancestor again (same identifier), and a
    // chain nested deeper than the walk follows.
    fakepff::Node loop = Folder("Loop", 0x8022);
    // Carries the identifier of the root, 0x122, so following it would lead round in a circle.
    loop.folders.push_back(Folder("Again", 0x122));
    fakepff::Node deep = Folder("d", 0x9000);
    // Wraps the chain from the inside out and ends with kMaxFolderDepth + 20 folders, well past
    // the limit.
    for (int i = 1; i < kMaxFolderDepth + 20; ++i) {
        fakepff::Node outer = Folder("d", 0x9000 + static_cast<std::uint32_t>(i));
        outer.folders.push_back(std::move(deep));
        deep = std::move(outer);
    }
    archive.root.folders = {loop, deep};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    EXPECT_EQ(a.folders[1].unreadableSubfolders, 1);
    // The root and Loop are 2 folders, and the chain adds kMaxFolderDepth - 1 because the root
    // takes up the first level. The last folder followed counts its cut-off child as unreadable,
    // so the loss is marked.
    EXPECT_EQ(a.folders.size(), static_cast<std::size_t>(2 + kMaxFolderDepth - 1));
    EXPECT_EQ(a.folders.back().unreadableSubfolders, 1);
}

TEST_F(FakeArchive, PagesOf100KeepOneCachedFolderItem) {
    fakepff::Node big = Folder("Big", 0x8022);
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    for (int i = 0; i < 250; ++i) big.messages.push_back(Mail("m" + std::to_string(i)));
    VT_STRING_WARNINGS_ON
    big.messages[5].type = 7;  // not mail: a position without an entry
    big.messages[6].faults["open"] = fakepff::Fault::kFail;
    fakepff::Node other = Folder("Other", 0x8042);
    other.messages = {Mail("o")};
    archive.root.folders = {big, other};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    const int fetchesBefore = archive.subFolderFetches.load();
    std::vector<int> nexts;
    std::size_t entries = 0;
    // next counts positions and not entries. The first page covers positions 0 to 99 but holds 98
    // entries, as 5 and 6 give none; going on from the number of entries would read some positions
    // twice.
    for (int start = 0; start < 250;) {
        int next = -1;
        std::vector<PstMessageInfo> page;
        ASSERT_TRUE(a.LoadMessagePage(1, start, 100, &next, page, error, true)) << error;
        nexts.push_back(next);
        entries += page.size();
        a.AppendFolderMessages(1, page, next);
        start = next;
    }
    EXPECT_EQ(nexts, (std::vector<int>{100, 200, 250}));
    EXPECT_EQ(entries, 248u);
    EXPECT_EQ(archive.subFolderFetches.load() - fetchesBefore, 1);  // opened once for three pages
    EXPECT_EQ(archive.liveItems.load(), 1);                         // the cached folder item
    // Entries 0 to 4 are positions 0 to 4, then 5 and 6 are skipped. Index in the list and ordinal
    // in the folder differ from here on, and only the ordinal finds the item again.
    EXPECT_EQ(a.messages[5].ordinal, 7);

    // Another folder's page releases the first cached item.
    int next = 0;
    std::vector<PstMessageInfo> page;
    ASSERT_TRUE(a.LoadMessagePage(2, 0, 100, &next, page, error, true));
    // Still one item: the new folder's item has taken the place of the old one, which was freed.
    EXPECT_EQ(archive.liveItems.load(), 1);
    EXPECT_EQ(a.cachedFolderIndex, 2);
    // A start at or past the count returns at once.
    page.clear();
    ASSERT_TRUE(a.LoadMessagePage(2, 5, 100, &next, page, error, true));
    // next stays at the given start, so a caller that loops on it sees no progress and an empty
    // page.
    EXPECT_EQ(next, 5);
    EXPECT_TRUE(page.empty());
    a.ReleaseCachedFolder();
    EXPECT_EQ(archive.liveItems.load(), 0);
    EXPECT_EQ(archive.liveErrors.load(), 0);
    EXPECT_FALSE(a.LoadMessagePage(9, 0, 100, &next, page, error, true));
    EXPECT_EQ(error, "Invalid folder index.");
}

TEST_F(FakeArchive, AppendsAreCountedOnceAndLoadAllEndsWithAnEmptyPage) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    for (int i = 0; i < 3; ++i) inbox.messages.push_back(Mail("m" + std::to_string(i)));
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    int next = 0;
    std::vector<PstMessageInfo> page;
    ASSERT_TRUE(a.LoadMessagePage(1, 0, 2, &next, page, error, true));
    EXPECT_EQ(a.AppendFolderMessages(1, page, next), 0);
    // The folder has already moved on to position 2, so a page delivered twice adds nothing.
    a.AppendFolderMessages(1, page, next);  // the same page again
    EXPECT_EQ(a.messages.size(), 2u);
    EXPECT_EQ(a.GetLoadedMessageCount(1), 2);
    // Two messages are loaded, but a lazy open has not counted them, so nothing yet says that two
    // is all.
    EXPECT_FALSE(a.IsFolderFullyLoaded(1));  // count unknown
    // Goes on from position 2. As the count is unknown, an empty page is what tells it that the
    // folder is done.
    ASSERT_TRUE(a.LoadAllFolderMessages(1, error)) << error;
    EXPECT_TRUE(a.IsFolderFullyLoaded(1));
    EXPECT_EQ(a.GetFolderMessageIndices(1), (std::vector<int>{0, 1, 2}));
    // A folder index out of range counts as loaded with 0 messages, so a caller has nothing to
    // wait for.
    EXPECT_TRUE(a.IsFolderFullyLoaded(-1));
    EXPECT_EQ(a.GetLoadedMessageCount(-1), 0);
    EXPECT_EQ(a.GetFolderMessageCount(1), 3);
    a.Close();
    EXPECT_EQ(a.GetFolderMessageCount(0), 0);
}

TEST_F(FakeArchive, ListEntriesCarryTheirPropertiesAndDamage) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    // The stored subject begins with two control characters, which must be gone from the list
    // entry.
    fakepff::Node m = Mail(std::string("\x01\x05Re: hi", 8), 0x200024);
    // The 0x10 bit of property 0x0E07 makes hasAttachments true. With 0x0E06 erased, the time has
    // to come from 0x0039, here 42.
    m.props.u32[0x0E07] = 0x10;
    m.props.times.erase(0x0E06);
    m.props.times[0x0039] = 42;
    // No properties at all: the entry is still listed, but marked with kNoProperties. The next
    // node has a single time, and that is enough to avoid the mark.
    fakepff::Node empty;
    empty.type = 12;
    fakepff::Node timeOnly;
    timeOnly.type = 11;
    timeOnly.props.times[0x0E06] = 5;
    inbox.messages = {m, empty, timeOnly};
    archive.root.folders = {inbox};
    PstArchive a;
    // Set before the messages are loaded, since the count is taken while the list entries are
    // built.
    a.countAttachments = true;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    ASSERT_TRUE(a.LoadAllFolderMessages(1, error));
    ASSERT_EQ(a.messages.size(), 3u);
    EXPECT_EQ(a.messages[0].subject, "Re: hi");
    EXPECT_TRUE(a.messages[0].hasAttachments);
    EXPECT_EQ(a.messages[0].attachmentCount, 0);  // flag says yes, the table is empty
    EXPECT_EQ(a.messages[0].time, 42u);
    EXPECT_EQ(a.messages[0].nodeId, 0x200024u);
    EXPECT_EQ(a.messages[0].size, 1000u);
    EXPECT_EQ(a.messages[1].flags, damage::kNoProperties);
    EXPECT_EQ(a.messages[1].itemType, 12);
    EXPECT_EQ(a.messages[1].attachmentCount, 0);
    EXPECT_EQ(a.messages[2].flags, 0u);
}

TEST_F(FakeArchive, BrokenChainIsMendedByIdentifierOrLogged) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    fakepff::Node sub = Folder("Sub", 0x8042);
    sub.messages = {Mail("deep")};
    inbox.folders = {Folder("First", 0x8062), sub};
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    ASSERT_EQ(Names(a).back(), L"Top\\Inbox\\Sub");
    // Sub is folder 3 and is reached by position through ordinals 0 and 1. With Inbox broken the
    // very first step fails, and only the search for identifier 0x8042 still leads there.
    archive.root.folders[0].faults["open"] = fakepff::Fault::kFail;  // Inbox no longer opens by position
    int next = 0;
    std::vector<PstMessageInfo> page;
    // The last argument is false here, so the folder item is not kept, and the test can expect no
    // live items at its end.
    ASSERT_TRUE(a.LoadMessagePage(3, 0, 100, &next, page, error, false)) << error;
    EXPECT_EQ(page.size(), 1u);
    EXPECT_NE(Log().find("resolve_by_nid | folder_index=3 nid=0x00008042 step=sub_folder level=0 ordinal=0 - chain "
                         "broken, reached the folder by identifier"),
              std::string::npos);
    // With both ways gone the load fails, and the log line carries the whole chain of ordinals and
    // the step that broke.
    archive.root.folders[0].folders[1].id = 0x7777;  // the identifier is gone too
    EXPECT_FALSE(a.LoadMessagePage(3, 0, 100, &next, page, error, false));
    EXPECT_EQ(error, "Folder item unavailable.");
    EXPECT_NE(Log().find("xfa_resolve_fail | folder_index=3 folders=4 depth=2 ordinals=[0,1] step=sub_folder level=0 "
                         "ordinal=0"),
              std::string::npos);
    EXPECT_EQ(archive.liveItems.load(), 0);
}

TEST_F(FakeArchive, FullReadsGoBeforePageLoadsAndCallsNeverOverlap) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    // GCC 12 at -O3 warns falsely inside std::string here (see platform/gcc_warnings.h).
    VT_STRING_WARNINGS_OFF
    for (int i = 0; i < 50; ++i) inbox.messages.push_back(Mail("m" + std::to_string(i)));
    VT_STRING_WARNINGS_ON
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    ASSERT_TRUE(a.LoadAllFolderMessages(1, error));

    // A pending full read holds page loading back until it is done.
    a.busy.fetch_add(1);
    // Runs on its own thread because the call has to block: busy is above 0, as if a full read
    // were waiting.
    auto pageDone = std::async(std::launch::async, [&a] {
        int next = 0;
        std::vector<PstMessageInfo> page;
        std::string e;
        return a.LoadMessagePage(1, 0, 100, &next, page, e, true);
    });
    EXPECT_EQ(pageDone.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait for a page load that is itself still
    // waiting.
    a.busy.fetch_sub(1);
    EXPECT_TRUE(pageDone.get());

    // Readers, a pager and the window's appends at once: the library sees
    // one call at a time and the folder records stay whole.
    const std::vector<PstMessageInfo> entries = a.messages;
    std::thread pager([&a] {
        for (int round = 0; round < 20; ++round) {
            int next = 0;
            std::vector<PstMessageInfo> page;
            std::string e;
            a.LoadMessagePage(1, 0, 100, &next, page, e, true);
            a.GetFolderMessageCount(1);
        }
    });
    std::thread window([&a, &entries] {
        for (int round = 0; round < 20; ++round) {
            // Hands in the same 50 entries each time. They are already in the list, so this
            // stresses the locking while the number of messages must not grow.
            a.AppendFolderMessages(1, entries, 50);
            a.IsFolderFullyLoaded(1);
            a.GetFolderMessageIndices(1);
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The readers use the entries copied beforehand and not a.messages, which the window
        // thread may be working on.
        readers.emplace_back([&a, &entries] {
            for (const auto& info : entries) {
                PstMessage m;
                std::string e;
                EXPECT_TRUE(a.ReadMessage(info, m, e)) << e;
            }
        });
    }
    // All threads must be joined before a.messages is read directly, as that access takes no lock.
    pager.join();
    window.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(a.messages.size(), 50u);  // pages already in are not appended again
    // A peak of 1 shows that calls from five threads were made one after another. busy back at 0
    // shows that each read took its own announcement back; a leftover would block page loading for
    // good.
    EXPECT_EQ(archive.maxCallsInFlight.load(), 1);
    EXPECT_EQ(a.busy.load(), 0);
}

TEST_F(FakeArchive, FaultWhilePagingFailsThePageCleanly) {
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a"), Mail("b")};
    // The first message can be read, but the crash on the second fails the page as a whole, and
    // LoadAllFolderMessages is then refused too.
    inbox.messages[1].faults["message_get_entry_value_utf8_string_size"] = fakepff::Fault::kCrash;
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    int next = 0;
    std::vector<PstMessageInfo> page;
    EXPECT_FALSE(a.LoadMessagePage(1, 0, 100, &next, page, error, true));
    EXPECT_EQ(error, "The archive library failed on damaged data in this file; close and open it again.");
    EXPECT_TRUE(a.IsFaulted());
    EXPECT_NE(Log().find("0xc0000005 in message_page"), std::string::npos);
    EXPECT_FALSE(a.LoadAllFolderMessages(1, error));
    a.Close();  // and the process goes on
}

TEST_F(FakeArchive, AfterAFaultNothingIsHandedBackToTheLibrary) {
    // Once the library faulted, releasing the cached folder item, the items
    // of the read and the file itself would run through its broken state:
    // each of those calls crashes here if it is made.
    fakepff::Node inbox = Folder("Inbox", 0x8022);
    inbox.messages = {Mail("a"), Mail("b")};
    inbox.messages[1].faults["message_get_plain_text_body_size"] = fakepff::Fault::kCrash;
    archive.root.folders = {inbox};
    PstArchive a;
    std::string error;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    int next = 0;
    std::vector<PstMessageInfo> page;
    // The last argument keeps the Inbox item cached, which leaves an item that ReleaseCachedFolder
    // would normally free.
    ASSERT_TRUE(a.LoadMessagePage(1, 0, 100, &next, page, error, true)) << error;
    ASSERT_EQ(page.size(), 2u);
    // Set only after the page is loaded, because a normal load frees its message items and would
    // run into this crash itself.
    for (fakepff::Node* n : {&archive.root.folders[0], &archive.root.folders[0].messages[1]}) {
        n->faults["item_free"] = fakepff::Fault::kCrash;
    }
    PstMessage m;
    // The crash comes while the body is fetched. The read still succeeds with what it has, but the
    // archive is faulted from then on.
    EXPECT_TRUE(a.ReadMessage(page[1], m, error)) << error;
    EXPECT_TRUE(a.IsFaulted());
    archive.fileFaults["file_close"] = fakepff::Fault::kCrash;
    // Both calls now only clear the engine's own state. The items and the file stay with the
    // library, a leak accepted in place of a second crash.
    a.ReleaseCachedFolder();
    a.Close();
    EXPECT_FALSE(a.isOpen);
    EXPECT_TRUE(a.folders.empty());

    // A walk that faulted leaves its root item and the file alone too.
    archive.fileFaults.clear();
    archive.root.folders[0].faults.clear();
    archive.root.faults["item_free"] = fakepff::Fault::kCrash;
    // The same rule for a fault during Open, when the walk still holds the root item and no page
    // was ever loaded.
    archive.root.folders[0].faults["folder_get_number_of_sub_folders"] = fakepff::Fault::kCrash;
    ASSERT_TRUE(OpenIt(a, error)) << error;
    EXPECT_TRUE(a.IsFaulted());
    archive.fileFaults["file_close"] = fakepff::Fault::kCrash;
    a.Close();

    // The item_free and file_close faults have to go as well, since a sound archive does free its
    // items and close its file again.
    archive.fileFaults.clear();
    archive.root.faults.clear();
    archive.root.folders[0].faults.clear();
    archive.root.folders[0].messages[1].faults.clear();
    ASSERT_TRUE(OpenIt(a, error)) << error;  // a fresh open works again
    EXPECT_FALSE(a.IsFaulted());
    ASSERT_TRUE(a.LoadMessagePage(1, 0, 100, &next, page, error, true)) << error;
    a.Close();
}
