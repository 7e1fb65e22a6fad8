// The two themes' colour set-up, their colour query and the painters of
// bars, grippers, progress bars and backgrounds.

#include "ui/quillmarsh_themes.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <new>

#include "platform_ui/visual_style.h"

using namespace platform_ui;
using namespace quillmarsh_palette;

// Shared by all theme objects. The first theme constructed creates it and later ones keep it;
// until then it is null, which PaintCaptionBand checks.
std::unique_ptr<wxFont> g_themeCaptionFont;

namespace {

// Markers of the set-up table for colours that are not fixed.
constexpr COLORREF kFromColor1004 = 0x01000000;  // theme colour 1004 at set-up time
// The markers lie above 0xFFFFFF, the highest 24-bit colour, so no real colour can be mistaken for
// one.
constexpr COLORREF kBaseColor = 0x02000000;      // the base theme's colour stays
constexpr COLORREF kLightAccent = 0x03000000;    // the light accent

// One row covers the ids from `firstId` to `lastId`, both included, with one colour for each
// theme. The second theme's set-up resolves only kFromColor1004, so its column must not hold the
// other two markers.
struct SetupRow {
    int firstId, lastId;
    COLORREF quillmarsh, quillmarshNew;
};

// The id ranges do not overlap, so the order of the rows has no effect. A row for 3004 to 3005
// sets two ids.
constexpr SetupRow kSetupTable[] = {
    {1000, 1000, kFromColor1004, kFromColor1004},
    {1001, 1001, kPaleBlue, kBlue},
    {2003, 2003, kPaleBlue, kBlue},
    {3000, 3000, kWhite, kDarkBlue},
    {3001, 3001, kWhite, kBlue},
    {3004, 3005, kFromColor1004, kDarkBlue},
    {3006, 3009, kPaleBlue, kPaleBlue},
    {3015, 3020, kBaseColor, kBlue},
    {3021, 3023, kPaleBlue, kPaleBlue},
    {3024, 3024, kPaleBlue, kBlue},
    {3025, 3026, kPaleBlue, kPaleBlue},
    {3039, 3041, kLightAccent, kBlue},
    {3042, 3042, kBaseColor, kDarkGrey},
};

COLORREF SystemButtonFace() { return FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)); }

// Static initialisation of the theme module: plain text of the kit's
// windows goes through the system's text drawing, and both themes can be
// re-created by their class names.
[[maybe_unused]] const bool g_plainTextRouted = (KitPlainTextBySystem() = true);
// The variable exists for the side effect of its initialiser. The second class is registered only
// if the first registration succeeds.
[[maybe_unused]] const bool g_registered =
    RegisterPaintManagerClass({"CExtPaintManagerQuillmarsh", kQuillmarshThemeSchema,
                               &CExtPaintManagerQuillmarsh::CreateObject}) &&
    RegisterPaintManagerClass({"CExtPaintManagerQuillmarshNew", kQuillmarshThemeSchema,
                               &CExtPaintManagerQuillmarshNew::CreateObject});

}  // namespace

// --- CExtPaintManagerQuillmarsh ---------------------------------------------

