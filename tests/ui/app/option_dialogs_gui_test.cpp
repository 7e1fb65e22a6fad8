// The option pages' buttons run their dialogs over the main window: the
// canvas dialog (then the picture reloads), the free rotation (its OK is
// the page's answer), the renaming rules, and the watermark editor over the
// current picture, whose cancel puts the whole settings record back.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "gui_helpers.h"
#include "imaging_test_helpers.h"
#include "pictures/converter_settings.h"
#include "ui/angle_dialog.h"
#include "ui/canvas_dialog.h"
#include "ui/control_ids.h"
#include "ui/dib_static.h"
#include "ui/main_dialog.h"
#include "ui/rename_dialog.h"
#include "ui/thumbnail_buttons.h"
#include "ui/watermark_dialog.h"

namespace fs = std::filesystem;
using namespace vt_ui;

namespace {

// Stands in for every modal dialog: records what opened, lets the test act
// on it, and answers with `answer`.
class DialogCatcher : public wxModalDialogHook {
public:
    struct Seen {
        std::string type;
        wxString title;
        wxWindow* parent;
    };
    std::vector<Seen> seen;
    int answer = wxID_OK;
    std::function<void(wxDialog*)> act;

protected:
    int Enter(wxDialog* dialog) override {
        seen.push_back({typeid(*dialog).name(), dialog->GetTitle(), dialog->GetParent()});
        if (act) act(dialog);
        return answer;
    }
    void Exit(wxDialog*) override {}
};

void Press(CVellumtideDlg* dlg, int id) {
    wxWindow* button = dlg->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    button->Enable();
    vt_gui::Click(button);
}

TEST(OptionDialogCommands, EachPageButtonRunsItsDialogOverTheWindow) {
    vt_gui::UserFolders folders;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const CConverterSettings saved = g_settings;
    const fs::path photo = folders.dir / "photo.png";
    ASSERT_TRUE(imaging_test::Gradient(64, 48).Save(photo, CX_FORMAT_PNG));

    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    vt_gui::Pump(200);
    CThumbnailButton thumb(photo.wstring(), 90, 60);
    dlg->OnThumbnailClicked(&thumb);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return dlg->GetPreviewImageWidth() == 64; }, 10000));

    DialogCatcher catcher;
    catcher.Register();

    // Canvas Size: its dialog, then the current picture loads again
    // whatever the dialog answered.
    const int requests = dlg->PictureControl()->RequestId();
    catcher.answer = wxID_CANCEL;
    Press(dlg, kIdCanvasSize);
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0].type, typeid(CCanvasDlg).name());
    EXPECT_EQ(catcher.seen[0].parent, dlg);
    EXPECT_EQ(dlg->PictureControl()->RequestId(), requests + 1);

    // Free rotation and renaming.
    Press(dlg, kIdFreeRotate);
    Press(dlg, kIdRename);
    ASSERT_EQ(catcher.seen.size(), 3u);
    EXPECT_EQ(catcher.seen[1].type, typeid(CAngleDlg).name());
    EXPECT_EQ(catcher.seen[2].type, typeid(CRenameDialog).name());
    catcher.answer = wxID_OK;
    EXPECT_TRUE(dlg->RunAngleDialog());
    catcher.answer = wxID_CANCEL;
    EXPECT_FALSE(dlg->RunAngleDialog());

    // Watermarks: the editor captioned "Watermarks", its preview on the
    // current picture; an edit made in it is undone by Cancel and kept by OK.
    catcher.act = [&](wxDialog* d) {
        auto* sheet = dynamic_cast<CWatermarkDlg*>(d);
        ASSERT_NE(sheet, nullptr);
        g_settings.textLayer.text[0] = L'Q';
        g_settings.textLayer.text[1] = 0;
        g_settings.jpegQuality = 17;
    };
    const std::wstring before = g_settings.textLayer.text;
    const auto quality = g_settings.jpegQuality;
    catcher.answer = wxID_CANCEL;
    Press(dlg, kIdWatermarks);
    ASSERT_EQ(catcher.seen.size(), 6u);
    EXPECT_EQ(catcher.seen[5].title, "Watermarks");
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), before);
    EXPECT_EQ(g_settings.jpegQuality, quality);
    catcher.answer = wxID_OK;
    Press(dlg, kIdWatermarks);
    EXPECT_EQ(std::wstring(g_settings.textLayer.text), L"Q");
    EXPECT_EQ(g_settings.jpegQuality, 17);

    catcher.Unregister();
    dlg->Close(true);
    vt_gui::Pump(50);
    g_settings = saved;
}

}  // namespace
