// A new user's first session, in the real window: the program starts, an
// archive is opened from the file dialog, a message is read and saved in
// every format through Ctrl+S and the save dialog, the language is changed in
// the options dialog and the theme is changed; then the program starts again
// from what it saved, in the language and theme that were left. Screenshots of each
// step go into the test's output folder.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>

#include "foundation/locale_manager.h"
#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_ui/paint_manager.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/options_dialog.h"
#include "ui/process_hooks.h"
#include "ui/theme_setup.h"
#include "ui/thumbs_list.h"
#include "ui/viewer_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace vt_ui;
using platform_ui::g_PaintManager;

struct Session : vt_gui::UserFolders {
    std::vector<std::wstring> boxes;
    std::wstring oldFolder = GetLocaleManager()->programFolder;
    std::map<std::wstring, std::wstring, Utf16Less> oldLanguages = GetLocaleManager()->languages;
    CVellumtideDlg* dlg = nullptr;

    Session() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        // English and a second language beside the program.
        const fs::path lang = dir / "lang";
        fs::create_directories(lang);
        vt_test::WriteFile(lang / "en.lan", "APP_LANGUAGE=English\n");
        vt_test::WriteFile(lang / "tt.lan",
                           "APP_LANGUAGE=Testish\nAPP_NAME=Velltest\nMENU_FILE=&Akten\nMENU_HELP=&Hilfe\n"
                           "VIEWER_MENU_SETTINGS=Einstellungen...\nVTV_OPEN_FILE=Archiv \xC3\xB6" "ffnen...\n");
        LocaleManager* manager = GetLocaleManager();
        manager->programFolder = platform::Utf8ToWide(lang.string()) + L"/";
        manager->languages = {{L"en", L"English"}, {L"tt", L"Testish"}};
        platform_ui::SetMessageBoxHook(
            [this](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(t); });
        NewProcess();
    }
    ~Session() {
        if (dlg != nullptr) dlg->Close(true);
        vt_gui::Pump(50);
        platform_ui::SetMessageBoxHook({});
        LocaleManager* manager = GetLocaleManager();
        manager->programFolder = oldFolder;
        manager->languages = oldLanguages;
        manager->SetLanguageFile(L"en");
        g_PaintManager.Reset();
        g_settings = CConverterSettings();
    }

    // What a new process holds before its window: the settings read from
    // the store, no theme, the first language file.
    static void NewProcess() {
        g_settings = CConverterSettings();
        g_settings.Load();
        g_PaintManager.Reset();
        GetLocaleManager()->SetLanguageFile(L"en");
    }

    // The program's start-up after the settings: the theme, the language,
    // the main window.
    void Start() {
        RestoreSavedTheme();
        SelectSettingsLanguage();
        dlg = new CVellumtideDlg();
        ApplyThemeToWindow(dlg);
        dlg->Show();
        dlg->SetSize(0, 0, 1280, 900);
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000));
        vt_gui::Pump(300);
    }

    // Exits through the File menu, as the user does; the program then saves
    // its settings record.
    void Exit() {
        wxWeakRef<wxFrame> alive(dlg);
        wxCommandEvent exit(wxEVT_MENU, MenuId(kCmdExit));
        dlg->ProcessWindowEvent(exit);
        dlg = nullptr;
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return !alive; }, 5000));
        g_settings.Save();
    }

    void Shot(const std::string& name) const {
        vt_gui::Pump(200);
        vt_gui::ScreenshotOf(vt_gui::ShotPath(name), dlg);
    }

    std::wstring FileMenuLabel() const { return dlg->GetMenuBar()->GetMenuLabel(0).ToStdWstring(); }
    wxColour Background() const { return dlg->Control(kIdStatus)->GetParent()->GetBackgroundColour(); }
};

