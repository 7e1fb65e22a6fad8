// The list control's views of our own and its thumbnails, in a real window
// under Xvfb: a folder of every readable format shows its thumbnails, the
// views switch keeping the selection and the made thumbnails, 5,000
// pictures scroll without waiting for their thumbnails, and rows edited
// while thumbnails are on their way never take another file's picture.

#include "ui/thumbs_list.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/picture_loading.h"
#include "test_support.h"
#include "ui/thumb_worker.h"
#include "ui/thumbs_view.h"
#include "ui/worker_thread.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;
using namespace vt_ui;
using ui_picture_test::FromWx;

namespace {

class ListWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vt_gui::StartToolkitForTest());
        frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(0, 0), wxSize(900, 700));
        list = new CThumbsListCtrl(frame, 1125, wxPoint(0, 0), frame->GetClientSize());
        list->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 300);
        list->InsertColumn(1, "Path", wxLIST_FORMAT_LEFT, 300);
        list->InsertColumn(2, "Picture", wxLIST_FORMAT_LEFT, 150);
        frame->Show();
        vt_gui::Pump(50);
    }
    void TearDown() override {
        if (frame != nullptr) frame->Destroy();
        vt_gui::Pump(50);
        EXPECT_EQ(WorkerThread::LiveThreads(), 0);
    }
    // True once every file row has a thumbnail or is known to have none.
    bool AllRowsDone() const {
        for (long r = 0; r < list->RowCount(); ++r)
            if (list->RowImage(r) == CThumbsListCtrl::kImageCallback) return false;
        return true;
    }
    std::vector<long> Selected() const { return list->SelectedRows(); }
    void Select(const std::vector<long>& rows, long focus) {
        list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        list->SetItemState(focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
    long Focused() const { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
    CxImage CellBitmap(long row) const {
        return FromWx(list->ThumbImages()->GetBitmap(list->RowImage(row)).ConvertToImage());
    }

    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
    wxFrame* frame = nullptr;
    CThumbsListCtrl* list = nullptr;
};

TEST_F(ListWindow, AFolderOfEveryReadableFormatShowsItsThumbnails) {
    const auto files = ui_picture_test::WriteEveryFormat(dir.path(), 960, 720);
    ASSERT_GE(files.size(), 15u);
    for (const auto& f : files) list->AddFile(f.path.wstring());
    std::ofstream(dir / "notes.txt") << "not a picture";
    std::ofstream(dir / "broken.jpg") << "not a JPEG either";
    list->AddFile((dir / "notes.txt").wstring());
    list->AddFile((dir / "broken.jpg").wstring());
    list->SetViewMode(CThumbsListCtrl::kViewIcon, true);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return AllRowsDone(); }, 90000));
    vt_gui::Pump(100);
    EXPECT_TRUE(vt_gui::Screenshot((ui_picture_test::OutputFolder() / "thumbnails_every_format.png").string()));

    const CxImage scene = ui_picture_test::ExpectedThumbnail(ui_picture_test::Scene(960, 720));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].format);
        const long row = static_cast<long>(i);
        ASSERT_EQ(list->GetPathAt(row), files[i].path.wstring());
        const int image = list->RowImage(row);
        ASSERT_GT(image, 0);
        ASSERT_NE(image, CThumbsListCtrl::kNoImage);
        const CxImage cell = CellBitmap(row);
        ASSERT_EQ(cell.GetWidth(), 120u);
        ASSERT_EQ(cell.GetHeight(), 95u);
        // The cell is the file's own picture fitted into the box ...
        // (A camera file shows its embedded preview, not the developed picture.)
        CxImage full = ui_picture_test::Scene(480, 360);
        if (files[i].format.rfind("RAW", 0) != 0) {
            ASSERT_TRUE(LoadImageFile(files[i].path.wstring(), &full, false));
        }
        EXPECT_LT(imaging_test::MeanDiff(cell, ui_picture_test::ExpectedThumbnail(full)), 6.0);
        // ... and so the scene it was made from.
        if (!files[i].grey) {
            EXPECT_LT(imaging_test::MeanDiff(cell, scene), files[i].coarse ? 14.0 : 6.0);
        }
        // Its caption tells the decoded size (a JPEG is read at an eighth).
        const std::wstring caption = list->RowCaption(row);
        EXPECT_EQ(list->CellText(row, 2), caption);
        if (files[i].format == "JPEG") {
            EXPECT_EQ(caption.substr(0, 9), L"120 x 90 ");
        } else {
            EXPECT_FALSE(caption.empty());
        }
    }
    // A file that is no picture, or does not decode, gets no image.
    EXPECT_EQ(list->RowImage(static_cast<long>(files.size())), CThumbsListCtrl::kNoImage);
    EXPECT_EQ(list->RowImage(static_cast<long>(files.size()) + 1), CThumbsListCtrl::kNoImage);

    // The view draws each row's thumbnail in its cell.
    CThumbsView* view = list->OwnView();
    ASSERT_NE(view, nullptr);
    wxBitmap shot(view->GetClientSize());
    {
        wxMemoryDC dc(shot);
        view->Render(dc);
    }
    const CxImage drawn = FromWx(shot.ConvertToImage());
    for (long row : {0L, 3L}) {
        const wxRect cell = view->CellRect(row);
        CxImage part(drawn);
        ASSERT_TRUE(part.Crop(cell.x + 2, cell.y + 2, cell.x + 2 + 120, cell.y + 2 + 95));
        EXPECT_EQ(imaging_test::MaxDiff(part, CellBitmap(row), false), 0) << row;
    }
}

