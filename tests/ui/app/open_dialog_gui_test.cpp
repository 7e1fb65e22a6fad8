// The archive open dialog, driven as a user would: it lists archives whose
// extensions are in capitals or mixed case, opens the one chosen, and says
// in its own words when the chosen file is no archive.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <filesystem>

#include "foundation/log.h"
#include "gui_helpers.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"
#include "ui/viewer_panel.h"

namespace {

namespace fs = std::filesystem;

// Builds a mail folder of seven names in a temporary directory, opens the main window on the
// screen and drives its open button through the real file chooser. A test calls
// OpenThroughTheDialog with a name. That call hands a callback to the chooser driver, sends the
// button event, waits until the viewer's controller has stopped opening, and returns the names the
// chooser listed. The tests then compare that list, the tree's item count, the message boxes
// gathered in `boxes` and the log.
struct OpenWindow {
    // Stays ahead of `config` and `runtime`, whose initialisers use its path: members are built in
    // declaration order and destroyed in reverse.
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    std::vector<std::wstring> boxes;
    CVellumtideDlg* dlg = nullptr;
    fs::path mail;

    OpenWindow() {
        mail = dir / "mail";
        fs::create_directories(mail);
        const fs::path pst = fs::path(VT_FIXTURES_DIR) / "pst";
        // Links give the fixture archives names in other letter cases without copying them.
        fs::create_symlink(pst / "four_nesting_levels.pst", mail / "ARCHIVE.PST");
        fs::create_symlink(pst / "test_unicode.pst", mail / "Mail.Ost");
        fs::create_symlink(pst / "empty.pst", mail / "lower.pst");
        // Zero.PST and Letter.pst carry an archive extension, so the dialog must list them, but
        // their contents are no archive.
        vt_test::WriteFile(mail / "Zero.PST", "");
        vt_test::WriteFile(mail / "Letter.pst", "Dear reader, this is a letter and no archive.\n");
        vt_test::WriteFile(mail / "notes.txt", "x");
        // Holds ".pst" in the middle of the name only, so a filter that looked for the text
        // anywhere would wrongly list it.
        vt_test::WriteFile(mail / "old.pst.bak", "x");
        EXPECT_TRUE(vt_gui::StartToolkitForTest());
        dlg = vt_gui::ShowMainWindow(1280, 900, &boxes);
    }
    ~OpenWindow() {
        dlg->Close(true);
        vt_gui::Pump(50);
        // The boxes are collected in a member that dies after this body, so the hook goes first.
        platform_ui::SetMessageBoxHook({});
    }

    // Clicks the open button; the chooser goes to the mail folder, waits
    // for its list, keeps what it lists, and opens `name`.
    std::vector<std::string> OpenThroughTheDialog(const std::string& name, const std::string& shot = "") {
        std::vector<std::string> listed;
        bool timedOut = false;
        bool folderSet = false;
        // Set up before the click, because the dialog runs while the click is being handled. The
        // callback returns false to be called again and true when it is done.
        vt_gui::DriveNextFileChooser([&](void* chooser) {
            if (!folderSet) {
                // Keeps the result of SetFolder, so a failed attempt is repeated on the next call.
                folderSet = vt_gui::chooser::SetFolder(chooser, mail.string());
                return false;
            }
            listed = vt_gui::chooser::ListedNames(chooser);
            // The all-lowercase name is the sign that the list has filled. It would pass even a
            // case-sensitive filter, so a lost "Mail.Ost" shows up as a wrong list and not as a
            // timeout.
            if (std::find(listed.begin(), listed.end(), "lower.pst") == listed.end()) return false;
            if (!shot.empty()) vt_gui::Screenshot(vt_gui::ShotPath(shot));
            vt_gui::chooser::SelectFile(chooser, (mail / name).string());
            vt_gui::chooser::Accept(chooser);
            return true;
        }, 20000, &timedOut);
        wxCommandEvent click(wxEVT_BUTTON, vt_ui::kIdAddFiles);
        click.SetEventObject(dlg->Control(vt_ui::kIdAddFiles));
        dlg->Control(vt_ui::kIdAddFiles)->GetEventHandler()->ProcessEvent(click);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(vt_gui::PumpUntil([&] { return !dlg->Viewer()->Controller().Opening(); }, 20000));
        vt_gui::Pump(100);
        // Sorts by byte value, capitals before small letters, which is why the expected list has
        // "Zero.PST" ahead of "lower.pst".
        std::sort(listed.begin(), listed.end());
        return listed;
    }
};

TEST(OpenDialogGui, ListsArchivesInAnyCaseAndOpensTheChosenOne) {
    OpenWindow w;
    const auto listed = w.OpenThroughTheDialog("Mail.Ost", "open_dialog_listing.png");
    // Every name with a .pst or .ost extension in any case, and nothing else.
    EXPECT_EQ(listed, (std::vector<std::string>{"ARCHIVE.PST", "Letter.pst", "Mail.Ost", "Zero.PST", "lower.pst"}));
    EXPECT_TRUE(w.boxes.empty()) << platform::WideToUtf8(w.boxes.empty() ? L"" : w.boxes[0]);
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->Viewer()->Tree()->GetCount() > 0; }, 10000));
    vt_gui::Pump(500);
    vt_gui::Screenshot(vt_gui::ShotPath("open_dialog_opened_mixed_case.png"));

    // Opens a second archive in the same window, so opening is also tried with one already loaded.
    w.OpenThroughTheDialog("ARCHIVE.PST");
    EXPECT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->Viewer()->Tree()->GetCount() > 3; }, 10000));
    EXPECT_TRUE(w.boxes.empty());
}

TEST(OpenDialogGui, FilesThatAreNoArchiveGetTheProgramsOwnText) {
    OpenWindow w;
    for (const char* name : {"Zero.PST", "Letter.pst"}) {
        SCOPED_TRACE(name);
        // Both files go through one window, so the first one's box must be dropped for the count
        // of 1 to hold for the second.
        w.boxes.clear();
        w.OpenThroughTheDialog(name);
        ASSERT_EQ(w.boxes.size(), 1u);
        EXPECT_EQ(w.boxes[0], L"Not a valid PST/OST file (invalid format signature).");
    }
    vt_gui::Screenshot(vt_gui::ShotPath("open_dialog_not_an_archive.png"));
    // The archive library's own words are kept in the log only.
    const std::string log = vt_test::ReadFile(fs::path(platform::WideToUtf8(QmLogReport::GetLogFilePath())));
    EXPECT_NE(log.find("pst.open.fail"), std::string::npos) << platform::WideToUtf8(QmLogReport::GetLogFilePath()) << "\n" << log;
    // The box text was compared in full above, so this name can appear in the log but not in what
    // the user reads.
    EXPECT_NE(log.find("libpff_"), std::string::npos);
    EXPECT_NE(log.find("Zero.PST"), std::string::npos);
}

}  // namespace
