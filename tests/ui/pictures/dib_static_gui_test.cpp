// The picture control in a real window: a background load shows the
// picture fitted into the control and tells the owner; the effects apply
// to what is drawn; late results of an earlier request are dropped; a
// click reaches the parent once a picture shows.

#include "ui/dib_static.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <fstream>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "platform_ui/private_message.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/worker_thread.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;
using ui_picture_test::FromWx;

namespace {

struct Loaded {
    bool success = false;
    std::uint32_t resolutions = 0;
};

class PictureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vt_gui::StartToolkitForTest());
        saved = g_settings;
        frame = new wxFrame(nullptr, wxID_ANY, "picture", wxPoint(0, 0), wxSize(600, 500));
        // A frame sizes a lone child to its client: the control sits on a panel.
        panel = new wxPanel(frame);
        control = new CDIBStatic(panel, vt_ui::kIdPicture, wxPoint(10, 10), wxSize(402, 302));
        control->SetNotifyTarget(frame);
        frame->Bind(platform_ui::EVT_PRIVATE_MESSAGE, [this](wxThreadEvent& e) {
            const auto m = platform_ui::MessageOf(e);
            if (m.message == vt_ui::kMsgImageLoaded) loads.push_back({m.wParam != 0, static_cast<std::uint32_t>(m.lParam)});
        });
        frame->Show();
        vt_gui::Pump(50);
    }
    void TearDown() override {
        frame->Destroy();
        vt_gui::Pump(50);
        g_settings = saved;
        EXPECT_EQ(vt_ui::WorkerThread::LiveThreads(), 0);
    }
    CxImage Drawn() {
        wxBitmap shot(control->GetClientSize());
        {
            wxMemoryDC dc(shot);
            control->Render(dc);
        }
        return FromWx(shot.ConvertToImage());
    }
    std::wstring Save(CxImage picture, const char* name, std::uint32_t type) {
        EXPECT_TRUE(picture.Save(dir / name, type));
        return (dir / name).wstring();
    }

    vt_test::TempDir dir;
    CConverterSettings saved;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    CDIBStatic* control = nullptr;
    std::vector<Loaded> loads;
};

TEST_F(PictureWindow, ABackgroundLoadShowsThePictureFittedAndTellsTheOwner) {
    CxImage wide = ui_picture_test::Scene(800, 400);
    wide.SetXDPI(300);
    wide.SetYDPI(200);
    const std::wstring path = Save(wide, "wide.png", CX_FORMAT_PNG);
    control->LoadImageAsync(path);
    EXPECT_TRUE(control->LoaderRunning());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !loads.empty(); }, 10000));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(loads[0].success);
    EXPECT_EQ(loads[0].resolutions, 300u | 200u << 16);
    // The picture is kept reduced to the client (inside the one-pixel
    // border), padded white; its own size and the scales are remembered.
    EXPECT_EQ(control->HeldImage().GetWidth(), 400u);
    EXPECT_EQ(control->HeldImage().GetHeight(), 300u);
    EXPECT_EQ(control->ImageWidth(), 800);
    EXPECT_EQ(control->ImageHeight(), 400);
    EXPECT_DOUBLE_EQ(control->ScaleX(), 0.5);
    EXPECT_DOUBLE_EQ(control->ScaleY(), 0.75);

    const CxImage drawn = Drawn();
    CxImage expected = ui_picture_test::Scene(800, 400);
    expected.Thumbnail(400, 300, RGBQUAD{255, 255, 255, 0});
    CxImage inside(drawn);
    ASSERT_TRUE(inside.Crop(1, 1, 401, 301));
    EXPECT_LT(imaging_test::MeanDiff(inside, expected), 1.5);
    EXPECT_EQ(imaging_test::RgbAt(drawn, 200, 20), 0xFFFFFFu);  // the white band above the picture
    vt_gui::Pump(100);
    vt_gui::Screenshot((ui_picture_test::OutputFolder() / "picture_control.png").string());

    // A file that does not decode: the owner hears of it, the picture stays.
    std::ofstream(dir / "broken.png") << "no";
    control->LoadImageAsync((dir / "broken.png").wstring());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return loads.size() == 2; }, 10000));
    EXPECT_FALSE(loads[1].success);
    EXPECT_EQ(loads[1].resolutions, 0u);
    EXPECT_EQ(control->ImageWidth(), 800);
}

TEST_F(PictureWindow, TheEffectsAndTheCanvasShowInWhatIsDrawn) {
    g_settings.grayscale = 1;
    g_settings.canvasUse = 1;
    g_settings.canvasColor = 0x0000FF;  // red
    ASSERT_TRUE(control->LoadImage(Save(ui_picture_test::Scene(800, 400), "wide.png", CX_FORMAT_PNG)));
    const CxImage drawn = Drawn();
    // Grey inside the picture; the padding was made in the canvas colour
    // (and turned grey with the rest).
    const RGBQUAD mid = drawn.GetPixelColorTop(200, 150, false);
    EXPECT_EQ(mid.rgbRed, mid.rgbGreen);
    EXPECT_EQ(mid.rgbGreen, mid.rgbBlue);
    g_settings.grayscale = 0;
    control->Refresh();
    const CxImage colour = Drawn();
    EXPECT_EQ(imaging_test::RgbAt(colour, 200, 20), 0xFF0000u);
    // Switched off for this control: drawn as held.
    control->m_applyEffects = false;
    g_settings.grayscale = 1;
    const RGBQUAD plain = Drawn().GetPixelColorTop(200, 150, false);
    EXPECT_NE(plain.rgbRed, plain.rgbBlue);
}

TEST_F(PictureWindow, ALateResultOfAnEarlierRequestIsDropped) {
    // The first picture takes a while to decode; the second is asked for
    // at once and is the only one shown and reported.
    const std::wstring slow = Save(ui_picture_test::Scene(3000, 2400), "slow.png", CX_FORMAT_PNG);
    const std::wstring fast = Save(ui_picture_test::Scene(90, 60), "fast.bmp", CX_FORMAT_BMP);
    control->LoadImageAsync(slow);
    control->LoadImageAsync(fast);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !loads.empty(); }, 20000));
    vt_gui::Pump(700);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(control->ImageWidth(), 90);
    EXPECT_EQ(control->RequestId(), 3);
}

TEST_F(PictureWindow, ThePlacementFollowsTheWindowAndAClickReachesTheParent) {
    int clicks = 0;
    frame->Bind(EVT_PICTURE_CLICKED, [&](wxCommandEvent& e) {
        EXPECT_EQ(e.GetId(), vt_ui::kIdPicture);
        ++clicks;
    });
    wxMouseEvent up(wxEVT_LEFT_UP);
    control->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 0);  // nothing shown yet

    // Fitted to an 800 x 400 client, then the window shrank to 400 x 400:
    // drawn 400 x 200, 100 pixels down.
    control->SetSize(802, 402);
    ASSERT_TRUE(control->LoadImage(Save(ui_picture_test::Scene(800, 400), "wide.png", CX_FORMAT_PNG)));
    control->SetSize(402, 402);
    const CxImage drawn = Drawn();
    EXPECT_EQ(imaging_test::RgbAt(drawn, 200, 100), 0xFFFFFFu);
    EXPECT_NE(imaging_test::RgbAt(drawn, 200, 102), 0xFFFFFFu);
    EXPECT_NE(imaging_test::RgbAt(drawn, 200, 299), 0xFFFFFFu);
    EXPECT_EQ(imaging_test::RgbAt(drawn, 200, 302), 0xFFFFFFu);

    control->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