CExtPaintManagerQuillmarsh::CExtPaintManagerQuillmarsh() {
    // The font is shared, so constructing another theme object must not replace it while it may be
    // in use.
    if (g_themeCaptionFont) return;
    KitLogFont lf = LogFontOf(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    lf.height = static_cast<int>(lf.height * 1.5);  // truncated toward zero: -11 gives -16
    lf.weight = 400;
    lf.quality = 6;
    lf.face = L"Segoe UI";
    g_themeCaptionFont = std::make_unique<wxFont>(FontFromLogFont(lf));
}

const char* CExtPaintManagerQuillmarsh::GetRuntimeClassName() const { return "CExtPaintManagerQuillmarsh"; }

// Returns null when there is no memory for the object.
CExtPaintManager* CExtPaintManagerQuillmarsh::CreateObject() { return new (std::nothrow) CExtPaintManagerQuillmarsh; }

// A system small-caption height of 23 gives a band of 46.
int CExtPaintManagerQuillmarsh::GetCaptionBandHeight() const { return 2 * GetSystemMetric(SM_CYSMCAPTION); }

// With 8 or fewer bits per pixel, themed colours switched off or a high-contrast scheme, both
// themes leave the inherited colours alone.
bool CExtPaintManagerQuillmarsh::ColorSetupSkipped() {
    return KitScreenBitsPerPixel() <= 8 || !KitThemedColorsOn() || KitSchemeKind() == kSchemeHighContrast;
}

// Both caption text colours are fixed, so an active and an inactive caption get the same one, and
// entries set for these two indices are not consulted. Other indices go on to GetColor.
COLORREF CExtPaintManagerQuillmarsh::GetThemeColor(int index, const void* src, long param) const {
    if (index == COLOR_CAPTIONTEXT || index == COLOR_INACTIVECAPTIONTEXT) return kPaleBlue;
    return GetColor(index, src, param);
}

// The base class has to run first: the colours derived here are computed from its results, and
// table rows marked kBaseColor keep what it set.
void CExtPaintManagerQuillmarsh::InitTranslatedColors() {
    CExtPaintManagerStudio2005::InitTranslatedColors();
    if (ColorSetupSkipped()) return;
    COLORREF first = 0, second = 0;
    GetAccentColors(first, second);
    const COLORREF lightAccent = HlsAdjust(first, 0, 0.95, -0.05);
    const COLORREF fromColor1004 = GetThemeColor(kit_color::kLightFace);
    for (const SetupRow& row : kSetupTable) {
        COLORREF c = row.quillmarsh;
        // Skipping the row leaves the inherited entries in place, for example ids 3015 to 3020.
        if (c == kBaseColor) continue;
        if (c == kFromColor1004) c = fromColor1004;
        else if (c == kLightAccent) c = lightAccent;
        for (int id = row.firstId; id <= row.lastId; ++id) SetTranslatedColor(id, c);
    }
    SetColorEntry(COLOR_BTNFACE, SystemButtonFace());
}

void CExtPaintManagerQuillmarsh::PaintControlFrame(wxDC& dc, const wxRect& rect, const void* /*src*/) {
    const COLORREF c = GetThemeColor(kit_color::kControlFrame);
    Draw3dRect(dc, rect, c, c);
}

// Controls get no borders from this theme; PaintControlFrame supplies a one-colour frame.
void CExtPaintManagerQuillmarsh::PaintControlBorders(wxDC& /*dc*/, const wxRect& /*rect*/, const void* /*src*/) {}

// Fills the band and then draws the caption over it, provided there is text and room for it. The
// gripper painters of both themes come here for active or floating bars.
void CExtPaintManagerQuillmarsh::PaintCaptionBand(wxDC& dc, const PAINTGRIPPERDATA& d) {
    FillSolidRect(dc, d.rcGripper, GetThemeColor(d.active ? COLOR_ACTIVECAPTION : kit_color::kControlFrame));
    if (d.caption.empty() || d.rcText.width <= 0 || d.rcText.height <= 0) return;
    COLORREF colour = (d.textFlags & kGripperTextCustomColor) != 0 ? d.customTextColor : GetThemeColor(COLOR_CAPTIONTEXT);
    // This comes after the custom colour has been chosen and overrides it, so a custom text colour
    // shows only on an active bar.
    if (!d.active) colour = GetThemeColor(COLOR_HIGHLIGHT);
    // The larger shared font serves floating bars that are not active; the others use the theme's
    // bar caption font.
    const wxFont& font = (d.floating && !d.active && g_themeCaptionFont) ? *g_themeCaptionFont : m_FontBarCaption;
    dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(ToWxColour(colour));
    wxRect text = d.rcText;
    text.x += 20;
    text.width -= 20;
    unsigned flags = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
    if (d.textFlags & kGripperTextRight) flags |= DT_RIGHT;
    DrawKitText(dc, d.caption, text, flags, d.horizontal ? 270 : 0);
}

// A docked, inactive bar gets two raised strips, each 3 pixels thick, lying directly side by side.
// For a gripper starting at 0 they begin at 4 and 7, along x if `horizontal` is set and along y
// otherwise.
void CExtPaintManagerQuillmarsh::PaintGripper(wxDC& dc, const PAINTGRIPPERDATA& d) {
    if (d.active || d.floating) return PaintCaptionBand(dc, d);
    const COLORREF topLeft = GetThemeColor(kit_color::kGripperLight);
    const COLORREF bottomRight = GetThemeColor(kit_color::kGripperDark);
    wxRect r = d.rcGripper;
    if (d.horizontal) {
        r.x += 4;
        r.y += 1;
        r.height -= 1;
        r.width = 3;
        Draw3dRect(dc, r, topLeft, bottomRight);
        r.x += 3;
        Draw3dRect(dc, r, topLeft, bottomRight);
    } else {
        r.x += 1;
        r.width -= 2;
        r.y += 4;
        r.height = 3;
        Draw3dRect(dc, r, topLeft, bottomRight);
        r.y += 3;
        Draw3dRect(dc, r, topLeft, bottomRight);
    }
}

// Without marquee the filled part is proportional: width 200 at position 30 of 100 gives 60. A
// vertical bar fills from the bottom, so with y 10 and height 200 its filled part starts at 10 +
// 200 - 60 = 150. `range` is a divisor and must not be zero.
wxRect quillmarsh_detail::ProgressFillRect(const PAINTPROGRESSDATA& d) {
    wxRect r = d.rc;
    if (!d.marquee) {
        if (d.horizontal) r.width = MulDiv(d.rc.width, d.pos, d.range);
        else {
            r.height = MulDiv(d.rc.height, d.pos, d.range);
            r.y = d.rc.y + d.rc.height - r.height;
        }
        return r;
    }
    if (d.horizontal) {
        // The band travels over a whole number of squares: width 205 and height 20 give a span of
        // 200. A band of one quarter is 50 wide and at half the range starts 75 in; at the full
        // range it ends exactly at the span. The lower limit of 1 avoids a division by zero for a
        // flat rectangle.
        const int span = d.rc.width - (d.rc.width % std::max(d.rc.height, 1));
        const int band = MulDiv(span, d.bandNumerator, d.bandDenominator);
        r.x += MulDiv(span - band, d.pos, d.range);
        r.width = band;
    } else {
        const int span = d.rc.height - (d.rc.height % std::max(d.rc.width, 1));
        const int band = MulDiv(span, d.bandNumerator, d.bandDenominator);
        // The vertical band rises from the bottom edge as the position grows.
        const int bottom = d.rc.y + d.rc.height - MulDiv(span - band, d.pos, d.range);
        r.y = bottom - band;
        r.height = band;
    }
    return r;
}

// Without theming the base class paints the bar. If the progress style cannot be opened, nothing
// is drawn and the result is false.
bool CExtPaintManagerQuillmarsh::PaintProgress(wxDC& dc, const PAINTPROGRESSDATA& d) {
    if (!IsAppThemed()) return CExtPaintManagerStudio2005::PaintProgress(dc, d);
    const std::unique_ptr<VisualStyle> style = VisualStyle::Open(nullptr, L"PROGRESS");
    if (!style) return false;
    if (style->DrawBackground(dc, d.horizontal ? PP_BAR : PP_BARVERT, 0, d.rc)) {
        const int chunk = d.horizontal ? PP_CHUNK : PP_CHUNKVERT;
        if (style->GetInt(chunk, 0, TMT_PROGRESSCHUNKSIZE) && style->GetInt(chunk, 0, TMT_PROGRESSSPACESIZE)) {
            // The fill is drawn in from the edges by 2 pixels so that the bar's frame stays
            // visible.
            const wxRect fill = Deflated(quillmarsh_detail::ProgressFillRect(d), 2);
            FillSolidRect(dc, fill, FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        }
    }
    return true;
}

// --- CExtPaintManagerQuillmarshNew ------------------------------------------

const char* CExtPaintManagerQuillmarshNew::GetRuntimeClassName() const { return "CExtPaintManagerQuillmarshNew"; }

CExtPaintManager* CExtPaintManagerQuillmarshNew::CreateObject() {
    return new (std::nothrow) CExtPaintManagerQuillmarshNew;
}

// Runs the first theme's set-up and then writes every row again from the second column. That also
// sets the ids the first theme leaves to the base, such as 3015 to 3020 and 3042.
void CExtPaintManagerQuillmarshNew::InitTranslatedColors() {
    CExtPaintManagerQuillmarsh::InitTranslatedColors();
    if (ColorSetupSkipped()) return;
    const COLORREF fromColor1004 = GetThemeColor(kit_color::kLightFace);
    for (const SetupRow& row : kSetupTable) {
        const COLORREF c = row.quillmarshNew == kFromColor1004 ? fromColor1004 : row.quillmarshNew;
        for (int id = row.firstId; id <= row.lastId; ++id) SetTranslatedColor(id, c);
    }
    SetColorEntry(COLOR_BTNFACE, SystemButtonFace());
}

// The result true reports the background as painted.
bool CExtPaintManagerQuillmarshNew::PaintBackgroundHook(wxDC& dc, const wxRect& rect, const void* /*src*/) {
    FillSolidRect(dc, rect, kWhite);
    return true;
}

// Draws nothing, so toolbars show no expand button in this theme.
void CExtPaintManagerQuillmarshNew::PaintToolbarExpandButton(wxDC& /*dc*/, const wxRect& /*rect*/,
                                                             bool /*horizontal*/, bool /*hovered*/, bool /*pressed*/) {}

void CExtPaintManagerQuillmarshNew::PaintGripper(wxDC& dc, const PAINTGRIPPERDATA& d) {
    if (d.active || d.floating) return PaintCaptionBand(dc, d);
    FillSolidRect(dc, d.rcGripper, kBlue);
}

// Holds whatever the real colour depth is; the colour set-up makes its own test in
// ColorSetupSkipped.
bool CExtPaintManagerQuillmarshNew::IsHighColorDisplay() const { return true; }

// In classic mode the call goes straight to CExtPaintManager, past the classes in between. Equal
// end colours need no gradient and are filled in one go.
bool CExtPaintManagerQuillmarshNew::PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* bar) {
    if (KitClassicMode()) return CExtPaintManager::PaintToolbarBackground(dc, rect, bar);
    COLORREF left = GetThemeColor(kit_color::kToolbarLeft), right = GetThemeColor(kit_color::kToolbarRight);
    if (left == right) {
        FillSolidRect(dc, rect, left);
        return true;
    }
    // In a right-to-left DC the two ends of the gradient trade places.
    if (dc.GetLayoutDirection() == wxLayout_RightToLeft) std::swap(left, right);
    FillGradientSteps(dc, rect, left, right, true);
    return true;
}

// With `clientMapping` the client area is plain white; otherwise the whole window is covered, with
// a gradient if it is lower than 150 pixels: 149 gets the gradient, 150 gets white.
bool CExtPaintManagerQuillmarshNew::PaintDockerBkgnd(bool clientMapping, wxDC& dc, const wxWindow* window) {
    if (window == nullptr) return false;
    if (clientMapping) {
        FillSolidRect(dc, wxRect(wxPoint(0, 0), window->GetClientSize()), kWhite);
        return true;
    }
    const wxRect r(wxPoint(0, 0), window->GetSize());
    if (r.height < 150) FillGradientSteps(dc, r, kBlue, kDarkBlue, true);
    else FillSolidRect(dc, r, kWhite);
    return true;
}

// Blends from (0, 122, 217) at 0 to (0, 100, 182) at 1, with fractions cut off: 0.5 gives (0, 111,
// 199). Values outside that range are not clamped and continue the blend, as for a bar that
// reaches beyond the main window.
COLORREF quillmarsh_detail::MainWindowSweepColor(float f) {
    return Rgb(0, static_cast<int>(100 * f + 122 * (1 - f)), static_cast<int>(182 * f + 217 * (1 - f)));
}

// Each bar paints its own slice of one sweep across the main window, so neighbouring bars join
// without a visible step. In a main window 1000 wide, a bar from 250 to 750 runs from 0.25 to
// 0.75. The ends come from the window's edges but the fill covers `rect`, so the slice fits when
// `rect` spans the window's width.
bool CExtPaintManagerQuillmarshNew::PaintBarBkgndRelativeToMain(wxDC& dc, const wxRect& rect, const wxWindow* window) {
    if (!RectVisible(dc, rect)) return true;
    const wxWindow* main = MainWindowOf(window);
    if (main == nullptr) return true;
    const wxRect screen = window->GetScreenRect();
    const int left = main->ScreenToClient(screen.GetTopLeft()).x;
    const int right = left + screen.width;
    const int width = main->GetClientSize().x;
    // A main window without width gives the sweep's left colour.
    const float fL = width > 0 ? static_cast<float>(left) / static_cast<float>(width) : 0.0f;
    const float fR = width > 0 ? static_cast<float>(right) / static_cast<float>(width) : 0.0f;
    FillGradientSteps(dc, rect, quillmarsh_detail::MainWindowSweepColor(fL), quillmarsh_detail::MainWindowSweepColor(fR),
                      true);
    return true;
}
