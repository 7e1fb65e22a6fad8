/*
 * Drives the real report dialog with simulated keys and clicks while a loopback server takes the
 * uploads. A test starts the toolkit, builds an environment with a log and one crash dump,
 * registers a step and then calls ShowReportBugDialog, which blocks in its modal loop until the
 * dialog ends. Once it returns, the test looks at the recorded message boxes, at the request if
 * one was sent, and at whether the dump still exists.
 */
#include "foundation_ui/report_bug_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/crash_handler.h"
#include "foundation/log.h"
#include "foundation/report_upload.h"
#include "report_test_helpers.h"
#include "platform/settings_store.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "test_support.h"

namespace {

using QmLogReport::CReportBugDlg;

// Starts wxWidgets once per process and lets later tests share it; a failed start is tried again
// on the next call. The app object is set before wxEntryStart so that this one is used. No main
// loop is run here, because the dialog's own modal loop handles the events.
bool StartToolkit() {
    static bool started = false;
    if (started) return true;
    static char name[] = "foundation_gui_tests";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    wxApp::SetInstance(new wxApp);
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    return started;
}

// The report dialog once it is shown by the modal loop, or nullptr.
CReportBugDlg* FindDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CReportBugDlg*>(w); d && d->IsShown()) return d;
    return nullptr;
}

// Runs `step` inside the modal loop once the dialog is up (at most 10 s).
void WhenDialogShows(std::function<void(CReportBugDlg&)> step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> poll;
    poll = [step, deadline, &poll]() {
        if (CReportBugDlg* d = FindDialog()) {
            step(*d);
        } else if (std::chrono::steady_clock::now() < deadline) {
            wxMilliSleep(20);
            wxTheApp->CallAfter(poll);
        }
    };
    wxTheApp->CallAfter(poll);
}

// Simulated input reaches the widgets as queued events, so a test must let events be processed for
// a while before it looks at the result. The full time is spent even if the events arrive sooner.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxYield();
        wxMilliSleep(10);
    }
}

// boxes and kinds grow together, so one index describes one message box. The base constructor has
// already redirected the log when the files are written here.
struct DialogEnvironment : vt_test::ReportTestEnvironment {
    std::vector<std::wstring> boxes;
    std::vector<platform_ui::BoxKind> kinds;

    DialogEnvironment() {
        vt_test::WriteFile(log, "a log line\r\n");
        vt_test::WriteFile(dir / "crash-20250101-000000.dmp", "dump bytes");
        platform_ui::SetMessageBoxHook([this](const std::wstring& text, const std::wstring&, platform_ui::BoxKind kind) {
            boxes.push_back(text);
            kinds.push_back(kind);
        });
    }
    // The hook holds this object's address, so it must be gone before the object is.
    ~DialogEnvironment() { platform_ui::SetMessageBoxHook({}); }
};

