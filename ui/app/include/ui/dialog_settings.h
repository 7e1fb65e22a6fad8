#pragma once
// The main window's own stored values: the destination folder, the resize
// page's sizes and units, the output format, and the rename and canvas
// choices of the settings record.

#include <string>

namespace vt_ui {

/// What the window's controls and option pages hold of those values.
struct DialogValues {
    std::wstring lastDir;  // the destination combo's text
    int width = 1280;
    int height = 1024;
    int widthType = 1;   // unit combo index; 0 is percent
    int heightType = 1;
    int format = 0;      // the convert page's format combo index
};

/// Reads the stored values into `values` and `g_settings`; a missing value
/// leaves its target unchanged, a stored width or height of 0 is ignored,
/// and a stored destination equal to `overwriteText` is not restored.
void LoadDialogSettings(DialogValues& values, const std::wstring& overwriteText);

/// Writes the values as held; the destination only when it is not
/// `overwriteText`. False when the settings store cannot be written.
bool SaveDialogSettings(const DialogValues& values, const std::wstring& overwriteText);

}  // namespace vt_ui
