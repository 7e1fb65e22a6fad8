#include "ui/viewer_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>

#include "fake_archive_helpers.h"
#include "pictures/converter_settings.h"
#include "test_support.h"

namespace {

using vt_fake::FakeArchive;
using vt_fake::FakeFolder;
using vt_fake::PostQueue;
using vt_fake::RecordingView;
using vt_ui::ViewerController;

struct Rig {
    explicit Rig(std::vector<FakeFolder> folders)
        : archive(new FakeArchive(std::move(folders), dir.path() / "previews")),
          controller(std::unique_ptr<vt_ui::ViewerArchive>(archive), queue.Poster(), view) {}

    // The counter posts once per folder and once more when it has counted
    // them all; the folder chosen for an archive of empty folders waits for
    // that last one, so the count is over only when it has been handled.
    void OpenAndCount() {
        ASSERT_TRUE(controller.OpenArchive(L"/x/mail.pst"));
        queue.Drain(controller, [&] {
            return !controller.Opening() && view.labelRefreshes >= controller.Archive().FolderCount() + 1;
        });
    }
    void WaitIdle() {
        queue.Drain(controller, [&] { return !controller.Loading(); });
    }

    vt_test::TempDir dir;
    PostQueue queue;
    RecordingView view;
    FakeArchive* archive;
    ViewerController controller;
};

std::vector<FakeFolder> Tree(int inboxMessages) {
    return {{-1, L"Top of Personal Folders", 0}, {0, L"Inbox", inboxMessages}, {0, L"Sent Items", 3}};
}

TEST(ViewerController, FolderOf250LoadsAsThreeRunsAndACompletionPage) {
    Rig rig(Tree(250));
    rig.OpenAndCount();
    // Counting chose the first folder with messages.
    EXPECT_EQ(rig.controller.CurrentFolder(), 1);
    EXPECT_EQ(rig.view.selectedItem, 1);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 100u);
    EXPECT_FALSE(rig.archive->IsFolderFullyLoaded(1));

    // Far from the end: nothing; near the end: the next run.
    rig.controller.OnLoadTimer(0, 20);
    EXPECT_FALSE(rig.controller.Loading());
    rig.controller.OnLoadTimer(70, 20);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 200u);
    rig.controller.OnLoadTimer(190, 20);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 250u);
    EXPECT_TRUE(rig.archive->IsFolderFullyLoaded(1));
    EXPECT_EQ(rig.archive->pagesRead.load(), 3);
    rig.controller.OnLoadTimer(240, 20);
    EXPECT_FALSE(rig.controller.Loading());
    EXPECT_FALSE(rig.view.busy);
    // Rows carry archive indices in folder order.
    EXPECT_EQ(rig.controller.Rows().front(), 0);
    EXPECT_EQ(rig.controller.Rows().back(), 249);
    EXPECT_EQ(rig.view.exportCount, 253);
}

TEST(ViewerController, SwitchingFoldersDropsLatePagesAndResumesHalfReadFolders) {
    Rig rig(Tree(250));
    rig.archive->pageDelayMs = 100;
    ASSERT_TRUE(rig.controller.OpenArchive(L"/x/mail.pst"));
    rig.queue.Drain(rig.controller, [&] { return !rig.controller.Opening(); });
    rig.controller.SelectFolder(1);
    rig.WaitIdle();
    ASSERT_EQ(rig.view.rows.size(), 100u);
    rig.controller.OnLoadTimer(90, 20);  // a run for 1 is under way ...
    rig.controller.SelectFolder(2);      // ... and is stopped here
    rig.WaitIdle();
    rig.queue.Drain(rig.controller, [&] { return rig.view.labelRefreshes >= 3; });
    EXPECT_EQ(rig.controller.CurrentFolder(), 2);
    EXPECT_EQ(rig.view.rows.size(), 3u);
    for (int index : rig.view.rows) EXPECT_EQ(rig.archive->Message(index)->subject.rfind("Message 2/", 0), 0u);
    // The stopped run kept nothing: folder 1 resumes where it was.
    EXPECT_EQ(rig.archive->GetLoadedMessageCount(1), 100);
    rig.controller.SelectFolder(1);
    EXPECT_EQ(rig.view.rows.size(), 100u);  // the read rows at once
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 200u);
}

TEST(ViewerController, HundredThousandMessagesScrolledToTheEndLoadEveryPage) {
    Rig rig(Tree(100000));
    rig.OpenAndCount();
    rig.WaitIdle();
    int ticks = 0;
    while (!rig.archive->IsFolderFullyLoaded(1) && ticks++ < 2000) {
        const long rows = static_cast<long>(rig.controller.Rows().size());
        rig.controller.OnLoadTimer(rows - 30, 30);  // the view sits at the end
        rig.WaitIdle();
    }
    EXPECT_TRUE(rig.archive->IsFolderFullyLoaded(1));
    EXPECT_EQ(rig.view.rows.size(), 100000u);
    EXPECT_EQ(rig.archive->pagesRead.load(), 1000);
}

