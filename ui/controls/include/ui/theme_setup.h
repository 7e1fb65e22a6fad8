#pragma once
// The start-up's theme step and the theme's colours on the toolkit's own
// controls.

#include <string>

class wxWindow;

namespace vt_ui {

/// The profile name under which the kit keeps its saved theme state: the
/// application's name ("Vellumtide").
std::wstring ThemeProfileName();

/// Restores the kit's saved theme state under the program's settings key
/// and profile; when that fails, installs the kit's white theme and sets
/// the kit's global colour value to 0. Either way the kit's three scaling
/// switches are cleared, so the kit does not scale its metrics by the
/// display's resolution. True when the saved state was restored.
bool RestoreSavedTheme();

/// Gives `window` and its children the installed theme's colours where the
/// toolkit lets them be set: the backgrounds of frames, dialogs and panels
/// take the theme's docker background, labels and buttons its button text.
/// The kit's own themes leave the toolkit's look alone. UI thread only.
void ApplyThemeToWindow(wxWindow* window);

}  // namespace vt_ui
