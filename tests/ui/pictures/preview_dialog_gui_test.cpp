// The image preview dialog in a real window: for a table of option sets it
// shows, on the screen, the picture the batch routine writes for the same
// options, scaled into a canvas of the picture's proportions; it is sized
// to the picture (at least 50 x 50) or to the screen; a click closes it.

#include "ui/preview_dialog.h"

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/picture_batch.h"
#include "test_support.h"
#include "ui/picture_bitmap.h"
#include "ui/picture_preview.h"
#include "ui/ui_text.h"
#include "ui_picture_helpers.h"

namespace fs = std::filesystem;
using namespace vt_ui;
using ui_picture_test::FromWx;

namespace {

// What the screen shows inside `rect` (screen coordinates).
CxImage ScreenPart(const wxRect& rect, const std::string& name) {
    // The screenshot goes through a PNG in the output folder, so each capture stays there under
    // its own name.
    const fs::path file = ui_picture_test::OutputFolder() / name;
    EXPECT_TRUE(vt_gui::Screenshot(file.string()));
    CxImage screen;
    EXPECT_TRUE(screen.Load(file, CX_FORMAT_PNG));
    // GetRight() is the last column inside the rectangle, while Crop takes the first one outside:
    // x = 10 and width 300 give 309, so 310 is passed.
    EXPECT_TRUE(screen.Crop(rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1));
    return screen;
}

// Writes one scene as PNG and as JPEG for the tests. A failed ASSERT in SetUp keeps the test body
// from running.
class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vt_gui::StartToolkitForTest());
        ASSERT_TRUE(ui_picture_test::Scene(640, 480).Save(dir / "photo.png", CX_FORMAT_PNG));
        ASSERT_TRUE(ui_picture_test::Scene(640, 480).Save(dir / "photo.jpg", CX_FORMAT_JPG));
    }
    vt_test::TempDir dir;
    vt_test::TempDir tmp;
    // Must stay below tmp, whose path it reads when constructed. Members are destroyed in reverse,
    // so this one goes before the folder does.
    vt_test::ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
};

