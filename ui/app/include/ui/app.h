#pragma once
// The application object: the program's start-up, its three roads (one
// picture converted without a window, a path handed to the running copy,
// or the main window as the main loop) and its exit.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/command_line_options.h"
#include "ui/single_instance.h"

class CVellumtideApp {
public:
    CVellumtideApp() = default;

    /// The arguments after the program's name; builds the command-line text
    /// the start-up parses (`BuildCommandLine`).
    void SetArguments(int argc, char** argv);

    /// The whole start-up. Returns false on every road (the main window's
    /// loop has ended when it returns).
    bool InitInstance();

    /// Saves the settings record; the process's exit code.
    int ExitInstance();

    /// Converts the picture named by `-in` into the folder `-out` without a
    /// window. A failure prints one line on standard error and makes the
    /// exit status 1.
    void RunCommandLineConversion();

    /// Logs the first exception thrown in the process ("ui.throw"); once.
    static void InstallThrowLogger();

    /// The command-line text after the program's name.
    const std::wstring& CommandLine() const { return m_commandLine; }

    /// The executable's file name without its folder.
    static std::wstring ProgramFileName();

    CCommandLineOptions m_options;
    vt_ui::InstanceLock m_hInstanceMutex;
    std::uint32_t m_updateThreadId = 0;
    /// What `ExitInstance` returns: 0, or 1 after a failed conversion.
    int m_exitCode = 0;

private:
    std::wstring m_commandLine;
    int m_argc = 0;
    char** m_argv = nullptr;
};

extern CVellumtideApp theApp;

/// The usage text of the command-line converter, lines ending in CR LF, with
/// `program` in each of its four places.
std::wstring BuildUsageText(const std::wstring& program);