TEST(ViewerController, UnreadableStretchIsShownAndNotRetriedByTheTimer) {
    Rig rig(Tree(250));
    rig.archive->failAtPosition = 100;
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.controller.OnLoadTimer(90, 20);
    rig.WaitIdle();
    EXPECT_NE(rig.view.status.find(L"data block \u00e9 is damaged"), std::wstring::npos) << std::string(rig.view.status.begin(), rig.view.status.end());
    const int reads = rig.archive->pagesRead.load();
    for (int i = 0; i < 5; ++i) rig.controller.OnLoadTimer(90, 20);
    EXPECT_FALSE(rig.controller.Loading());
    EXPECT_EQ(rig.archive->pagesRead.load(), reads);
    // Choosing the folder again tries once more.
    rig.archive->failAtPosition = -1;
    rig.controller.SelectFolder(1);
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 200u);
}

TEST(ViewerController, FilterAppliesToRefillsAndNewPages) {
    Rig rig(Tree(250));
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.view.filter.field = 1;
    rig.view.filter.text = L"S3@EXAMPLE";  // sender address, any case
    rig.controller.ApplyFilter();
    EXPECT_EQ(rig.view.rows.size(), 14u);  // 3, 10, ..., 94
    rig.controller.OnLoadTimer(0, 20);     // few visible rows: the next run follows
    rig.WaitIdle();
    EXPECT_EQ(rig.view.rows.size(), 29u);
}

TEST(ViewerController, EmptyFoldersChooseTheFirstNonRootAfterCounting) {
    Rig rig({{-1, L"Root", 0}, {0, L"Inbox", 0}, {0, L"Drafts", 0}});
    rig.OpenAndCount();
    rig.WaitIdle();
    EXPECT_EQ(rig.controller.CurrentFolder(), 1);
    EXPECT_TRUE(rig.view.rows.empty());
    EXPECT_TRUE(rig.archive->IsFolderFullyLoaded(1));
}

TEST(ViewerController, OpenFailureShowsTheEngineTextAsUtf8) {
    Rig rig(Tree(5));
    rig.archive->failOpen = true;
    ASSERT_TRUE(rig.controller.OpenArchive(L"/x/mail.PST"));
    EXPECT_FALSE(rig.controller.OpenArchive(L"/x/other.pst"));  // one opening at a time
    EXPECT_FALSE(rig.controller.OpenArchive(L"/x/message.msg"));
    rig.queue.Drain(rig.controller, [&] { return !rig.controller.Opening(); });
    ASSERT_EQ(rig.view.errors.size(), 1u);
    EXPECT_EQ(rig.view.errors[0], L"Cannot open archive: file \u00e9 is damaged.");
    EXPECT_FALSE(rig.view.busy);
}

TEST(ViewerController, ResultsOfAClosedArchiveNeverReachTheNextOne) {
    Rig rig(Tree(250));
    rig.archive->pageDelayMs = 30;
    rig.OpenAndCount();
    // Close while a run and the preview work, then open again.
    rig.controller.SelectFolder(1);
    rig.controller.CloseArchive();
    EXPECT_EQ(rig.controller.CurrentFolder(), -1);
    EXPECT_TRUE(rig.view.rows.empty());
    ASSERT_TRUE(rig.controller.OpenArchive(L"/x/second.pst"));
    const int refreshesBefore = rig.view.labelRefreshes;
    rig.queue.Drain(rig.controller, [&] { return !rig.controller.Opening() && rig.view.labelRefreshes >= refreshesBefore + 4; });
    rig.WaitIdle();
    rig.queue.Drain(rig.controller, [] { return false; }, 200);
    // Only the new archive's three counts and its final one arrived; its rows are its own.
    EXPECT_EQ(rig.view.labelRefreshes, refreshesBefore + 4);
    EXPECT_EQ(rig.view.rows.size(), 100u);
}

