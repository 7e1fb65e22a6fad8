#pragma once
// Helpers of the window tests: the toolkit, an event pump, screenshots,
// and the user's clicks and choices as the controls report them.

#include <functional>
#include <string>
#include <vector>

class wxWindow;
class CVellumtideDlg;

#include "test_support.h"

class wxChoice;
class wxWindow;

namespace vt_gui {

bool StartToolkitForTest();

/// A shown main window with its preview created; the texts of the message
/// boxes it shows go into `boxes` when given (the hook stays until reset).
CVellumtideDlg* ShowMainWindow(int width, int height, std::vector<std::wstring>* boxes = nullptr);

/// Opens an archive in the window and waits until a folder is chosen and
/// its first rows are read.
bool OpenAndWaitForRows(CVellumtideDlg* dlg, const std::wstring& path, int timeoutMs = 20000);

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

/// The screen area of `window` into a PNG file.
bool ScreenshotOf(const std::string& file, const wxWindow* window);

/// Where the test's screenshots go: a folder of the build named after the
/// test program's room, made when missing.
std::string ShotPath(const std::string& name);

/// Real pointer input through the X server: the pointer moved onto a
/// screen point, then `clicks` presses of X button `button` (4 and 5 the
/// vertical wheel, 6 and 7 the horizontal one). False without XTest.
bool PressButtonAt(int screenX, int screenY, int button, int clicks);

/// A key (with wxMOD_ modifiers) pressed through the X server while `focus`
/// has the focus in its raised top-level window; events are dispatched for
/// a while after it.
void PressKey(wxWindow* focus, int key, int modifiers);

/// Drives the next GTK file chooser from inside its modal loop: once it
/// shows, `step` runs every 100 ms with the dialog until it returns true;
/// a chooser still open after `timeoutMs` is cancelled and `timedOut` set.
void DriveNextFileChooser(std::function<bool(void* chooser)> step, int timeoutMs = 20000, bool* timedOut = nullptr);

/// What a user does in a file chooser (UTF-8 paths and names).
namespace chooser {
bool SetFolder(void* dialog, const std::string& folder);
void SetName(void* dialog, const std::string& name);
std::string CurrentName(void* dialog);
std::vector<std::string> FilterNames(void* dialog);
bool SelectFilter(void* dialog, int index);  // from 0
bool SelectFile(void* dialog, const std::string& path);
/// The names the chooser's file list shows now.
std::vector<std::string> ListedNames(void* dialog);
/// Clicks the Save or Open button.
void Accept(void* dialog);
}  // namespace chooser

/// Selects an item of a list and sends its change event.
void Choose(wxChoice* list, int index);

/// A click: a check box turns over, a radio button is set, a button is
/// pressed; then the control's event.
void Click(wxWindow* control);

}  // namespace vt_gui
