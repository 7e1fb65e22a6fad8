#include "ui/window_road.h"

#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"
#include "platform/strings.h"
#include "platform_ui/prompter.h"
#include "ui/main_dialog.h"

namespace vt_ui {
namespace {

bool g_started = false;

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

}  // namespace

bool StartToolkit(int /*argc*/, char** argv) {
    if (g_started) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) return false;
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
    g_started = true;
    return true;
}

bool ToolkitStarted() { return g_started; }

void StopToolkit() {
    if (!g_started) return;
    g_started = false;
    wxTheApp->OnExit();
    wxEntryCleanup();
}

void ShowUsageMessage(const std::wstring& text) {
    if (!g_started) {
        std::fputs(platform::WideToUtf8(text).c_str(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return;
    }
    platform_ui::ShowMessageBox(nullptr, text, L"Vellumtide", platform_ui::BoxKind::Info);
}

void RunMainDialog(const std::wstring& commandLine) {
    auto* dialog = new CVellumtideDlg(commandLine);
    wxTheApp->SetTopWindow(dialog);
    dialog->Show();
    wxTheApp->OnRun();
}

}  // namespace vt_ui
