// Items the folder tree no longer reaches, against the fake library: the
// recovery scan with its progress thread, "Recovered Items" with the
// rebuilt folders and "Lost&Found", and what is rejected or left alone.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/recovery.h"

#include "test_support.h"
#include "platform/gcc_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::FolderLines;
using fake_test::FolderSubjects;
using fake_test::Mail;
using fake_test::WithParent;

namespace {

// Plants items that the folder tree does not reach, opens the archive with recovery switched on or
// off, and checks the folders, messages, counters and log lines that result. An item's type, class
// and properties decide whether it is taken as mail, and its chain of parent ids decides where it
// is placed. A chain that ends at the top is rebuilt below "Recovered Items"; one that loops,
// breaks off or runs too long goes to "Lost&Found". The options must be set before the open,
// because recovery runs as part of it.
fakepff::Node Classed(fakepff::Node mail, const std::string& messageClass) {
    mail.props.strings[0x001A] = messageClass;
    return mail;
}

// The class makes the item pass as mail and the parent id decides its folder, so the two are set
// together.
fakepff::Node Note(const std::string& subject, std::uint32_t id, std::uint32_t parent) {
    return WithParent(Classed(Mail(subject, id), "IPM.Note"), parent);
}

// An empty string would still be a stored name, so the name is reset to none. The reader then
// makes one from the id in eight hex digits: 0x9022 becomes noname_00009022.
fakepff::Node NamelessFolder(std::uint32_t id, std::uint32_t parent) {
    fakepff::Node f = WithParent(Folder("", id), parent);
    f.name.reset();
    return f;
}

// Starts each test from a small healthy tree, Top with Inbox and Projects, to which the test adds
// lost items. The three tree folders take indexes 0 to 2, so "Recovered Items" gets 3 when it is
// built.
class Recovery : public fake_test::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        archive.root.folders.push_back(Folder("Projects", 0x8062));
        // PlantDamage lists the same id, 0x200004, among the orphans to show that an item the tree
        // still holds is not recovered a second time.
        AddMail(Mail("still listed", 0x200004));
    }

    // Orphans and recovered items of every kind the classification meets.
    void PlantDamage() {
        // Six items, of which two are new mail. Folders and the contact take up positions too, so
        // "under a rebuilt path" has ordinal 3.
        archive.orphans = {
            Note("straight to the top", 0x200024, 0x122),
            WithParent(Folder("Archive 2019", 0x9002), 0x8062),
            NamelessFolder(0x9022, 0x9002),
            Note("under a rebuilt path", 0x200044, 0x9022),
            [] {
                fakepff::Node contact = Mail("a contact", 0x200054);
                // Type 5 is not one of the mail types 11 and 12, so the contact is passed over and
                // not counted as rejected.
                contact.type = 5;
                return contact;
            }(),
            Note("still listed", 0x200004, 0x8022),  // the Inbox lists it
        };
        // Has a mail type but no properties and no body, so there is nothing to show and it is
        // rejected.
        fakepff::Node empty;
        empty.type = 11;
        empty.id = 0x2000c4;
        // Twelve items, eight of them mail. Loop A and Loop B name each other as parent, and
        // 0x9082 exists nowhere. "IPMNote" is rejected because no dot follows IPM, while IPM
        // alone, a REPORT or IPC class and a missing class pass. The last note shares its parent
        // with an orphan, so both lists must end up in one folder.
        archive.recovered = {
            WithParent(Folder("Loop A", 0x9042), 0x9062),
            WithParent(Folder("Loop B", 0x9062), 0x9042),
            Note("in a loop", 0x200064, 0x9042),
            Note("deleted long ago", 0x200084, 0x8042),
            Note("parent unknown", 0x2000a4, 0x9082),
            empty,
            WithParent(Classed(Mail("not mail", 0x2000e4), "IPMNote"), 0x122),
            WithParent(Classed(Mail("class IPM", 0x200104), "IPM"), 0x122),
            WithParent(Classed(Mail("a report", 0x200124), "REPORT.IPM.Note.NDR"), 0),
            WithParent(Classed(Mail("sharing", 0x200144), "IPC.Sharing"), 0x8022),
            WithParent(Mail("no class", 0x200164), 0x122),
            Note("beside its orphan sibling", 0x200184, 0x9022),
        };
    }

    // Either option leads to "Recovered Items": the first runs the scan and places what it finds
    // along with the orphans, the second places the orphans without a scan.
    void OpenWith(bool recoverOnOpen, bool buildFolder) {
        reader.recoverOnOpen = recoverOnOpen;
        reader.buildRecoveredFolder = buildFolder;
        Open();
    }

    // Returns a reference into the reader's list, valid until that list changes. An unknown
    // subject fails the test and falls back to the first entry; at() throws on an empty list where
    // an index would be undefined.
    const PstMessageInfo& Entry(const std::string& subject) {
        for (const auto& m : reader.messages) {
            if (m.subject == subject) return m;
        }
        ADD_FAILURE() << "no entry " << subject;
        return reader.messages.at(0);
    }

    // The number in angle brackets is the index of the parent folder, -1 for the top. Tree folders
    // show n=-1 after an open, while the synthetic ones already have their count.
    std::vector<std::string> TreeOnly() {
        return {"Top <-1> n=-1", "Top\\Inbox <0> n=-1", "Top\\Projects <0> n=-1"};
    }
};

}  // namespace

