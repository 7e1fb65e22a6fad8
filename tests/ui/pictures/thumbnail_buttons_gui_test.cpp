// The thumbnail buttons in a real window: the container lays its cells out
// and keeps paths past its limit pending, its worker loads the cells in
// view, and a click on a cell toggles it and reaches every top-level
// window of the program through the registered messages.

#include "ui/thumbnail_buttons.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <fstream>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "platform_ui/private_message.h"
#include "test_support.h"
#include "ui/worker_thread.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;
using namespace vt_ui;

namespace {

class ButtonsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vt_gui::StartToolkitForTest());
        frame = new wxFrame(nullptr, wxID_ANY, "cells", wxPoint(0, 0), wxSize(800, 900));
        panel = new wxPanel(frame);
        container = new CThumbNailControl();
        ASSERT_TRUE(container->Create(panel, wxRect(0, 0, 100, 100)));
        container->Resize(800, 900);  // 6 pixels in, 320 left free below
        frame->Show();
        vt_gui::Pump(50);
        EXPECT_EQ(container->GetRect(), wxRect(6, 6, 788, 580));
        EXPECT_EQ(container->SetThumbSize(150, 130), CellColumns(container->GetClientSize().x, 150));
    }
    void TearDown() override {
        frame->Destroy();
        vt_gui::Pump(50);
        EXPECT_EQ(WorkerThread::LiveThreads(), 0);
    }
    std::wstring Picture(const std::string& name, std::uint32_t w, std::uint32_t h) {
        EXPECT_TRUE(ui_picture_test::Scene(w, h).Save(dir / name, CX_FORMAT_PNG));
        return (dir / name).wstring();
    }

    vt_test::TempDir dir;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    CThumbNailControl* container = nullptr;
};

TEST_F(ButtonsWindow, TheWorkerLoadsTheCellsInViewAndTheyShowNameAndSize) {
    const std::wstring wide = Picture("a_rather_long_file_name.png", 400, 200);
    for (int i = 0; i < 40; ++i) container->AddThumbnail(wide, false, false);
    container->AddThumbnail((dir / "notes.txt").wstring(), false, false);  // no picture: no cell
    container->Layout();
    container->UpdateScrollBars();
    ASSERT_EQ(container->Buttons().size(), 40u);
    EXPECT_EQ(container->Added(), 40);
    const int columns = container->Columns();
    ASSERT_GT(columns, 0);
    EXPECT_EQ(container->Rows(), (40 + columns - 1) / columns);
    EXPECT_EQ(container->Buttons()[1]->GetPosition(), wxPoint(4 + 154, 4));
    // More rows than fit: the vertical bar has a range.
    EXPECT_GT(container->GetScrollRange(wxVERTICAL), 0);

    container->StartWorker();
    container->QueueCellsInView();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return container->Buttons()[0]->IsLoaded(); }, 10000));
    vt_gui::Pump(200);
    // 150 x 130 cells: a 112 x 77 box, fitted to 112 x 56 for a 2:1 picture.
    const CThumbnailButton* first = container->Buttons()[0];
    EXPECT_EQ(first->Box(), (ThumbBox{112, 56}));
    // Only the cells whose top or bottom lies in view were loaded.
    const CThumbnailButton* last = container->Buttons().back();
    EXPECT_GT(last->GetRect().GetTop(), container->GetClientSize().y);
    EXPECT_FALSE(last->IsLoaded());
    EXPECT_EQ(first->Caption(), L"a_rather_long_file_name.png");

    // Scrolling down and the next pass load the rest in view.
    wxScrollWinEvent down(wxEVT_SCROLLWIN_THUMBTRACK, container->GetScrollRange(wxVERTICAL), wxVERTICAL);
    container->GetEventHandler()->ProcessEvent(down);
    EXPECT_LT(last->GetRect().GetBottom(), container->GetClientSize().y + 1);
    container->QueueCellsInView();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return last->IsLoaded(); }, 10000));
    vt_gui::Pump(100);
    vt_gui::Screenshot((ui_picture_test::OutputFolder() / "thumbnail_buttons.png").string());

    // The cell draws its picture, its cut name and the size line.
    wxBitmap shot(last->GetClientSize());
    {
        wxMemoryDC dc(shot);
        const_cast<CThumbnailButton*>(last)->Render(dc);
    }
    const CxImage drawn = ui_picture_test::FromWx(shot.ConvertToImage());
    EXPECT_EQ(imaging_test::RgbAt(drawn, 0, 0), 0x212121u);  // the border
    EXPECT_EQ(imaging_test::RgbAt(drawn, 3, 3), 0xE6E6E6u);  // the face
    const int x0 = (150 - 112) / 2, y0 = (130 - 56) / 4;
    const RGBQUAD inPicture = drawn.GetPixelColorTop(x0 + 20, y0 + 15, false);  // the red block
    EXPECT_GT(inPicture.rgbRed, 180);
    EXPECT_LT(inPicture.rgbGreen, 90);
    container->StopWorker();
    EXPECT_FALSE(container->WorkerRunning());
}

