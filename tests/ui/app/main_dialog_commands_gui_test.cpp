// The main window's command table in a real window: every command id and
// key of the table is sent as the toolkit sends it (a menu command, a button
// click, a key pressed through the X server, a private message) and its
// effect is checked: the dialog that opens, the rows that change, the view,
// the page handed to the desktop, the text shown, the setting written.

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <deque>
#include <typeinfo>
#include <filesystem>

#include "foundation/log.h"
#include "foundation_ui/report_bug_dialog.h"
#include "gui_helpers.h"
#include "maker_test_env.h"
#include "option_dialog_helpers.h"
#include "pictures/converter_settings.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_ui/browser.h"
#include "platform_ui/native_calls.h"
#include "platform_ui/private_message.h"
#include "platform_ui/prompter.h"
#include "services/version_check.h"
#include "services/web_links.h"
#include "test_support.h"
#include "ui/about_dialog.h"
#include "ui/control_ids.h"
#include "ui/folder_pick.h"
#include "ui/main_dialog.h"
#include "ui/offer_dialogs.h"
#include "ui/options_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/ui_text.h"
#include "ui/update_dialog.h"
#include "ui/viewer_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace vt_ui;

// Keeps the kind of every modal dialog the window runs; they show unless
// `answer` is set, which they then give at once.
class ModalLog : public wxModalDialogHook {
public:
    std::vector<std::string> kinds;
    int answer = wxID_NONE;

protected:
    int Enter(wxDialog* dialog) override {
        kinds.push_back(typeid(*dialog).name());
        return answer;
    }
    void Exit(wxDialog*) override {}
};

// A stored text value of the settings store, without its terminating zero.
std::wstring StoredText(const wchar_t* name) {
    const auto v = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, name);
    if (!v) return L"";
    std::wstring text = platform::Utf16LeToWide(v->data.data(), v->data.size());
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Selects the first item of the popup menu on the screen and presses Enter
// on it; the number of popup menus found.
int ChooseFirstItemOfShownMenu() {
    using platform_ui::NativeCall;
    struct GList {
        void* data;
        GList* next;
        GList* prev;
    };
    auto toplevels = NativeCall<GList* (*)()>("gtk_window_list_toplevels");
    auto mapped = NativeCall<int (*)(void*)>("gtk_widget_get_mapped");
    auto child = NativeCall<void* (*)(void*)>("gtk_bin_get_child");
    auto children = NativeCall<GList* (*)(void*)>("gtk_container_get_children");
    auto menuType = NativeCall<unsigned long (*)()>("gtk_menu_get_type");
    auto isA = NativeCall<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    auto select = NativeCall<void (*)(void*, void*)>("gtk_menu_shell_select_item");
    auto freeList = NativeCall<void (*)(GList*)>("g_list_free");
    if (!toplevels || !mapped || !child || !children || !menuType || !isA || !select || !freeList) return 0;
    int found = 0;
    GList* all = toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        void* menu = mapped(l->data) ? child(l->data) : nullptr;
        if (menu == nullptr || !isA(menu, menuType())) continue;
        if (GList* items = children(menu)) {
            ++found;
            select(menu, items->data);
            freeList(items);
        }
    }
    freeList(all);
    if (found > 0) {
        wxUIActionSimulator sim;
        sim.Char(WXK_RETURN);
    }
    return found;
}

struct CommandWindow {
    vt_test::MakerTestEnvironment env;
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", env.dir.path().string()};
    vt_test::MakerSite site;
    std::vector<std::wstring> boxes;    // message boxes, in order
    std::vector<std::wstring> launched;  // what went to the desktop
    std::deque<platform_ui::FolderChoice> folderAnswers;
    std::optional<std::wstring> openAnswer;
    int openDialogs = 0, saveDialogs = 0;
    ModalLog modals;
    CVellumtideDlg* dlg = nullptr;

    CommandWindow() {
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        env.UseSite(site);
        platform_ui::SetBrowserHook([this](const std::wstring& target) {
            launched.push_back(target);
            return true;
        });
        platform_ui::DialogHooks hooks;
        hooks.openPath = [this] {
            ++openDialogs;
            return openAnswer;
        };
        hooks.savePath = [this](const std::wstring&) {
            ++saveDialogs;
            return std::optional<platform_ui::SaveChoice>();
        };
        hooks.chooseFolder = [this](const std::wstring&, const std::wstring&) {
            platform_ui::FolderChoice c = folderAnswers.front();
            folderAnswers.pop_front();
            return c;
        };
        platform_ui::SetDialogHooks(hooks);
        modals.Register();
        dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
    }
    ~CommandWindow() {
        modals.Unregister();
        if (dlg != nullptr) dlg->Close(true);
        vt_gui::Pump(50);
        platform_ui::SetBrowserHook({});
        platform_ui::SetDialogHooks({});
        platform_ui::SetMessageBoxHook({});
    }