TEST_F(Recovery, LostItemsGetTheirFoldersBackBelowRecoveredItems) {
    PlantDamage();
    OpenWith(true, false);
    // Follow 0x200044: its parent 0x9022 lies in 0x9002, which lies in 0x8062, the live Projects
    // folder, so that path is repeated below "Recovered Items". The walk from Loop A reaches Loop
    // B, whose parent is Loop A again; it is cut there, which leaves Loop B on top.
    const std::vector<std::string> expected = {
        "Top <-1> n=-1",
        "Top\\Inbox <0> n=-1",
        "Top\\Projects <0> n=-1",
        "Recovered Items <0> n=5 synthetic",
        "Recovered Items\\Projects <3> n=0 synthetic",
        "Recovered Items\\Projects\\Archive 2019 <4> n=0 synthetic",
        "Recovered Items\\Projects\\Archive 2019\\noname_00009022 <5> n=2 synthetic",
        "Recovered Items\\Lost&Found <3> n=0 synthetic lost",
        "Recovered Items\\Lost&Found\\Loop B <7> n=0 synthetic lost",
        "Recovered Items\\Lost&Found\\Loop B\\Loop A <8> n=1 synthetic lost",
        "Recovered Items\\Lost&Found\\Deleted Items <7> n=1 synthetic lost",
        "Recovered Items\\Lost&Found\\noname_00009082 <7> n=1 synthetic lost",
    };
    EXPECT_EQ(FolderLines(reader), expected);
    EXPECT_EQ(reader.recoveredFolderIndex, 3);
    EXPECT_EQ(reader.lostAndFoundIndex, 7);
    EXPECT_EQ(reader.orphanItemCount, 6);
    EXPECT_EQ(reader.recoveredItemCount, 12);
    EXPECT_EQ(reader.recoveredMailCount, 10);
    // The empty item and the class IPMNote. The contact, the folders and the message still in the
    // tree are not mail that was turned down, so they stay out of this count.
    EXPECT_EQ(reader.rejectedItemCount, 2);
    // Seven folders stand for a node id: three under Projects' path and four under "Lost&Found".
    // The two containers have no node and are not in the map.
    EXPECT_EQ(reader.recoveryFolderByNodeId.size(), 7u);
    EXPECT_EQ(reader.recoveredFolderNames.at(0x9002), L"Archive 2019");
    // The map holds stored names, so a nameless folder has no entry even though its path shows a
    // made-up name.
    EXPECT_EQ(reader.recoveredFolderNames.count(0x9022), 0u);
    EXPECT_EQ(reader.recoveredParentByNodeId.at(0x9062), 0x9042u);
    for (const PstFolderInfo& f : reader.folders) {
        if (f.synthetic) {
            // Their messages were put in while the archive opened, so no later load may look for
            // them in the tree.
            EXPECT_TRUE(f.fullyLoaded) << WideToUtf8(f.path);
        }
    }
    EXPECT_EQ(reader.folders[6].nodeId, 0x9022u);
    EXPECT_EQ(reader.folders[3].nodeId, 0u);

    // Orphans first, then the scan's items, each in item order; the class
    // IPM alone, IPC., REPORT. and no class at all are mail.
    EXPECT_EQ(FolderSubjects(reader, 3), (std::vector<std::string>{"straight to the top", "class IPM", "a report",
                                                                    "sharing", "no class"}));
    EXPECT_EQ(FolderSubjects(reader, 6), (std::vector<std::string>{"under a rebuilt path", "beside its orphan sibling"}));
    EXPECT_EQ(FolderSubjects(reader, 9), std::vector<std::string>{"in a loop"});
    EXPECT_EQ(FolderSubjects(reader, 10), std::vector<std::string>{"deleted long ago"});
    EXPECT_EQ(FolderSubjects(reader, 11), std::vector<std::string>{"parent unknown"});
    const PstMessageInfo& orphan = Entry("under a rebuilt path");
    EXPECT_EQ(orphan.sourceKind, kSourceOrphan);
    EXPECT_EQ(orphan.ordinal, 3);
    EXPECT_TRUE(orphan.synthetic);
    EXPECT_EQ(orphan.flags & damage::kRecovered, damage::kRecovered);
    const PstMessageInfo& recovered = Entry("deleted long ago");
    EXPECT_EQ(recovered.sourceKind, kSourceRecovered);
    // The same ordinal as the orphan above: each source counts from 0 in its own list, so an entry
    // is identified by source kind and ordinal together.
    EXPECT_EQ(recovered.ordinal, 3);
    EXPECT_EQ(recovered.folderIndex, 10);

    const std::string log = Log();
    // The lines agree with the counters: 2 orphans and 8 scanned items make mail=10. Texts that
    // end in "ms=" stop there because the time varies.
    for (const char* line : {
             "recover_scan | flags=0x01 items=12 ms=",
             "out_of_tree | orphans: items=6 mail=2 in_tree=1",
             "out_of_tree | recovered: items=12 mail=8 in_tree=0",
             "recover_tree | parent chain loops at nid=0x00009042 - placed in Lost&Found",
             "recover | orphans=6 scanned=12 mail=10 rejected=2 folders=7 lost_found=yes ms=",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    // The entries read like any other, and a synthetic folder pages from
    // its own list; the Inbox lists the message the tree still holds once.
    const PstMessage m = Read(static_cast<std::size_t>(&recovered - reader.messages.data()));
    EXPECT_EQ(m.subject, "deleted long ago");
    EXPECT_EQ(m.plainBody, "Body of deleted long ago");
    EXPECT_TRUE(m.synthetic);
    std::string error;
    std::vector<PstMessageInfo> page;
    int next = -1;
    // The page may hold 100 entries and the folder has 2, so next ends at 2.
    ASSERT_TRUE(reader.LoadMessagePage(6, 0, 100, &next, page, error, true)) << error;
    EXPECT_EQ(next, 2);
    std::vector<std::string> walked;
    const auto collect = [&walked](const PstMessageInfo&, const PstMessage& full) {
        walked.push_back(full.plainBody);
        return true;
    };
    ASSERT_TRUE(reader.ReadFolderMessages(6, nullptr, collect, error)) << error;
    EXPECT_EQ(walked, (std::vector<std::string>{"Body of under a rebuilt path", "Body of beside its orphan sibling"}));
    ASSERT_TRUE(reader.LoadAllFolderMessages(1, error)) << error;
    EXPECT_EQ(FolderSubjects(reader, 1), std::vector<std::string>{"still listed"});
}

TEST_F(Recovery, WithRecoveryOffTheArchiveReadsAsBefore) {
    PlantDamage();
    OpenWith(false, false);
    EXPECT_EQ(FolderLines(reader), TreeOnly());
    EXPECT_EQ(archive.recoveryScans.load(), 0);
    EXPECT_EQ(reader.recoveredFolderIndex, -1);
    // The same six as with recovery on: orphans are counted at open even if nothing is done with
    // them.
    EXPECT_EQ(reader.orphanItemCount, 6);  // counted, not placed
    EXPECT_EQ(Log().find("recover"), std::string::npos);
    reader.Close();

    // The folder alone (no scan): only the orphans are placed, and the
    // tree's part of the list is unchanged.
    OpenWith(false, true);
    EXPECT_EQ(archive.recoveryScans.load(), 0);
    const std::vector<std::string> lines = FolderLines(reader);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), TreeOnly());
    EXPECT_EQ(lines[3], "Recovered Items <0> n=1 synthetic");
    EXPECT_EQ(reader.recoveredMailCount, 2);
    EXPECT_EQ(reader.recoveredItemCount, 0);
    // folders=3 are Projects, Archive 2019 and the nameless one. Of the two mails, one sits in
    // "Recovered Items" itself and the other at the end of that path.
    EXPECT_NE(Log().find("recover | orphans=6 scanned=0 mail=2 rejected=0 folders=3 lost_found=no ms="),
              std::string::npos)
        << Log();
}