TEST_F(ListWindow, SwitchingViewsKeepsTheSelectionAndTheMadeThumbnails) {
    CxImage picture = ui_picture_test::Scene(200, 150);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(picture.Save(ui_picture_test::Numbered(dir.path(), "p", 100 + i, ".png"), CX_FORMAT_PNG));
    for (int i = 0; i < 40; ++i) list->AddFile((ui_picture_test::Numbered(dir.path(), "p", 100 + i, ".png")).wstring());
    // Adding a file selects and focuses the first row.
    EXPECT_EQ(Selected(), std::vector<long>{0});
    EXPECT_EQ(Focused(), 0);
    list->SetViewMode(CThumbsListCtrl::kViewIcon, true);
    vt_gui::Pump(50);
    const long inView = list->GetCountPerPage();
    ASSERT_GT(inView, 8);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return list->RowImage(inView - 1) > 0; }, 20000));
    Select({1, 4, 9}, 9);

    std::vector<int> images;
    for (long r = 0; r < list->RowCount(); ++r) images.push_back(list->RowImage(r));
    const int made = list->ThumbImages()->GetImageCount();
    const struct {
        int style;
        bool thumbnails;
        const char* name;
    } views[] = {{CThumbsListCtrl::kViewReport, false, "report"},   {CThumbsListCtrl::kViewSmallIcon, false, "small icons"},
                 {CThumbsListCtrl::kViewList, false, "list"},       {CThumbsListCtrl::kViewIcon, false, "large icons"},
                 {CThumbsListCtrl::kViewIcon, true, "thumbnails"}, {CThumbsListCtrl::kViewReport, false, "report again"}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        list->SetViewMode(v.style, v.thumbnails);
        vt_gui::Pump(30);
        EXPECT_EQ(list->ViewMode(), v.style);
        EXPECT_EQ(Selected(), (std::vector<long>{1, 4, 9}));
        EXPECT_EQ(Focused(), 9);
        const bool own = v.style != CThumbsListCtrl::kViewReport;
        EXPECT_EQ(list->IsShown(), !own);
        if (own) {
            EXPECT_TRUE(list->OwnView()->IsShown());
        }
        EXPECT_EQ(list->CurrentImages(), v.style != CThumbsListCtrl::kViewIcon ? list->SmallImages()
                                         : v.thumbnails                    ? list->ThumbImages()
                                                                           : list->LargeImages());
        // Nothing was made again.
        EXPECT_EQ(list->ThumbImages()->GetImageCount(), made);
        for (long r = 0; r < list->RowCount(); ++r)
            if (images[static_cast<std::size_t>(r)] > 0) {
                EXPECT_EQ(list->RowImage(r), images[static_cast<std::size_t>(r)]) << r;
            }
    }

    // In a view of our own the mouse and the keys select, and the list's
    // events say so.
    list->SetViewMode(CThumbsListCtrl::kViewSmallIcon, false);
    vt_gui::Pump(30);
    std::vector<long> selectedEvents;
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) { selectedEvents.push_back(e.GetIndex()); });
    CThumbsView* view = list->OwnView();
    const wxRect cell = view->CellRect(12);
    wxUIActionSimulator sim;
    sim.MouseMove(view->ClientToScreen(cell.GetPosition() + wxPoint(30, cell.height / 2)));
    vt_gui::Pump(30);
    sim.MouseClick();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return Selected() == std::vector<long>{12}; }, 3000));
    EXPECT_EQ(Focused(), 12);
    EXPECT_NE(std::find(selectedEvents.begin(), selectedEvents.end(), 12), selectedEvents.end());

    wxMouseEvent ctrlClick(wxEVT_LEFT_DOWN);
    ctrlClick.SetPosition(view->CellRect(14).GetPosition() + wxPoint(5, 5));
    ctrlClick.SetControlDown(true);
    view->GetEventHandler()->ProcessEvent(ctrlClick);
    EXPECT_EQ(Selected(), (std::vector<long>{12, 14}));
    wxKeyEvent right(wxEVT_KEY_DOWN);
    right.m_keyCode = WXK_RIGHT;
    view->GetEventHandler()->ProcessEvent(right);
    EXPECT_EQ(Selected(), std::vector<long>{15});
    EXPECT_EQ(view->HitTest(view->CellRect(20).GetPosition() + wxPoint(3, 3)), 20);
    list->SetViewMode(CThumbsListCtrl::kViewReport, false);
    EXPECT_EQ(Selected(), std::vector<long>{15});
}