TEST(ViewerController, QuickSelectionRendersFirstAndLastAndDeletesReplacedPages) {
    Rig rig(Tree(20));
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.archive->previewDelayMs = 50;
    for (int i = 0; i < 10; ++i) rig.controller.PreviewListMessage(i);
    rig.queue.Drain(rig.controller, [&] { return rig.view.shownPages.size() == 1 && rig.archive->previewsWritten == 2; });
    rig.queue.Drain(rig.controller, [] { return false; }, 200);
    ASSERT_EQ(rig.archive->previewSubjects.size(), 2u);
    EXPECT_EQ(rig.archive->previewSubjects[0], "Message 1/0");
    EXPECT_EQ(rig.archive->previewSubjects[1], "Message 1/9");
    ASSERT_EQ(rig.view.shownPages.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.view.shownPages[0]));
    // The superseded first page's folder is gone; only the shown one stays.
    int folders = 0;
    for (auto& e : std::filesystem::directory_iterator(rig.dir / "previews")) folders += e.is_directory();
    EXPECT_EQ(folders, 1);
    // Closing deletes the shown page and blanks the preview.
    rig.controller.CloseArchive();
    EXPECT_FALSE(std::filesystem::exists(rig.view.shownPages[0]));
    EXPECT_GE(rig.view.blanks, 1);
}

TEST(ViewerController, LateResultOfACancelledPreviewDoesNotWaitForTheNextOne) {
    Rig rig(Tree(20));
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.controller.PreviewListMessage(0);
    while (rig.archive->previewsWritten < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.controller.PreviewListMessage(-1);  // cancels; the first result is still queued
    rig.archive->previewDelayMs = 400;
    rig.controller.PreviewListMessage(1);
    // Handling the late first result neither shows it nor waits for the second render.
    rig.queue.Drain(rig.controller, [] { return true; }, 0);
    EXPECT_EQ(rig.archive->previewsWritten.load(), 1);
    EXPECT_TRUE(rig.view.shownPages.empty());
    rig.queue.Drain(rig.controller, [&] { return rig.view.shownPages.size() == 1; });
    ASSERT_EQ(rig.view.shownPages.size(), 1u);
    EXPECT_EQ(std::filesystem::path(rig.view.shownPages[0]).parent_path().filename(), "2");  // the second render
    int folders = 0;
    for (auto& e : std::filesystem::directory_iterator(rig.dir / "previews")) folders += e.is_directory();
    EXPECT_EQ(folders, 1);  // the late page's folder is gone
}

TEST(ViewerController, ExportCountFollowsTicksOrSelection) {
    Rig rig(Tree(250));
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.view.unticked = {2};
    rig.controller.UpdateExportCount();
    EXPECT_EQ(rig.view.exportCount, 250);
    g_settings.pst_export_mode = 1;
    rig.view.selectedRows = 4;
    rig.controller.UpdateExportCount();
    EXPECT_EQ(rig.view.exportCount, 4);
    g_settings.pst_export_mode = 0;
}

}  // namespace

namespace {

TEST(ViewerController, PreviewClearsWhenAFilterOrAFolderChangeRemovesItsMessage) {
    Rig rig({{-1, L"Root", 0}, {0, L"Inbox", 20}, {0, L"Sent Items", 3}});
    rig.OpenAndCount();
    rig.WaitIdle();
    rig.controller.PreviewListMessage(3);
    rig.queue.Drain(rig.controller, [&] { return !rig.controller.ShownPreviewFolder().empty(); });
    const std::filesystem::path shown = rig.controller.ShownPreviewFolder();
    ASSERT_TRUE(std::filesystem::exists(shown));
    const int blanks = rig.view.blanks;

    // A filter that keeps the message keeps its page.
    rig.view.filter.text = L"1/3";
    rig.controller.ApplyFilter();
    EXPECT_EQ(rig.view.blanks, blanks);
    EXPECT_EQ(rig.controller.ShownPreviewFolder(), shown.wstring());

    // One that hides it clears the preview and deletes the page.
    rig.view.filter.text = L"1/9";
    rig.controller.ApplyFilter();
    EXPECT_EQ(rig.view.rows, (std::vector<int>{9}));
    EXPECT_EQ(rig.view.blanks, blanks + 1);
    EXPECT_TRUE(rig.controller.ShownPreviewFolder().empty());
    EXPECT_FALSE(std::filesystem::exists(shown));

    // A preview still rendering when another folder becomes current never shows.
    rig.view.filter.text.clear();
    rig.controller.ApplyFilter();
    rig.archive->previewDelayMs = 200;
    rig.controller.PreviewListMessage(5);
    rig.controller.SelectFolder(2);
    rig.WaitIdle();
    rig.queue.Drain(rig.controller, [] { return false; }, 400);
    EXPECT_EQ(rig.view.blanks, blanks + 2);
    EXPECT_EQ(rig.view.shownPages.size(), 1u);  // only the first page was ever shown
    EXPECT_TRUE(rig.controller.ShownPreviewFolder().empty());
    int folders = 0;
    for (auto& e : std::filesystem::directory_iterator(rig.dir / "previews")) folders += e.is_directory();
    EXPECT_EQ(folders, 0);
}

}  // namespace
