// "File Exists" in a real window: its texts and path, the answer of each of
// its six buttons (Skip also for Esc), and a question from a file thread
// answered on the window's thread.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

#include "gui_helpers.h"
#include "option_dialog_helpers.h"
#include "ui/file_exist_dialog.h"

namespace {

using namespace vt_ui;
using namespace vt_option_test;

const std::wstring kPath = L"/srv/out/Ünïcode & more/b.png";

TEST(FileExistDialogGui, EachButtonGivesItsAnswer) {
    DialogEnv env;
    struct Case {
        int button;
        int answer;
        int result;
    };
    const Case cases[] = {
        {wxID_OK, kOverwrite, wxID_OK},          {kIdExistsOverwriteAll, kOverwriteAll, wxID_OK},
        {kIdExistsRename, kRename, wxID_OK},     {kIdExistsRenameAll, kRenameAll, wxID_OK},
        {wxID_CANCEL, kSkip, wxID_CANCEL},       {kIdExistsSkipAll, kSkipAll, wxID_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CFileExistDlg dlg(nullptr, kPath);
        EXPECT_EQ(RunModal(dlg, [&] { Click(dlg, c.button); }), c.result);
        EXPECT_EQ(dlg.Answer(), c.answer);
    }

    CFileExistDlg dlg(nullptr, kPath);
    EXPECT_EQ(N(dlg.GetTitle()), "File Exists");
    EXPECT_EQ(N(TextOf(dlg, kIdExistsText)), "The file below has already existed.");
    EXPECT_EQ(N(TextOf(dlg, kIdExistsQuestion)), "Would you like to overwrite it?");
    EXPECT_EQ(N(TextOf(dlg, wxID_OK)), "Overwirte");
    EXPECT_EQ(N(TextOf(dlg, kIdExistsSkipAll)), "Skip All");
    EXPECT_EQ(Get<wxStaticText>(dlg, kIdExistsPath)->GetLabelText().ToStdWstring(), kPath);
    // Esc skips.
    EXPECT_EQ(RunModal(dlg, [&] {
                  EXPECT_TRUE(Shot(dlg, "file_exist_dialog.png"));
                  // The key as the toolkit hands it to the dialog first.
                  wxKeyEvent key(wxEVT_CHAR_HOOK);
                  key.m_keyCode = WXK_ESCAPE;
                  key.SetEventObject(dlg.FindWindow(wxID_OK));
                  dlg.GetEventHandler()->ProcessEvent(key);
                  Settle(50);
                  if (dlg.IsModal()) dlg.EndModal(-1);
              }),
              wxID_CANCEL);
    EXPECT_EQ(dlg.Answer(), kSkip);
}

TEST(FileExistDialogGui, AFileThreadsQuestionIsAnsweredOnTheWindowsThread) {
    DialogEnv env;
    wxFrame frame(nullptr, wxID_ANY, "batch");
    frame.Show();
    CFileExistPrompter prompter(&frame);
    std::atomic<int> answer{-1};
    // The dialog runs its own loop on this thread: a timer finds it there
    // and answers it.
    wxWindow* parent = nullptr;
    int waitingWhileShown = 0;
    wxTimer answerer;
    answerer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* shown = dynamic_cast<CFileExistDlg*>(w);
            if (shown == nullptr || !shown->IsModal()) continue;
            answerer.Stop();
            parent = shown->GetParent();
            waitingWhileShown = answer.load();
            Click(*shown, kIdExistsRenameAll);
            return;
        }
    });
    answerer.Start(50);
    std::thread file([&] { answer = prompter.AskOverwrite(kPath); });
    const bool answered = vt_gui::PumpUntil([&] { return answer.load() != -1; }, 10000);
    answerer.Stop();
    ASSERT_TRUE(answered);
    file.join();
    EXPECT_EQ(parent, &frame);
    EXPECT_EQ(waitingWhileShown, -1);  // the thread waited for the answer
    EXPECT_EQ(answer.load(), kRenameAll);
}

}  // namespace