TEST_F(ListWindow, FiveThousandPicturesScrollWithoutWaitingForThumbnails) {
    CxImage picture = ui_picture_test::Scene(1200, 900);
    ASSERT_TRUE(picture.Save(dir / "photo.jpg", CX_FORMAT_JPG));
    constexpr long kCount = 5000;
    for (long i = 0; i < kCount; ++i) {
        const fs::path link = ui_picture_test::Numbered(dir.path(), "photo", 10000 + static_cast<int>(i), ".jpg");
        fs::create_hard_link(dir / "photo.jpg", link);
        list->AddFile(link.wstring());
    }
    ASSERT_EQ(list->RowCount(), kCount);
    list->SetViewMode(CThumbsListCtrl::kViewIcon, true);
    list->OwnView()->Update();
    const long page = list->GetCountPerPage();

    // Jumping to the end paints at once: the rows there show the blank
    // card and wait for the worker.
    list->EnsureVisible(kCount - 1);
    list->OwnView()->Update();
    const long top = list->GetTopItem();
    EXPECT_GT(top, kCount - 2 * page);
    EXPECT_EQ(list->RowImage(kCount - 1), CThumbsListCtrl::kImageCallback);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return list->RowImage(kCount - 1) > 0; }, 20000));

    // Scrolling through the whole list in jumps never waits either; only
    // rows that were seen are made, and the queue stays bounded.
    std::size_t mostWaiting = 0;
    for (long row = 0; row < kCount; row += kCount / 25) {
        list->EnsureVisible(row);
        list->OwnView()->Update();
        EXPECT_EQ(list->RowImage(row) == CThumbsListCtrl::kImageCallback || list->RowImage(row) > 0, true);
        vt_gui::Pump(5);
        mostWaiting = std::max<std::size_t>(mostWaiting, static_cast<std::size_t>(list->ThumbImages()->GetImageCount()));
    }
    vt_gui::Pump(500);
    long made = 0;
    for (long r = 0; r < kCount; ++r) made += list->RowImage(r) > 0 ? 1 : 0;
    EXPECT_GT(made, page);
    EXPECT_LT(made, 30 * 2 * page + static_cast<long>(ThumbnailWorker::kMaxPending));
    // Rows between the jumps (every 200th row) were never in view and never decoded.
    EXPECT_EQ(list->RowImage(2700), CThumbsListCtrl::kImageCallback);
    vt_gui::Screenshot((ui_picture_test::OutputFolder() / "thumbnails_5000.png").string());
}