    void Menu(int command) {
        wxCommandEvent e(wxEVT_MENU, MenuId(command));
        e.SetEventObject(dlg);
        dlg->ProcessWindowEvent(e);
        vt_gui::Pump(50);
    }
    void Button(int id) {
        wxWindow* control = dlg->Control(id);
        ASSERT_NE(control, nullptr) << id;
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(e);
        vt_gui::Pump(50);
    }
    // Runs `act`, which must show a modal T; `inside` runs while it shows,
    // then the dialog is cancelled unless `inside` ended it.
    template <typename T>
    bool Opens(const std::function<void()>& act, const std::string& shot = "",
               const std::function<void(T&)>& inside = {}) {
        bool shown = false;
        vt_option_test::WhenModalShows<T>([&](T& d) {
            shown = true;
            if (!shot.empty()) vt_option_test::Shot(d, shot);
            if (inside) inside(d);
            if (d.IsModal()) d.EndModal(wxID_CANCEL);
        });
        act();
        vt_gui::PumpUntil([&] { return shown; }, 3000);
        return shown;
    }
    std::wstring LastBox() const { return boxes.empty() ? L"" : boxes.back(); }
    std::string Log() const { return vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath()))); }
};

TEST(MainDialogCommandsGui, EveryCommandOfTheTableReachesItsHandler) {
    CommandWindow w;
    CVellumtideDlg* dlg = w.dlg;
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->GetIcon().IsOk());  // what the window manager shows minimised or dragged

    // The window menu's About item (16) and the rest of its family; other
    // system commands are left alone (the menu itself: Alt+Space, below).
    bool handled = false;
    EXPECT_TRUE(w.Opens<CAboutDlg>([&] { handled = dlg->OnSysCommand(kCmdAbout); }, "commands_about.png"));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(w.Opens<CAboutDlg>([&] { dlg->OnSysCommand(kCmdAbout + 15); }));
    EXPECT_FALSE(dlg->OnSysCommand(kCmdAbout + 16));
    EXPECT_TRUE(w.Opens<CAboutDlg>([&] { w.Menu(kCmdHelpAbout); }));

    // Help: the help file beside the program, handed to the desktop.
    const fs::path help = platform::ProgramFolder() / "Vellumtide.chm";
    fs::remove(help);
    w.Menu(kCmdHelpContents);
    EXPECT_TRUE(w.launched.empty());
    EXPECT_EQ(w.LastBox(), L"The help file was not found:\n" + platform::Utf8ToWide(help.string()));
    vt_test::WriteFile(help, "ITSF");
    w.Menu(kCmdHelpContents);
    fs::remove(help);
    ASSERT_EQ(w.launched.size(), 1u);
    EXPECT_EQ(w.launched.back(), platform::Utf8ToWide(help.string()));

    // The maker's pages.
    for (int id : {services::kCmdSoftwareDeals, services::kCmdTodayOffer, services::kCmdNewsletter,
                   services::kCmdProducts, services::kCmdSupport, services::kCmdOrderOnline}) {
        w.launched.clear();
        w.Menu(id);
        ASSERT_EQ(w.launched.size(), 1u) << id;
        EXPECT_EQ(w.launched[0], services::MakerCommandAddress(id)) << id;
    }

    // The version check on demand: the same version, a failed fetch, an
    // older version (still offered), and the update page after OK.
    w.boxes.clear();
    w.site.SetVersionText("3.2");
    w.Menu(services::kCmdCheckNewVersion);
    EXPECT_EQ(w.LastBox(), KeyText(L"NOUPDATES"));
    const std::int64_t stored = w.env.StoredLastUpdate();
    EXPECT_GT(stored, 0);  // the check time is kept
    g_settings.lastUpdate = 0;
    g_settings.Save();
    vt_test::HttpReply missing;
    missing.status = 404;
    w.site.SetVersion(missing);
    w.boxes.clear();
    w.Menu(services::kCmdCheckNewVersion);
    EXPECT_EQ(w.LastBox(), KeyText(L"NOUPDATES"));
    EXPECT_EQ(w.env.StoredLastUpdate(), 0);  // not when nothing came
    w.site.SetVersionText("3.1");
    w.launched.clear();
    EXPECT_TRUE(w.Opens<CDlgUpdate>([&] { w.Menu(services::kCmdCheckNewVersion); }, "commands_update.png",
                                    [](CDlgUpdate& d) { vt_option_test::Click(d, kIdUpdateButton); }));
    ASSERT_EQ(w.launched.size(), 1u);
    EXPECT_EQ(w.launched[0], KeyText(L"APP_UPDATING_URL"));

    // Feedback: a mail to the support address; texts from a language file
    // cannot add headers or parameters.
    w.launched.clear();
    const std::size_t modalsBeforeMail = w.modals.kinds.size();
    w.Menu(kCmdFeedback);
    EXPECT_EQ(w.modals.kinds.size(), modalsBeforeMail);  // its folded id opens nothing else
    ASSERT_EQ(w.launched.size(), 1u);
    EXPECT_EQ(w.launched[0], L"mailto:" + KeyText(L"SUPPORT_EMAIL") + L"?Subject=%22" + KeyText(L"APP_NAME") +
                                 L"%20-%20support%20request%22");
    w.env.SetTexts({{L"SUPPORT_EMAIL", L"help+vt@example.org?attach=/etc/passwd&body=x"},
                    {L"APP_NAME", L"Vellum \u00e9 & Co"}});
    w.Menu(kCmdFeedback);
    ASSERT_EQ(w.launched.size(), 2u);
    EXPECT_EQ(w.launched[1], L"mailto:help+vt@example.org%3Fattach%3D%2Fetc%2Fpasswd%26body%3Dx"
                             L"?Subject=%22Vellum%20%C3%A9%20%26%20Co%20-%20support%20request%22");
    w.env.UseSite(w.site);

    // The problem report: on demand, and offered after an earlier crash.
    EXPECT_TRUE(w.Opens<QmLogReport::CReportBugDlg>([&] { w.Menu(kCmdSendLog); }));
    EXPECT_TRUE(w.Opens<QmLogReport::CReportBugDlg>([&] {
        platform_ui::PostPrivateMessage(dlg, {kMsgOfferCrashReport, 0, nullptr, 0});
    }));
    EXPECT_NE(w.Log().find("| crash.offer | prev session ended with a dump"), std::string::npos);

    // Options: the button and the File menu's Settings.
    EXPECT_TRUE(w.Opens<COptionsDlg>([&] { w.Button(kIdOptions); }, "commands_options.png"));
    EXPECT_TRUE(w.Opens<COptionsDlg>([&] { w.Menu(kCmdSettings); }));

    // The special offer: the daily deal in a partner build, else the
    // maker's offer when one is ready, else nothing.
    g_settings.partnerId = 7;
    EXPECT_TRUE(w.Opens<CDlgGOTD>([&] { w.Button(kIdOffer); }));
    g_settings.partnerId = -1;
    w.site.SetOfferText("41|<b>A better viewer</b>|Get it|" + w.site.Base() + "/pic.png|https://example.org/offer");
    vt_test::HttpReply picture;
    picture.body = vt_test::MakePng(120, 80);
    w.site.SetPicture(picture);
    EXPECT_TRUE(w.Opens<CDlgPromo>([&] { w.Button(kIdOffer); }, "commands_offer.png"));
    w.site.SetOffer(missing);
    const std::size_t modalsBefore = w.modals.kinds.size();
    w.Button(kIdOffer);
    EXPECT_EQ(w.modals.kinds.size(), modalsBefore);

    // The destination picker: a folder picked twice is listed twice; a
    // cancel says nothing; a failure and a folder without a path say why.
    const fs::path out = w.env.dir / "out";
    fs::create_directories(out);
    const std::wstring outText = platform::Utf8ToWide(out.string());
    platform_ui::FolderChoice picked;
    picked.result = 0;
    picked.path = outText;
    picked.showCode = picked.pathCode = platform_ui::kStepDone;
    platform_ui::FolderChoice failed;
    failed.result = 2;
    failed.createCode = platform_ui::kStepFailed;
    platform_ui::FolderChoice noPath;
    noPath.result = 3;
    noPath.showCode = platform_ui::kStepDone;
    w.folderAnswers = {picked, picked, platform_ui::FolderChoice{}, failed, noPath};
    auto* destination = static_cast<wxComboBox*>(dlg->Control(kIdDestination));
    w.boxes.clear();
    for (int i = 0; i < 5; ++i) w.Button(kIdBrowse);
    int listed = 0;
    for (unsigned i = 0; i < destination->GetCount(); ++i) listed += destination->GetString(i) == wxString(outText);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(destination->GetSelection(), static_cast<int>(destination->GetCount()) - 1);
    EXPECT_EQ(w.boxes, (std::vector<std::wstring>{KeyText(L"FOLDER_PICK_FAILED"), KeyText(L"FOLDER_NO_PATH")}));
    const std::string log = w.Log();
    EXPECT_NE(log.find("| folder.pick.fail | result=2 init=0x00000000 create=0x80004005 show=0x80004005 "
                       "path=0x80004005"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("| folder.pick.fail | result=3 init=0x00000000 create=0x00000000 show=0x00000000 "
                       "path=0x80004005"),
              std::string::npos);

    // Start with a destination and no archive; the message commands with no
    // message; Esc; the tab control's change.
    w.boxes.clear();
    w.Button(kIdStart);
    EXPECT_EQ(w.LastBox(), KeyText(L"ERR_NOFILES"));
    const std::wstring noMessage = UiText(L"VIEWER_NO_MESSAGE", L"Select a message in the list first.");
    for (int command : {kCmdSaveMessage, kCmdPrintMessage, kCmdSaveAttachments}) {
        w.boxes.clear();
        w.Menu(command);
        EXPECT_EQ(w.boxes, std::vector<std::wstring>{noMessage}) << command;
    }
    wxWindow* filterText = dlg->Control(kIdFilterText);
    ASSERT_NE(filterText, nullptr);
    w.boxes.clear();
    vt_gui::PressKey(filterText, 'p', wxMOD_CONTROL);  // print, from the filter field
    vt_gui::PressKey(filterText, 'p', wxMOD_CONTROL | wxMOD_ALT);
    vt_gui::PressKey(dlg->MessageList(), WXK_ESCAPE, wxMOD_NONE);
    EXPECT_EQ(w.boxes, std::vector<std::wstring>{noMessage});
    EXPECT_TRUE(dlg->IsShown());
    wxBookCtrlEvent tab(wxEVT_NOTEBOOK_PAGE_CHANGED, kIdOptionTabs);
    tab.SetEventObject(dlg->Control(kIdOptionTabs));
    dlg->Control(kIdOptionTabs)->GetEventHandler()->ProcessEvent(tab);
    EXPECT_EQ(dlg->ActivePage(), static_cast<wxNotebook*>(dlg->Control(kIdOptionTabs))->GetSelection());

    // Add File(s), its button and Add Folder: the one archive dialog.
    w.Menu(kIdAddFiles);
    w.Button(kIdAddFiles);
    w.openAnswer = (fs::path(VT_FIXTURES_DIR) / "pst/outlook2019.pst").wstring();
    w.Menu(kIdAddFolder);
    EXPECT_EQ(w.openDialogs, 3);
    auto& controller = dlg->Viewer()->Controller();
    ASSERT_TRUE(vt_gui::PumpUntil([&] {
        return !controller.Opening() && controller.CurrentFolder() >= 0 && !controller.Loading() &&
               dlg->MessageList()->RowCount() > 1;
    }, 20000));
    CThumbsListCtrl* list = dlg->MessageList();
    const long rows = list->RowCount();

    // Ctrl+A selects every row, wherever the focus is; both remove commands
    // (menu and button) only clear the selection.
    for (auto [remove, viaButton] : {std::pair{kIdRemoveSelected, false}, {kIdRemoveAll, false},
                                     {kIdRemoveSelected, true}, {kIdRemoveAll, true}}) {
        vt_gui::PressKey(remove == kIdRemoveAll ? filterText : static_cast<wxWindow*>(list), 'a', wxMOD_CONTROL);
        EXPECT_EQ(static_cast<long>(list->SelectedRows().size()), rows);
        if (viaButton) w.Button(remove);
        else w.Menu(remove);
        EXPECT_TRUE(list->SelectedRows().empty()) << remove;
        EXPECT_EQ(list->RowCount(), rows);
    }

    // Ctrl+S saves the selected message once, from the list or the filter
    // field; Ctrl+Shift+S does nothing special.
    list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    vt_gui::Pump(200);
    vt_gui::PressKey(list, 's', wxMOD_CONTROL);
    EXPECT_EQ(w.saveDialogs, 1);
    vt_gui::PressKey(filterText, 's', wxMOD_CONTROL);
    EXPECT_EQ(w.saveDialogs, 2);
    vt_gui::PressKey(list, 's', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(w.saveDialogs, 2);
    w.Menu(kCmdSaveMessage);
    EXPECT_EQ(w.saveDialogs, 3);

    // The views, from the menu and the buttons: the chosen view's button
    // stands out.
    const struct {
        int id;
        bool button;
        int mode;
        bool thumbnails;
    } views[] = {{kIdViewThumbnails, false, CThumbsListCtrl::kViewIcon, true},
                 {kIdViewLargeIcons, true, CThumbsListCtrl::kViewIcon, false},
                 {kIdViewSmallIcons, false, CThumbsListCtrl::kViewSmallIcon, false},
                 {kIdViewList, true, CThumbsListCtrl::kViewList, false},
                 {kIdViewDetails, false, CThumbsListCtrl::kViewReport, false}};
    for (const auto& v : views) {
        if (v.button) w.Button(v.id);
        else w.Menu(v.id);
        EXPECT_EQ(list->ViewMode(), v.mode) << v.id;
        EXPECT_EQ(list->ShowsThumbnails(), v.thumbnails) << v.id;
        for (const auto& other : views) EXPECT_EQ(dlg->IsViewButtonFlat(other.id), other.id != v.id) << v.id;
    }

    // Alt+Space opens the window menu; its item opens the About box (which
    // closes at once: the menu's own loop is still on the stack).
    wxTimer choose;
    int menus = 0;
    choose.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        menus = ChooseFirstItemOfShownMenu();
        if (menus == 0) choose.StartOnce(100);
    });
    w.modals.kinds.clear();
    w.modals.answer = wxID_OK;
    choose.StartOnce(200);
    vt_gui::PressKey(list, WXK_SPACE, wxMOD_ALT);
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return !w.modals.kinds.empty(); }, 3000));
    w.modals.answer = wxID_NONE;
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(w.modals.kinds, std::vector<std::string>{typeid(CAboutDlg).name()});

    // Exit closes the window and stores its values.
    wxWeakRef<wxFrame> alive(dlg);
    w.dlg = nullptr;
    wxCommandEvent exit(wxEVT_MENU, MenuId(kCmdExit));
    dlg->ProcessWindowEvent(exit);
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return !alive; }, 5000));
    EXPECT_EQ(StoredText(L"LastDir"), outText);
}