TEST(ReportBugDialogGui, TakesNoteAndAddressSendsAndReports) {
    ASSERT_TRUE(StartToolkit());
    DialogEnvironment env;
    vt_test::LoopbackHttpServer server(200);
    env.SetReportAddress(server.Url());
    // Proves at the end that the step ran; otherwise its checks could be skipped unnoticed.
    bool checked = false;
    // Must be registered before the dialog opens, since ShowReportBugDialog does not return until
    // it closes.
    WhenDialogShows([&](CReportBugDlg& d) {
        checked = true;
        EXPECT_EQ(d.GetTitle().ToStdWstring(), L"Report a Bug");
        EXPECT_TRUE(d.DiagnosticsBox()->GetValue());
        EXPECT_EQ(d.DiagnosticsBox()->GetLabel().ToStdWstring(), L"Send diagnostic log and crash report (recommended)");
        Pump(200);
        EXPECT_EQ(wxWindow::FindFocus(), d.NoteBox());  // the note box takes the first keys
        d.NoteBox()->SetFocus();
        wxUIActionSimulator sim;
        sim.Text("It froze");
        sim.Char(WXK_RETURN);  // Enter in the note box starts a new line
        sim.Text("after opening a file");
        Pump(200);
        EXPECT_TRUE(d.IsModal());
        d.EmailBox()->SetValue("me@example.org");
        Pump(200);
        const std::string shot = std::string(VT_BINARY_DIR) + "/report_bug_dialog.png";
        std::system(("/usr/bin/import -window root '" + shot + "' >/dev/null 2>&1").c_str());
        // Click Send.
        auto* send = dynamic_cast<wxButton*>(d.FindWindow(wxID_OK));
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->GetLabel().ToStdWstring(), L"Send");
        // Aims at the centre in screen coordinates: a button at (400, 300) sized 80 by 30 gives
        // (440, 315).
        sim.MouseMove(send->GetScreenRect().GetPosition() + send->GetSize() / 2);
        Pump(100);
        sim.MouseClick();
        Pump(500);
        if (d.IsModal()) {  // the pointer missed: press the button programmatically
            // A command event travels up from the button to the dialog, so this reaches the same
            // handlers as a real click.
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(send);
            send->ProcessWindowEvent(click);
        }
    });
    QmLogReport::ShowReportBugDialog(nullptr, true);
    EXPECT_TRUE(checked);

    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0], L"Thank you! The report has been sent.");
    EXPECT_EQ(env.kinds[0], platform_ui::BoxKind::Info);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto parts = vt_test::ParseMultipart(requests[0]);
    // Stops here if parts are missing, because the indexes below go up to 9 and rely on the order
    // in which the parts were sent.
    ASSERT_GE(parts.size(), 10u);
    EXPECT_EQ(parts[5].content, "It froze\nafter opening a file");
    EXPECT_EQ(parts[6].content, "me@example.org");
    EXPECT_EQ(parts[7].content, "1");
    EXPECT_EQ(parts[8].name, "log");
    EXPECT_EQ(parts[9].name, "dump");
    EXPECT_FALSE(QmLogReport::HasCrashDump());
}

TEST(ReportBugDialogGui, FailedSendKeepsDumpsAndWarns) {
    ASSERT_TRUE(StartToolkit());
    DialogEnvironment env;
    vt_test::LoopbackHttpServer server(500);
    env.SetReportAddress(server.Url());
    WhenDialogShows([](CReportBugDlg& d) {
        d.DiagnosticsBox()->SetValue(false);
        d.EmailBox()->SetFocus();
        wxUIActionSimulator sim;
        sim.Text("x@example.org");
        sim.Char(WXK_RETURN);  // Enter in the e-mail box presses Send
        Pump(500);
        if (d.IsModal()) {
            ADD_FAILURE() << "Enter did not send";
            // Without this the modal loop would go on and the test would hang.
            d.EndModal(wxID_CANCEL);
        }
    });
    QmLogReport::ShowReportBugDialog(nullptr, false);
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.kinds[0], platform_ui::BoxKind::Warning);
    EXPECT_EQ(env.boxes[0].rfind(L"Could not send the report (HTTP 500).", 0), 0u);
    const auto parts = vt_test::ParseMultipart(server.Requests().at(0));
    // Only indexes 0 to 7 remain: unticking the box removes the log and dump parts, and part 7
    // turns from "1" to "0".
    EXPECT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[6].content, "x@example.org");
    EXPECT_EQ(parts[7].content, "0");
    EXPECT_TRUE(QmLogReport::HasCrashDump());
}

TEST(ReportBugDialogGui, CancelAfterCrashDeletesDumps) {
    ASSERT_TRUE(StartToolkit());
    DialogEnvironment env;
    // Ends the modal loop with the cancel result and without a button event. The dump goes because
    // the dialog is opened as a crash offer.
    WhenDialogShows([](CReportBugDlg& d) { d.EndModal(wxID_CANCEL); });
    QmLogReport::ShowReportBugDialog(nullptr, true);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(QmLogReport::HasCrashDump());
}

}  // namespace