TEST_F(Recovery, RecoveredItemsDisappearWhenNothingIsMail) {
    fakepff::Node empty;
    empty.type = 12;
    // A folder is rebuilt for the sake of mail inside it, so a lone folder yields nothing. The
    // empty item and the task are rejected, and the orphan is still listed in the tree, which
    // leaves no mail at all.
    archive.recovered = {Folder("only a folder", 0x9002), empty,
                         WithParent(Classed(Mail("a task", 0x200024), "Task"), 0x122)};
    archive.orphans = {Note("still listed", 0x200004, 0x8022)};
    OpenWith(true, true);
    EXPECT_EQ(FolderLines(reader), TreeOnly());
    EXPECT_EQ(reader.recoveredFolderIndex, -1);
    EXPECT_EQ(reader.rejectedItemCount, 2);
    EXPECT_NE(Log().find("recover | orphans=1 scanned=3 mail=0 rejected=2 folders=0 lost_found=no ms="),
              std::string::npos)
        << Log();

    // An archive without lost items gets no such folder and no line.
    archive.recovered.clear();
    archive.orphans.clear();
    OpenWith(true, true);
    EXPECT_EQ(FolderLines(reader), TreeOnly());
    // The first open logged orphans=1, so this text would match a line from the second open alone.
    EXPECT_EQ(Log().find("recover | orphans=0"), std::string::npos);
}

