#include "gui_helpers.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"
#include "platform/strings.h"
#include "test_support.h"
#include "ui/window_road.h"

namespace vt_gui {

bool StartToolkitForTest() {
    // The log (and so the crash dumps the window looks for) of this test
    // process lives in a folder of its own.
    static vt_test::TempDir logFolder;
    QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide((logFolder / "quillmarsh.log").string()));
    static char name[] = "ui_gui_tests";
    static char* argv[] = {name, nullptr};
    // The window code is linked into the test: no library to load.
    vt_ui::UseLinkedWindowRoad(VellumtideWindowRoad());
    return vt_ui::StartToolkit(1, argv);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (loop.Pending()) loop.Dispatch();
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        loop.ProcessIdle();
        if (done && done()) return true;
        if (std::chrono::steady_clock::now() >= end) return !done;
        wxMilliSleep(5);
    }
}

std::string Shell(const std::string& command) { return vt_test::CommandOutput(command + " 2>&1"); }

void Pump(int ms) { PumpUntil(nullptr, ms); }

bool Screenshot(const std::string& file) {
    const std::string cmd = "/usr/bin/import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace vt_gui
