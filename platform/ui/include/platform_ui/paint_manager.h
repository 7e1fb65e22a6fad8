#pragma once
// The UI kit's theme object, the paint manager, as our own drawing layer on
// wxWidgets: a colour table indexed by the system colour indices with a
// translation map from the kit's colour identifiers (1000 and up), the
// theme's fonts, and the painting operations that the kit's windows (bars,
// bar buttons, push buttons, progress bars, frames, dockers) call. The kit
// keeps one installed theme in `g_PaintManager`, re-creates a theme by its
// class name from the saved theme state, and registers its theme classes
// for that by name. Everything here runs on the user-interface thread.

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform_ui/kit_gdi.h"

class wxDC;
class wxWindow;

namespace platform_ui {

/// System colour indices the kit's table starts with.
inline constexpr int COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8,
                     COLOR_CAPTIONTEXT = 9, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
                     COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
                     COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22,
                     COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int kSysColorCount = 31;

/// The kit's own colour identifiers that its painters read.
namespace kit_color {
inline constexpr int kControlFrame = 1000;     ///< frames of controls, inactive caption bands
inline constexpr int kLightFace = 1004;        ///< light face of frames and fields
inline constexpr int kGripperLight = 1006;     ///< gripper bars, top-left
inline constexpr int kGripperDark = 1009;      ///< gripper bars, bottom-right
inline constexpr int kThinFrame = 1033;        ///< one-pixel control frames
inline constexpr int kSeparator = 2003;        ///< toolbar separators
inline constexpr int kToolbarRight = 3000;     ///< toolbar background, right end
inline constexpr int kToolbarLeft = 3001;      ///< toolbar background, left end
inline constexpr int kMenuBarTop = 3004;       ///< menu-bar background
inline constexpr int kMenuBarBottom = 3005;
inline constexpr int kHoverFaceTop = 3006;     ///< hovered button face
inline constexpr int kHoverFaceBottom = 3007;
inline constexpr int kPressedFaceTop = 3008;   ///< pressed button face
inline constexpr int kPressedFaceBottom = 3009;
inline constexpr int kHoverBorder = 3015;      ///< hovered button frame
inline constexpr int kPressedBorder = 3016;    ///< pressed button frame
inline constexpr int kTickedBorder = 3017;     ///< ticked button frame
inline constexpr int kTickedFaceTop = 3025;    ///< ticked button face
inline constexpr int kTickedFaceBottom = 3026;
inline constexpr int kAccent = 3039;           ///< accent: default-button and focus frames
inline constexpr int kMenuText = 3042;         ///< text of the kit's menus
}  // namespace kit_color

/// Alignment values of a painting record: horizontal 0 left, 1 centre,
/// 2 right; vertical 4 top, 16 bottom, otherwise (8) centred.
inline constexpr unsigned kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignTop = 4, kAlignVCenter = 8,
                          kAlignBottom = 16;

/// A gripper or bar caption to paint.
struct PAINTGRIPPERDATA {
    const void* src = nullptr;
    long param = 0;
    wxRect rcGripper, rcText;
    bool active = false, horizontal = false, floating = false;
    std::wstring caption;
    unsigned textFlags = 0;  ///< 8: custom colour, 4: right alignment
    COLORREF customTextColor = kNoColor;
};
inline constexpr unsigned kGripperTextCustomColor = 8, kGripperTextRight = 4;

/// A progress bar to paint.
struct PAINTPROGRESSDATA {
    wxRect rc;
    bool horizontal = true, marquee = false;
    int pos = 0, range = 100;
    int bandNumerator = 1, bandDenominator = 4;  ///< the marquee band's share
};

/// What kind of kit object a painting record comes from.
enum class KitSource { Other, BarButton, PushButton };

/// A push button or bar button to paint.
struct PAINTPUSHBUTTONDATA {
    const void* src = nullptr;  ///< the kit object that paints
    KitSource srcKind = KitSource::Other;  ///< `src` is a `CExtBarButton` or a `CExtButton`
    long param = 0;
    wxRect rcClient;
    std::wstring text;
    const wxFont* font = nullptr;  ///< none: the theme's
    unsigned textAlign = kAlignCenter | kAlignVCenter;
    unsigned iconAlign = kAlignCenter | kAlignVCenter;
    bool horizontal = true, hovered = false, pushed = false, enabled = true, defaultButton = false,
         multiline = false, rtl = false, noRaisedDisabledText = false, ticked = false, focused = false;
    bool flat = true;  ///< a bar button: no face of its own in the normal state
    COLORREF clrNormal = kNoColor, clrHover = kNoColor, clrPressed = kNoColor, clrDisabled = kNoColor;
    COLORREF clrForceFace = kNoColor;  ///< a face colour that replaces the state's face
    const wxBitmap* icon = nullptr;
    int margin = 3;
};

/// A toolbar text field (plain or drop-down) to paint.
struct PAINTTOOLBARTEXTFIELDDATA {
    const void* src = nullptr;
    long param = 0;
    wxRect rcOuter, rcText;
    std::wstring text;
    unsigned dtFlags = DT_SINGLELINE | DT_VCENTER;
    unsigned flags = 0;  ///< 1: drop-down, 8: enabled
};
inline constexpr unsigned kFieldDropDown = 1, kFieldEnabled = 8;

/// Caption-button states of a frame.
inline constexpr int kNcButtonDisabled = 0, kNcButtonNormal = 1, kNcButtonHovered = 2, kNcButtonPressed = 3;

/// A window's non-client frame to paint.
struct PAINTNCFRAMEDATA {
    const wxBitmap* icon = nullptr;
    std::wstring caption;
    unsigned captionAlign = DT_LEFT;
    wxRect rcFrame, rcClient, rcIcon, rcText, rcHelp, rcMinimize, rcMaxRestore, rcClose;
    bool active = true, maximized = false;
    int stateHelp = kNcButtonNormal, stateMinimize = kNcButtonNormal, stateMaxRestore = kNcButtonNormal,
        stateClose = kNcButtonNormal;
    const wxWindow* window = nullptr;
};

/// Widths of the four sides of a frame.
struct KitMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const KitMargins&) const = default;
};