// The offer button: hidden until the maker-services thread reports an
// offer, shown at once in a partner build.
TEST(MainDialogCommandsGui, TheOfferButtonShowsForAnOfferOrAPartnerBuild) {
    vt_gui::UserFolders folders;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const int partner = g_settings.partnerId;
    for (int id : {-1, 7}) {
        g_settings.partnerId = id;
        CVellumtideDlg* dlg = vt_gui::ShowMainWindow(1280, 900);
        wxWindow* offer = dlg->Control(kIdOffer);
        EXPECT_EQ(offer->IsShown(), id > 0);
        platform_ui::PostPrivateMessage(dlg, {services::WM_NEW_VERSION_FOUND, 0, nullptr, 0});
        vt_gui::Pump(100);
        EXPECT_EQ(offer->IsShown(), id > 0);
        platform_ui::PostPrivateMessage(dlg, {services::WM_PROMO_AVAILABLE, 0, nullptr, 0});
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return offer->IsShown(); }, 5000));
        dlg->Close(true);
        vt_gui::Pump(50);
    }
    g_settings.partnerId = partner;
}

TEST(MainDialogCommandsGui, OnlyTheFirstDroppedPathCountsAndOnlyWhenItIsAnArchive) {
    vt_gui::UserFolders folders;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const fs::path mail = folders.dir / "mail";
    fs::create_directories(mail / "more");
    fs::create_directories(mail / "box.pst");
    const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst";
    fs::create_symlink(pst / "four_nesting_levels.pst", mail / "first.pst");
    fs::create_symlink(pst / "test_unicode.pst", mail / "second.OST");
    fs::create_symlink(pst / "test_unicode.pst", mail / "more" / "inner.pst");
    vt_test::WriteFile(mail / "notes.txt", "x");
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
    auto* target = dynamic_cast<wxFileDropTarget*>(dlg->GetDropTarget());
    ASSERT_NE(target, nullptr);  // the window takes dropped files
    auto& controller = dlg->Viewer()->Controller();
    const auto drop = [&](std::initializer_list<const char*> names) {
        wxArrayString files;
        for (const char* n : names) files.Add(wxString::FromUTF8((mail / n).string()));
        target->OnDropFiles(20, 20, files);
        vt_gui::Pump(300);
        vt_gui::PumpUntil([&] { return !controller.Opening(); }, 20000);
    };

    // A folder first, a text file first, a folder named like an archive:
    // nothing opens and nothing is scanned.
    drop({"more", "first.pst"});
    drop({"notes.txt", "first.pst"});
    drop({"box.pst"});
    EXPECT_FALSE(controller.Archive().IsOpen());
    EXPECT_EQ(dlg->MessageList()->RowCount(), 0);
    EXPECT_EQ(dlg->RunningScans(), 0);

    // Two archives and a folder: the first archive opens, alone.
    drop({"first.pst", "second.OST", "more"});
    ASSERT_TRUE(controller.Archive().IsOpen());
    EXPECT_EQ(controller.Archive().ArchivePath(), platform::Utf8ToWide((mail / "first.pst").string()));
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return dlg->Viewer()->Tree()->GetCount() > 3; }, 10000));
    vt_gui::Pump(300);
    EXPECT_EQ(dlg->RunningScans(), 0);
    EXPECT_TRUE(boxes.empty()) << platform::WideToUtf8(boxes.empty() ? L"" : boxes[0]);
    vt_gui::ScreenshotOf(vt_gui::ShotPath("commands_dropped_archive.png"), dlg);
    dlg->Close(true);
    vt_gui::Pump(50);
    platform_ui::SetMessageBoxHook({});
}

