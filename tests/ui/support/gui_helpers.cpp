#include "gui_helpers.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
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

void Choose(wxChoice* list, int index) {
    list->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, list->GetId());
    e.SetEventObject(list);
    e.SetInt(index);
    list->GetEventHandler()->ProcessEvent(e);
}

void Click(wxWindow* control) {
    if (control == nullptr) return;
    wxEventType type = wxEVT_BUTTON;
    int value = 0;
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        box->SetValue(!box->GetValue());
        type = wxEVT_CHECKBOX;
        value = box->GetValue() ? 1 : 0;
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
        value = 1;
    }
    wxCommandEvent e(type, control->GetId());
    e.SetInt(value);
    e.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(e);
}

}  // namespace vt_gui
