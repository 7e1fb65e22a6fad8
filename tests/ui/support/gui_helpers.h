#pragma once
// Helpers of the window tests: the toolkit, an event pump, screenshots,
// and the user's clicks and choices as the controls report them.

#include <functional>
#include <string>

#include "test_support.h"

class wxChoice;
class wxWindow;

namespace vt_gui {

bool StartToolkitForTest();

/// A window test's own folders: its settings, runtime, temporary and data
/// folders, all under one temporary folder for as long as it lives.
struct UserFolders {
    vt_test::TempDir dir;
    vt_test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
    vt_test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    vt_test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    vt_test::ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
};

/// Dispatches events until `done` is true or the time passes; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

void Pump(int ms);

/// Runs a shell command; its standard output and error.
std::string Shell(const std::string& command);

/// The whole screen into a PNG file.
bool Screenshot(const std::string& file);

/// Selects an item of a list and sends its change event.
void Choose(wxChoice* list, int index);

/// A click: a check box turns over, a radio button is set, a button is
/// pressed; then the control's event.
void Click(wxWindow* control);

}  // namespace vt_gui
