// The window library's side of the start-up: the toolkit, the usage
// message box and the main dialog's loop, offered to the program through
// `VellumtideWindowRoad`.

#include "ui/window_road.h"

#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>

#include "foundation/log.h"
#include "platform/strings.h"
#include "platform_ui/paint_manager.h"
#include "platform_ui/prompter.h"
#include "ui/main_dialog.h"
#include "ui/quillmarsh_themes.h"
#include "ui/theme_setup.h"

namespace vt_ui {
namespace {

class VellumtideWxApp : public wxApp {
public:
    bool OnInit() override { return true; }

    // An exception that escapes an event handler is logged and shown; the
    // window goes on running.
    bool OnExceptionInMainLoop() override {
        std::wstring text;
        try {
            throw;
        } catch (const std::exception& e) {
            text = platform::Utf8ToWide(e.what());
        } catch (...) {
        }
        QmLogReport::WriteLogF(L"ui.exception", L"msg=0x%04X wParam=0x%08X lParam=0x%08X hwnd=0x%08X id=%d class=%s title=%s text=%s",
                               0u, 0u, 0u, 0u, 0, L"", L"", text.substr(0, 510).c_str());
        platform_ui::ShowMessageBox(nullptr, text.empty() ? L"Unknown error." : text, L"Vellumtide",
                                    platform_ui::BoxKind::Error);
        return true;
    }
};

bool StartWindowToolkit(int /*argc*/, char** argv) {
    wxApp::SetInstance(new VellumtideWxApp);
    static char fallbackName[] = "Vellumtide";
    static char* fallbackArgv[] = {fallbackName, nullptr};
    int count = 1;
    char** vector = argv != nullptr ? argv : fallbackArgv;
    // Only the program name goes to the toolkit: the arguments are ours.
    if (!wxEntryStart(count, vector)) {
        return false;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    // The toolkit takes the user's locale; numbers in settings, logs and
    // version texts are always read and written in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

void StopWindowToolkit() {
    // The theme's fonts go while the toolkit still runs.
    platform_ui::g_PaintManager.Reset();
    wxTheApp->OnExit();
    wxEntryCleanup();
}

void ShowWindowMessage(const std::wstring& text) {
    platform_ui::ShowMessageBox(nullptr, text, L"Vellumtide", platform_ui::BoxKind::Info);
}

void SetUpWindowTheme() {
    RestoreSavedTheme();
    LogUiDiagnostics();
}

void RunWindowMainDialog(const std::wstring& commandLine) {
    auto* dialog = new CVellumtideDlg(commandLine);
    ApplyThemeToWindow(dialog);
    wxTheApp->SetTopWindow(dialog);
    dialog->Show();
    wxTheApp->OnRun();
}

constexpr WindowRoad kRoad{StartWindowToolkit, StopWindowToolkit, ShowWindowMessage, RunWindowMainDialog,
                           SetUpWindowTheme};

}  // namespace
}  // namespace vt_ui

const vt_ui::WindowRoad* VellumtideWindowRoad() { return &vt_ui::kRoad; }
