// Damaged copies of the real fixtures (pages zeroed where the folder and
// contents tables live, files cut short, bytes flipped), each read by the
// engine and by pffexport: every folder and every message that pffexport
// still reads is in our lists with its subject, and every damage we meet
// is marked and logged.
#include "mail_engine/archive.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

struct PeerRead {
    bool ran = false;                               // pffexport ended normally
    std::map<std::uint32_t, std::string> folders;   // identifier -> name
    std::map<std::uint32_t, std::string> messages;  // identifier -> subject, for mails directly in a folder
};

// The subject line of an exported message's OutlookHeaders.txt.
std::string ExportedSubject(const fs::path& messageDir) {
    std::istringstream in(vt_test::ReadFile(messageDir / "OutlookHeaders.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Subject:", 0) != 0) continue;
        const auto start = line.find_first_not_of('\t', 8);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::string();
}

// pffexport's log: "Processing folder: N (identifier: I) in path: P" and
// "Saving folder with name: X as: Y" name a folder and its directory;
// "Processing email: N (identifier: I) in path: P" with P a folder's
// directory is a mail of that folder (attached mails have paths below a
// message), and the next "Created directory:" line is where it went.
PeerRead ReadWithPffexport(const fs::path& pst, const fs::path& work) {
    PeerRead out;
    fs::remove_all(work / "peer.export");
    const fs::path log = work / "peer.log";
    fs::remove(log);
    const std::string command = "cd '" + work.string() + "' && timeout 60 pffexport -q -m items -t peer -l '" +
                                log.string() + "' '" + pst.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    out.ran = WIFEXITED(status) && WEXITSTATUS(status) < 124;
    std::map<std::string, bool> folderDirs;
    std::istringstream in(vt_test::ReadFile(log));
    std::string line;
    std::uint32_t pendingFolder = 0;
    std::string pendingPath;
    std::uint32_t pendingMail = 0;
    auto identifier = [](const std::string& l) {
        return static_cast<std::uint32_t>(std::stoul(l.substr(l.find("(identifier: ") + 13)));
    };
    while (std::getline(in, line)) {
        const auto pathAt = line.find(") in path: ");
        if (line.rfind("Processing folder: ", 0) == 0 && pathAt != std::string::npos) {
            pendingFolder = identifier(line);
            pendingPath = line.substr(pathAt + 11);
        } else if (line.rfind("Saving folder with name: ", 0) == 0 && pendingFolder != 0) {
            const auto as = line.rfind(" as: ");
            out.folders[pendingFolder] = line.substr(25, as - 25);
            folderDirs[pendingPath + line.substr(as + 5) + "/"] = true;
            pendingFolder = 0;
        } else if (line.rfind("Processing email: ", 0) == 0 && pathAt != std::string::npos) {
            pendingMail = folderDirs.count(line.substr(pathAt + 11)) != 0 ? identifier(line) : 0;
        } else if (line.rfind("Created directory: ", 0) == 0 && pendingMail != 0) {
            std::string dir = line.substr(19);
            if (!dir.empty() && dir.back() == '.') dir.pop_back();
            out.messages[pendingMail] = ExportedSubject(work / dir);
            pendingMail = 0;
        }
    }
    return out;
}

struct DamageCase {
    std::string label;
    std::string bytes;
};

std::vector<DamageCase> MakeCases(const std::string& name, const std::vector<std::size_t>& pages) {
    const std::string original = vt_test::ReadFile(fs::path(VT_FIXTURES_DIR) / "pst" / name);
    std::vector<DamageCase> cases;
    // Pages that hold folder, sub-folder and contents tables.
    for (std::size_t page : pages) {
        std::string copy = original;
        copy.replace(page * 512, 512, std::string(512, '\0'));
        cases.push_back({name + ": page " + std::to_string(page) + " zeroed", copy});
    }
    for (std::size_t length : {original.size() / 2, original.size() * 3 / 4, original.size() - 512}) {
        cases.push_back({name + ": cut to " + std::to_string(length) + " bytes", original.substr(0, length)});
    }
    std::mt19937 random(static_cast<unsigned>(original.size()));
    for (int round = 0; round < 4; ++round) {
        std::string copy = original;
        std::uniform_int_distribution<std::size_t> where(512, copy.size() - 1);
        for (int k = 0; k < 16; ++k) copy[where(random)] ^= static_cast<char>(1 + random() % 255);
        cases.push_back({name + ": bytes flipped, round " + std::to_string(round), copy});
    }
    return cases;
}

}  // namespace