TEST(NewUserWalkGui, WhatTheUserLeftIsThereAfterARestart) {
    Session s;
    s.Start();
    s.Shot("walk_1_start.png");
    EXPECT_EQ(s.FileMenuLabel(), L"&File");

    // Open an archive from the file dialog.
    const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst";
    bool folderSet = false, timedOut = false;
    vt_gui::DriveNextFileChooser([&](void* chooser) {
        if (!folderSet) {
            folderSet = vt_gui::chooser::SetFolder(chooser, pst.string());
            return false;
        }
        const auto listed = vt_gui::chooser::ListedNames(chooser);
        if (std::find(listed.begin(), listed.end(), "outlook2019.pst") == listed.end()) return false;
        vt_gui::chooser::SelectFile(chooser, (pst / "outlook2019.pst").string());
        vt_gui::Screenshot(vt_gui::ShotPath("walk_2_open_dialog.png"));
        vt_gui::chooser::Accept(chooser);
        return true;
    }, 20000, &timedOut);
    vt_gui::Click(s.dlg->Control(kIdAddFiles));
    EXPECT_FALSE(timedOut);
    auto& controller = s.dlg->Viewer()->Controller();
    ASSERT_TRUE(vt_gui::PumpUntil([&] {
        return !controller.Opening() && controller.CurrentFolder() >= 0 && !controller.Loading() &&
               s.dlg->MessageList()->RowCount() > 0;
    }, 20000));

    // Read the first message.
    CThumbsListCtrl* list = s.dlg->MessageList();
    list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !controller.ShownPreviewFolder().empty(); }, 20000));
    s.Shot("walk_3_reading.png");

    // Save it in every format: Ctrl+S, a filter and a name in the dialog.
    const fs::path out = s.dir / "saved";
    fs::create_directories(out);
    const struct {
        const char* name;
        const char* fileSays;
    } formats[] = {{"letter.eml", "mail"}, {"letter.msg", "CDFV2"}, {"letter.pdf", "PDF document"},
                   {"letter.html", "HTML document"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(formats[i].name);
        bool set = false, late = false;
        vt_gui::DriveNextFileChooser([&](void* chooser) {
            if (!set) {
                set = vt_gui::chooser::SetFolder(chooser, out.string());
                return false;
            }
            vt_gui::chooser::SelectFilter(chooser, i);
            vt_gui::chooser::SetName(chooser, "letter");
            vt_gui::chooser::Accept(chooser);
            return true;
        }, 20000, &late);
        vt_gui::PressKey(list, 's', wxMOD_CONTROL);
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return fs::exists(out / formats[i].name); }, 30000));
        EXPECT_FALSE(late);
        const std::string says = vt_gui::Shell("file -b '" + (out / formats[i].name).string() + "'");
        EXPECT_NE(says.find(formats[i].fileSays), std::string::npos) << says;
    }
    EXPECT_TRUE(s.boxes.empty()) << platform::WideToUtf8(s.boxes.empty() ? L"" : s.boxes[0]);

    // The language, in the options dialog of File > Settings.
    bool changed = false;
    vt_option_test::WhenModalShows<COptionsDlg>([&](COptionsDlg& d) {
        vt_option_test::Choose(d, kIdOptLanguage, 1);  // Testish
        vt_option_test::Shot(d, "walk_4_options.png");
        vt_option_test::Click(d, wxID_OK);
        changed = true;
    });
    wxCommandEvent settings(wxEVT_MENU, MenuId(kCmdSettings));
    s.dlg->ProcessWindowEvent(settings);
    ASSERT_TRUE(changed);
    EXPECT_EQ(s.dlg->GetTitle().ToStdWstring(), L"Velltest");
    EXPECT_EQ(s.FileMenuLabel(), L"&Akten");
    EXPECT_EQ(s.dlg->Control(kIdAddFiles)->GetLabel().ToStdWstring(), L"Archiv \u00f6ffnen...");
    s.Shot("walk_5_language.png");

    // The theme: the window has no command of its own for it; the kit's
    // saved theme state names it.
    const wxColour plain = s.Background();
    const platform_ui::KitRuntimeClass* theme = platform_ui::FindPaintManagerClass("CExtPaintManagerQuillmarshNew");
    ASSERT_NE(theme, nullptr);
    g_PaintManager.InstallPaintManager(theme->create());
    ASSERT_TRUE(g_PaintManager.PaintManagerStateSave(platform::kSettingsKey, ThemeProfileName()));
    ApplyThemeToWindow(s.dlg);
    const wxColour themed = s.Background();
    EXPECT_NE(themed, plain);
    s.Shot("walk_6_theme.png");

    // Restart: a new window from what was saved.
    s.Exit();
    Session::NewProcess();
    s.Start();
    EXPECT_EQ(std::wstring(g_settings.Locale), L"Testish");
    EXPECT_STREQ(g_PaintManager->GetRuntimeClassName(), "CExtPaintManagerQuillmarshNew");
    EXPECT_EQ(s.dlg->GetTitle().ToStdWstring(), L"Velltest");
    EXPECT_EQ(s.FileMenuLabel(), L"&Akten");
    EXPECT_EQ(s.Background(), themed);
    s.Shot("walk_7_restarted.png");
    // The options dialog shows the language as it was chosen.
    bool shown = false;
    vt_option_test::WhenModalShows<COptionsDlg>([&](COptionsDlg& d) {
        EXPECT_EQ(vt_option_test::Get<wxChoice>(d, kIdOptLanguage)->GetSelection(), 1);
        shown = true;
        d.EndModal(wxID_CANCEL);
    });
    s.dlg->ProcessWindowEvent(settings);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.boxes.empty()) << platform::WideToUtf8(s.boxes.empty() ? L"" : s.boxes[0]);
}

}  // namespace
