// A library build without the three optional functions that Debian's
// library lacks (the parent identifier, the zero-filled block count and
// the recovery scan's progress): the scan runs without a progress thread,
// every lost item goes straight into "Recovered Items" with no folders
// rebuilt, and zero-filled blocks mark nothing.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/libpff_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace tallowgate;
using fake_test::Folder;
using fake_test::Mail;
using fake_test::WithParent;

class DebianLibrary : public fake_test::ReaderTest {};

TEST_F(DebianLibrary, BindsWithTheThreeSlotsNull) {
    std::wstring path;
    std::string error;
    ASSERT_TRUE(LoadLibpff(path, error)) << error;
    const LibpffApi& api = GetLibpffApi();
    EXPECT_EQ(api.item_get_parent_identifier, nullptr);
    EXPECT_EQ(api.file_get_number_of_zero_filled_blocks, nullptr);
    EXPECT_EQ(api.file_get_recovery_scan_progress, nullptr);
    EXPECT_NE(api.file_recover_items, nullptr);
    EXPECT_NE(api.file_signal_abort, nullptr);
}

TEST_F(DebianLibrary, LostItemsGoStraightIntoRecoveredItems) {
    archive.orphans = {WithParent(Folder("Archive 2019", 0x9002), 0x8062),
                       WithParent(Mail("was in the archive folder", 0x200024), 0x9002)};
    archive.recovered = {WithParent(Mail("was in a loop", 0x200044), 0x9042),
                         WithParent(Folder("Loop A", 0x9042), 0x9062)};
    archive.scanSteps = 4;
    archive.scanStepMillis = 20;
    std::atomic<int> scanCalls{0};
    reader.progress = [&scanCalls](const char* stage, std::uint64_t, std::uint64_t) {
        if (std::string(stage) == "scan") ++scanCalls;
        return true;
    };
    reader.recoverOnOpen = true;
    Open();
    EXPECT_EQ(fake_test::FolderLines(reader),
              (std::vector<std::string>{"Top <-1> n=-1", "Top\\Inbox <0> n=-1", "Recovered Items <0> n=2 synthetic"}));
    EXPECT_EQ(fake_test::FolderSubjects(reader, 2),
              (std::vector<std::string>{"was in the archive folder", "was in a loop"}));
    EXPECT_EQ(scanCalls.load(), 0);
    EXPECT_EQ(archive.progressPolls.load(), 0);
    // The folders are still noted, with the parent unknown (0).
    EXPECT_EQ(reader.recoveredParentByNodeId.at(0x9002), 0u);
    EXPECT_EQ(reader.recoveredFolderNames.at(0x9042), L"Loop A");
    EXPECT_TRUE(reader.recoveryFolderByNodeId.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("recover_scan | flags=0x01 items=2 ms="), std::string::npos) << log;
    EXPECT_NE(log.find(" scanned=0/0"), std::string::npos);
    EXPECT_NE(log.find("recover | orphans=2 scanned=2 mail=2 rejected=0 folders=0 lost_found=no ms="),
              std::string::npos);
}

TEST_F(DebianLibrary, ZeroFilledBlocksMarkNothing) {
    fakepff::Node m = Mail("read with zeros");
    m.zeroFilledOnRead = 3;
    AddMail(m);
    OpenAndList();
    EXPECT_EQ(Read(0).damageFlags & damage::kZeroFilled, 0u);
}