TEST(DamagedTables, NothingThatPffexportReadsIsDroppedAndEveryDamageIsMarked) {
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const fs::path logFile = dir.path() / "tallowgate.log";
    detail::SetLogFilePathForTesting(logFile.wstring());
    const std::map<std::string, std::vector<std::size_t>> chosen = {
        {"four_nesting_levels.pst", {38, 52, 53, 59, 65}},
        {"submessage.pst", {37, 38, 41, 42, 43}},
        {"support.pst", {37, 41, 44}},
        {"outlook2019.pst", {42, 658, 659}},
    };
    int marked = 0;
    int peerMessages = 0;
    for (const auto& [name, pages] : chosen) {
        for (const DamageCase& c : MakeCases(name, pages)) {
            SCOPED_TRACE(c.label);
            const fs::path file = dir.path() / "damaged.pst";
            vt_test::WriteFile(file, c.bytes);
            const PeerRead peer = ReadWithPffexport(file, dir.path());
            fs::remove(logFile);

            PstArchive archive;
            std::string error;
            if (!archive.Open(file.wstring().c_str(), error, true)) {
                EXPECT_FALSE(error.empty());
                EXPECT_TRUE(peer.messages.empty()) << "pffexport reads " << peer.messages.size() << " messages";
                continue;
            }
            const std::string log = vt_test::ReadFile(logFile);
            std::map<std::uint32_t, int> ourFolders;
            for (const PstFolderInfo& f : archive.folders) {
                ourFolders[f.nodeId] = f.index;
                if (f.damageFlags == 0) continue;
                ++marked;
                EXPECT_EQ(f.damageFlags, damage::kFolderTable);
                EXPECT_GT(f.unreadableSubfolders, 0);
                char line[64];
                std::snprintf(line, sizeof line, "tree | folder_index=%d nid=0x%08x ", f.index, f.nodeId);
                EXPECT_NE(log.find(line), std::string::npos) << line;
            }
            std::map<std::uint32_t, const PstMessageInfo*> ourMessages;
            for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
                if (!archive.LoadAllFolderMessages(f, error)) {
                    EXPECT_FALSE(error.empty());
                }
            }
            for (const PstMessageInfo& m : archive.messages) {
                ourMessages[m.nodeId] = &m;
                // An entry of a folder whose table was damaged says so.
                EXPECT_EQ(m.flags & damage::kFolderTable,
                          archive.folders[static_cast<std::size_t>(m.folderIndex)].damageFlags & damage::kFolderTable);
                PstMessage full;
                if (!archive.ReadMessage(m, full, error)) {
                    EXPECT_FALSE(error.empty());
                }
            }
            if (!peer.ran) continue;  // pffexport itself gave up on this copy
            for (const auto& [id, folderName] : peer.folders) {
                ASSERT_EQ(ourFolders.count(id), 1u) << "folder " << folderName << " (" << id << ") missing";
                EXPECT_EQ(WideToUtf8(archive.folders[static_cast<std::size_t>(ourFolders[id])].name), folderName);
            }
            for (const auto& [id, subject] : peer.messages) {
                ++peerMessages;
                ASSERT_EQ(ourMessages.count(id), 1u) << "message " << subject << " (" << id << ") missing";
                EXPECT_EQ(ourMessages[id]->subject, subject);
            }
        }
    }
    // The chosen pages do reach damaged tables, and the peer still reads
    // messages behind them.
    EXPECT_GT(marked, 15);
    EXPECT_GT(peerMessages, 100);
}