TEST_F(PreviewWindow, ShowsTheConvertedPictureForEachOptionSet) {
    // A null tweak leaves the default settings, changed only by the page values.
    const struct {
        const char* name;
        const char* source;
        ResizePageValues page;
        void (*tweak)(CConverterSettings&);
    } cases[] = {
        {"pixels, keep aspect", "photo.png", {300, 200, kUnitPixels, kUnitPixels, {true, false, false, false, false}}, nullptr},
        {"percent", "photo.png", {25, 25, kUnitPercent, kUnitPercent, {true, false, false, false, false}}, nullptr},
        {"smart crop", "photo.png", {200, 200, kUnitPixels, kUnitPixels, {false, true, false, false, false}}, nullptr},
        {"canvas", "photo.png", {300, 200, kUnitPixels, kUnitPixels, {true, false, false, false, false}},
         [](CConverterSettings& s) {
             s.canvasUse = 1;
             s.canvasWidth = 400;
             s.canvasHeight = 400;
             s.canvasColor = 0x00FF00;
         }},
        {"grey, turned left", "photo.png", {300, 200, kUnitPixels, kUnitPixels, {true, false, false, false, false}},
         [](CConverterSettings& s) {
             s.grayscale = 1;
             s.rotation = -90;
         }},
        {"target size 10 KB", "photo.jpg", {10, 10, kUnitKilobytes, kUnitKilobytes, {true, false, false, false, false}}, nullptr},
        {"larger than the screen", "photo.png", {300, 300, kUnitPercent, kUnitPercent, {true, false, false, false, false}},
         nullptr},
    };
    // Numbers the batch file and the screenshot of a case alike, so it is raised only at its
    // second use.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CConverterSettings settings;
        if (c.tweak) c.tweak(settings);
        // Runs after the tweak, so the page's values win wherever both set the same field.
        CopyResizePageToSettings(c.page, settings);
        const std::wstring source = (dir / c.source).wstring();
        const int format = PreviewOutputFormat(source, L"", settings);
        CxImage shown;
        ASSERT_TRUE(MakePreviewPicture(source, settings, c.page.options, format, shown));

        // What the batch routine writes for the same options.
        BatchContext context;
        // The batch routine takes the page's options through its context, the preview as an
        // argument. Both must get the same ones for the comparison to hold.
        context.resize = c.page.options;
        const fs::path written = ui_picture_test::Numbered(dir.path(), "batch", n, ".out");
        ASSERT_TRUE(CPictureBatch(settings, context, nullptr).ProcessOneFile(source, written.wstring()));
        CxImage converted;
        // The name ends in .out and tells nothing about the format, so the decoder gets the one
        // worked out above.
        ASSERT_TRUE(converted.Load(written, static_cast<std::uint32_t>(format)));

        auto* dialog = new CPreviewDlg(&shown);
        dialog->Show();
        ASSERT_TRUE(vt_gui::PumpUntil([&] { return dialog->IsShownOnScreen(); }, 5000));
        // Being shown does not yet mean being painted. These 150 ms let the drawing reach the
        // screen before it is captured.
        vt_gui::Pump(150);
        const wxRect canvas = dialog->Canvas()->GetScreenRect();
        const wxRect window = dialog->GetScreenRect();
        const wxSize screen = wxGetDisplaySize();
        // Both sides must be strictly smaller: a picture exactly as wide as the screen already
        // gets the full-screen window.
        if (shown.GetWidth() < static_cast<unsigned>(screen.x) && shown.GetHeight() < static_cast<unsigned>(screen.y)) {
            EXPECT_EQ(window.GetSize(), wxSize(static_cast<int>(shown.GetWidth()), static_cast<int>(shown.GetHeight())));
            EXPECT_EQ(window.GetPosition(), wxPoint((screen.x - window.width) / 2, (screen.y - window.height) / 2));
        } else {
            EXPECT_EQ(window, wxRect(wxPoint(0, 0), screen));
        }
        const CxImage onScreen = ScreenPart(canvas, ui_picture_test::Numbered("", "preview_", n++, ".png").string());
        // Built from the batch file rather than from the preview picture, so a difference in
        // either the conversion or the drawing shows up.
        const CxImage expected = FromWx(PictureToImage(converted, canvas.width, canvas.height, true));
        EXPECT_LE(imaging_test::MaxDiff(onScreen, expected, false), 1);
        // Destroy() defers the deletion to the event loop. Pumping gives it a turn while the
        // picture the dialog was handed is still in scope.
        dialog->Destroy();
        vt_gui::Pump(50);
    }
}

TEST_F(PreviewWindow, ASmallPictureGetsAFiftyPixelWindowAndAClickCloses) {
    // Declared before the dialog, which holds its address, and so destroyed after it.
    CxImage tiny = ui_picture_test::Scene(20, 20);
    CPreviewDlg dialog(&tiny);
    EXPECT_EQ(dialog.Canvas()->GetId(), CPreviewDlg::kCanvasId);
    EXPECT_EQ(dialog.GetTitle().ToStdWstring(), UiText(L"RES_PREVIEW", L"Resized Image Preview"));
    const wxSize screen = wxGetDisplaySize();
    // Checked before the dialog is shown, so the constructor alone must set size and place. A 1280
    // x 1024 screen gives (615, 487).
    EXPECT_EQ(dialog.GetRect(), wxRect((screen.x - 50) / 2, (screen.y - 50) / 2, 50, 50));
    // The picture is scaled up to the canvas, which fills the window.
    EXPECT_EQ(dialog.Canvas()->GetSize(), dialog.GetClientSize());

    // Once the modal window is on the screen, a real click on it.
    bool clicked = false;
    // ShowModal() blocks, so the click has to come from a timer that the modal loop itself serves.
    wxTimer click;
    click.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxUIActionSimulator sim;
        // The simulator clicks wherever the pointer is, so it first moves to the middle of the 50
        // x 50 window.
        sim.MouseMove(dialog.Canvas()->GetScreenRect().GetPosition() + wxPoint(25, 25));
        sim.MouseClick();
        clicked = true;
    });
    click.StartOnce(400);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // Tells a close caused by the click from a modal loop that ended before the timer fired.
    EXPECT_TRUE(clicked);
}

}  // namespace
