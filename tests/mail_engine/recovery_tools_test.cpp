// The recovery options on real archives read by Debian's library: damaged
// copies of the fixtures (a folder cut out of the folder tree, messages
// deleted from the indexes) give their lost mail back below "Recovered
// Items", which pffexport's recovery export confirms; with the options off
// the same copies read as they did, and undamaged archives get no such
// folder. Debian's library has no parent identifiers, so nothing is
// rebuilt below "Recovered Items" and "Lost&Found" never appears there.
#include "pst_damage.h"

#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "mail_engine/recovery.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name) { return fs::path(VT_FIXTURES_DIR) / "pst" / name; }

// The subjects of the mails pffexport's recovery export writes (orphan and
// recovered items), one per exported message.
std::multiset<std::string> PeerRecoveredSubjects(const fs::path& pst, const fs::path& work) {
    fs::remove_all(work / "peer.orphans");
    fs::remove_all(work / "peer.recovered");
    const std::string command =
        "cd '" + work.string() + "' && timeout 60 pffexport -q -m recovered -t peer '" + pst.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::multiset<std::string> subjects;
    for (const char* kind : {"peer.orphans", "peer.recovered"}) {
        if (!fs::exists(work / kind)) continue;
        for (const auto& e : fs::directory_iterator(work / kind)) {
            const fs::path headers = e.path() / "OutlookHeaders.txt";
            if (e.path().filename().string().rfind("Message", 0) != 0 || !fs::exists(headers)) continue;
            std::istringstream in(vt_test::ReadFile(headers));
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("Subject:", 0) != 0) continue;
                const auto start = line.find_first_not_of('\t', 8);
                subjects.insert(start == std::string::npos ? std::string() : line.substr(start));
            }
        }
    }
    return subjects;
}

struct Reading {
    std::vector<std::wstring> folders;                  // paths in list order
    std::map<std::uint32_t, PstMessageInfo> byNode;     // every listed message
    std::map<std::uint32_t, PstMessage> full;           // its full read
};

// Opens the file, lists every folder and reads every message.
Reading ReadAll(PstArchive& archive, const fs::path& pst, bool recover) {
    archive.recoverOnOpen = recover;
    archive.buildRecoveredFolder = recover;
    std::string error;
    Reading r;
    EXPECT_TRUE(archive.Open(pst.wstring().c_str(), error, true)) << error;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
        r.folders.push_back(archive.folders[static_cast<std::size_t>(f)].path);
        EXPECT_TRUE(archive.LoadAllFolderMessages(f, error)) << error;
    }
    for (const PstMessageInfo& m : archive.messages) {
        r.byNode[m.nodeId] = m;
        PstMessage message;
        EXPECT_TRUE(archive.ReadMessage(m, message, error)) << error;
        r.full[m.nodeId] = message;
    }
    return r;
}

class RecoveryOnRealArchives : public ::testing::Test {
protected:
    void SetUp() override { detail::SetLogFilePathForTesting(LogPath().wstring()); }
    fs::path LogPath() const { return dir.path() / "tallowgate.log"; }
    std::string Log() const { return vt_test::ReadFile(LogPath()); }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir.path() / name;
        vt_test::WriteFile(p, bytes);
        return p;
    }

    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
};

// The mail of "Drafts" (0x8122) in support.pst, and the two messages that
// the deletion case removes: one of Drafts, one of the folder 0x8242.
constexpr std::uint32_t kDrafts = 0x8122;
constexpr std::uint32_t kDeletedA = 0x200044;
constexpr std::uint32_t kDeletedB = 0x2000e4;

}  // namespace

TEST_F(RecoveryOnRealArchives, UndamagedArchivesGetNoRecoveredItems) {
    for (const char* name : {"support.pst", "submessage.pst", "outlook2019.pst", "unsent_email.pst"}) {
        SCOPED_TRACE(name);
        PstArchive plain, recovering;
        const Reading off = ReadAll(plain, Fixture(name), false);
        const Reading on = ReadAll(recovering, Fixture(name), true);
        EXPECT_EQ(on.folders, off.folders);
        EXPECT_EQ(on.byNode.size(), off.byNode.size());
        EXPECT_EQ(recovering.recoveredFolderIndex, -1);
        EXPECT_EQ(recovering.recoveredMailCount, 0);
    }
    // The scan ran each time: what it found is still in the tree.
    EXPECT_NE(Log().find("recover_scan | flags=0x01 items="), std::string::npos) << Log();
}

