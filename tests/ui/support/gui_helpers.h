#pragma once
// Helpers of the window tests: the toolkit, an event pump and screenshots.

#include <functional>
#include <string>

class wxWindow;

namespace vt_gui {

bool StartToolkitForTest();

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

}  // namespace vt_gui