/// The display facts the kit decides by, with what tests force: a negative
/// value means "as the screen and the kit say".
struct KitEnvironment {
    int bitsPerPixel = -1;
    int themedColors = -1;
    int schemeKind = -1;
    int classicMode = -1;
    int gradientCaptions = -1;
};
KitEnvironment& KitEnvironmentOverrides();
int KitScreenBitsPerPixel();
/// False when the kit's themed colours are switched off.
bool KitThemedColorsOn();
/// The kind of the desktop's colour scheme: 0 light, 1 dark, 3 high contrast.
int KitSchemeKind();
inline constexpr int kSchemeLight = 0, kSchemeDark = 1, kSchemeHighContrast = 3;
/// True in the kit's classic mode (flat system colours, no gradients).
bool KitClassicMode();
/// True when gradient window captions are on.
bool KitGradientCaptions();

/// The kit's resource settings: the UI font face they name (empty: none)
/// and whether they read right to left.
struct KitResources {
    std::wstring uiFontFace;
    bool rightToLeft = false;
};
KitResources& GetKitResources();

/// The kit applies its own frame to these windows (non-client metrics).
void SetKitFrameApplied(wxWindow* window, bool applied);
bool KitFrameApplied(const wxWindow* window);

class CExtPaintManager {
public:
    CExtPaintManager();
    virtual ~CExtPaintManager();
    CExtPaintManager(const CExtPaintManager&) = delete;
    CExtPaintManager& operator=(const CExtPaintManager&) = delete;

    /// The class name under which the saved theme state names this theme.
    virtual const char* GetRuntimeClassName() const;