TEST_F(ListWindow, RowsEditedWhileThumbnailsAreOnTheirWayKeepTheirOwnPictures) {
    // Old rows: large pictures that keep the worker busy.
    CxImage big = ui_picture_test::Scene(2400, 1800);
    ASSERT_TRUE(big.Save(dir / "big.png", CX_FORMAT_PNG));
    for (int i = 0; i < 30; ++i) {
        fs::create_hard_link(dir / "big.png", ui_picture_test::Numbered(dir.path(), "big", i, ".png"));
        list->AddFile((ui_picture_test::Numbered(dir.path(), "big", i, ".png")).wstring());
    }
    list->SetViewMode(CThumbsListCtrl::kViewIcon, true);
    list->OwnView()->Update();
    vt_gui::Pump(20);
    // Cleared while jobs wait and results may be queued: none of them
    // reaches the new rows.
    list->DeleteAllItems();
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->ThumbImages()->GetImageCount(), 1);
    CxImage small = ui_picture_test::Scene(200, 100);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(small.Save(ui_picture_test::Numbered(dir.path(), "small", i, ".png"), CX_FORMAT_PNG));
        list->AddFile((ui_picture_test::Numbered(dir.path(), "small", i, ".png")).wstring());
    }
    list->OwnView()->Update();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return AllRowsDone(); }, 30000));
    vt_gui::Pump(300);
    for (long r = 0; r < 6; ++r) EXPECT_EQ(list->RowCaption(r), L"200 x 100  24 Bit") << r;

    // Deleting a row moves the later rows, their paths, thumbnails and
    // selection up.
    const int third = list->RowImage(2);
    Select({2, 4}, 4);
    list->DeleteItem(1);
    EXPECT_EQ(list->RowCount(), 5);
    EXPECT_EQ(list->GetPathAt(1), (dir / "small2.png").wstring());
    EXPECT_EQ(list->RowImage(1), third);
    EXPECT_EQ(Selected(), (std::vector<long>{1, 3}));
    EXPECT_EQ(Focused(), 3);
    EXPECT_EQ(list->Files().size(), 5u);
    EXPECT_EQ(list->GetPathAt(5), L"");
    EXPECT_EQ(list->GetFirstSelectedPath(), (dir / "small2.png").wstring());

    // A late result for a row that went is dropped; one whose row moved
    // finds it by its path.
    auto late = std::make_shared<ThumbResult>();
    late->path = (dir / "small1.png").wstring();
    late->row = 1;
    late->generation = 2;  // the generation after the one clear
    late->caption = L"1 x 1  24 Bit";
    list->OnThumbReady(late);
    for (long r = 0; r < list->RowCount(); ++r) EXPECT_NE(list->RowCaption(r), L"1 x 1  24 Bit");
    auto moved = std::make_shared<ThumbResult>();
    moved->path = (dir / "small5.png").wstring();
    moved->row = 5;
    moved->generation = 2;
    moved->caption = L"2 x 2  8 Bit";
    list->OnThumbReady(moved);
    EXPECT_EQ(list->RowCaption(4), L"2 x 2  8 Bit");
    EXPECT_EQ(list->RowImage(4), CThumbsListCtrl::kNoImage);

    // Message rows have no path.
    list->AppendMessageRows({7, 8});
    EXPECT_EQ(list->GetPathAt(5), L"");
    EXPECT_EQ(list->RowData(6), 8);
}

}  // namespace

