#pragma once
// The hooks the start-up installs in the other subsystems.

namespace vt_ui {

/// The crash handlers of the foundation, and the log path they write to
/// (resolved now, with the application name already set).
void InstallCrashHandlersHook();

/// Routes the mail engine's and the mail-to-PDF module's log lines into the
/// program log.
void InstallLogSinks();

/// Starts the maker-services thread; returns its id (0 when none runs).
unsigned StartMakerServices();

/// Stops the maker-services thread and waits for it (at exit).
void StopMakerServices();

/// Selects the language of the settings' `Locale`.
void SelectSettingsLanguage();

}  // namespace vt_ui