    /// The kit's colour lookup: a table entry for an index below 1000; an
    /// identifier of 1000 or more through the translation map, entry 15
    /// when it is unmapped or out of range.
    virtual COLORREF GetColor(int index, const void* src = nullptr, long param = 0) const;

    /// Appends a colour to the table and returns its index.
    int InstallColor(COLORREF colour);
    /// Points an identifier at a table entry.
    void MapColor(int id, int index);
    /// Installs a colour and points the identifier at it.
    void SetTranslatedColor(int id, COLORREF colour) { MapColor(id, InstallColor(colour)); }
    /// Replaces a table entry (nothing when out of range).
    void SetColorEntry(int index, COLORREF colour);
    int ColorTableSize() const { return static_cast<int>(m_colors.size()); }

    /// Rebuilds the colours: the system's colours into the table, then the
    /// theme's set-up. The kit runs it when it installs the theme and after
    /// the system colours change.
    void OnSysColorChange();

    /// The theme's fonts from the system's (run when the kit installs it).
    void SyncSysFonts();

    wxFont m_FontNormal;      ///< the theme's normal font
    wxFont m_FontBold;        ///< the font of default buttons
    wxFont m_FontBarCaption;  ///< the font of bar captions

    // The theme's operations, in the kit's slot order.

    /// The colour set-up: every kit identifier on a system colour.
    virtual void InitTranslatedColors();
    /// The height of floating bars' caption bands; -1: the kit's default.
    virtual int GetCaptionBandHeight() const { return -1; }
    /// A one-pixel frame around a control.
    virtual void PaintControlFrame(wxDC& dc, const wxRect& rect, const void* src);
    /// A bar's gripper, or its caption band (active or floating bars).
    virtual void PaintGripper(wxDC& dc, const PAINTGRIPPERDATA& data);
    /// The border of a kit bar or control.
    virtual void PaintControlBorders(wxDC& dc, const wxRect& rect, const void* src);
    /// A progress bar; false when the theme did not paint it.
    virtual bool PaintProgress(wxDC& dc, const PAINTPROGRESSDATA& data);
    /// The widths of the kit's frame and the insets of the client area.
    virtual void NcFrame_GetMetrics(KitMargins& borders, KitMargins& insets, const wxWindow* window) const;
    /// The kit's frame of a window: caption band, borders, caption buttons,
    /// icon and caption text.
    virtual void NcFrame_Paint(wxDC& dc, const PAINTNCFRAMEDATA& data);
    /// A theme's background for a rectangle of a kit control; false when
    /// the theme paints none (the control then fills its own).
    virtual bool PaintBackgroundHook(wxDC& dc, const wxRect& rect, const void* src);
    /// The content-expand (chevron) button at the end of a toolbar.
    virtual void PaintToolbarExpandButton(wxDC& dc, const wxRect& rect, bool horizontal, bool hovered, bool pressed);
    /// A push button or bar button: face, icon, then `PaintPushButtonText`.
    virtual void PaintPushButton(wxDC& dc, PAINTPUSHBUTTONDATA& data);
    /// The text step of a push button, in `rcText`.
    virtual void PaintPushButtonText(wxDC& dc, const wxRect& rcText, PAINTPUSHBUTTONDATA& data);
    /// True when the display takes the theme's gradients (more than 8 bits).
    virtual bool IsHighColorDisplay() const;
    /// A toolbar's background; true when painted.
    virtual bool PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* bar);
    /// A docker's (or skinned dialog's) background; true when painted.
    virtual bool PaintDockerBkgnd(bool clientMapping, wxDC& dc, const wxWindow* window);
    /// A docked bar's background measured against the main window; true
    /// when painted (the kit's own answers false: the bar fills itself).
    virtual bool PaintBarBkgndRelativeToMain(wxDC& dc, const wxRect& rect, const wxWindow* window);
    /// A text field on a toolbar.
    virtual void PaintToolbarTextField(wxDC& dc, const PAINTTOOLBARTEXTFIELDDATA& data);

    // Services of the kit that every theme's painters use.

    /// The kit's caption height of a frame.
    int GetCaptionHeight(bool active) const;
    /// How far a pressed button's content moves.
    wxPoint GetPushedOffset() const { return wxPoint(1, 1); }
    /// The width of a drop-down button in fields and combo boxes.
    int GetDropDownButtonWidth() const;
    /// The kit's combo frame with its drop-down button at the right.
    void PaintComboFrame(wxDC& dc, const wxRect& outer, bool hovered);
    /// The kit's one-pixel text-field frame.
    void PaintTextFieldFrame(wxDC& dc, const wxRect& outer);
    /// A small down arrow centred in the rectangle.
    void PaintDropDownGlyph(wxDC& dc, const wxRect& rect, COLORREF colour);
    /// The top-level window a window belongs to.
    static const wxWindow* MainWindowOf(const wxWindow* window);

