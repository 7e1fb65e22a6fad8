/*
 * Drives the real main window from start-up through resizing to closing, and checks what it shows,
 * where its controls lie and what it stores. Each test first builds an Isolated, which points the
 * settings and runtime folders at a temporary folder, and then starts the toolkit; both have to
 * come before the window is created. Work that the window does later, such as creating the
 * preview, taking in a handed path or offering a report, is awaited by pumping events. Modal
 * dialogs are answered by a hook, because nobody is there to close them.
 */
#include "ui/main_dialog.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/webview.h>

#include "foundation/locale_manager.h"
#include "gui_helpers.h"
#include "platform/settings_store.h"
#include "platform_ui/prompter.h"
#include "ui/thumbs_list.h"
#include "test_support.h"
#include "ui/control_ids.h"

namespace {

using namespace vt_ui;

// Members are built in the order they are declared, so dir has to stay first: both initialisers
// below it call dir.path(). They are destroyed in reverse, the folder last.
struct Isolated {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
};

// Every control with a rule sits where the rule puts it for the window's
// current client size (the picture is fitted by the preview area instead).
void ExpectRulesHold(const CVellumtideDlg& dlg, const DialogLayout& layout) {
    // The rules are evaluated for the client size the window really has, so the check also holds
    // where the window refused the size asked for.
    const wxSize client = dlg.GetClientSize();
    for (const auto& [id, r] : layout.Arrange(client.x, client.y)) {
        // The picture is fitted by the preview area, the list and the count by the viewer.
        if (id == kIdPicture || id == kIdMessageList || id == kIdExportCount) continue;
        SCOPED_TRACE(id);
        EXPECT_EQ(dlg.ControlRect(id), r);
    }
}

TEST(MainDialogGui, OpensLaysOutAtMinimumAndLargeSizesAndSavesOnClose) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    std::vector<std::wstring> boxes;
    // The hook keeps a reference to the local boxes, so it is replaced by an empty one at the end
    // of the test.
    platform_ui::SetMessageBoxHook([&](const std::wstring& t, const std::wstring&, platform_ui::BoxKind) { boxes.push_back(t); });

    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg->GetTitle().ToStdWstring(), GetLocaleManager()->GetTextString(L"APP_NAME"));
    ASSERT_NE(dlg->GetMenuBar(), nullptr);
    // The menu bar of the template: File, View and Help, each item with its
    // command and its language text (separators left out).
    const struct {
        int popup;
        std::vector<std::pair<int, const char*>> items;
    } kMenus[] = {
        {0,
         {{kIdAddFiles, "Add F&ile(s)..."},
          {kIdAddFolder, "Add F&older..."},
          {kIdRemoveSelected, "Remove &Selected"},
          {kIdRemoveAll, "Remove &All"},
          {MenuId(kCmdSaveMessage), "Save message as...\tCtrl+S"},
          {MenuId(kCmdPrintMessage), "Print...\tCtrl+P"},
          {MenuId(kCmdSettings), "Settings..."},
          {MenuId(kCmdExit), "&Exit"}}},
        {1, {{kIdViewThumbnails, "&Thumbnails"}, {kIdViewSmallIcons, "&Small Icons"}, {kIdViewDetails, "&Details"}}},
        {2, {{MenuId(kCmdHelpContents), "&Contents"}, {MenuId(kCmdFeedback), "Report a Bug..."},
             {MenuId(kCmdSendLog), "&Send log to support"}, {MenuId(32791), "Check new version"},
             {MenuId(kCmdHelpAbout), "&About"}}},
    };
    ASSERT_EQ(dlg->GetMenuBar()->GetMenuCount(), 3u);
    for (const auto& menu : kMenus) {
        std::vector<std::pair<int, std::string>> got;
        for (const wxMenuItem* item : dlg->GetMenuBar()->GetMenu(menu.popup)->GetMenuItems())
            if (!item->IsSeparator()) got.emplace_back(item->GetId(), item->GetItemLabel().ToStdString());
        // The sizes must agree before the loop below, which uses the index of got for menu.items
        // as well.
        ASSERT_EQ(got.size(), menu.items.size()) << menu.popup;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, menu.items[i].first) << menu.popup << "/" << i;
            // An entry with a null text would be checked by its command alone; each entry in the
            // table above gives a text.
            if (menu.items[i].second != nullptr) {
                EXPECT_EQ(got[i].second, menu.items[i].second) << menu.popup << "/" << i;
            }
        }
    }
    // The product is 1200.6, and the fraction is dropped.
    EXPECT_EQ(dlg->GetSize().x, 1200);  // 828 x 1.45
    EXPECT_FALSE(dlg->Control(kIdOptionTabs)->IsShown());
    EXPECT_FALSE(dlg->Control(kIdPicture)->IsShown());

    // A second layout, measured from the same template as the window's, gives the expected
    // rectangles without asking the window for them.
    DialogLayout layout;
    const DialogTemplate& t = MainDialogTemplate();
    layout.Measure(t.rects, t.clientWidth, t.clientHeight);

    dlg->SetSize(600, 300);  // below the limits
    vt_gui::Pump(300);
    EXPECT_GE(dlg->GetSize().x, kMinWindowWidth);
    EXPECT_GE(dlg->GetSize().y, kMinWindowHeight);
    ExpectRulesHold(*dlg, layout);

    dlg->SetSize(0, 0, 1920, 1080);
    vt_gui::Pump(500);
    EXPECT_EQ(dlg->GetSize(), wxSize(1920, 1080));
    ExpectRulesHold(*dlg, layout);
    // The preview fills the width and ends above the status row.
    const Rect preview = dlg->ControlRect(kIdHtmlPreview);
    EXPECT_EQ(preview.Right(), dlg->GetClientSize().x - 13);
    EXPECT_LT(preview.Bottom(), dlg->ControlRect(kIdStatus).y);
    EXPECT_LT(dlg->ControlRect(kIdMessageList).Bottom(), dlg->ControlRect(kIdAddFiles).y);
    vt_gui::Screenshot(VT_BINARY_DIR "/main_dialog_1920.png");

    dlg->Close(true);
    vt_gui::Pump(200);
    // This is the width of the resize page, not of the window: the window is 1920 wide when it
    // closes, and 1280 is stored.
    const auto width = platform::SettingsStore::ForCurrentUser().QueryValue(platform::kSettingsKey, L"width");
    ASSERT_TRUE(width.has_value());
    EXPECT_EQ(*width, platform::RegValue::FromDword(1280));
    platform_ui::SetMessageBoxHook({});
}

