// Starts the toolkit the way the program does, runs the start-up's theme
// step and prints what it ended with, for the restart tests:
//   "<theme class> restored=<0|1> color=<kit global colour> scale=<switches>"
// With the argument "diagnostics-first" the diagnostics run before any
// theme is installed. VT_PROBE_LOG names the log file.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "gui_helpers.h"
#include "platform/strings.h"
#include "platform_ui/paint_manager.h"
#include "ui/quillmarsh_themes.h"
#include "ui/theme_setup.h"
#include "ui/window_road.h"

int main(int argc, char** argv) {
    if (!vt_gui::StartToolkitForTest()) return 2;
    if (const char* log = std::getenv("VT_PROBE_LOG"))
        QmLogReport::detail::SetLogFilePathForTesting(platform::Utf8ToWide(log));
    const bool diagnosticsFirst = argc > 1 && std::strcmp(argv[1], "diagnostics-first") == 0;
    if (diagnosticsFirst) LogUiDiagnostics();
    // Otherwise the start-up's own step: restore, then the diagnostics.
    if (diagnosticsFirst) vt_ui::RestoreSavedTheme();
    else vt_ui::SetUpWindowTheme();
    const auto& pm = platform_ui::g_PaintManager;
    // The fallback to the white theme sets the kit's global colour to 0.
    const bool restored = pm.m_globalColor != 0;
    std::printf("%s restored=%d color=%u scale=%d%d%d\n", pm.GetPM() ? pm.GetPM()->GetRuntimeClassName() : "none",
                restored ? 1 : 0, static_cast<unsigned>(pm.m_globalColor), pm.m_scaleByDpi[0] ? 1 : 0,
                pm.m_scaleByDpi[1] ? 1 : 0, pm.m_scaleByDpi[2] ? 1 : 0);
    std::fflush(stdout);
    platform_ui::g_PaintManager.Reset();
    return 0;
}
