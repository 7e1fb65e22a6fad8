/*
 * Brings back the saved theme at start-up and carries its colours over to ordinary wxWidgets
 * windows. Restoring installs a theme in the global paint manager, and applying reads it from
 * there, so restoring comes first. Applying has an effect only if that theme is a
 * CExtPaintManagerQuillmarsh or derived from it.
 */
#include "ui/theme_setup.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "platform/paths.h"
#include "platform/settings_store.h"
#include "ui/quillmarsh_themes.h"

using namespace platform_ui;

namespace vt_ui {
namespace {

// The colour the theme's docker background gives a window's top-left
// pixel (the background of a skinned dialog or panel).
COLORREF DockerColor(CExtPaintManager& theme, const wxWindow* window) {
    wxBitmap pixel(1, 1, 24);
    {
        // The inner block ends the DC's life before the pixel is read, because a bitmap should not
        // be read while it is selected into a DC.
        wxMemoryDC dc(pixel);
        if (!theme.PaintDockerBkgnd(true, dc, window)) return kNoColor;
    }
    const wxImage image = pixel.ConvertToImage();
    return Rgb(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

void Apply(CExtPaintManagerQuillmarsh& theme, wxWindow* window) {
    if (window == nullptr) return;
    if (wxDynamicCast(window, wxPanel) != nullptr || wxDynamicCast(window, wxFrame) != nullptr ||
        wxDynamicCast(window, wxDialog) != nullptr) {
        const COLORREF back = DockerColor(theme, window);
        if (back != kNoColor) window->SetBackgroundColour(ToWxColour(back));
    } else if (wxDynamicCast(window, wxStaticText) != nullptr || wxDynamicCast(window, wxCheckBox) != nullptr ||
               wxDynamicCast(window, wxRadioButton) != nullptr || wxDynamicCast(window, wxButton) != nullptr) {
        window->SetForegroundColour(ToWxColour(theme.GetThemeColor(COLOR_BTNTEXT)));
    }
    // Children are visited even if the window itself is of a kind that gets no colour.
    for (wxWindow* child : window->GetChildren()) Apply(theme, child);
    window->Refresh();
}

}  // namespace

std::wstring ThemeProfileName() {
    const std::wstring name = platform::GetApplicationName();
    return name.empty() ? L"Vellumtide" : name;
}

bool RestoreSavedTheme() {
    const bool restored = g_PaintManager.PaintManagerStateLoad(platform::kSettingsKey, ThemeProfileName());
    if (!restored) {
        // If no state can be loaded, the white theme steps in, so a theme is installed in either
        // case.
        g_PaintManager.InstallPaintManager(new CExtPaintManagerWhite);
        g_PaintManager.m_globalColor = 0;
    }
    // Scaling is switched off after a successful load as well, overriding any loaded setting.
    for (bool& scale : g_PaintManager.m_scaleByDpi) scale = false;
    return restored;
}

void ApplyThemeToWindow(wxWindow* window) {
    auto* theme = dynamic_cast<CExtPaintManagerQuillmarsh*>(g_PaintManager.GetPM());
    if (theme != nullptr) Apply(*theme, window);
}

}  // namespace vt_ui
