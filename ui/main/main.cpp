// Entry point of the program. The window is not built yet: the program
// starts, writes its start line to the log and says so.

#include <cstdio>

#include "foundation/framework_settings.h"
#include "foundation/log.h"
#include "platform/paths.h"
#include "platform/strings.h"

int main() {
    platform::SetApplicationName(L"Vellumtide");
    CFrameworkSettings settings;
    settings.Load();
    QmLogReport::WriteLog(L"app.start", L"");
    std::printf("Vellumtide %s: the window is not built yet.\nLog: %s\n",
                platform::WideToUtf8(QmLogReport::GetAppVersion()).c_str(),
                platform::WideToUtf8(QmLogReport::GetLogFilePath()).c_str());
    return 0;
}
