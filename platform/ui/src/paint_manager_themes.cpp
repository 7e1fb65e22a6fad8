/*
 * Registers three themes by class name and implements two of them: one derives its shades from the
 * system's face and highlight colours, the other uses fixed white and greys. Each
 * InitTranslatedColors runs the base version first and then overrides entries of the colour table,
 * unless the display or scheme rules themed colours out. Toolbar painting reads its two colours
 * back from that table, so they must be set up before drawing.
 */
#include "platform_ui/paint_manager_themes.h"

#include <wx/dc.h>

namespace platform_ui {
namespace {

// All three conditions must hold; otherwise both themes keep the base colours, so a high-contrast
// scheme is not painted over with derived shades.
bool ThemedColorsApply() {
    return KitScreenBitsPerPixel() > 8 && KitThemedColorsOn() && KitSchemeKind() != kSchemeHighContrast;
}

CExtPaintManager* CreateStudio2005() { return new CExtPaintManagerStudio2005; }
CExtPaintManager* CreateWhite() { return new CExtPaintManagerWhite; }

// Runs during static initialisation. Each name must equal the text GetRuntimeClassName returns,
// because saving a theme looks its class up by that text. The && chain stops at the first
// registration that fails.
[[maybe_unused]] const bool g_registered =
    RegisterPaintManagerClass({"CExtPaintManager", VERSIONABLE_SCHEMA | 1, [] { return new CExtPaintManager; }}) &&
    RegisterPaintManagerClass({"CExtPaintManagerStudio2005", VERSIONABLE_SCHEMA | 1, CreateStudio2005}) &&
    RegisterPaintManagerClass({"CExtPaintManagerWhite", VERSIONABLE_SCHEMA | 1, CreateWhite});

}  // namespace

const char* CExtPaintManagerStudio2005::GetRuntimeClassName() const { return "CExtPaintManagerStudio2005"; }

void CExtPaintManagerStudio2005::GetAccentColors(COLORREF& first, COLORREF& second) const {
    first = m_colors[COLOR_HIGHLIGHT];
    second = HlsAdjust(first, 0, 0.75, -0.1);
}

void CExtPaintManagerStudio2005::InitTranslatedColors() {
    CExtPaintManager::InitTranslatedColors();
    if (!ThemedColorsApply()) return;
    COLORREF accent = 0, light = 0;
    GetAccentColors(accent, light);
    // Copied before the last step replaces the COLOR_BTNFACE entry, so the shades start from the
    // system's face and not from the lightened one.
    const COLORREF face = m_colors[COLOR_BTNFACE];
    const auto shade = [&](double lightness) { return HlsAdjust(face, 0, lightness, 0); };
    SetTranslatedColor(kit_color::kControlFrame, shade(-0.25));
    SetTranslatedColor(kit_color::kLightFace, shade(0.5));
    SetTranslatedColor(kit_color::kGripperLight, Rgb(255, 255, 255));
    SetTranslatedColor(kit_color::kGripperDark, shade(-0.35));
    SetTranslatedColor(kit_color::kThinFrame, shade(-0.3));
    SetTranslatedColor(kit_color::kSeparator, shade(-0.2));
    SetTranslatedColor(kit_color::kToolbarLeft, shade(0.6));
    SetTranslatedColor(kit_color::kToolbarRight, face);
    SetTranslatedColor(kit_color::kMenuBarTop, face);
    SetTranslatedColor(kit_color::kMenuBarBottom, shade(-0.05));
    SetTranslatedColor(kit_color::kHoverFaceTop, light);
    SetTranslatedColor(kit_color::kHoverFaceBottom, HlsAdjust(light, 0, -0.05, 0));
    SetTranslatedColor(kit_color::kPressedFaceTop, HlsAdjust(light, 0, -0.15, 0));
    SetTranslatedColor(kit_color::kPressedFaceBottom, HlsAdjust(light, 0, -0.25, 0));
    // One installed colour serves several ids: ten share the accent index (3015 to 3020, 3024 and
    // 3039 to 3041), three the light one.
    const int accentIndex = InstallColor(accent);
    for (int id = 3015; id <= 3020; ++id) MapColor(id, accentIndex);
    const int lightIndex = InstallColor(light);
    for (int id = 3021; id <= 3023; ++id) MapColor(id, lightIndex);
    MapColor(3024, accentIndex);
    SetTranslatedColor(kit_color::kTickedFaceTop, HlsAdjust(light, 0, 0.4, 0));
    SetTranslatedColor(kit_color::kTickedFaceBottom, HlsAdjust(light, 0, 0.4, 0));
    for (int id = 3039; id <= 3041; ++id) MapColor(id, accentIndex);
    SetTranslatedColor(kit_color::kMenuText, m_colors[COLOR_WINDOWTEXT]);
    // The theme's faces are a little lighter than the system's.
    SetColorEntry(COLOR_BTNFACE, shade(0.3));
}

bool CExtPaintManagerStudio2005::PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* bar) {
    if (KitClassicMode()) return CExtPaintManager::PaintToolbarBackground(dc, rect, bar);
    const COLORREF left = GetColor(kit_color::kToolbarLeft), right = GetColor(kit_color::kToolbarRight);
    // The gradient needs a high-colour display; elsewhere the right-hand colour alone fills the
    // bar, which is the plain face colour when themed colours apply.
    if (IsHighColorDisplay()) FillGradientSteps(dc, rect, left, right, false);
    else FillSolidRect(dc, rect, right);
    return true;
}

const char* CExtPaintManagerWhite::GetRuntimeClassName() const { return "CExtPaintManagerWhite"; }

void CExtPaintManagerWhite::InitTranslatedColors() {
    CExtPaintManager::InitTranslatedColors();
    if (!ThemedColorsApply()) return;
    const COLORREF white = Rgb(255, 255, 255);
    // Both ends of each pair are equal, so these faces come out flat. Feedback comes from
    // darkening: white at rest, 240 under the pointer, 224 when pressed.
    SetTranslatedColor(kit_color::kToolbarLeft, white);
    SetTranslatedColor(kit_color::kToolbarRight, white);
    SetTranslatedColor(kit_color::kHoverFaceTop, Rgb(240, 240, 240));
    SetTranslatedColor(kit_color::kHoverFaceBottom, Rgb(240, 240, 240));
    SetTranslatedColor(kit_color::kPressedFaceTop, Rgb(224, 224, 224));
    SetTranslatedColor(kit_color::kPressedFaceBottom, Rgb(224, 224, 224));
    SetTranslatedColor(kit_color::kHoverBorder, Rgb(192, 192, 192));
    SetTranslatedColor(kit_color::kPressedBorder, Rgb(160, 160, 160));
}

}  // namespace platform_ui
