// The viewer's paging over the engine's archive object, with the fake
// archive library behind it.

#include <gtest/gtest.h>

#include "fake_archive_helpers.h"
#include "fake_helpers.h"
#include "foundation/log.h"
#include "mail_engine/engine_log.h"
#include "test_support.h"
#include "ui/engine_archive.h"
#include "ui/viewer_controller.h"

namespace {

using fake_test::Folder;
using fake_test::Mail;

// Builds a fake archive with one folder for each pair of name and count, and a controller that
// reads it through the engine's archive object. Open and WaitIdle drain the queue until the
// controller reports that it has finished.
struct EngineRig {
    explicit EngineRig(std::vector<std::pair<std::string, int>> folders) {
        archive.root = Folder("Top", 0x122);
        std::uint32_t id = 0x8022;
        for (const auto& [name, count] : folders) {
            fakepff::Node f = Folder(name, id++);
            // Numbered from 0, so a folder of 250 ends with "Inbox 249"; the numbers from 0x200000
            // start again in each folder.
            for (int i = 0; i < count; ++i) f.messages.push_back(Mail(name + " " + std::to_string(i), 0x200000 + i));
            archive.root.folders.push_back(std::move(f));
        }
        // The fake library gets a pointer to this member, so the tree is completed first and the
        // controller made afterwards.
        fake_test::InstallArchive(&archive);
        controller = std::make_unique<vt_ui::ViewerController>(vt_ui::MakeEngineArchive(), queue.Poster(), view);
    }
    ~EngineRig() {
        // The controller goes while the archive is still installed; the pointer is cleared before
        // the member it points to is destroyed.
        controller.reset();
        fake_test::InstallArchive(nullptr);
    }
    int FolderNamed(const std::wstring& name) {
        for (int i = 0; i < controller->Archive().FolderCount(); ++i)
            if (controller->Archive().Folder(i).name == name) return i;
        return -1;
    }
    void Open() {
        // The fatal ASSERT macros return from the function they stand in, which therefore has to
        // be void.
        ASSERT_TRUE(controller->OpenArchive((fake_test::DummyArchiveFile(dir.path()).wstring())));
        queue.Drain(*controller, [&] { return !controller->Opening(); });
        ASSERT_TRUE(view.errors.empty()) << std::string(view.errors[0].begin(), view.errors[0].end());
    }
    void WaitIdle() {
        queue.Drain(*controller, [&] { return !controller->Loading(); });
    }

    // Members are destroyed in reverse order, so the folder outlives the variables that point to
    // it.
    vt_test::TempDir dir;
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    vt_test::ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
    fakepff::Archive archive;
    vt_fake::PostQueue queue;
    vt_fake::RecordingView view;
    std::unique_ptr<vt_ui::ViewerController> controller;
};

TEST(ViewerOverEngine, FolderOf250LoadsAs100And100And50WithTheCompletionPage) {
    EngineRig rig({{"Inbox", 250}, {"Sent", 3}});
    rig.Open();
    const int inbox = rig.FolderNamed(L"Inbox");
    ASSERT_GE(inbox, 0);
    rig.controller->StopCountThread();
    rig.controller->SelectFolder(inbox);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 100u);
    // The position reaches to 90 + 20 = 110, past the 100 rows loaded, so the next page is
    // fetched.
    rig.controller->OnLoadTimer(90, 20);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 200u);
    rig.controller->OnLoadTimer(190, 20);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 250u);
    EXPECT_TRUE(rig.controller->Archive().IsFolderFullyLoaded(inbox));
    // With all 250 rows in, a position near the end starts no further load.
    rig.controller->OnLoadTimer(240, 20);
    EXPECT_FALSE(rig.controller->Loading());
    EXPECT_EQ(rig.controller->Archive().Message(rig.view.rows.back())->subject, "Inbox 249");
}

TEST(ViewerOverEngine, SwitchingFoldersDuringALoadDropsTheLatePages) {
    EngineRig rig({{"Inbox", 250}, {"Sent", 3}});
    rig.Open();
    const int inbox = rig.FolderNamed(L"Inbox"), sent = rig.FolderNamed(L"Sent");
    rig.controller->SelectFolder(inbox);
    rig.controller->SelectFolder(sent);  // the first run is stopped at once
    rig.WaitIdle();
    // The condition never holds, so draining goes on to its limit of 200 and gives a late Inbox
    // page the chance to show up.
    rig.queue.Drain(*rig.controller, [] { return false; }, 200);
    EXPECT_EQ(rig.controller->CurrentFolder(), sent);
    ASSERT_EQ(rig.view.rows.size(), 3u);
    // A search with rfind from position 0 can match only at the start, which makes this a prefix
    // test.
    for (int index : rig.view.rows) EXPECT_EQ(rig.controller->Archive().Message(index)->subject.rfind("Sent ", 0), 0u);
}

TEST(ViewerOverEngine, HundredThousandMessagesOpenAndScrollingToTheEndLoadsThemAll) {
    EngineRig rig({{"Big", 100000}});
    rig.Open();
    const int big = rig.FolderNamed(L"Big");
    rig.controller->SelectFolder(big);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 100u);
    // After the first page 99,900 messages remain, 999 pages of 100; the cap of 1100 ticks ends
    // the loop if loading stalls.
    for (int ticks = 0; !rig.controller->Archive().IsFolderFullyLoaded(big) && ticks < 1100; ++ticks) {
        rig.controller->OnLoadTimer(static_cast<long>(rig.controller->Rows().size()) - 30, 30);
        rig.WaitIdle();
    }
    EXPECT_TRUE(rig.controller->Archive().IsFolderFullyLoaded(big));
    EXPECT_EQ(rig.view.rows.size(), 100000u);
}

}  // namespace