TEST(MainDialogGui, HandedOverArchivePathBecomesARow) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    auto* dlg = new CVellumtideDlg();
    dlg->Show();
    const HandOverTiming fast{std::chrono::milliseconds(0), std::chrono::milliseconds(20), 20};
    ASSERT_TRUE(HandOverPath(L"/nowhere/Mail.PST", fast));
    // The hand-over itself succeeds for a path that is no archive; it is the receiving window that
    // makes no row of it.
    ASSERT_TRUE(HandOverPath(L"/nowhere/notes.txt", fast));
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return dlg->MessageList()->RowCount() == 1; }, 5000));
    // The wait above can end before the second path has arrived, so events are pumped once more
    // and the count has to be still 1.
    vt_gui::Pump(100);
    EXPECT_EQ(dlg->MessageList()->RowCount(), 1);
    EXPECT_EQ(dlg->MessageList()->CellText(0, 0), L"Mail.PST");
    EXPECT_EQ(dlg->MessageList()->Files().front(), L"/nowhere/Mail.PST");
    dlg->Close(true);
    vt_gui::Pump(100);
}

}  // namespace

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "foundation/log.h"
#include "platform/strings.h"

namespace {

// Answers every modal dialog with Cancel and remembers their titles.
class CancelModals : public wxModalDialogHook {
public:
    std::vector<std::wstring> titles;

protected:
    // Any result but wxID_NONE keeps the dialog from opening and becomes what its ShowModal
    // returns, so the test never blocks here.
    int Enter(wxDialog* dialog) override {
        titles.push_back(dialog->GetTitle().ToStdWstring());
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST(MainDialogGui, DumpOfAnEarlierRunOffersTheProblemReportAfterTheWindowShows) {
    Isolated env;
    ASSERT_TRUE(vt_gui::StartToolkitForTest());
    const std::string folder = platform::WideToUtf8(QmLogReport::GetLogFolder());
    ASSERT_FALSE(folder.empty());
    // The name is appended directly, so the folder's text has to end in a separator. The dump is
    // written before the window exists, as one left by an earlier run would be.
    vt_test::WriteFile(folder + "crash-20260101-000000.dmp", "dump");
    CancelModals hook;
    // Registered before the window is built, so that a dialog opened by the constructor would be
    // caught by the check that follows it.
    hook.Register();
    auto* dlg = new CVellumtideDlg();
    EXPECT_TRUE(hook.titles.empty());  // not during the window's start-up
    dlg->Show();
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return !hook.titles.empty(); }, 5000));
    dlg->Close(true);
    vt_gui::Pump(50);
    hook.Unregister();
}

}  // namespace
