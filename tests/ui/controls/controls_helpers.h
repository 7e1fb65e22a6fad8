#pragma once
// Helpers of the theme and control tests: a theme installed for a scope,
// drawing into a bitmap, reading a window back from the screen, colour
// probes and screenshots.

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <functional>
#include <string>

#include "platform_ui/paint_manager.h"

class wxDC;
class wxWindow;

namespace vt_controls_test {

/// Installs the theme of a registered class for the scope; the kit's and
/// the visual styles' test switches are put back afterwards.
class ThemeScope {
public:
    explicit ThemeScope(const char* className);
    ~ThemeScope();
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;
    platform_ui::CExtPaintManager& Theme() const;
};

/// A bitmap of `size` filled with `background`, painted by `paint`.
wxImage Render(const wxSize& size, const std::function<void(wxDC&)>& paint, COLORREF background = 0xFFFFFF);

/// The window's client area as the screen shows it (after a repaint).
wxImage Grab(wxWindow* window);

COLORREF At(const wxImage& image, int x, int y);

/// How many pixels of `area` lie within `tolerance` (per channel) of `colour`.
int CountNear(const wxImage& image, const wxRect& area, COLORREF colour, int tolerance);

/// "0xBBGGRR" for messages.
std::string Hex(COLORREF colour);

/// Saves the picture as "<name>.png" in the tests' output folder.
void SaveShot(const wxImage& image, const std::string& name);

/// Dispatches events for a while.
void Settle(int ms = 80);

}  // namespace vt_controls_test
