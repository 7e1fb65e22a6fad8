#include "ui/process_hooks.h"

#include "foundation/crash_handler.h"
#include "foundation/locale_manager.h"
#include "foundation/log.h"
#include "mail_engine/engine_log.h"
#include "mail_engine/mail_utils.h"
#include "pictures/converter_settings.h"
#include "services/version_check.h"

namespace vt_ui {

void InstallCrashHandlersHook() {
    QmLogReport::InstallCrashHandlers();
    // A signal handler cannot resolve the log path itself: resolve it now, so
    // that a crash before the first log line still leaves its line and dump.
    QmLogReport::GetLogFilePath();
}

namespace {
void EngineLogSink(const wchar_t* tag, const wchar_t* line) { QmLogReport::WriteLog(tag, line); }
void MailPdfLogSink(const wchar_t* tag, const wchar_t* line) { QmLogReport::WriteLog(tag, line); }
}  // namespace

void InstallLogSinks() {
    tallowgate::SetLogSink(&EngineLogSink);
    tallowgate::SetMailPdfLogSink(&MailPdfLogSink);
}

unsigned StartMakerServices() { return services::StartUpdateThread(); }

void StopMakerServices() { services::StopUpdateThread(); }

void SelectSettingsLanguage() { GetLocaleManager()->SelectLanguage(g_settings.Locale); }

}  // namespace vt_ui