// Limits the climb through the parents, so that a very deep or damaged chain still ends, with its
// lower part kept.
TEST_F(Recovery, AParentChainLongerThanSixtyFourEndsInLostAndFound) {
    // Folders f0 (below the top) to f69, each below the one before.
    auto id = [](int k) { return static_cast<std::uint32_t>(0xA002 + 0x20 * k); };
    for (int k = 0; k < 70; ++k) {
        VT_STRING_WARNINGS_OFF
        archive.recovered.push_back(WithParent(Folder("f" + std::to_string(k), id(k)), k == 0 ? 0x122 : id(k - 1)));
        VT_STRING_WARNINGS_ON
    }
    // Without a mail at the bottom no folder of the chain would be built.
    archive.recovered.push_back(Note("deep down", 0x200024, id(69)));
    OpenWith(true, false);
    char line[128];
    std::snprintf(line, sizeof line, "recover_tree | parent chain longer than 64 at nid=0x%08x - placed in Lost&Found",
                  id(5));
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    const PstMessageInfo& deep = Entry("deep down");
    std::wstring expected = L"Recovered Items\\Lost&Found";
    for (int k = 6; k < 70; ++k) expected += L"\\f" + std::to_wstring(k);
    EXPECT_EQ(reader.folders.at(static_cast<std::size_t>(deep.folderIndex)).path, expected);
    EXPECT_EQ(reader.recoveryFolderByNodeId.size(), 64u);
}

