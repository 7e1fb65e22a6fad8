// The wait window: its animation (present, missing, damaged), and in the
// main window the folder scan that shows it, its Cancel and Esc that stop
// the scan and hide it, and a next scan that shows the same window again.

#include <gtest/gtest.h>
#include <wx/animate.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <string>

#include "fake_archive_helpers.h"
#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "ui/main_dialog.h"
#include "ui/thumbs_list.h"
#include "ui/wait_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

// Checks the wait window first by itself, with a counter as its cancel callback, and then inside a
// main window that scans folders of fake archives. The scan runs while events are pumped, so the
// second test polls the row count and RunningScans with time limits instead of expecting a result
// at once. One wait window serves three scans in a row, and the rows of a scan are added to those
// already listed, which is why later counts build on the number left by the first.
TEST(WaitDialogGui, PlaysTheAnimationBesideTheProgramAndWorksWithoutIt) {
    DialogEnv env;
    ASSERT_TRUE(std::filesystem::exists(CWaitDlg::AnimationPath())) << CWaitDlg::AnimationPath();
    // Starts with the GIF signature but holds no image, so the failure shows only when the file is
    // decoded.
    vt_test::WriteFile(env.dir / "broken.gif", "GIF89a but nothing after it");
    const struct {
        const char* name;
        std::filesystem::path file;
        bool plays;
    } cases[] = {
        {"beside the program", CWaitDlg::AnimationPath(), true},
        {"missing", env.dir / "none.gif", false},
        {"damaged", env.dir / "broken.gif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int cancels = 0;
        auto* wait = new CWaitDlg(nullptr, [&] { ++cancels; }, c.file);
        EXPECT_FALSE(wait->IsShown());
        EXPECT_EQ(wait->HasAnimation(), c.plays);
        EXPECT_EQ(wait->Animation()->IsPlaying(), c.plays);
        EXPECT_EQ(TextOf(*wait, wxID_CANCEL), "Cancel");
        wait->ShowWaiting();
        Settle(150);
        EXPECT_TRUE(wait->IsShown());
        Click(*wait, wxID_CANCEL);
        EXPECT_EQ(cancels, 1);
        // Destroy may delete a top-level window later, from the event loop, so events are run
        // before the counter its callback refers to goes out of scope.
        wait->Destroy();
        Settle(30);
    }
}

// A main window whose archives are fakes with one folder. The factory is set before the window is
// created and refers to env, so env has to be declared before this object and outlive it.
struct ScanWindow {
    explicit ScanWindow(DialogEnv& env) {
        CVellumtideDlg::SetArchiveFactory([&env] {
            return std::make_unique<vt_fake::FakeArchive>(std::vector<vt_fake::FakeFolder>{{-1, L"Top", 0}},
                                                          env.dir / "previews");
        });
        dlg = new CVellumtideDlg();
        dlg->Show();
        dlg->SetSize(0, 0, 1280, 800);
        vt_gui::PumpUntil([&] { return dlg->HtmlPreview() != nullptr; }, 10000);
    }
    ~ScanWindow() {
        // The forced close can't be refused; pumping lets the window go before the factory is
        // taken away.
        dlg->Close(true);
        vt_gui::Pump(50);
        CVellumtideDlg::SetArchiveFactory({});
    }
    int Rows() const { return dlg->MessageList()->RowCount(); }
    CVellumtideDlg* dlg = nullptr;
};

TEST(WaitDialogGui, ShownWhileAFolderScanRunsAndItsCancelStopsTheScan) {
    DialogEnv env;
    // 200 archives among 400 files: the scan pauses after each file, so it
    // runs long enough to be cancelled.
    const std::filesystem::path folder = env.dir / "mail";
    std::filesystem::create_directories(folder / "deeper");
    for (int i = 0; i < 200; ++i) {
        // Odd numbers go into the subfolder, so it holds 100 archives and the top folder the other
        // 100.
        vt_test::WriteFile(folder / ((i % 2 ? "deeper/" : "") + std::to_string(i) + ".pst"), "x");
        vt_test::WriteFile(folder / (std::to_string(i) + ".txt"), "x");
    }
    ScanWindow w(env);
    CWaitDlg* wait = w.dlg->WaitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(wait->IsShown());
    EXPECT_TRUE(wait->HasAnimation());

    w.dlg->StartFolderScan(folder.wstring());
    EXPECT_TRUE(wait->IsShown());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.Rows() >= 5; }, 10000));
    EXPECT_TRUE(wait->IsShown());
    EXPECT_TRUE(wait->Animation()->IsPlaying());
    EXPECT_TRUE(vt_gui::Screenshot(ShotPath("wait_window.png")));
    Click(*wait, wxID_CANCEL);
    EXPECT_FALSE(wait->IsShown());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->RunningScans() == 0; }, 5000));
    // The scan has ended, but rows it already queued may still arrive; they are let in before the
    // count is taken.
    vt_gui::Pump(100);
    const int stopped = w.Rows();
    EXPECT_LT(stopped, 200);
    vt_gui::Pump(200);
    EXPECT_EQ(w.Rows(), stopped);  // nothing more comes
    EXPECT_FALSE(wait->IsShown());

    // The next scan shows the same window; its end hides it.
    w.dlg->StartFolderScan((folder / "deeper").wstring());
    EXPECT_EQ(w.dlg->WaitWindow(), wait);
    EXPECT_TRUE(wait->IsShown());
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.dlg->RunningScans() == 0 && !wait->IsShown(); }, 15000));
    // The subfolder's 100 archives are added again even if the cancelled scan had listed some of
    // them.
    EXPECT_EQ(w.Rows(), stopped + 100);

    // Esc in the window is its Cancel.
    w.dlg->StartFolderScan(folder.wstring());
    // 100 of these rows are from the second scan, so at least 3 belong to the one now running.
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return w.Rows() >= stopped + 103; }, 10000));
    // A simulated key goes to the focused window, so the wait window has to be in front first.
    wait->Raise();
    wait->SetFocus();
    vt_gui::Pump(100);
    wxUIActionSimulator().Char(WXK_ESCAPE);
    ASSERT_TRUE(vt_gui::PumpUntil([&] { return !wait->IsShown() && w.dlg->RunningScans() == 0; }, 5000));
    // A full third scan would reach stopped + 100 + 200.
    EXPECT_LT(w.Rows(), stopped + 300);
}

}  // namespace
