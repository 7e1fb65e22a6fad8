// A library build without the recovery scan: recovery is switched off with
// one line, the archive still opens, and orphan items are still placed.
#include "fake_helpers.h"

#include "mail_engine/archive.h"
#include "mail_engine/libpff_api.h"

#include <gtest/gtest.h>

using namespace tallowgate;

class NoRecoveryScan : public fake_test::ReaderTest {};

TEST_F(NoRecoveryScan, OpenGoesOnAndOrphansAreStillPlaced) {
    // This item can only be reached through the recovery functions, which are null here, so it
    // must not turn up in any folder.
    archive.recovered = {fake_test::Mail("never seen", 0x200044)};
    archive.orphans = {fake_test::WithParent(fake_test::Mail("an orphan", 0x200024), 0x122)};
    reader.recoverOnOpen = true;
    Open();
    const LibpffApi& api = GetLibpffApi();
    EXPECT_EQ(api.file_recover_items, nullptr);
    EXPECT_EQ(api.file_get_number_of_recovered_items, nullptr);
    EXPECT_EQ(api.file_get_recovered_item_by_index, nullptr);
    // The synthetic folder counts one mail, the orphan; had the recovered item been fetched as
    // well, it would show n=2.
    EXPECT_EQ(fake_test::FolderLines(reader),
              (std::vector<std::string>{"Top <-1> n=-1", "Top\\Inbox <0> n=-1", "Recovered Items <0> n=1 synthetic"}));
    EXPECT_EQ(fake_test::FolderSubjects(reader, 2), std::vector<std::string>{"an orphan"});
    const std::string log = Log();
    const std::string line = "recover | libpff.dll has no recovery exports - recovery disabled";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // Equal first and last positions prove that the line appears once.
    EXPECT_EQ(log.find(line), log.rfind(line));
    // With recovery disabled no scan starts, so there is no scan line either, even though
    // recoverOnOpen was set.
    EXPECT_EQ(log.find("recover_scan"), std::string::npos);
}
