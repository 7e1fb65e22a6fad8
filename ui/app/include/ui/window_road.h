#pragma once
// The window side of the start-up: the toolkit is started only on the roads
// that need it, so the command-line conversion never touches the display.
//
// The window code (the toolkit, the main dialog, the viewer) lives in a
// library of its own beside the program, loaded by the first
// `StartToolkit` that finds a display: the converter road and the usage
// text without a display never map it.

#include <string>

namespace vt_ui {

/// Starts the toolkit once; false when no display can be opened or the
/// window library cannot be loaded.
bool StartToolkit(int argc, char** argv);

/// True after a successful `StartToolkit`.
bool ToolkitStarted();

/// Ends the toolkit when it was started.
void StopToolkit();

/// The usage text in a message box with an OK button, or on standard
/// output when there is no display.
void ShowUsageMessage(const std::wstring& text);

/// Restores the saved theme of the window's controls and logs the
/// display and font diagnostics (once the toolkit runs).
void SetUpWindowTheme();

/// Runs the main window until it closes (the program's main loop).
void RunMainDialog(const std::wstring& commandLine);

/// What the window library offers the start-up, one entry per call above.
struct WindowRoad {
    bool (*startToolkit)(int argc, char** argv);
    void (*stopToolkit)();
    void (*showMessage)(const std::wstring& text);
    void (*runMainDialog)(const std::wstring& commandLine);
    void (*setUpTheme)();
};

/// Uses `road` in place of loading the window library (for a program that
/// links the window code in, such as the window tests). Before the first
/// `StartToolkit` only.
void UseLinkedWindowRoad(const WindowRoad* road);

/// The file name of the window library, looked up in the program's folder.
inline constexpr const char* kWindowLibraryName = "libvellumtide_window.so";

}  // namespace vt_ui

/// The window library's entry point: its table of calls.
extern "C" const vt_ui::WindowRoad* VellumtideWindowRoad();
