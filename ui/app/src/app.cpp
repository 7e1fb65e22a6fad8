#include "ui/app.h"
#include "ui/wide_path.h"

#include <cstdio>

#include "foundation/log.h"
#include "pictures/converter_settings.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "ui/process_hooks.h"
#include "ui/window_road.h"

CVellumtideApp theApp;

void CVellumtideApp::SetArguments(int argc, char** argv) {
    m_argc = argc;
    m_argv = argv;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    m_commandLine = BuildCommandLine(args);
}

std::wstring CVellumtideApp::ProgramFileName() {
    const std::filesystem::path exe = platform::ExecutablePath();
    return exe.empty() ? L"Vellumtide" : vt_ui::PathWide(exe.filename());
}

bool CVellumtideApp::InitInstance() {
    // The name decides the log folder, so it comes before the crash handlers,
    // which can only write to a log path resolved before the crash.
    platform::SetApplicationName(L"Vellumtide");
    vt_ui::InstallCrashHandlersHook();
    m_options.Parse(m_commandLine);
    g_settings.Load();
    InstallThrowLogger();
    QmLogReport::WriteLogF(L"app.start", L"lang=%s cmdline=%d", g_settings.Locale[0] != 0 ? g_settings.Locale : L"-",
                           m_options.GetTokenCount());
    vt_ui::InstallLogSinks();

    if (m_options.GetTokenCount() > 0) {
        if (!m_options.Has(L"-in") || !m_options.Has(L"-out") || m_options.Has(L"-help")) {
            vt_ui::StartToolkit(m_argc, m_argv);
            vt_ui::ShowUsageMessage(BuildUsageText(ProgramFileName()));
        } else {
            RunCommandLineConversion();
            return false;
        }
    }

    if (!m_hInstanceMutex.Acquire()) {
        // Another copy runs: a quoted path goes to it, without its quotes.
        if (m_commandLine.size() >= 2 && m_commandLine.front() == L'"')
            vt_ui::HandOverPath(m_commandLine.substr(1, m_commandLine.size() - 2));
        g_settings.Load();
        return false;
    }

    if (!vt_ui::StartToolkit(m_argc, m_argv)) {
        std::fputs("Vellumtide: cannot open the display.\n", stderr);
        return false;
    }
    vt_ui::SetUpWindowTheme();
    // Only a program that gets its window asks the maker's site.
    if (g_settings.disableUpdates == 0) m_updateThreadId = vt_ui::StartMakerServices();
    vt_ui::SelectSettingsLanguage();
    vt_ui::RunMainDialog(m_commandLine);
    return false;
}

int CVellumtideApp::ExitInstance() {
    vt_ui::StopMakerServices();  // it saves the record too
    g_settings.Save();
    vt_ui::StopToolkit();
    return m_exitCode;
}
