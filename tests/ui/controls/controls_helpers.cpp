/*
 * Gives the control tests a known theme and pictures whose pixels they can probe. ThemeScope works
 * on global state, the override sets and the one paint manager, and its destructor resets both, so
 * two scopes must not overlap. A picture comes from Render, which paints into a memory bitmap, or
 * from Grab, which copies a live window's pixels; the probes and SaveShot then work on that image.
 */
#include "controls_helpers.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gui_helpers.h"
#include "platform_ui/visual_style.h"
#include "ui/quillmarsh_themes.h"

namespace vt_controls_test {

namespace {

// The toolkit's error messages go to standard error, never into a modal box.
void LogToStderr() {
    static bool once = false;
    if (once) return;
    once = true;
    // SetActiveTarget hands back the previous log target, which the caller then owns and has to
    // delete.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

}  // namespace

ThemeScope::ThemeScope(const char* className) {
    LogToStderr();
    // Cleared before the theme is created, so that overrides left by an earlier test cannot
    // influence it.
    platform_ui::KitEnvironmentOverrides() = {};
    platform_ui::VisualStyleOverridesForTesting() = {};
    const platform_ui::KitRuntimeClass* cls = platform_ui::FindPaintManagerClass(className);
    // Theme() dereferences the installed manager, so there is no way to go on without one, and a
    // constructor cannot use a fatal assertion.
    if (cls == nullptr || cls->create == nullptr) {
        std::fprintf(stderr, "no theme class %s\n", className);
        std::abort();
    }
    platform_ui::g_PaintManager.InstallPaintManager(cls->create());
}

ThemeScope::~ThemeScope() {
    platform_ui::KitEnvironmentOverrides() = {};
    platform_ui::VisualStyleOverridesForTesting() = {};
    platform_ui::g_PaintManager.Reset();
}

platform_ui::CExtPaintManager& ThemeScope::Theme() const { return *platform_ui::g_PaintManager.GetPM(); }

wxImage Render(const wxSize& size, const std::function<void(wxDC&)>& paint, COLORREF background) {
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The inner block ends the memory DC first: the bitmap has to be released from it before
        // it is converted.
        wxMemoryDC dc(bitmap);
        platform_ui::FillSolidRect(dc, wxRect(size), background);
        paint(dc);
    }
    return bitmap.ConvertToImage();
}

wxImage Grab(wxWindow* window) {
    window->Refresh();
    window->Update();
    Settle(60);
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // A client DC starts at the client area's corner, so image coordinates equal the window's
        // client coordinates.
        wxClientDC screen(window);
        wxMemoryDC dc(bitmap);
        dc.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    return bitmap.ConvertToImage();
}

COLORREF At(const wxImage& image, int x, int y) {
    return platform_ui::Rgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int CountNear(const wxImage& image, const wxRect& area, COLORREF colour, int tolerance) {
    int n = 0;
    // Clipping keeps the pixel reads inside the image; an area wholly outside counts as 0.
    const wxRect clipped = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    for (int y = clipped.y; y < clipped.y + clipped.height; ++y) {
        for (int x = clipped.x; x < clipped.x + clipped.width; ++x) {
            const COLORREF c = At(image, x, y);
            if (std::abs(platform_ui::RedOf(c) - platform_ui::RedOf(colour)) <= tolerance &&
                std::abs(platform_ui::GreenOf(c) - platform_ui::GreenOf(colour)) <= tolerance &&
                std::abs(platform_ui::BlueOf(c) - platform_ui::BlueOf(colour)) <= tolerance)
                ++n;
        }
    }
    return n;
}

std::string Hex(COLORREF colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(colour));
    return text;
}

void SaveShot(const wxImage& image, const std::string& name) {
#ifdef VT_TEST_OUTPUT_DIR
    const std::filesystem::path folder = VT_TEST_OUTPUT_DIR;
    // With an error code the call does not throw.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The image library keeps the handler and deletes it itself, so it is added only when none is
    // registered.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
#else
    (void)image;
    (void)name;
#endif
}

void Settle(int ms) { vt_gui::Pump(ms); }

}  // namespace vt_controls_test
