// Damaged copies of the real fixtures, made at test time: every one opens
// or fails with a text, every readable message reads (or is marked), and
// nothing crashes or hangs.
#include "mail_engine/archive.h"
#include "mail_engine/mail_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace tallowgate;
namespace fs = std::filesystem;

namespace {

// Counts added up over every damaged copy of one fixture; Sweep checks opened and refused at its
// end.
struct SweepResult {
    int opened = 0;
    int refused = 0;
    int messagesRead = 0;
};

// Opens one damaged file and reads everything it offers.
void ReadEverything(const fs::path& file, SweepResult& result) {
    PstArchive archive;
    std::string error;
    // A refusal is a fine outcome for a damaged file as long as it explains itself, so the test
    // ends this copy here without failing.
    if (!archive.Open(file.wstring().c_str(), error, true)) {
        EXPECT_FALSE(error.empty()) << file;
        ++result.refused;
        return;
    }
    ++result.opened;
    for (int f = 0; f < static_cast<int>(archive.folders.size()); ++f) {
        archive.GetFolderMessageCount(f);
        // The first page is loaded and appended by hand, then LoadAllFolderMessages takes the same
        // folder, so both ways of listing meet the damage even when one of them fails.
        int next = 0;
        std::vector<PstMessageInfo> page;
        if (archive.LoadMessagePage(f, 0, 100, &next, page, error, true)) {
            archive.AppendFolderMessages(f, page, next);
        } else {
            EXPECT_FALSE(error.empty());
        }
        if (!archive.LoadAllFolderMessages(f, error)) {
            EXPECT_FALSE(error.empty());
        }
    }
    archive.ReleaseCachedFolder();
    // The loop runs over a copy of the list, so info stays valid whatever the reads do to
    // archive.messages.
    for (const PstMessageInfo& info : std::vector<PstMessageInfo>(archive.messages)) {
        PstMessage m;
        if (archive.ReadMessage(info, m, error)) {
            ++result.messagesRead;
        } else {
            EXPECT_FALSE(error.empty());
        }
        std::wstring html, folder;
        // A preview that was written is deleted at once, as a sweep would otherwise pile up one
        // folder per readable message and copy.
        if (archive.WritePreviewHtml(info, html, folder, error)) {
            DeleteFolderTree(folder);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

void Sweep(const char* name, int flips) {
    SCOPED_TRACE(name);
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp("TMPDIR", dir.path().string());
    const std::string original = vt_test::ReadFile(fs::path(VT_FIXTURES_DIR) / "pst" / name);
    ASSERT_GT(original.size(), 4096u);
    SweepResult result;
    const fs::path file = dir.path() / "damaged.pst";
    // Truncated at several lengths.
    for (std::size_t length : {std::size_t(0), std::size_t(100), std::size_t(512), std::size_t(4096),
                               original.size() / 4, original.size() / 2, original.size() - 1}) {
        vt_test::WriteFile(file, original.substr(0, length));
        ReadEverything(file, result);
    }
    // Bytes flipped: in the header and first index pages, and spread over
    // the data blocks.
    std::mt19937 random(20261219);
    for (int round = 0; round < flips; ++round) {
        std::string copy = original;
        // Rounds 0, 3, 6 and so on hit only offsets 512 to 0x8000; with 60 flips that is 20 early
        // rounds and 40 spread over the whole file.
        const bool early = round % 3 == 0;
        std::uniform_int_distribution<std::size_t> where(early ? 512 : 0, early ? 0x8000 : copy.size() - 1);
        // The mask is 1 to 255 and never 0, so each XOR really changes the byte it hits.
        for (int k = 0; k < 24; ++k) copy[where(random)] ^= static_cast<char>(1 + random() % 255);
        vt_test::WriteFile(file, copy);
        ReadEverything(file, result);
    }
    // Both outcomes must occur, or the damage was too heavy or too light to exercise both paths.
    EXPECT_GT(result.refused, 0);
    EXPECT_GT(result.opened, 0);
    ::testing::Test::RecordProperty("opened", result.opened);
    ::testing::Test::RecordProperty("messages", result.messagesRead);
}

}  // namespace

TEST(DamagedArchives, Outlook2019) { Sweep("outlook2019.pst", 60); }
TEST(DamagedArchives, Support) { Sweep("support.pst", 60); }
TEST(DamagedArchives, Submessage) { Sweep("submessage.pst", 60); }
TEST(DamagedArchives, HighEncryption) { Sweep("high-encryption.pst", 40); }
