#pragma once
// Helpers of the window tests: the toolkit, an event pump, screenshots,
// and the user's clicks and choices as the controls report them.

#include <functional>
#include <string>

class wxChoice;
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

/// Selects an item of a list and sends its change event.
void Choose(wxChoice* list, int index);

/// A click: a check box turns over, a radio button is set, a button is
/// pressed; then the control's event.
void Click(wxWindow* control);

}  // namespace vt_gui
