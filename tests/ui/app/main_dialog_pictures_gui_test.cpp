// The main window's picture commands: the picture area loads the current
// file in the background and reports its size and resolution, a click on
// it shows the current file converted with the current options in the
// preview dialog, a thumbnail click or a handed path chooses the current
// file, and the view commands switch the list's view.

#include "ui/main_dialog.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <fstream>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "pictures/picture_batch.h"
#include "platform/settings_store.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/dib_static.h"
#include "ui/picture_preview.h"
#include "ui/preview_dialog.h"
#include "ui/thumbnail_buttons.h"
#include "ui/thumbs_list.h"

namespace fs = std::filesystem;
using namespace vt_ui;

namespace {

struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
};

// Takes the place of every modal dialog: keeps a copy of the picture a
// preview dialog shows, and answers OK.
class PreviewCatcher : public wxModalDialogHook {
public:
    int previews = 0;
    CxImage shown;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* preview = dynamic_cast<CPreviewDlg*>(dialog)) {
            ++previews;
            if (preview->Picture()) shown = *preview->Picture();
        }
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

CxImage Photo(std::uint32_t w, std::uint32_t h) {
    CxImage p = imaging_test::Gradient(w, h);
    p.SetXDPI(240);
    p.SetYDPI(120);
    return p;
}

TEST(MainDialogPictures, ThePictureAreaPreviewsTheCurrentFileAndAClickShowsItConverted) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const CConverterSettings saved = g_settings;
    // The resize page: 50 percent wide, 200 pixels high.
    auto store = platform::SettingsStore::ForCurrentUser();
    ASSERT_TRUE(store.CreateKey(platform::kSettingsKey));
    ASSERT_TRUE(store.SetValue(platform::kSettingsKey, L"width", platform::RegValue::FromDword(50)));
    ASSERT_TRUE(store.SetValue(platform::kSettingsKey, L"widthType", platform::RegValue::FromDword(0)));
    ASSERT_TRUE(store.SetValue(platform::kSettingsKey, L"height", platform::RegValue::FromDword(200)));
    ASSERT_TRUE(store.SetValue(platform::kSettingsKey, L"heightType", platform::RegValue::FromDword(1)));
    const fs::path photo = env.dir / "photo.png";
    ASSERT_TRUE(Photo(640, 480).Save(photo, CX_FORMAT_PNG));

    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    vt_gui::Pump(200);
    CDIBStatic* picture = dlg->PictureControl();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(dlg->Control(kIdPicture), picture);
    // No picture yet: the preview size is 1280 x 1024, and a side in
    // percent is taken as 1280 pixels wide.
    EXPECT_EQ(dlg->GetPreviewImageWidth(), 1280);
    EXPECT_EQ(dlg->GetPreviewImageHeight(), 1024);
    EXPECT_EQ(dlg->GetWidthInPixels(), 1280);
    EXPECT_EQ(dlg->GetHeightInPixels(), 200);

    // A thumbnail click makes its file current; the area loads it.
    g_settings.xDpi = 100;
    g_settings.yDpi = 100;
    CThumbnailButton button(photo.wstring(), 90, 60);
    dlg->OnThumbnailClicked(&button);
    EXPECT_EQ(dlg->CurrentFile(), photo.wstring());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return dlg->GetPreviewImageWidth() == 640; }, 10000));
    EXPECT_EQ(dlg->GetPreviewImageHeight(), 480);
    EXPECT_EQ(dlg->GetWidthInPixels(), 320);
    // The picture's own resolution replaced the default 100.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return g_settings.xDpi != 100; }, 5000));
    EXPECT_EQ(g_settings.xDpi, 240);
    EXPECT_EQ(g_settings.yDpi, 120);

    // The option pages redraw the picture, and reload it after a canvas change.
    dlg->RefreshPicture();
    const int before = picture->RequestId();
    dlg->ReloadPicture();
    EXPECT_EQ(picture->RequestId(), before + 1);
    vt_gui::Pump(200);

    // A click on the area: the preview shows what the batch would write.
    PreviewCatcher catcher;
    catcher.Register();
    wxCommandEvent click(EVT_PICTURE_CLICKED, kIdPicture);
    click.SetEventObject(picture);
    picture->GetEventHandler()->ProcessEvent(click);
    catcher.Unregister();
    ASSERT_EQ(catcher.previews, 1);
    ASSERT_TRUE(catcher.shown.IsValid());
    EXPECT_EQ(catcher.shown.GetWidth(), 320u);
    EXPECT_EQ(catcher.shown.GetHeight(), 240u);  // keep aspect is on
    EXPECT_EQ(g_settings.resizeWidth, 50);
    EXPECT_EQ(g_settings.widthInPercent, 1);
    BatchContext context;
    context.resize = dlg->ReadResizePage().options;
    const fs::path written = env.dir / "batch.png";
    ASSERT_TRUE(CPictureBatch(g_settings, context, nullptr).ProcessOneFile(photo.wstring(), written.wstring()));
    CxImage expected;
    ASSERT_TRUE(expected.Load(written, CX_FORMAT_PNG));
    EXPECT_EQ(imaging_test::MaxDiff(catcher.shown, expected, false), 0);

    // Clicking the thumbnail of the current file changes nothing.
    const int requests = picture->RequestId();
    dlg->OnThumbnailClicked(&button);
    EXPECT_EQ(picture->RequestId(), requests);
    dlg->OnThumbnailClicked(nullptr);

    // A current file that does not decode shows no preview.
    std::ofstream(env.dir / "broken.png") << "no";
    CThumbnailButton broken((env.dir / "broken.png").wstring(), 90, 60);
    dlg->OnThumbnailClicked(&broken);
    catcher.Register();
    dlg->OnPreview();
    catcher.Unregister();
    EXPECT_EQ(catcher.previews, 1);

    dlg->Close(true);
    vt_gui::Pump(100);
    g_settings = saved;
}

