// Closing a window while its picture workers are busy: the list's
// thumbnail worker, the picture control's loader and the thumbnail
// buttons' worker all end with the window, their results on the way are
// dropped, and nothing is left running or leaked (this test also runs in
// the sanitizer build).

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "gui_helpers.h"
#include "test_support.h"
#include "ui/dib_static.h"
#include "ui/thumbnail_buttons.h"
#include "ui/thumbs_list.h"
#include "ui/thumbs_view.h"
#include "ui/worker_thread.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;

namespace {

TEST(WorkersShutdown, ClosingTheWindowWhileThumbnailsLoadEndsEveryWorker) {
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    vt_test::TempDir dir;
    ASSERT_TRUE(ui_picture_test::Scene(1600, 1200).Save(dir / "big.png", CX_FORMAT_PNG));
    ASSERT_TRUE(ui_picture_test::Scene(1600, 1200).Save(dir / "big.jpg", CX_FORMAT_JPG));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "busy", wxPoint(0, 0), wxSize(900, 800));
        auto* panel = new wxPanel(frame);
        auto* list = new CThumbsListCtrl(panel, 1125, wxPoint(0, 0), wxSize(600, 400));
        list->InsertColumn(0, "Name");
        for (int i = 0; i < 200; ++i) {
            const fs::path link = ui_picture_test::Numbered(dir.path(), "r", round * 1000 + i, i % 2 ? ".png" : ".jpg");
            fs::create_hard_link(dir / (i % 2 ? "big.png" : "big.jpg"), link);
            list->AddFile(link.wstring());
        }
        auto* picture = new CDIBStatic(panel, 1014, wxPoint(610, 0), wxSize(280, 200));
        auto* cells = new CThumbNailControl();
        ASSERT_TRUE(cells->Create(panel, wxRect(0, 410, 880, 380)));
        cells->SetThumbSize(150, 130);
        for (int i = 0; i < 30; ++i) cells->AddThumbnail((dir / "big.png").wstring(), false, false);
        cells->Layout();
        cells->UpdateScrollBars();
        frame->Show();
        list->SetViewMode(CThumbsListCtrl::kViewIcon, true);
        list->OwnView()->Update();
        picture->LoadImageAsync((dir / "big.png").wstring());
        cells->StartWorker();
        cells->QueueCellsInView();
        // Busy now: some results are made, some wait, some are queued.
        vt_gui::Pump(60 + 40 * round);
        EXPECT_TRUE(list->WorkerRunning());
        EXPECT_GE(vt_ui::WorkerThread::LiveThreads(), 2);

        frame->Destroy();
        vt_gui::Pump(100);
        EXPECT_EQ(vt_ui::WorkerThread::LiveThreads(), 0);
    }
}

}  // namespace
