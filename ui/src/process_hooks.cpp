/*
 * Forwards two of the program's hooks, for crash handlers and the settings language; the other two
 * do nothing.
 */
#include "process_hooks.h"

#include "foundation/crash_handler.h"
#include "foundation/locale_manager.h"
#include "foundation/log.h"
#include "pictures/converter_settings.h"

namespace vt_ui {

void InstallCrashHandlersHook() { QmLogReport::InstallCrashHandlers(); }

void InstallLogSinks() {}

unsigned StartMakerServices() { return 0; }

void SelectSettingsLanguage() { GetLocaleManager()->SelectLanguage(g_settings.Locale); }

}  // namespace vt_ui