protected:
    std::vector<COLORREF> m_colors;
    std::map<int, int> m_colorMap;
};

/// A theme class the saved state can name.
struct KitRuntimeClass {
    const char* className = nullptr;
    std::uint32_t schema = 0;
    CExtPaintManager* (*create)() = nullptr;  ///< null: not dynamically creatable
};
inline constexpr std::uint32_t VERSIONABLE_SCHEMA = 0x80000000u;

/// Registers a theme class by its name (for static initialisers); the
/// first registration of a name holds.
bool RegisterPaintManagerClass(const KitRuntimeClass& cls);
const KitRuntimeClass* FindPaintManagerClass(const std::string& name);

/// The kit's holder of the installed theme, with the kit's display values.
class CExtPaintManagerHolder {
public:
    CExtPaintManagerHolder();
    ~CExtPaintManagerHolder();

    /// The installed theme; the kit's white theme is installed when none is.
    CExtPaintManager* operator->();
    /// The installed theme, or null.
    CExtPaintManager* GetPM() const { return m_pm.get(); }

    /// Installs a theme (owned from now on) and builds its colours and
    /// fonts; false (nothing installed) for null.
    bool InstallPaintManager(CExtPaintManager* pm);

    /// Re-creates the theme named in the saved theme state under
    /// "<registryKey>\<profileName>\PaintManager" of the settings store and
    /// installs it; false when there is no state, it cannot be read, it
    /// names no registered creatable class or the schema does not fit.
    bool PaintManagerStateLoad(const std::wstring& registryKey, const std::wstring& profileName);
    /// Writes the installed theme's class and schema as the saved state.
    bool PaintManagerStateSave(const std::wstring& registryKey, const std::wstring& profileName) const;

    /// Destroys the installed theme.
    void Reset() { m_pm.reset(); }

    /// The resolution the kit scales its metrics by.
    int m_dpiX = 96, m_dpiY = 96;
    /// The kit's per-direction scaling switches (horizontal, vertical and
    /// font sizes); all off means the kit does not scale by the resolution.
    bool m_scaleByDpi[3] = {true, true, true};
    /// One of the kit's global colour values.
    COLORREF m_globalColor = kNoColor;

    bool IsResolutionAware() const { return m_scaleByDpi[0] || m_scaleByDpi[1] || m_scaleByDpi[2]; }
    /// The kit's scale factor: the vertical resolution over 96 while it
    /// scales, else 1.
    double ScaleFactor() const { return IsResolutionAware() ? m_dpiY / 96.0 : 1.0; }

private:
    std::unique_ptr<CExtPaintManager> m_pm;
};

extern CExtPaintManagerHolder g_PaintManager;

/// The name of the value that holds the saved theme state.
inline constexpr const wchar_t* kPaintManagerStateKey = L"PaintManager";

}  // namespace platform_ui
