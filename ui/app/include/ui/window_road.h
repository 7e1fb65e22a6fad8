#pragma once
// The window side of the start-up: the toolkit is started only on the roads
// that need it, so the command-line conversion never touches the display.

#include <string>

namespace vt_ui {

/// Starts the toolkit once; false when no display can be opened.
bool StartToolkit(int argc, char** argv);

/// True after a successful `StartToolkit`.
bool ToolkitStarted();

/// Ends the toolkit when it was started.
void StopToolkit();

/// The usage text in a message box with an OK button, or on standard
/// output when there is no display.
void ShowUsageMessage(const std::wstring& text);

/// Runs the main window until it closes (the program's main loop).
void RunMainDialog(const std::wstring& commandLine);

}  // namespace vt_ui