TEST_F(RecoveryOnRealArchives, DeletedMailThatAnArchiveStillHoldsComesBack) {
    // four_nesting_levels.pst keeps earlier copies of its attached messages
    // in free space: the scan finds them outside the tree, and pffexport's
    // recovery export (which also lists what is still in the tree) has
    // each of them.
    const fs::path pst = Fixture("four_nesting_levels.pst");
    PstArchive plain, recovering;
    const Reading off = ReadAll(plain, pst, false);
    const Reading on = ReadAll(recovering, pst, true);
    ASSERT_EQ(on.folders.size(), off.folders.size() + 1);
    EXPECT_EQ(std::vector<std::wstring>(on.folders.begin(), on.folders.end() - 1), off.folders);
    EXPECT_EQ(on.folders.back(), kRecoveredItemsName);
    std::multiset<std::string> peer = PeerRecoveredSubjects(pst, dir.path());
    int found = 0;
    for (const auto& [node, m] : on.byNode) {
        if (m.folderIndex != recovering.recoveredFolderIndex) continue;
        ++found;
        EXPECT_EQ(off.byNode.count(node), 0u) << m.subject;
        const auto match = peer.find(m.subject);
        ASSERT_NE(match, peer.end()) << m.subject;
        peer.erase(match);
        EXPECT_EQ(on.full.at(node).subject, m.subject);
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(found, recovering.recoveredMailCount);
}

TEST_F(RecoveryOnRealArchives, AFolderCutOutOfTheTreeComesBackAsOrphans) {
    PstArchive original;
    const Reading before = ReadAll(original, Fixture("support.pst"), false);
    std::multiset<std::string> draftSubjects;
    std::set<std::uint32_t> draftNodes;
    int draftsIndex = -1;
    for (const PstFolderInfo& f : original.folders) {
        if (f.nodeId == kDrafts) draftsIndex = f.index;
    }
    ASSERT_GE(draftsIndex, 0);
    for (const auto& [node, m] : before.byNode) {
        if (m.folderIndex != draftsIndex) continue;
        draftSubjects.insert(m.subject);
        draftNodes.insert(node);
    }
    ASSERT_EQ(draftNodes.size(), 6u);

    pst_damage::UnicodePst pst(vt_test::ReadFile(Fixture("support.pst")));
    pst.SetParent(kDrafts, 0x7FFFE2);  // a parent that does not exist
    const fs::path damaged = Write("cut-folder.pst", pst.Bytes());
    EXPECT_EQ(PeerRecoveredSubjects(damaged, dir.path()), draftSubjects);

    // Recovery off: the tree without Drafts, as the damaged file reads.
    PstArchive plain;
    const Reading off = ReadAll(plain, damaged, false);
    std::vector<std::wstring> expectedTree = before.folders;
    expectedTree.erase(expectedTree.begin() + draftsIndex);
    EXPECT_EQ(off.folders, expectedTree);
    for (std::uint32_t node : draftNodes) EXPECT_EQ(off.byNode.count(node), 0u);
    EXPECT_EQ(plain.recoveredFolderIndex, -1);

    // Recovery on: the same tree, then "Recovered Items" with Drafts' mail,
    // each read in full as it was read from the undamaged file.
    PstArchive recovering;
    const Reading on = ReadAll(recovering, damaged, true);
    ASSERT_EQ(on.folders.size(), off.folders.size() + 1);
    EXPECT_EQ(std::vector<std::wstring>(on.folders.begin(), on.folders.end() - 1), off.folders);
    EXPECT_EQ(on.folders.back(), kRecoveredItemsName);
    EXPECT_EQ(recovering.recoveredFolderIndex, static_cast<int>(off.folders.size()));
    EXPECT_EQ(recovering.lostAndFoundIndex, -1);
    EXPECT_EQ(recovering.recoveredMailCount, 6);
    EXPECT_EQ(recovering.rejectedItemCount, 0);
    EXPECT_GE(recovering.orphanItemCount, 6);
    const PstFolderInfo& folder = recovering.folders.back();
    EXPECT_EQ(folder.messageCount, 6);
    for (std::uint32_t node : draftNodes) {
        SCOPED_TRACE(node);
        ASSERT_EQ(on.byNode.count(node), 1u);
        const PstMessageInfo& m = on.byNode.at(node);
        EXPECT_EQ(m.folderIndex, recovering.recoveredFolderIndex);
        EXPECT_EQ(m.sourceKind, kSourceOrphan);
        EXPECT_EQ(m.flags & damage::kRecovered, damage::kRecovered);
        EXPECT_EQ(on.full.at(node).subject, before.full.at(node).subject);
        EXPECT_EQ(on.full.at(node).plainBody, before.full.at(node).plainBody);
        EXPECT_EQ(on.full.at(node).htmlBody, before.full.at(node).htmlBody);
    }
    char line[128];
    std::snprintf(line, sizeof line, "recover | orphans=%d scanned=%d mail=6 rejected=0 folders=0 lost_found=no ms=",
                  recovering.orphanItemCount, recovering.recoveredItemCount);
    EXPECT_NE(Log().find(line), std::string::npos) << line << "\n" << Log();
}

TEST_F(RecoveryOnRealArchives, MessagesDeletedFromTheIndexesComeBackFromTheScan) {
    PstArchive original;
    const Reading before = ReadAll(original, Fixture("support.pst"), false);
    ASSERT_EQ(before.byNode.count(kDeletedA), 1u);
    ASSERT_EQ(before.byNode.count(kDeletedB), 1u);

    pst_damage::UnicodePst pst(vt_test::ReadFile(Fixture("support.pst")));
    pst.Delete(kDeletedA);
    pst.Delete(kDeletedB);
    const fs::path damaged = Write("deleted.pst", pst.Bytes());

    PstArchive plain;
    const Reading off = ReadAll(plain, damaged, false);
    EXPECT_EQ(off.folders, before.folders);
    EXPECT_EQ(off.byNode.size(), before.byNode.size() - 2);
    EXPECT_EQ(off.byNode.count(kDeletedA) + off.byNode.count(kDeletedB), 0u);

    PstArchive recovering;
    const Reading on = ReadAll(recovering, damaged, true);
    ASSERT_EQ(on.folders.size(), before.folders.size() + 1);
    EXPECT_EQ(on.folders.back(), kRecoveredItemsName);
    EXPECT_GE(recovering.recoveredItemCount, 2);
    EXPECT_EQ(recovering.recoveredMailCount, 2);
    EXPECT_EQ(recovering.folders.back().messageCount, 2);
    for (std::uint32_t node : {kDeletedA, kDeletedB}) {
        SCOPED_TRACE(node);
        ASSERT_EQ(on.byNode.count(node), 1u);
        EXPECT_EQ(on.byNode.at(node).sourceKind, kSourceRecovered);
        EXPECT_EQ(on.full.at(node).subject, before.full.at(node).subject);
        EXPECT_EQ(on.full.at(node).plainBody, before.full.at(node).plainBody);
        EXPECT_EQ(on.full.at(node).senderAddress, before.full.at(node).senderAddress);
    }
    // Every other message is where it was.
    for (const auto& [node, m] : off.byNode) {
        ASSERT_EQ(on.byNode.count(node), 1u);
        EXPECT_EQ(on.byNode.at(node).folderIndex, m.folderIndex);
    }
    char line[96];
    std::snprintf(line, sizeof line, "recover_scan | flags=0x01 items=%d ms=", recovering.recoveredItemCount);
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    EXPECT_NE(Log().find("out_of_tree | recovered: items="), std::string::npos);

    // The folder alone, without the scan, has nothing to place.
    PstArchive folderOnly;
    folderOnly.buildRecoveredFolder = true;
    std::string error;
    ASSERT_TRUE(folderOnly.Open(damaged.wstring().c_str(), error, true)) << error;
    EXPECT_EQ(folderOnly.recoveredFolderIndex, -1);
    EXPECT_EQ(folderOnly.folders.size(), before.folders.size());
}

TEST_F(RecoveryOnRealArchives, ZeroedTablePagesReadAsBeforeWithOnlyLostMailAdded) {
    // Pages that hold folder, sub-folder and contents tables, zeroed one at
    // a time: with recovery on, the tree reads as it does with recovery
    // off, and whatever comes below "Recovered Items" is mail the tree no
    // longer lists.
    const std::map<std::string, std::vector<std::size_t>> chosen = {
        {"four_nesting_levels.pst", {38, 52, 53, 59, 65}},
        {"submessage.pst", {37, 38, 41, 42, 43}},
        {"support.pst", {37, 41, 44}},
    };
    for (const auto& [name, pages] : chosen) {
        const std::string original = vt_test::ReadFile(Fixture(name.c_str()));
        for (std::size_t page : pages) {
            SCOPED_TRACE(name + " page " + std::to_string(page));
            std::string copy = original;
            copy.replace(page * 512, 512, std::string(512, '\0'));
            const fs::path damaged = Write("zeroed.pst", copy);
            PstArchive plain, recovering;
            std::string error;
            const bool opens = plain.Open(damaged.wstring().c_str(), error, true);
            plain.Close();
            recovering.recoverOnOpen = true;
            ASSERT_EQ(recovering.Open(damaged.wstring().c_str(), error, true), opens) << error;
            if (!opens) continue;
            const Reading off = ReadAll(plain, damaged, false);
            const Reading on = ReadAll(recovering, damaged, true);
            ASSERT_GE(on.folders.size(), off.folders.size());
            EXPECT_EQ(std::vector<std::wstring>(on.folders.begin(), on.folders.begin() + off.folders.size()),
                      off.folders);
            for (const auto& [node, m] : on.byNode) {
                if (m.folderIndex < static_cast<int>(off.folders.size())) {
                    EXPECT_EQ(off.byNode.count(node), 1u) << m.subject;
                } else {
                    EXPECT_EQ(off.byNode.count(node), 0u) << m.subject;
                    EXPECT_EQ(m.flags & damage::kRecovered, damage::kRecovered);
                }
            }
        }
    }
}