TEST_F(ButtonsWindow, PastTheLimitPathsWaitAndRemovingKeepsTheCount) {
    const std::wstring path = Picture("p.png", 60, 40);
    for (int i = 0; i < CThumbNailControl::kCellLimit + 1; ++i) container->AddThumbnail(path, false, false);
    EXPECT_EQ(container->Buttons().size(), static_cast<std::size_t>(CThumbNailControl::kCellLimit));
    EXPECT_EQ(container->Pending().size(), 1u);
    EXPECT_EQ(container->Added(), CThumbNailControl::kCellLimit + 1);
    container->Clear();
    EXPECT_TRUE(container->Buttons().empty());
    EXPECT_TRUE(container->Pending().empty());
    EXPECT_EQ(container->Added(), 0);

    for (int i = 0; i < 5; ++i) container->AddThumbnail(path, false, true);
    // A cell loaded on the user-interface thread: enlarged to its box.
    container->Buttons()[0]->LoadThumbnail();
    EXPECT_TRUE(container->Buttons()[0]->IsLoaded());
    EXPECT_EQ(container->Buttons()[0]->Box(), (ThumbBox{112, 67}));  // 77 cut to 67
}

TEST_F(ButtonsWindow, AClickTogglesTheCellAndReachesEveryTopLevelWindow) {
    const std::wstring path = Picture("p.png", 60, 40);
    for (int i = 0; i < 3; ++i) container->AddThumbnail(path, false, true);
    vt_gui::Pump(50);
    // Another top-level window of the program hears the clicks too.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(850, 0), wxSize(200, 200));
    other->Show();
    std::vector<std::pair<unsigned, std::intptr_t>> heard, heardByOther;
    frame->Bind(platform_ui::EVT_PRIVATE_MESSAGE, [&](wxThreadEvent& e) {
        const auto m = platform_ui::MessageOf(e);
        heard.emplace_back(m.message, m.wParam);
    });
    other->Bind(platform_ui::EVT_PRIVATE_MESSAGE, [&](wxThreadEvent& e) {
        const auto m = platform_ui::MessageOf(e);
        heardByOther.emplace_back(m.message, m.wParam);
    });
    vt_gui::Pump(100);

    CThumbnailButton* cell = container->Buttons()[1];
    const wxPoint home = cell->GetPosition();
    wxUIActionSimulator sim;
    sim.MouseMove(cell->GetScreenRect().GetPosition() + wxPoint(40, 40));
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return cell->Tracking(); }, 3000));
    EXPECT_EQ(cell->GetPosition(), home - wxPoint(2, 2));  // lifted
    sim.MouseClick();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return heard.size() == 1; }, 3000));
    EXPECT_TRUE(cell->IsSelected());
    EXPECT_EQ(heard[0], std::make_pair(ThumbnailLeftClickMessage(), reinterpret_cast<std::intptr_t>(cell)));
    ASSERT_EQ(heardByOther.size(), 1u);
    EXPECT_EQ(heardByOther[0], heard[0]);
    vt_gui::Pump(400);  // apart from a double click
    sim.MouseClick();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return heard.size() == 2; }, 3000));
    EXPECT_FALSE(cell->IsSelected());
    vt_gui::Pump(400);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return heard.size() == 3; }, 3000));
    EXPECT_EQ(heard[2].first, ThumbnailRightClickMessage());
    EXPECT_NE(ThumbnailLeftClickMessage(), ThumbnailRightClickMessage());
    // The same name gives the same number.
    EXPECT_EQ(platform_ui::RegisterWindowMessage(L"WM_ON_TNB_LCLICKED_{D190C85B-217C-4a91-8684-0C523559C67D}"),
              ThumbnailLeftClickMessage());

    // Leaving drops the cell back.
    sim.MouseMove(other->GetScreenRect().GetPosition() + wxPoint(50, 50));
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !cell->Tracking(); }, 3000));

    // Selected cells go; the count of added paths stays.
    container->Buttons()[0]->LoadThumbnail();
    sim.MouseMove(container->Buttons()[2]->GetScreenRect().GetPosition() + wxPoint(40, 40));
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return container->Buttons()[2]->Tracking(); }, 3000));
    sim.MouseClick();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return container->Buttons()[2]->IsSelected(); }, 3000));
    container->RemoveSelected();
    EXPECT_EQ(container->Buttons().size(), 2u);
    EXPECT_EQ(container->Added(), 3);
    other->Destroy();
}

}  // namespace