namespace {

// The file helpers: the selected row's text, one icon per file type in the
// icon lists, and a JPEG's EXIF thumbnail laid on a card.
TEST_F(ListWindow, FileHelpersGiveTheSelectedTextTypeIconsAndTheExifCard) {
    EXPECT_EQ(list->GetSelectedText(), L"");
    list->AddFile((dir / "first.png").wstring());
    list->AddFile((dir / "second.jpg").wstring());
    Select({1}, 1);
    EXPECT_EQ(list->GetSelectedText(), L"second.jpg");

    // In the thumbnail list every type is the card; in the icon lists each
    // type's icon is added once.
    EXPECT_EQ(list->GetFileIconIndex(L"/a/b.png"), 0);
    list->SetViewMode(CThumbsListCtrl::kViewIcon, false);
    const int images = list->LargeImages()->GetImageCount();
    const int png = list->GetFileIconIndex(L"/a/b.png");
    EXPECT_EQ(png, images);
    EXPECT_EQ(list->GetFileIconIndex(L"/c/other.png"), png);
    EXPECT_EQ(list->GetFileIconIndex(L"/c/sheet.txt"), images + 1);
    EXPECT_EQ(list->GetFileIconIndex(L"no-extension"), images + 2);
    list->SetViewMode(CThumbsListCtrl::kViewList, false);
    const int smallPng = list->GetFileIconIndex(L"/a/b.png");
    EXPECT_EQ(smallPng, list->SmallImages()->GetImageCount() - 1);
    EXPECT_EQ(list->SmallImages()->GetBitmap(smallPng).GetWidth(), 16);

    // A 64 x 16 thumbnail in a 640 x 480 camera picture: fitted to 120 x 30
    // in the card's middle band, white above and below.
    CxImage red;
    red.Create(64, 16, 24);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) red.SetPixelColor(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), COLORREF{0x0000FF});
    ASSERT_TRUE(red.Save(dir / "thumb.png", CX_FORMAT_PNG));
    ASSERT_TRUE(imaging_test::Gradient(640, 480).Save(dir / "camera.jpg", CX_FORMAT_JPG));
    vt_gui::Shell("cd '" + dir.path().string() + "' && convert thumb.png thumb.jpg && exiftool -q -overwrite_original "
                  "'-ThumbnailImage<=thumb.jpg' camera.jpg");
    wxSize size;
    const wxBitmap card = list->GetExifThumbnailBitmap((dir / "camera.jpg").wstring(), &size);
    EXPECT_EQ(size, wxSize(640, 480));
    ASSERT_TRUE(card.IsOk());
    EXPECT_EQ(card.GetWidth(), 120);
    EXPECT_EQ(card.GetHeight(), 95);
    const wxImage shown = card.ConvertToImage();
    EXPECT_GT(shown.GetRed(60, 47), 200);
    EXPECT_LT(shown.GetGreen(60, 47), 60);
    EXPECT_EQ(shown.GetGreen(60, 10), 255);
    EXPECT_EQ(shown.GetGreen(60, 85), 255);

    // No thumbnail, no JPEG, no file: no card.
    EXPECT_FALSE(list->GetExifThumbnailBitmap((dir / "thumb.png").wstring(), &size).IsOk());
    EXPECT_EQ(size, wxSize(0, 0));
    EXPECT_FALSE(list->GetExifThumbnailBitmap((dir / "missing.jpg").wstring(), nullptr).IsOk());
}

}  // namespace
