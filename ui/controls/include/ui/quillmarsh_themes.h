#pragma once
// The program's own two themes: flat blue variants of the kit's Studio 2005
// theme. Both are registered with the kit's class registry under their
// class names (schema 0x80000001) when the program starts, so that the
// kit's saved theme state can name them; the program itself never installs
// a theme and never writes that state. Also here: the process-wide caption
// font of the themes, the caption font of the kit's frames, and the
// diagnostics that the start-up logs once.
//
// Everything runs on the user-interface thread.

#include <wx/font.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform_ui/paint_manager_themes.h"

class wxWindow;

/// The palette of the two themes (COLORREF 0x00BBGGRR).
namespace quillmarsh_palette {
inline constexpr COLORREF kBlue = 0xD97A00;      ///< red 0, green 122, blue 217
inline constexpr COLORREF kDarkBlue = 0xB66400;  ///< red 0, green 100, blue 182
inline constexpr COLORREF kPaleBlue = 0xFBF1E5;  ///< red 229, green 241, blue 251
inline constexpr COLORREF kDarkGrey = 0x484848;
inline constexpr COLORREF kWhite = 0xFFFFFF;
}  // namespace quillmarsh_palette

/// The schema number both themes are registered with (versionable schema 1).
inline constexpr std::uint32_t kQuillmarshThemeSchema = 0x80000001u;

class CExtPaintManagerQuillmarsh : public platform_ui::CExtPaintManagerStudio2005 {
public:
    /// Creates `g_themeCaptionFont` when it does not exist yet.
    CExtPaintManagerQuillmarsh();
    const char* GetRuntimeClassName() const override;

    /// The framework's create function: a new theme, or null.
    static platform_ui::CExtPaintManager* CreateObject();

    /// Twice the system's small-caption height.
    int GetCaptionBandHeight() const override;
    /// The base set-up, then (unless the screen has 8 bits per pixel or
    /// fewer, themed colours are off or the scheme is of kind 3) the
    /// theme's column of colours and the system's button face in entry 15.
    void InitTranslatedColors() override;
    /// A one-pixel frame in theme colour 1000.
    void PaintControlFrame(wxDC& dc, const wxRect& rect, const void* src) override;
    /// A caption band (active or floating bars) or two raised gripper bars.
    void PaintGripper(wxDC& dc, const platform_ui::PAINTGRIPPERDATA& data) override;
    /// Bars and controls get no border.
    void PaintControlBorders(wxDC& dc, const wxRect& rect, const void* src) override;
    /// The visual style's progress track with a solid bar in the highlight
    /// colour; false when the "PROGRESS" class does not open.
    bool PaintProgress(wxDC& dc, const platform_ui::PAINTPROGRESSDATA& data) override;

    /// The themes' colour query: 0xFBF1E5 for 9 (caption text) and 19
    /// (inactive caption text), the kit's lookup for every other index.
    virtual COLORREF GetThemeColor(int index, const void* src = nullptr, long param = 0) const;

protected:
    /// True when the colour set-up stops after the base theme's.
    static bool ColorSetupSkipped();
    /// The caption-mode painting both themes share.
    void PaintCaptionBand(wxDC& dc, const platform_ui::PAINTGRIPPERDATA& data);
};

class CExtPaintManagerQuillmarshNew : public CExtPaintManagerQuillmarsh {
public:
    const char* GetRuntimeClassName() const override;
    static platform_ui::CExtPaintManager* CreateObject();

    /// 2-pixel borders and the caption on top, for windows the kit frames.
    void NcFrame_GetMetrics(platform_ui::KitMargins& borders, platform_ui::KitMargins& insets,
                            const wxWindow* window) const override;
    /// A blue gradient caption with flat caption buttons (visual styles),
    /// else the classic frame; then the icon and the caption text.
    void NcFrame_Paint(wxDC& dc, const platform_ui::PAINTNCFRAMEDATA& data) override;
    /// Fills the rectangle white.
    bool PaintBackgroundHook(wxDC& dc, const wxRect& rect, const void* src) override;
    /// The first theme's set-up, then this theme's column.
    void InitTranslatedColors() override;
    /// Paints nothing.
    void PaintToolbarExpandButton(wxDC& dc, const wxRect& rect, bool horizontal, bool hovered,
                                  bool pressed) override;
    /// The text step with menu-bar colours and raised disabled text.
    void PaintPushButtonText(wxDC& dc, const wxRect& rcText, platform_ui::PAINTPUSHBUTTONDATA& data) override;
    /// A caption band, or a gripper filled with 0xD97A00.
    void PaintGripper(wxDC& dc, const platform_ui::PAINTGRIPPERDATA& data) override;
    /// Always true.
    bool IsHighColorDisplay() const override;
    /// A horizontal sweep from theme colour 3001 to 3000.
    bool PaintToolbarBackground(wxDC& dc, const wxRect& rect, const wxWindow* bar) override;
    /// White, or the blue sweep for a window less than 150 px high.
    bool PaintDockerBkgnd(bool clientMapping, wxDC& dc, const wxWindow* window) override;
    /// Its share of one 0xD97A00-to-0xB66400 sweep across the main window.
    bool PaintBarBkgndRelativeToMain(wxDC& dc, const wxRect& rect, const wxWindow* window) override;
    /// A flat text field in theme colour 5 (15 when disabled).
    void PaintToolbarTextField(wxDC& dc, const platform_ui::PAINTTOOLBARTEXTFIELDDATA& data) override;
};

/// The themes' caption font; created by the first theme object, kept to
/// the end of the process.
extern std::unique_ptr<wxFont> g_themeCaptionFont;

/// The caption font of the kit's frames from the system's non-client
/// fonts: the small-caption font (`smallCaption`) or the menu font, whose
/// face becomes the kit's UI font face when that is installed, else
/// "Tahoma" when allowed and installed. A new font the caller owns; an
/// invalid font when the non-client metrics cannot be read.
wxFont CreateCaptionFont(bool allowFallbackFace, bool smallCaption);

/// The font-family enumeration callback of `CreateCaptionFont`: the
/// case-insensitive comparison of the two faces (0 stops the enumeration:
/// the face is installed).
int FontFaceEnumProc(const std::wstring& enumeratedFace, const std::wstring& wantedFace);

/// Logs the display ("ui.dpi"), the system fonts ("ui.sysfont") and the
/// installed theme's font ("ui.font", "ui.probe"); once per process.
void LogUiDiagnostics();

/// The size of a file, 0 when it cannot be opened for reading.
std::uint64_t QueryFileSize(const std::filesystem::path& file);

/// The number of processors the system reports.
unsigned GetProcessorCount();

/// The system's accent (blur-behind) of a window's frame. The toolkit's
/// window managers offer no such call, so the lookup finds nothing and
/// the window is left as it is.
void SetWindowAccent(wxWindow* window, int accentState, COLORREF gradientColor);

namespace quillmarsh_detail {

/// The filled part of a progress bar (normal or marquee) in its rectangle.
wxRect ProgressFillRect(const platform_ui::PAINTPROGRESSDATA& data);

/// The colour at share `f` (0 left, 1 right) of the main window's sweep.
COLORREF MainWindowSweepColor(float f);

}  // namespace quillmarsh_detail