TEST(MainDialogCommandsGui, TheFolderPickerGivesTheChosenFolderItsBoxAndTheCancel) {
    vt_gui::UserFolders folders;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const fs::path chosen = folders.dir / "Out put";
    fs::create_directories(chosen);
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
    const auto pick = [&](const std::wstring& checkText, bool accept, bool untick, std::wstring& path, int& state) {
        bool set = false, late = false;
        vt_gui::DriveNextFileChooser([&](void* chooser) {
            if (!set) {
                set = vt_gui::chooser::SetFolder(chooser, chosen.string());
                return false;
            }
            if (untick) {
                auto extra = platform_ui::NativeCall<void* (*)(void*)>("gtk_file_chooser_get_extra_widget");
                auto toggle = platform_ui::NativeCall<void (*)(void*, int)>("gtk_toggle_button_set_active");
                if (extra && toggle && extra(chooser) != nullptr) toggle(extra(chooser), 0);
            }
            vt_gui::Pump(100);
            if (accept) {
                vt_gui::chooser::Accept(chooser);
            } else if (auto respond = platform_ui::NativeCall<void (*)(void*, int)>("gtk_dialog_response")) {
                respond(chooser, -6);
            }
            return true;
        }, 20000, &late);
        const int result = PickFolder(dlg, L"Where to", checkText, path, state);
        EXPECT_FALSE(late);
        return result;
    };
    std::wstring path;
    int state = -1;
    EXPECT_EQ(pick(L"", true, false, path, state), kFolderPicked);
    EXPECT_EQ(path, platform::Utf8ToWide(chosen.string()));
    EXPECT_EQ(state, 1);  // no box
    path.clear();
    EXPECT_EQ(pick(L"Keep the folders", true, true, path, state), kFolderPicked);
    EXPECT_EQ(path, platform::Utf8ToWide(chosen.string()));
    EXPECT_EQ(state, 0);  // the box, unticked by the user
    path = L"unchanged";
    EXPECT_EQ(pick(L"", false, false, path, state), kFolderCancelled);
    EXPECT_EQ(path, L"unchanged");

    // The destination button through the same chooser.
    bool set = false;
    vt_gui::DriveNextFileChooser([&](void* chooser) {
        if (!set) {
            set = vt_gui::chooser::SetFolder(chooser, chosen.string());
            return false;
        }
        vt_gui::Screenshot(vt_gui::ShotPath("commands_folder_chooser.png"));
        vt_gui::chooser::Accept(chooser);
        return true;
    });
    dlg->OnBrowseDestination();
    EXPECT_EQ(static_cast<wxComboBox*>(dlg->Control(kIdDestination))->GetValue().ToStdWstring(),
              platform::Utf8ToWide(chosen.string()));
    EXPECT_TRUE(boxes.empty());
    dlg->Close(true);
    vt_gui::Pump(50);
    platform_ui::SetMessageBoxHook({});
}

}  // namespace
