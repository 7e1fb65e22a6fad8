#include "process_hooks.h"

#include "foundation/log.h"

namespace vt_ui {

void InstallCrashHandlersHook() {}

void InstallLogSinks() {}

unsigned StartMakerServices() { return 0; }

void SelectSettingsLanguage() {}

}  // namespace vt_ui