TEST(MainDialogPictures, AHandedPathChoosesTheCurrentFileOnceAndTheViewCommandsSwitchTheList) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    vt_gui::Pump(100);
    std::wstring text = L"\"/nowhere/first.pst\"";
    dlg->OnAddPathMessage(text);
    EXPECT_EQ(text, L"\"/nowhere/first.pst");  // the closing quote is cut in the sender's text
    EXPECT_EQ(dlg->CurrentFile(), L"/nowhere/first.pst");
    std::wstring second = L"\"/nowhere/second.ost\"";
    dlg->OnAddPathMessage(second);
    EXPECT_EQ(dlg->CurrentFile(), L"/nowhere/first.pst");
    std::wstring other = L"\"/nowhere/notes.txt\"";
    dlg->OnAddPathMessage(other);
    std::wstring empty;
    dlg->OnAddPathMessage(empty);
    CThumbsListCtrl* list = dlg->MessageList();
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->GetPathAt(1), L"/nowhere/second.ost");
    // The archive is not a picture: the picture area loads nothing.
    EXPECT_EQ(dlg->PictureControl()->RequestId(), 1);
    // Adding a row selects and focuses the first.
    EXPECT_EQ(list->SelectedRows(), std::vector<long>{0});

    // A folder is scanned.
    fs::create_directories(env.dir / "mail" / "sub");
    vt_test::WriteFile((env.dir / "mail" / "sub" / "c.pst").string(), "x");
    std::wstring folder = L"\"" + (env.dir / "mail").wstring() + L"\"";
    dlg->OnAddPathMessage(folder);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return list->RowCount() == 3; }, 10000));

    const struct {
        int command, style;
        bool thumbnails;
    } views[] = {{kIdViewThumbnails, CThumbsListCtrl::kViewIcon, true},
                 {kIdViewSmallIcons, CThumbsListCtrl::kViewSmallIcon, false},
                 {kIdViewList, CThumbsListCtrl::kViewList, false},
                 {kIdViewLargeIcons, CThumbsListCtrl::kViewIcon, false},
                 {kIdViewDetails, CThumbsListCtrl::kViewReport, false}};
    for (const auto& v : views) {
        wxCommandEvent menu(wxEVT_MENU, v.command);
        dlg->GetEventHandler()->ProcessEvent(menu);
        EXPECT_EQ(list->ViewMode(), v.style) << v.command;
        EXPECT_EQ(list->ShowsThumbnails(), v.thumbnails) << v.command;
        EXPECT_EQ(list->SelectedRows(), std::vector<long>{0}) << v.command;
    }
    dlg->Close(true);
    vt_gui::Pump(100);
}

}  // namespace