TEST_F(Recovery, TheProgressThreadReportsTheScanAndCanStopIt) {
    archive.recovered = {Note("found", 0x200024, 0x122)};
    // Ten steps of 60 ms keep the scan busy for about 600 ms, long enough for progress to be
    // reported while it runs. The fake's total is steps times 100, hence 1000.
    archive.scanSteps = 10;
    archive.scanStepMillis = 60;
    // Progress arrives from a thread of its own during the scan, so the lists it fills are
    // guarded.
    std::mutex seenMutex;
    std::vector<std::string> stages;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> scans;
    reader.progress = [&](const char* stage, std::uint64_t done, std::uint64_t total) {
        std::lock_guard lock(seenMutex);
        stages.emplace_back(stage);
        if (std::string(stage) == "scan") scans.emplace_back(done, total);
        return true;
    };
    OpenWith(true, false);
    {
        // The block gives the lock back before the reader is used again; the callback takes the
        // same mutex, which is not recursive.
        std::lock_guard lock(seenMutex);
        ASSERT_FALSE(scans.empty());
        for (std::size_t i = 0; i < scans.size(); ++i) {
            EXPECT_EQ(scans[i].second, 1000u);
            if (i > 0) {
                // Equal values are fine, since two reports can fall within one step of the scan;
                // going backwards is not.
                EXPECT_GE(scans[i].first, scans[i - 1].first);
            }
        }
        EXPECT_NE(std::find(stages.begin(), stages.end(), "out_of_tree_shape"), stages.end());
        EXPECT_NE(std::find(stages.begin(), stages.end(), "out_of_tree_meta"), stages.end());
    }
    EXPECT_NE(Log().find("items=1 ms="), std::string::npos);
    EXPECT_NE(Log().find(" scanned=1000/1000"), std::string::npos) << Log();
    EXPECT_EQ(FolderSubjects(reader, 3), std::vector<std::string>{"found"});
    EXPECT_EQ(archive.abortSignals.load(), 0);
    reader.Close();

    // A progress function that says stop: the library is told to abort,
    // the scan ends early and nothing is recovered.
    reader.progress = [](const char* stage, std::uint64_t, std::uint64_t) { return std::string(stage) != "scan"; };
    OpenWith(true, false);
    EXPECT_TRUE(reader.abortRequested.load());
    EXPECT_GE(archive.abortSignals.load(), 1);
    // The item "found" is still planted, but an aborted scan delivers nothing, not even a partial
    // result.
    EXPECT_EQ(reader.recoveredItemCount, 0);
    EXPECT_EQ(reader.recoveredFolderIndex, -1);
    EXPECT_NE(Log().find("recover_scan | the recovery scan returned -1: the recovery scan was aborted"),
              std::string::npos)
        << Log();
}

TEST_F(Recovery, AFailedOrFaultingScanRecoversNothing) {
    archive.recovered = {Note("found", 0x200024, 0x122)};
    // A plain failure returns -1 with an error text and leaves the library usable, so the tree is
    // read as usual.
    archive.fileFaults["file_recover_items"] = fakepff::Fault::kFail;
    OpenWith(true, false);
    EXPECT_EQ(FolderLines(reader), TreeOnly());
    EXPECT_NE(Log().find("recover_scan | the recovery scan returned -1: fake failure in file_recover_items"),
              std::string::npos)
        << Log();
    reader.Close();

    // A fault inside the scan marks the archive: nothing of it is read
    // afterwards, so the open fails cleanly.
    archive.fileFaults["file_recover_items"] = fakepff::Fault::kCrash;
    reader.recoverOnOpen = true;
    fake_test::InstallArchive(&archive);
    std::string error;
    // Calls the reader directly because this open is expected to fail, and its error text is
    // checked.
    EXPECT_FALSE(reader.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, true));
    EXPECT_EQ(error, "Nothing could be read from this file.");
    const std::string log = Log();
    EXPECT_NE(log.find("in recover_scan - the damaged item was skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("recover_scan | the recovery scan returned 0: no message from libpff"), std::string::npos);
    EXPECT_NE(log.find("recover | the recovery scan hit a structural exception - nothing recovered"),
              std::string::npos);
    EXPECT_NE(log.find("tree | root folder unreachable - continuing on the recovery scan alone"), std::string::npos);
}

TEST_F(Recovery, WithoutARootFolderTheScanAloneOpensTheArchive) {
    archive.recovered = {Note("all that is left", 0x200024, 0x8022)};
    archive.fileFaults["file_get_root_folder"] = fakepff::Fault::kFail;
    fake_test::InstallArchive(&archive);
    std::string error;
    // With no scan asked for, a missing root folder leaves nothing to list and the open fails.
    EXPECT_FALSE(reader.Open(fake_test::DummyArchiveFile(dir.path()).wstring().c_str(), error, true));
    EXPECT_EQ(error, "No root folder in PST.");

    OpenWith(true, false);
    // With no tree above it, "Recovered Items" becomes the first folder, with parent -1, and its
    // mail reads normally.
    EXPECT_EQ(FolderLines(reader), std::vector<std::string>{"Recovered Items <-1> n=1 synthetic"});
    EXPECT_EQ(Read(0).plainBody, "Body of all that is left");
    EXPECT_NE(Log().find("tree | root folder unreachable - continuing on the recovery scan alone"),
              std::string::npos);
}
